"""Reads one case's parts packages back the way a shop would, and checks
that they agree with themselves.

usage: read_sheets.py INCH_FOLDER METRIC_FOLDER

Each folder holds a parts package written in inches or in millimetres: the
drawing set (read with pdftotext -bbox-layout), the order sheets, order
table and bill of materials (Python's csv module), the README and the proof
procedure (plain text) and the profiles DXF (ezdxf). Checks:

- One length, one text: every length printed with both units, in any of
  the files of both packages, reads the same wherever it appears. Two texts
  of one length show as two pairs that share one unit's text and differ by
  one step in the other's last digit, with that step's rounding boundary
  inside the shared text's range.
- No feature from rounding noise: every ordinate of a part sheet stands at
  a corner of that part's profile in the DXF (a turn between two edges
  longer than the floor of 1e-6 m) or at one of the sheet's hole rows, and
  no cone half-angle reads 0°.
- Millimetres first: in the metric package, no length leads with inches,
  apart from the texts whose words are fixed in inches (the bill of
  materials, the proof procedure, and the order sheets' fixed tolerances).

Prints what does not hold and exits 1, or exits 0.
"""

import csv
import glob
import html
import io
import math
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import ezdxf

FLOOR = 1e-6  # m: a smaller difference of a profile is no feature
INCH = 0.0254

NUM = r"(\d+(?:\.\d+)?)"
# A length in both units, inches first or millimetres first, as the drawings
# ("0.500 [12.70]") and the shop texts ("0.500 in (12.70 mm)") write it.
PAIRS = [
    (re.compile(r"(?<![\d.])" + NUM + r" \[" + r"[±Ø]?" + NUM + r"\]"), "in"),
    (re.compile(r"(?<![\d.])" + NUM + r" in \([±Ø]?" + NUM + r" mm\)"), "in"),
    (re.compile(r"(?<![\d.])" + NUM + r" mm \([±Ø]?" + NUM + r" in\)"), "mm"),
]


def pdf_pages(path):
    """The pages of a PDF as lists of (text, x0, y0, x1, y1, line) words,
    with the text of each block's lines joined by blanks."""
    out = subprocess.run(["pdftotext", "-bbox-layout", path, "-"], capture_output=True, text=True, check=True).stdout
    out = re.sub(r"<!DOCTYPE[^>]*>", "", out)
    root = ET.fromstring(out)
    ns = {"h": "http://www.w3.org/1999/xhtml"}
    pages = []
    for page in root.iter("{http://www.w3.org/1999/xhtml}page"):
        words = []
        blocks = []
        for block in page.iter("{http://www.w3.org/1999/xhtml}block"):
            lines = []
            for line in block.findall("h:line", ns):
                ws = line.findall("h:word", ns)
                lines.append(" ".join(w.text or "" for w in ws))
                for w in ws:
                    words.append(
                        (w.text or "", float(w.get("xMin")), float(w.get("yMin")), float(w.get("xMax")), float(w.get("yMax")))
                    )
            blocks.append(" ".join(lines))
        pages.append((words, blocks))
    return pages


def decimals(text):
    return len(text.split(".")[1]) if "." in text else 0


def length_pairs(text, where, found):
    """Every length of `text` written in both units, as (inch text, mm text)."""
    for pattern, first in PAIRS:
        for m in pattern.finditer(text):
            a, b = m.group(1), m.group(2)
            pair = (a, b) if first == "in" else (b, a)
            found.setdefault(pair, where)


def tie_conflicts(found):
    """Pairs that could be one length printed two ways."""
    errors = []
    pairs = list(found)
    by_inch = {}
    by_mm = {}
    for p in pairs:
        by_inch.setdefault(p[0], []).append(p)
        by_mm.setdefault(p[1], []).append(p)
    for shared, group, other, unit in [(0, by_inch, 1, "mm"), (1, by_mm, 0, "in")]:
        for key, members in group.items():
            for i in range(len(members)):
                for j in range(i + 1, len(members)):
                    p, q = members[i], members[j]
                    x, y = p[other], q[other]
                    if decimals(x) != decimals(y) or decimals(p[shared]) != decimals(q[shared]):
                        continue
                    step = 10.0 ** -decimals(x)
                    if abs(abs(float(x) - float(y)) - step) > step * 1e-6:
                        continue
                    # The boundary between the two texts, in the shared unit.
                    boundary = (float(x) + float(y)) / 2
                    boundary = boundary / INCH / 1000 if unit == "mm" else boundary * INCH * 1000
                    half = 10.0 ** -decimals(key) / 2
                    # A length at the boundary is a round number in both
                    # units: one designed in the other unit's round numbers.
                    round_both = abs(boundary * 1e5 - round(boundary * 1e5)) < 1e-6
                    if round_both and abs(boundary - float(key)) <= half + 1e-12:
                        errors.append(f"one length printed two ways: {p} in {found[p]}, {q} in {found[q]}")
    return errors


def profiles(path, unit):
    """Each part layer of the profiles DXF as its closed chain of (z, r)
    points in metres."""
    doc = ezdxf.readfile(path)
    lines = {}
    axis = {}
    last = None
    for e in doc.modelspace():
        if e.dxftype() != "LINE":
            continue
        layer = e.dxf.layer
        if layer == "CENTER":
            if last is not None and last not in axis:
                axis[last] = e.dxf.start[1]
            continue
        lines.setdefault(layer, []).append((tuple(e.dxf.start)[:2], tuple(e.dxf.end)[:2]))
        last = layer
    out = {}
    for layer, segs in lines.items():
        y0 = axis.get(layer, 0.0)
        out[layer] = [((a[0]) * unit, (a[1] - y0) * unit) for a, _ in segs]
    return out


