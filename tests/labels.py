"""Every registered test carries one of the labels tests/CMakeLists.txt
names, and docs/development.md says how to run the fast ones alone.
Usage: labels.py CTEST BUILD_DIR DEVELOPMENT_MD"""

import json
import subprocess
import sys

LABELS = {"unit", "session", "e2e", "gui", "windows", "aarch64", "build"}
FAST = "ctest --preset debug -L unit"

ctest, build, document = sys.argv[1:4]
listed = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                        capture_output=True, text=True).stdout
unlabelled = []
for test in json.loads(listed)["tests"]:
    labels = set()
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            labels.update(prop["value"])
    if not labels & LABELS or labels - LABELS:
        unlabelled.append(f"{test['name']}: {sorted(labels)}")
for line in unlabelled:
    print("no known label:", line)
with open(document, encoding="utf-8") as f:
    if FAST not in f.read():
        print(f"{document} does not say `{FAST}`")
        sys.exit(1)
sys.exit(1 if unlabelled else 0)
