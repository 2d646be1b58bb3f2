#!/usr/bin/python3
"""Follows every relative link of an installed README.md.

Starting at FOLDER/README.md, each link and picture of a Markdown file that
is not a web address must name a file under FOLDER, and an anchor
(#section) after a Markdown file's name must name one of its headings; the
Markdown files reached are followed in turn.

  readme_links_check.py FOLDER
  readme_links_check.py --install BUILD   cmake --install BUILD into a
                                          fresh prefix, then its
                                          share/doc/zt-tools

A ZIP's README.md has CR LF line ends; they are read like LF.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^(```|~~~)")


def anchor_of(heading):
    """The anchor a heading gets on the code hosts: lower case, punctuation
    but - and _ dropped, blanks turned into -."""
    text = re.sub(r"[`*]", "", heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().replace("\r\n", "\n").split("\n")


def links_and_anchors(path):
    """The link targets of a Markdown file (outside code blocks and code
    spans) and the anchors of its headings."""
    links, anchors, seen = [], set(), {}
    in_code = False
    for line in read_lines(path):
        if FENCE.match(line.strip()):
            in_code = not in_code
            continue
        if in_code:
            continue
        heading = HEADING.match(line)
        if heading:
            anchor = anchor_of(heading.group(1))
            count = seen.get(anchor, 0)
            seen[anchor] = count + 1
            anchors.add(anchor if count == 0 else "%s-%d" % (anchor, count))
        links += LINK.findall(re.sub(r"`[^`]*`", "", line))
    return links, anchors


def check(folder):
    folder = os.path.abspath(folder)
    start = os.path.join(folder, "README.md")
    if not os.path.isfile(start):
        return ["no README.md in %s" % folder]
    problems, queue, anchors_of = [], [start], {}
    anchored = []  # (page, link, target, anchor), checked once every page is read
    while queue:
        page = queue.pop()
        if page in anchors_of:
            continue
        links, anchors_of[page] = links_and_anchors(page)
        where = os.path.relpath(page, folder)
        for link in links:
            if re.match(r"^[a-z]+:", link):
                continue  # a web or mail address
            name, _, anchor = link.partition("#")
            target = os.path.normpath(os.path.join(os.path.dirname(page), name)) if name else page
            if not target.startswith(folder + os.sep) or not os.path.isfile(target):
                problems.append("%s: %s is not there" % (where, link))
            elif target.endswith(".md"):
                queue.append(target)
                if anchor:
                    anchored.append((where, link, target, anchor))
    for where, link, target, anchor in anchored:
        if anchor not in anchors_of[target]:
            problems.append("%s: %s names no heading of %s" % (where, link, os.path.relpath(target, folder)))
    print("%d Markdown files followed from %s" % (len(anchors_of), start))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--install", metavar="BUILD")
    options = parser.parse_args()
    if options.install:
        with tempfile.TemporaryDirectory(prefix="zt-install-") as prefix:
            subprocess.run(["cmake", "--install", options.install, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
            problems = check(os.path.join(prefix, "share", "doc", "zt-tools"))
    elif options.folder:
        problems = check(options.folder)
    else:
        parser.error("name a FOLDER or --install BUILD")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