def corner_stations(points):
    """The stations (m) where the closed profile turns between two edges
    longer than the floor, and the spans of its arcs (runs of corners less
    than 0.5 mm apart), where a sharp corner stands for the arc."""
    pts = []
    for p in points:
        if not pts or math.dist(p, pts[-1]) > FLOOR:
            pts.append(p)
    while len(pts) > 1 and math.dist(pts[0], pts[-1]) <= FLOOR:
        pts.pop()
    stations = []
    n = len(pts)
    for i in range(n):
        a, b, c = pts[i - 1], pts[i], pts[(i + 1) % n]
        u = (b[0] - a[0], b[1] - a[1])
        v = (c[0] - b[0], c[1] - b[1])
        cross = u[0] * v[1] - u[1] * v[0]
        dot = u[0] * v[0] + u[1] * v[1]
        # The turn counts when it moves the next edge's far end off the
        # line of the edge before by more than the floor.
        if abs(cross) / math.hypot(*u) > FLOOR or dot < 0:
            stations.append((i, b[0]))
    spans = []
    run = []
    for k, (i, z) in enumerate(stations):
        if run and (i != run[-1][0] + 1 or math.dist(pts[i], pts[run[-1][0]]) > 5e-4):
            spans.append(run)
            run = []
        run.append((i, z))
    if run:
        spans.append(run)
    spans = [(min(z for _, z in r), max(z for _, z in r)) for r in spans if len(r) >= 3]
    return [z for _, z in stations], spans


def check_ordinates(pdf, layers, metric, errors):
    unit = 1e-3 if metric else INCH
    half = (0.005 if metric else 0.0005) * unit
    for words, blocks in pdf:
        text = " ".join(blocks)
        m = re.search(r"-\d\d-([A-Z_]+) / rev", text)
        if not m or m.group(1) not in layers:
            continue
        key = m.group(1)
        stations, spans = corner_stations(layers[key])
        rows = [float(v) * unit for v in re.findall(r"ROW AT " + NUM, text)]
        for w, x0, y0, x1, y1 in words:
            if not re.fullmatch(r"\d+\.\d+", w) or y1 - y0 <= x1 - x0:
                continue  # only the upright ordinate texts
            z = float(w) * unit
            if not any(abs(z - s) <= half + 1e-9 for s in stations + rows) and not any(
                a - half <= z <= b + half for a, b in spans
            ):
                errors.append(f"{key}: ordinate {w} stands at no corner of the profile")
        for angle in re.findall(r"(?<![\d.])(\d+)° (?:EXIT|ENTRY) HALF-ANGLE", text):
            if angle == "0":
                errors.append(f"{key}: a 0° half-angle")


# Texts whose words are fixed in inches: the bill of materials and the proof
# procedure throughout, and the fixed tolerances of the order sheets.
FIXED_INCH = re.compile(
    r"±0\.00[125] in|within 0\.00[12] in|\+0\.0005/-0\.0000 in|\+0\.002/-0\.000 in|0\.0002–0\.0005 in|"
    r"about 0\.001 in|(?<=\d mm \()[±Ø+]?[\d./]+ in(?=\))|(?<=\d \()[\d/]+ in(?=\))|"
    # a supplier's price per length, as its listing words it
    r"\$[\d.,]+ for \d+ in\b"
)


def check_metric_first(name, text, errors):
    rest = FIXED_INCH.sub("", text)
    for m in re.finditer(r"(?<![\d.#/-])" + NUM + r"(?:/\d+)? in\b", rest):
        start = max(0, m.start() - 40)
        errors.append(f"{name}: inches first: …{rest[start:m.end() + 20]}…")
        break
    # Inch limits and finishes the notes write without a unit.
    for m in re.finditer(r"sharp edges 0\.010(?! in)|(?<![µ\w])\d+ Ra\b", text):
        errors.append(f"{name}: no unit: …{text[max(0, m.start() - 30):m.end() + 10]}…")
        break


def read_package(folder, metric, found, errors):
    tag = "metric" if metric else "inch"
    for path in sorted(glob.glob(os.path.join(folder, "*-drawings.pdf"))):
        pdf = pdf_pages(path)
        for i, (words, blocks) in enumerate(pdf):
            for b in blocks:
                length_pairs(b, f"{tag} drawing page {i + 1}", found)
                if metric:
                    check_metric_first(f"{tag} drawing page {i + 1}", b, errors)
        unit = 1e-3 if metric else INCH
        layers = {}
        for dxf in glob.glob(os.path.join(folder, "*-profiles.dxf")):
            layers = profiles(dxf, unit)
        check_ordinates(pdf, layers, metric, errors)
    for path in sorted(glob.glob(os.path.join(folder, "**", "*.csv"), recursive=True)):
        with open(path, encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))
        name = f"{tag} {os.path.relpath(path, folder)}"
        for row in rows[1:]:  # the title line names the case
            for field in row:
                length_pairs(field, name, found)
                if metric and not path.endswith("-BOM.csv"):
                    check_metric_first(name, field, errors)
    for path in sorted(glob.glob(os.path.join(folder, "*.txt")) + glob.glob(os.path.join(folder, "*.md"))):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        length_pairs(text, f"{tag} {os.path.basename(path)}", found)


def main():
    found = {}
    errors = []
    read_package(sys.argv[1], False, found, errors)
    read_package(sys.argv[2], True, found, errors)
    errors += tie_conflicts(found)
    for e in errors:
        print(e)
    print(f"{len(found)} lengths", file=sys.stderr)
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
