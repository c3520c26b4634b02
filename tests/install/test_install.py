"""What a user gets from installing krvsim: the manual page, the bash
completion and the desktop entry agree with the program they come with, and
the Debian package holds a program that runs from where it lands.

The program's own --help is the reference: whatever option it lists, the
manual page documents and the completion offers, and nothing else.
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import test_documents

KRVSIM = os.environ.get("KRVSIM", "")
SOURCE = os.environ.get("KRV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("KRV_BUILD_DIR", "")
CPACK = os.environ.get("KRV_CPACK", "") or shutil.which("cpack") or "cpack"

PACKAGING = os.path.join(SOURCE, "packaging")
MANPAGE = os.path.join(PACKAGING, "krvsim.1")
COMPLETION = os.path.join(PACKAGING, "krvsim.bash-completion")
DESKTOP = os.path.join(PACKAGING, "krvsim.desktop")
OPTIONS_MD = os.path.join(SOURCE, "docs", "options.md")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

OPTION = re.compile(r"(?<![\w-])(--?[a-z][a-z0-9-]*)")


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=120,
                          stdin=subprocess.DEVNULL, **kw)


def need_program():
    if not KRVSIM:
        raise unittest.SkipTest("KRVSIM is not set")


def help_text(program=None):
    done = run([program or KRVSIM, "--help"])
    assert done.returncode == 0, done.stderr
    return done.stdout


def help_options(text):
    """The options in the first column of --help: lines indented by exactly
    two spaces ("  --dir DIR   the printer's folder"); deeper lines explain."""
    found = set()
    for line in text.splitlines():
        m = re.match(r"^  (-\S.*?)(?:\s{2,}|$)", line)
        if m:
            found.update(OPTION.findall(m.group(1)))
    return found


def help_fault_kinds(text):
    """The fault kinds listed under --fault ("drop:N", "checksum[:N]")."""
    return set(re.findall(r"^ {6,}([a-z][a-z0-9-]*)(?:\[?:)", text, re.M))


def help_commands(text):
    """The commands of --help's "Commands" part: its lines "  krvsim WORD"."""
    return set(re.findall(r"^  krvsim ([a-z]+)", text, re.M))


def memory_slots(folder):
    """The names `krvsim memory set` takes, from the tables `krvsim memory
    show` prints: TABLE.NAME for every named slot, a counter's name alone."""
    done = run([KRVSIM, "memory", "show", folder])
    assert done.returncode == 0, done.stderr
    names = set()
    for table, slots in json.loads(done.stdout).items():
        if isinstance(slots, dict):
            for name in slots:
                if name != "slots":
                    names.add(f"{table}.{name}")
                    if table == "counters":
                        names.add(name)
    return names


def man_section(name):
    with open(MANPAGE, encoding="utf-8") as f:
        text = f.read().replace("\\-", "-")
    m = re.search(r"^\.SH " + re.escape(name) + r"\n(.*?)(?=^\.SH |\Z)", text, re.M | re.S)
    assert m, "no section " + name
    return m.group(1)


def man_tagged(name):
    """The words tagged by .TP in a section: each item's first line."""
    lines = man_section(name).splitlines()
    return [lines[i + 1] for i, line in enumerate(lines[:-1]) if line == ".TP"]


class ManPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        if not shutil.which("man") or not shutil.which("groff"):
            self.skipTest("man-db or groff is not installed")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        done = run(["man", "--warnings", "-l", MANPAGE], env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        self.assertIn("--create-pair", done.stdout)
        done = run(["groff", "-ww", "-z", "-man", MANPAGE], env=env)
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_documents_exactly_the_options_of_help(self):
        need_program()
        documented = set()
        for tag in man_tagged("OPTIONS"):
            documented.update(OPTION.findall(tag))
        listed = help_options(help_text())
        # -h is the short spelling of --help, which --help lists alone.
        self.assertEqual(documented - {"-h"}, listed)

    def test_synopsis_names_every_command(self):
        need_program()
        named = set(re.findall(r"^\.B krvsim ([a-z]+)", man_section("SYNOPSIS"), re.M))
        self.assertEqual(named, help_commands(help_text()))

    def test_documents_every_fault_kind(self):
        need_program()
        documented = {re.match(r"\.B[IR]? ([a-z0-9-]+)", tag).group(1)
                      for tag in man_tagged("FAULTS")}
        self.assertEqual(documented, help_fault_kinds(help_text()))

    def test_names_the_version_of_the_program(self):
        need_program()
        version = run([KRVSIM, "--version"]).stdout.split()[-1]
        with open(MANPAGE, encoding="utf-8") as f:
            title = f.readline()
        self.assertIn('"krvsim ' + version + '"', title)


def options_md_section(name):
    """The first column of each table row in one part ("## name") of
    docs/options.md."""
    with open(OPTIONS_MD, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"^## " + re.escape(name) + r"\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    assert m, "docs/options.md has no part " + name
    return [row.split("|")[1] for row in m.group(1).splitlines()
            if row.startswith("| `")]


class OptionsDocument(unittest.TestCase):
    """docs/options.md lists what --help lists, no more and no less."""

    def test_lists_exactly_the_options_of_help(self):
        need_program()
        documented = set()
        for cell in options_md_section("Options"):
            documented.update(OPTION.findall(cell))
        self.assertEqual(documented, help_options(help_text()))

    def test_lists_exactly_the_commands_of_help(self):
        need_program()
        documented = {re.match(r" `krvsim ([a-z]+)", cell).group(1)
                      for cell in options_md_section("Commands")}
        self.assertEqual(documented, help_commands(help_text()))

    def test_lists_exactly_the_options_of_the_tap(self):
        need_program()
        usage = re.search(r"^  krvsim tap (.*?)\n {19}\S", help_text(), re.M | re.S).group(1)
        documented = set()
        for cell in options_md_section("The tap's options"):
            documented.update(OPTION.findall(cell))
        # --help's usage line leaves out --control-token, which goes with
        # --control.
        self.assertEqual(documented - {"--control-token"}, set(OPTION.findall(usage)))


def complete(*words, line=None):
    """What the completion offers for the command line `words` as bash splits
    it (typed as `line`), the last word being the one completed."""
    if not os.path.exists(BASH_COMPLETION):
        raise unittest.SkipTest("bash-completion is not installed")
    line = line or " ".join(words)
    script = f"""
        source {BASH_COMPLETION}
        source {COMPLETION}
        COMP_WORDS=({" ".join("'" + w + "'" for w in words)})
        COMP_CWORD={len(words) - 1}
        COMP_LINE='{line}'
        COMP_POINT={len(line)}
        _krvsim krvsim '{words[-1]}' '{words[-2]}'
        printf '%s\\n' "${{COMPREPLY[@]}}"
    """
    done = run(["bash", "--norc", "--noprofile", "-c", script])
    if done.returncode != 0:
        raise AssertionError(done.stderr)
    return {w for w in done.stdout.splitlines() if w}


class Completion(unittest.TestCase):
    def test_offers_exactly_the_options_of_help(self):
        need_program()
        self.assertEqual(complete("krvsim", "-"), help_options(help_text()))

    def test_offers_only_matching_options(self):
        self.assertEqual(complete("krvsim", "--p"), {"--port", "--pace"})

    def test_offers_every_fault_kind(self):
        need_program()
        offered = {w.rstrip(":") for w in complete("krvsim", "--fault", "")}
        self.assertEqual(offered, help_fault_kinds(help_text()))

    def test_completes_a_value_given_after_equals(self):
        self.assertEqual(complete("krvsim", "--fault", "=", "dr", line="krvsim --fault=dr"), {"drop:", "drop-every:"})

    def test_offers_exactly_the_commands_of_help(self):
        need_program()
        self.assertEqual(complete("krvsim", ""), help_commands(help_text()))

    def test_offers_the_slots_memory_set_takes(self):
        need_program()
        with tempfile.TemporaryDirectory() as folder:
            offered = complete("krvsim", "memory", "set", folder, "")
            slots = memory_slots(folder)
            self.assertEqual({w.rstrip("=") for w in offered}, slots)
            # Every name offered is one the program takes.
            done = run([KRVSIM, "memory", "set", folder, *(s + "=0" for s in sorted(slots))])
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(complete("krvsim", "memory", "set", folder, "invoiceTotals.ba"),
                             {"invoiceTotals.baseA=", "invoiceTotals.baseG=", "invoiceTotals.baseR="})
            self.assertEqual(complete("krvsim", "memory", "show", folder, ""), set())

    def test_offers_folders_for_dir(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "printer1"))
            open(os.path.join(folder, "printer1.log"), "w").close()
            offered = complete("krvsim", "--dir", os.path.join(folder, "pr"))
        self.assertEqual(offered, {os.path.join(folder, "printer1")})


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                entry[key] = value
    return entry


class DesktopEntry(unittest.TestCase):
    def test_is_valid(self):
        if not shutil.which("desktop-file-validate"):
            self.skipTest("desktop-file-utils is not installed")
        done = run(["desktop-file-validate", DESKTOP])
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))


