"""The documents' links hold: in the Markdown of the sources (a file that is
there, a part of it that has that heading), in the HTML pages the build
makes of them (pages that link pages, never a .md, ids that are there), and
wherever the documents tree is copied to (the Debian package's doc folder,
the Windows zip), since it keeps the sources' layout.
"""

import glob
import html.parser
import os
import re
import unittest
import urllib.parse

SOURCE = os.path.abspath(os.environ.get("KRV_SOURCE_DIR",
                                        os.path.join(os.path.dirname(__file__), "..", "..")))
DOCUMENTS = os.environ.get("KRV_DOCUMENTS_DIR", "")

LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def sources():
    """README.md and every document under docs/, relative to the sources."""
    found = ["README.md"]
    for path in sorted(glob.glob(os.path.join(SOURCE, "docs", "**", "*.md"), recursive=True)):
        found.append(os.path.relpath(path, SOURCE))
    return found


def prose(text):
    """The lines outside fenced blocks and the text outside code spans."""
    out, fenced = [], False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            out.append(re.sub(r"`[^`]*`", "", line))
    return out


def slug(heading):
    """The id GitHub gives a heading: small letters, punctuation dropped,
    spaces as hyphens."""
    text = re.sub(r"[`*_]|<[^>]*>", "", heading).strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def markdown_anchors(path):
    anchors, seen = set(), {}
    with open(path, encoding="utf-8") as f:
        text = f.read()
    fenced = False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced and re.match(r"^#{1,6} ", line):
            base = slug(line.lstrip("#"))
            n = seen.get(base, 0)
            seen[base] = n + 1
            anchors.add(base if n == 0 else f"{base}-{n}")
    return anchors


def markdown_links(path):
    with open(path, encoding="utf-8") as f:
        lines = prose(f.read())
    return [m.group(1) for m in LINK.finditer("\n".join(lines))]


def local(target):
    """A link within the documents: (path, fragment), or None for the web."""
    parts = urllib.parse.urlsplit(target)
    if parts.scheme or parts.netloc:
        return None
    return urllib.parse.unquote(parts.path), parts.fragment


def broken_markdown_links(root, document):
    """What a document's links lead to that is not there, under root."""
    broken = []
    here = os.path.dirname(os.path.join(root, document))
    for target in markdown_links(os.path.join(root, document)):
        where = local(target)
        if where is None:
            continue
        path, fragment = where
        file = os.path.normpath(os.path.join(here, path)) if path else os.path.join(root, document)
        if not os.path.exists(file):
            broken.append(f"{document}: {target}: no such file")
        elif fragment and file.endswith(".md") and fragment not in markdown_anchors(file):
            broken.append(f"{document}: {target}: no heading #{fragment}")
    return broken


class PageParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links, self.ids = [], set()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        for name in ("href", "src"):
            if attrs.get(name):
                self.links.append(attrs[name])


def parse_page(path):
    parser = PageParser()
    with open(path, encoding="utf-8") as f:
        parser.feed(f.read())
    return parser


def broken_page_links(root, page):
    broken = []
    parsed = parse_page(os.path.join(root, page))
    here = os.path.dirname(os.path.join(root, page))
    for target in parsed.links:
        where = local(target)
        if where is None:
            continue
        path, fragment = where
        if path.endswith(".md"):
            broken.append(f"{page}: {target}: a link to Markdown, not to its page")
            continue
        file = os.path.normpath(os.path.join(here, path)) if path else os.path.join(root, page)
        if not os.path.exists(file):
            broken.append(f"{page}: {target}: no such file")
        elif fragment and file.endswith(".html") and fragment not in parse_page(file).ids:
            broken.append(f"{page}: {target}: no id #{fragment}")
    return broken


def broken_links(root):
    """Every broken link of the Markdown and the pages of a documents tree."""
    broken = []
    for document in sources():
        if not os.path.exists(os.path.join(root, document)):
            broken.append(f"{document}: missing")
            continue
        broken += broken_markdown_links(root, document)
        page = document[:-3] + ".html"
        if not os.path.exists(os.path.join(root, page)):
            broken.append(f"{page}: missing")
        else:
            broken += broken_page_links(root, page)
    return broken


class Markdown(unittest.TestCase):
    def test_every_link_leads_to_a_file_and_heading_that_are_there(self):
        broken = []
        for document in sources():
            broken += broken_markdown_links(SOURCE, document)
        self.assertEqual(broken, [])

    def test_finds_links_and_headings_as_github_does(self):
        self.assertEqual(slug(" Compare with your printer"), "compare-with-your-printer")
        self.assertEqual(slug(" `@` Open an invoice, or a credit note"), "-open-an-invoice-or-a-credit-note")
        self.assertEqual(slug(" Guía rápida: ¿dónde está?"), "guía-rápida-dónde-está")
        self.assertEqual(LINK.findall("see [the window](docs/window.md#menus) and ![it](a.png)"),
                         ["docs/window.md#menus", "a.png"])


class Readme(unittest.TestCase):
    def test_is_read_in_five_minutes(self):
        # Everything else has a document of its own.
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            self.assertLessEqual(len(f.read().splitlines()), 250)

    def test_links_every_document(self):
        linked = {os.path.normpath(t) for t in markdown_links(os.path.join(SOURCE, "README.md"))}
        self.assertEqual({d for d in sources() if d != "README.md"} - linked, set())


class Pages(unittest.TestCase):
    def test_the_build_makes_every_page_and_their_links_hold(self):
        if not DOCUMENTS:
            self.skipTest("KRV_DOCUMENTS_DIR is not set")
        self.assertEqual(broken_links(DOCUMENTS), [])


if __name__ == "__main__":
    unittest.main()
