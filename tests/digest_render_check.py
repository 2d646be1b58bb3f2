#!/usr/bin/python3
"""Renders the HTML digest of the bundled example in a real browser.

chromium, headless, draws the page to a PNG; then:
  - the page read as XHTML by the browser has no parse error, and holds a
    drawing for each pattern and each definition of the digest;
  - the cards fill the window's width: a drawing stands in its right half;
  - each drawing is found by its paper colour, in page order, on a PNG of
    the same page with its cards one under the other;
  - each symbol's body outline is dark where the drawing puts it;
  - dots known from the JSON digest to be set are dark at their computed
    pixels, and dots known to be clear are light, in each pattern shown
    alone and inside each symbol that uses a pattern.

  digest_render_check.py --partdigest P --make-example M [--png OUT [--png-rows N]]

--png keeps the rendered page, cut to its content, in OUT (the top 905
rows of it are docs/partdigest-example.png); --png-rows keeps its first N
rows only. The browser is ZT_CHROMIUM, else chromium on
PATH; without one the check ends with 77 (skipped) and says so.
"""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

SKIP = 77
WIDTH, HEIGHT = 900, 6000
SYMBOL_PAPER = (0xFD, 0xFB, 0xEA)
PATTERN_PAPER = (0xEE, 0xF2, 0xFB)
# The scale the page states in its key (partdigest/digest_html.h).
SYMBOL_DOT = 4
PATTERN_CELL = 10
GRID_UNIT = 40