class Package(unittest.TestCase):
    """Builds the .deb from this build tree, unpacks it into a scratch root
    and runs the program from there."""

    def setUp(self):
        need_program()
        if not BUILD or not os.path.exists(os.path.join(BUILD, "CPackConfig.cmake")):
            self.skipTest("no CPack configuration in the build tree")
        for tool in ("dpkg-deb", "dpkg-shlibdeps", "file"):
            if not shutil.which(tool):
                self.skipTest(tool + " is not installed")
        self.work = tempfile.mkdtemp(prefix="krvsim-package-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def test_installs_and_runs_from_a_scratch_root(self):
        out = os.path.join(self.work, "out")
        done = run([CPACK, "-G", "DEB", "-B", out, "--config",
                    os.path.join(BUILD, "CPackConfig.cmake")])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        debs = [f for f in os.listdir(out) if re.fullmatch(r"krvsim_.*\.deb", f)]
        self.assertEqual(len(debs), 1, os.listdir(out))
        deb = os.path.join(out, debs[0])

        def field(name):
            text = run(["dpkg-deb", "--field", deb, name]).stdout
            return {d.split()[0] for d in text.replace("\n", " ").split(",") if d.strip()}

        self.assertEqual(field("Package"), {"krvsim"})
        self.assertLessEqual({"qt6-translations-l10n", "bash-completion"}, field("Recommends"))
        depends = field("Depends")
        for needed in ("socat", "qt6-qpa-plugins", "libqt6core6", "libqt6widgets6",
                       "libstdc++6", "libc6"):
            self.assertIn(needed, depends)

        root = os.path.join(self.work, "root")
        done = run(["dpkg-deb", "-x", deb, root])
        self.assertEqual(done.returncode, 0, done.stderr)
        for path in ("usr/bin/krvsim", "usr/share/man/man1/krvsim.1.gz",
                     "usr/share/bash-completion/completions/krvsim",
                     "usr/share/applications/krvsim.desktop",
                     "usr/share/icons/hicolor/scalable/apps/krvsim.svg",
                     "usr/share/icons/hicolor/128x128/apps/krvsim.png",
                     "usr/share/doc/krvsim/README.md", "usr/share/doc/krvsim/README.html",
                     "usr/share/doc/krvsim/docs/protocol.html",
                     "usr/share/doc/krvsim/examples/krvsim_control.py",
                     "usr/share/doc/krvsim/examples/example_host_test.py"):
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)

        self.check_copyright(os.path.join(root, "usr/share/doc/krvsim/copyright"))
        # Every document is there, in Markdown and as a page, and every link
        # of theirs leads to a document, part or picture the package holds.
        self.assertEqual(test_documents.broken_links(os.path.join(root, "usr/share/doc/krvsim")), [])
        with open(MANPAGE, encoding="utf-8") as f:
            for path in re.findall(r"/usr/share/doc/krvsim/[\w./-]*\w", f.read()):
                self.assertTrue(os.path.exists(root + path), "the manual page names " + path)

        entry = desktop_entry(os.path.join(root, "usr/share/applications/krvsim.desktop"))
        self.assertTrue(os.access(os.path.join(root, "usr/bin", entry["Exec"].split()[0]),
                                  os.X_OK))
        self.assertEqual(entry["Icon"], "krvsim")

        program = os.path.join(root, "usr/bin/krvsim")
        done = run([program, "--version"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, run([KRVSIM, "--version"]).stdout)
        self.assertEqual(help_text(program), help_text())

    def check_copyright(self, path):
        """Debian's machine-readable format: a header naming it, paragraphs
        of Files with their Copyright and License, and the text of every
        licence named, once; krvsim's own first, then what is built in."""
        self.assertTrue(os.path.isfile(path), path)
        with open(path, encoding="utf-8") as f:
            paragraphs = [p for p in f.read().split("\n\n") if p.strip()]

        def fields(paragraph):
            found, name = {}, None
            for line in paragraph.splitlines():
                if line.startswith((" ", "\t")):
                    self.assertIsNotNone(name, paragraph)
                    found[name] += "\n" + line.strip()
                else:
                    name, _, value = line.partition(":")
                    self.assertNotIn(name, found, paragraph)
                    found[name] = value.strip()
            return found

        header, *rest = [fields(p) for p in paragraphs]
        self.assertEqual(header["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "krvsim")
        files = [p for p in rest if "Files" in p]
        texts = {p["License"].split("\n")[0]: p["License"] for p in rest if "Files" not in p}
        self.assertEqual(files[0]["Files"], "*")
        self.assertEqual(files[0]["Copyright"], "2026 krvsim authors")
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
            self.assertIn("Copyright (c) 2026 krvsim authors", f.read())
        for p in files:
            self.assertTrue(p.get("Copyright"), p)
            name = p["License"].split("\n")[0]
            self.assertIn(name, texts, f"no text of the licence {name}")
            self.assertGreater(len(texts[name].splitlines()), 5, name)
        built_in = " ".join(p.get("Comment", "") for p in files)
        for library in ("CLI11", "JSON for Modern C++", "Asio", "Boost", "Qt 6"):
            self.assertIn(library, built_in)
        self.assertIn("/usr/share/common-licenses/LGPL-3", texts["LGPL-3"])


if __name__ == "__main__":
    unittest.main()
