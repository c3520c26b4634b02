"""podman for the container tests: runs it, makes sure it can run a
container at all, and cleans up what a test made."""

import os
import subprocess
import tempfile
import time
import unittest

IMAGE = os.environ.get("KRV_IMAGE", "")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
WAIT = 30

# What a machine that cannot limit a container's resources needs: no default
# ulimits, cgroups managed by podman itself rather than systemd.
CONTAINERS_CONF = """[containers]
default_ulimits = []

[engine]
cgroup_manager = "cgroupfs"
events_logger = "file"
runtime = "runc"
"""

_checked = None


def podman(*args, check=True, timeout=120, **kw):
    done = subprocess.run(["podman", *args], capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL, **kw)
    if check and done.returncode != 0:
        raise AssertionError(f"podman {' '.join(args)}: {done.returncode}\n{done.stderr}")
    return done


def ready():
    """Skips the calling test class unless podman can run the image; on a
    first run that fails on setrlimit or cgroups, retries with a
    containers.conf of our own (CONTAINERS_CONF)."""
    global _checked
    if _checked is None:
        _checked = _check()
    if _checked:
        raise unittest.SkipTest(_checked)


def _check():
    if not IMAGE:
        return "KRV_IMAGE is not set (tests/container/run builds the image)"
    try:
        first = podman("run", "--rm", IMAGE, "--version", check=False)
    except FileNotFoundError:
        return "podman is not installed"
    if first.returncode == 0:
        return ""
    if "rlimit" not in first.stderr and "cgroup" not in first.stderr:
        return f"podman cannot run a container here: {first.stderr.strip()}"
    folder = tempfile.mkdtemp(prefix="krvsim-podman-")
    path = os.path.join(folder, "containers.conf")
    with open(path, "w") as f:
        f.write(CONTAINERS_CONF)
    os.environ["CONTAINERS_CONF"] = path
    again = podman("run", "--rm", IMAGE, "--version", check=False)
    if again.returncode != 0:
        return f"podman cannot run a container here, even with {path}: {again.stderr.strip()}"
    return ""


def published(container, port):
    """The loopback port that podman published for the container's `port`."""
    out = podman("port", container, f"{port}/tcp").stdout.strip().splitlines()[0]
    return int(out.rsplit(":", 1)[1])


def wait_healthy(address, token=None, timeout=WAIT):
    """Until the control channel at `address` answers a status request."""
    import sys
    sys.path.insert(0, os.path.join(SOURCE, "clients", "python"))
    from krvsim_control import ControlClient
    deadline = time.monotonic() + timeout
    while True:
        try:
            with ControlClient.connect(address, timeout=5, token=token) as c:
                return c.status()
        except (OSError, ValueError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)