def read_png(path):
    """(width, height, bytes per pixel, rows of bytes) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as png:
        data = png.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG layout %r" % (header,)
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = previous[i]
                c = previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, bpp, rows


def write_png(path, width, bpp, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rgb = b"".join(b"\0" + bytes(b for i, b in enumerate(row) if bpp == 3 or i % 4 != 3) for row in rows)
    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(rgb, 9)) + chunk(b"IEND", b""))


def browser():
    chosen = os.environ.get("ZT_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    return chosen if chosen and os.access(chosen, os.X_OK) else None


def chromium(program, profile, arguments):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
             "--hide-scrollbars", "--force-device-scale-factor=1"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # the sandbox refuses to start as root
    return subprocess.run([program] + flags + arguments, capture_output=True, timeout=120)


def screenshot(program, profile, html, png):
    done = chromium(program, profile, ["--window-size=%d,%d" % (WIDTH, HEIGHT), "--screenshot=" + png,
                                       "file://" + html])
    if done.returncode != 0 or not os.path.exists(png):
        print("chromium could not render the page: %s" % done.stderr.decode("utf-8", "replace")[-800:])
        return False
    return True


class Page:
    def __init__(self, path):
        self.width, self.height, self.bpp, self.rows = read_png(path)

    def pixel(self, x, y):
        at = x * self.bpp
        return tuple(self.rows[y][at:at + 3])

    def dark(self, x, y):
        return sum(self.pixel(x, y)) < 3 * 110

    def light(self, x, y):
        return sum(self.pixel(x, y)) > 3 * 200

    def shows(self, colour, from_x):
        """Whether a pixel of colour stands at or right of from_x."""
        px = bytes(colour)
        for row in self.rows:
            at = row.find(px, from_x * self.bpp)
            while at >= 0:
                if at % self.bpp == 0:
                    return True
                at = row.find(px, at + 1)
        return False

    def find_paper(self, colour, width, from_y):
        """Top-left corner of the first box of colour exactly width pixels wide at or below from_y."""
        px = bytes(colour) + (b"\xff" if self.bpp == 4 else b"")
        needle = px * width
        for y in range(from_y, self.height):
            row = self.rows[y]
            at = row.find(needle)
            while at >= 0:
                x = at // self.bpp
                if at % self.bpp == 0 and (x == 0 or self.pixel(x - 1, y) != colour) and \
                        (y == 0 or self.pixel(x, y - 1) != colour) and \
                        (x + width == self.width or self.pixel(x + width, y) != colour):
                    return x, y
                at = row.find(needle, at + 1)
        return None


def dots(block, want_set):
    """(column, row) of dots of a pattern that are set (or clear), off row and column 0."""
    return [(c, r) for r, row in enumerate(block["rows"]) for c, dot in enumerate(row)
            if r > 0 and c > 0 and (dot == "*") == want_set]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--partdigest", required=True)
    parser.add_argument("--make-example", required=True)
    parser.add_argument("--png")
    parser.add_argument("--png-rows", type=int, default=0,
                        help="keep only the first ROWS rows of the page in --png (0: all of it)")
    options = parser.parse_args()
    program = browser()
    if not program:
        print("skipped: no chromium on PATH and no ZT_CHROMIUM (Debian: chromium)", file=sys.stderr)
        return SKIP
    partdigest = os.path.abspath(os.environ.get("ZT_PARTDIGEST") or options.partdigest)
    if os.environ.get("ZT_TEST_WRAPPER"):
        print("skipped: the page is rendered from this system's PartDigest only", file=sys.stderr)
        return SKIP
    problems = []
    with tempfile.TemporaryDirectory(prefix="zt-render-") as work:
        subprocess.run([os.path.abspath(options.make_example), work], check=True)
        digest = json.loads(subprocess.run([partdigest, "--format=json", "DEMO"], cwd=work, check=True,
                                           capture_output=True).stdout)
        page = subprocess.run([partdigest, "--format=html", "DEMO"], cwd=work, check=True,
                              capture_output=True).stdout
        html = os.path.join(work, "demo.html")
        with open(html, "wb") as f:
            f.write(page)
        xhtml = os.path.join(work, "demo.xhtml")
        shutil.copy(html, xhtml)
        blocks = [b for b in digest["blocks"] if b["kind"] != "equivalence"]
        patterns = {b["label"]: b for b in blocks if b["kind"] == "pattern"}

        # The browser's XML parser reports any fault of the page in the DOM.
        dom = chromium(program, os.path.join(work, "profile-dom"), ["--dump-dom", "file://" + xhtml])
        text = dom.stdout.decode("utf-8", "replace")
        if dom.returncode != 0 or "<parsererror" in text or "This page contains the following errors" in text:
            problems.append("chromium found a parse error in the page (status %d): %s"
                            % (dom.returncode, text[:300]))
        if len(re.findall(r"<svg\b", text)) != len(blocks):
            problems.append("the parsed page holds %d drawings, the digest %d blocks to draw"
                            % (len(re.findall(r"<svg\b", text)), len(blocks)))

        # The page as it is: its cards fill the width of the window.
        shot = os.path.join(work, "demo.png")
        if not screenshot(program, os.path.join(work, "profile-shot"), html, shot):
            return 1
        page_image = Page(shot)
        if not page_image.shows(SYMBOL_PAPER, WIDTH // 2):
            problems.append("no drawing stands in the right half of a window %d pixels wide" % WIDTH)

        # The dots are checked on the same drawings one under the other, in page order.
        column = os.path.join(work, "demo-column.html")
        with open(column, "wb") as f:
            f.write(page.replace(b"</head>", b"<style>.cards { display: block; } .cards > * { margin: 0 0 12px 0; }"
                                             b"</style>\n</head>", 1))
        column_shot = os.path.join(work, "demo-column.png")
        if not screenshot(program, os.path.join(work, "profile-column"), column, column_shot):
            return 1
        image = Page(column_shot)

        svg = "{http://www.w3.org/2000/svg}svg"
        drawings = list(ElementTree.fromstring(page).iter(svg))
        y = 0
        checked_dots = 0
        for block, drawing in zip(blocks, drawings):
            width = int(drawing.get("width"))
            left, top = (-int(v) for v in drawing.get("viewBox").split()[:2])
            paper = SYMBOL_PAPER if block["kind"] == "definition" else PATTERN_PAPER
            corner = image.find_paper(paper, width, y)
            what = block.get("name") or block.get("label")
            if not corner:
                problems.append("%s: no drawing %d pixels wide on the page below y=%d" % (what, width, y))
                continue
            x0, y0 = corner[0] + left, corner[1] + top  # the drawing's origin on the page
            y = corner[1] + int(drawing.get("height"))
            if block["kind"] == "pattern":
                step, centre, pattern = PATTERN_CELL, PATTERN_CELL // 2, block
            else:
                body_width = block["xsize"] * GRID_UNIT
                if body_width and not image.dark(x0 + body_width // 2, y0):
                    problems.append("%s: the body's top edge is not dark at (%d, %d)" % (what, x0 + body_width // 2, y0))
                if block["pattern"] is None:
                    continue
                step, centre, pattern = SYMBOL_DOT, 0, patterns[block["pattern"]]
            for want_set in (True, False):
                for c, r in dots(pattern, want_set)[:3]:
                    px, py = x0 + c * step + centre, y0 + r * step + centre
                    if (image.dark if want_set else image.light)(px, py):
                        checked_dots += 1
                    else:
                        problems.append("%s: dot (%d, %d) of %s should be %s at (%d, %d), is %r"
                                        % (what, c, r, pattern["label"], "dark" if want_set else "light",
                                           px, py, image.pixel(px, py)))
        if options.png:
            last = max(i for i, row in enumerate(page_image.rows) if row.strip(b"\xff"))
            rows = page_image.rows[:last + 16]
            if options.png_rows:
                rows = rows[:options.png_rows]
            write_png(options.png, page_image.width, page_image.bpp, rows)
    for problem in problems:
        print(problem)
    print("render: %d drawings, %d dots checked, %d problems" % (len(blocks), checked_dots, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
