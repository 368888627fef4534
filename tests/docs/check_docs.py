#!/usr/bin/env python3
"""Checks the documentation: README.md stays a front page (at most
MAX_README_LINES lines), every relative link in README.md and docs/*.md
reaches a file that exists and, with a #anchor, a heading in it, and every
docs/*.md opens with its title and then a contents list whose links are its
own "##" headings, in order.

  check_docs.py [ROOT]    (ROOT: the project's top folder, by default the
                           one this script lies in)

Anchors are made from headings as GitHub makes them: lower case, spaces to
hyphens, punctuation other than hyphens and underscores dropped, and "-1",
"-2"... after a heading met before.
"""
import os
import re
import sys

MAX_README_LINES = 300

LINK = re.compile(r"\[(?:[^\]\\]|\\.)*\]\(([^)\s]*)(?:\s+\"[^\"]*\")?\)")
INLINE_CODE = re.compile(r"(`+).*?\1")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)(?:\s+#+)?\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose_lines(text):
    """(line number, line) of each line outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        match = FENCE.match(line)
        if match:
            if fence is None:
                fence = match.group(1)
            elif match.group(1) == fence:
                fence = None
            continue
        if fence is None:
            yield number, line


def slug(heading):
    text = INLINE_CODE.sub(lambda m: m.group(0).strip("`"), heading)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link's text alone
    text = text.strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def headings(text):
    """[(level, text, anchor)] of the file's headings, anchors made unique
    as GitHub makes them."""
    found, seen = [], {}
    for _, line in prose_lines(text):
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.append((len(match.group(1)), match.group(2), base if count == 0 else "%s-%d" % (base, count)))
    return found


def links(text):
    """(line number, target) of each link outside code."""
    for number, line in prose_lines(text):
        for match in LINK.finditer(INLINE_CODE.sub("", line)):
            yield number, match.group(1)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def check_links(root, path, text, problems):
    here = os.path.dirname(path)
    for number, target in links(text):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
            continue  # http:, https:, mailto:...: not this tree's
        where = "%s:%d" % (os.path.relpath(path, root), number)
        file_part, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(here, file_part)) if file_part else path
        if not os.path.exists(linked):
            problems.append("%s: link to %s: no such file" % (where, target))
            continue
        if not anchor:
            continue
        if not linked.endswith(".md") or not os.path.isfile(linked):
            problems.append("%s: link to %s: an anchor in a file that is not Markdown" % (where, target))
            continue
        if anchor not in {a for _, _, a in headings(read(linked))}:
            problems.append("%s: link to %s: no heading makes that anchor" % (where, target))


def check_contents(root, path, text, problems):
    """The title, then a contents list whose top-level links are the "##"
    headings in order; deeper items may name "###" headings and below."""
    name = os.path.relpath(path, root)
    lines = text.split("\n")
    if not lines or not re.match(r"^# \S", lines[0]):
        problems.append("%s:1: does not start with a title (# ...)" % name)
        return
    i = 1
    while i < len(lines) and not lines[i].strip():
        i += 1
    listed, nested = [], []
    while i < len(lines) and re.match(r"^\s*[-*] ", lines[i]):
        item = re.match(r"^(\s*)[-*] \[[^\]]*\]\(#([^)]*)\)\s*$", lines[i])
        if not item:
            problems.append("%s:%d: a contents item that is not one link to a heading of the file" % (name, i + 1))
        elif item.group(1):
            nested.append(item.group(2))
        else:
            listed.append(item.group(2))
        i += 1
    if not listed:
        problems.append("%s:%d: no contents list after the title" % (name, i + 1))
        return
    found = headings(text)
    sections = [a for level, _, a in found if level == 2]
    if listed != sections:
        problems.append("%s: the contents list %s does not match its ## headings %s" % (name, listed, sections))
    deeper = {a for level, _, a in found if level > 2}
    for anchor in nested:
        if anchor not in deeper:
            problems.append("%s: the contents list names #%s, which is no ### heading of the file" % (name, anchor))
    titles = [a for level, _, a in found if level == 1]
    if len(titles) != 1:
        problems.append("%s: %d titles (# ...), want one" % (name, len(titles)))


def main(root):
    problems = []
    readme = os.path.join(root, "README.md")
    text = read(readme)
    count = text.count("\n") + (0 if text.endswith("\n") else 1)
    if count > MAX_README_LINES:
        problems.append("README.md: %d lines, at most %d: move the detail into docs/" % (count, MAX_README_LINES))
    check_links(root, readme, text, problems)
    docs = os.path.join(root, "docs")
    pages = sorted(f for f in os.listdir(docs) if f.endswith(".md")) if os.path.isdir(docs) else []
    if not pages:
        problems.append("docs/: no Markdown files")
    for page in pages:
        path = os.path.join(docs, page)
        text = read(path)
        check_links(root, path, text, problems)
        check_contents(root, path, text, problems)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("README.md (%d lines) and %d files in docs/: links, anchors and contents lists hold" % (count, len(pages)))
    return 0


if __name__ == "__main__":
    default = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else default))
