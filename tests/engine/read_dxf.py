"""Reads a profiles DXF file with ezdxf and checks it against what it should
hold.

usage: read_dxf.py FILE.dxf EXPECTED.json

EXPECTED.json: {"units": 4 or 1, "areas": {LAYER: area, ...},
"circles": {LAYER: [radius, ...], ...}} in drawing units. Every part layer
must hold one closed chain of lines whose shoelace area is the part's
profile area; every disc layer its circles. Prints what does not match and
exits 1, or exits 0.
"""

import json
import sys

import ezdxf


def chain_area(lines):
    """The area inside the lines and their length when they join end to end
    into one closed chain, or None."""
    if not lines:
        return None
    ends = [(tuple(e.dxf.start)[:2], tuple(e.dxf.end)[:2]) for e in lines]
    for i, (a, b) in enumerate(ends):
        if b != ends[(i + 1) % len(ends)][0]:
            return None
    twice = sum(a[0] * b[1] - b[0] * a[1] for a, b in ends)
    perimeter = sum(((b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2) ** 0.5 for a, b in ends)
    return abs(twice) / 2, perimeter


def main():
    doc = ezdxf.readfile(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        want = json.load(f)
    errors = []
    auditor = doc.audit()
    if auditor.has_errors:
        errors.append("audit: " + "; ".join(str(e.message) for e in auditor.errors))
    if doc.header.get("$INSUNITS") != want["units"]:
        errors.append(f"$INSUNITS {doc.header.get('$INSUNITS')}, want {want['units']}")
    msp = doc.modelspace()
    for layer, area in want["areas"].items():
        lines = [e for e in msp if e.dxftype() == "LINE" and e.dxf.layer == layer]
        chain = chain_area(lines)
        if chain is None:
            errors.append(f"{layer}: the {len(lines)} lines are not one closed chain")
            continue
        # Coordinates carry six decimals: the area may be off by half a unit
        # of the last one along the outline.
        got, perimeter = chain
        if abs(got - area) > 1e-6 * perimeter + 1e-9 * area:
            errors.append(f"{layer}: area {got}, want {area}")
    for layer, radii in want["circles"].items():
        got = sorted(e.dxf.radius for e in msp if e.dxftype() == "CIRCLE" and e.dxf.layer == layer)
        if len(got) != len(radii) or any(abs(g - r) > 1e-5 for g, r in zip(got, sorted(radii))):
            errors.append(f"{layer}: circles {got}, want {radii}")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
