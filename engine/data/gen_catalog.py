#!/usr/bin/env python3
"""Writes catalog.json, the built-in hardware catalog, beside this script.

The tables below are the source; catalog.json is regenerated from them with
`python3 engine/data/gen_catalog.py` and never edited by hand.

Published figures are kept here in their published units and converted on the
way out, as double products: inches x 0.0254, N threads per inch as
0.0254 / N, millimetres x 0.001, pounds-force x 4.4482216152605,
psi x 6894.757293168. Standard library only; the output is the same bytes on
every run.

Links: supplier and publisher addresses below follow each site's public URL
patterns; none was fetched when this file was written. Only the `verified`
flags given in the tables claim a live check, with its date in `checked`.
"""

import os
import sys

INCH = 0.0254
LBF = 4.4482216152605
PSI = 6894.757293168

CHECKED = "2026-10-19"        # the catalog's own check date
STANDARD_CHECKED = "2026-11-05"  # the standard-size tube rows were rechecked later


def inch(x):
    return x * INCH


def inch_or_none(x):
    return None if x is None else x * INCH


def tpi(n):
    return INCH / n


def mm(x):
    return x * 0.001


def lbf(x):
    return x * LBF


def short(x):
    """Shortest decimal text of an inch figure: 1.25 -> '1.25', 2.0 -> '2'."""
    t = repr(float(x))
    return t[:-2] if t.endswith(".0") else t


def buy(supplier, part_number=None, url="", verified=False, checked=CHECKED, price=None):
    return {
        "supplier": supplier,
        "part_number": part_number,
        "url": url,
        "verified": verified,
        "checked": checked,
        "price": price,
    }


# ---------------------------------------------------------------- suppliers

MCMASTER_SEARCH = "https://www.mcmaster.com/{q}/"
MCMASTER_PART = "https://www.mcmaster.com/{pn}/"
ONLINEMETALS_SEARCH = "https://www.onlinemetals.com/en/search?keyword={q}"

SUPPLIERS = {
    "mcmaster_search": MCMASTER_SEARCH,
    "mcmaster_part": MCMASTER_PART,
    "onlinemetals_search": ONLINEMETALS_SEARCH,
    "notes": (
        "McMaster-Carr keyword paths show a search for the keyword, or redirect "
        "straight to the product page when the keyword names one product (checked "
        "2026-10-19). OnlineMetals product links come from the site's search "
        "index, not from live pages, so stock and price need a live check before "
        "ordering."
    ),
}


def om_search(words):
    return ONLINEMETALS_SEARCH.replace("{q}", words.replace(" ", "%20"))


def mcmaster_search(words):
    return MCMASTER_SEARCH.replace("{q}", words.replace(" ", "-"))


def rmp_url(part_number):
    return "https://www.vezeramotorparts.com/products/" + part_number.lower()


def rmp_buy(row_id, price):
    pn = row_id[len("rmp-"):]
    return buy("Vezera Motor Parts", pn, rmp_url(pn), True, CHECKED, price)


# ---------------------------------------------------------------- tubes

def tube_size(stock_id):
    """The OD and wall in inches after the id's last hyphen ("...-2.25x0.25")."""
    od, wall = stock_id.rsplit("-", 1)[1].split("x")
    return float(od), float(wall)


def tube(stock_id, od_in, wall_in, cls, buys, note, process="", spec="",
         od_tol=None, wall_tol=None, ecc=0.0, ecc_min=0.0, special=False, pipe=False):
    return {
        "id": stock_id,
        "od": inch(od_in),
        "wall": inch(wall_in),
        "materials": ["6061-T6"],
        "class": cls,
        "buy": buys,
        "note": note,
        "process": process,
        "spec": spec,
        "od_tol": inch_or_none(od_tol),
        "wall_tol": inch_or_none(wall_tol),
        "eccentricity": ecc,
        "eccentricity_min": inch(ecc_min),
        "special_order": special,
        "pipe": pipe,
    }


def speedy(pn, price=None):
    return buy("Speedy Metals", pn,
               "https://www.speedymetals.com/search.aspx?find=" + pn,
               True, STANDARD_CHECKED, price)


def alcobra(pn, price):
    return buy("Alcobra Metals", pn,
               "https://www.alcobrametals.com/search?q=" + pn.replace(" ", "+"),
               True, STANDARD_CHECKED, price)


def aircraft_spruce(pn, price):
    return buy("Aircraft Spruce", pn,
               "https://www.aircraftspruce.com/search/search.php?s=" + pn,
               True, STANDARD_CHECKED, price)


SPEC_DRAWN = "Cold-drawn seamless, AMS 4082 / ASTM B210 (AMS-WW-T-700/6 certs)"
SPEC_QUOTE = "ASTM B210 drawn (special order; tolerances assumed until quoted)"
SPEC_EXTRUDED = ("ASTM B241 seamless extruded tube (Speedy Metals 6061 information page); "
                 "ask for certs (MTRs) at order")

# The standard sizes whose tolerances are known: the only rows that give a
# tube supply. Tolerances in inches.
#  id, class, process, spec, od_tol, wall_tol, eccentricity, eccentricity_min, special, buy, note
STANDARD_TUBES = [
    ("as-6061-1.125x0.125", "29 mm", "drawn", SPEC_DRAWN, 0.006, 0.003, 0.0, 0.0, False,
     [aircraft_spruce("03-37100", "$23.50/ft"),
      alcobra("3d9f1e35c2c0", "$10.62-84.95 (12-94 in)")],
     "6061-T6 drawn seamless tube, 1-1/8 OD × .875 ID. The listing reads .128 wall, but "
     "its OD and ID make it 0.125, the wall used, which leaves a 0.750 bore after the "
     "1/16 in liner. ±.006 in on the diameter, ±.003 wall (supplier). Sold in 1, 3, 6 "
     "and 12 ft lengths."),
    ("as-6061-1.5x0.120", "38 mm", "drawn", SPEC_DRAWN, 0.006, 0.003, 0.0, 0.0, False,
     [aircraft_spruce("03-37850", "$13.65/ft")],
     "6061-T6 drawn seamless tube, 1-1/2 OD × 1.260 ID (sold as .125 wall; the listed "
     "ID makes it 0.120). ±.006 in on the diameter, ±.003 wall (supplier)."),
    ("quote-6061-2.126x0.125", "54 mm", "drawn", SPEC_QUOTE, 0.010, 0.004, 0.0, 0.0, True,
     [buy("Special order (any drawn-tube mill or distributor)", None, "", False,
          STANDARD_CHECKED, "needs a quote")],
     "SPECIAL ORDER, NEEDS A QUOTE: 2.126 × 0.125 in 6061-T6 drawn tube is not a "
     "stocked size. Vessora assumes a drawn tube to ASTM B210 with ±.010 in on the "
     "diameter and ±.004 in wall (the loosest drawn figures found); confirm both with "
     "the quote."),
    ("speedy-6061-2.25x0.25", "54 mm", "extruded", SPEC_EXTRUDED, 0.020, 0.011, 0.1, 0.010, False,
     [speedy("t61r2.25x.25", "$134.40 for 72 in")],
     "6061-T6 extruded round tube 2.250 × 0.250, turned to 2.126 for 54 mm. B241: OD "
     "±.02 mean, wall ±.011, eccentricity ±10% of the wall (min ±.010)."),
    ("speedy-6061-3x0.125", "75 mm", "extruded", SPEC_EXTRUDED, 0.020, 0.013, 0.1, 0.010, False,
     [speedy("t61r3x.125", "$105.00 for 72 in")],
     "6061-T6 extruded round tube 3.000 × 0.125, turned to 2.953 for 75 mm (only "
     "0.0235 in per side to clean up: check each length). B241: OD ±.02 mean, ovality "
     "±.03, wall ±.013, eccentricity ±10% (min ±.010)."),
    ("alcobra-6061-4x0.25", "98 mm", "extruded", SPEC_EXTRUDED, 0.030, 0.016, 0.1, 0.010, False,
     [alcobra("4 OD x .250 Wall (Ext Smls)", "$36.56-292.46"),
      speedy("t61r4x.25")],
     "6061-T6 seamless extruded tube 4.000 × 0.250 (\"Ext Smls\"), turned to 3.858 for "
     "98 mm. B241: OD ±.03 mean, wall ±.016, eccentricity ±10% of the wall."),
    ("speedy-6061-4x0.125", "4 in", "extruded", SPEC_EXTRUDED, 0.030, 0.013, 0.1, 0.010, False,
     [speedy("t61r4x.125", "$125.33 for 72 in")],
     "6061-T6 extruded round tube 4.000 × 0.125, used as bought. B241: OD ±.03 mean, "
     "wall ±.013."),
    ("alcobra-6061-4.5x0.25", "4.5 in", "extruded", SPEC_EXTRUDED, 0.030, 0.016, 0.1, 0.010, False,
     [alcobra("4-1/2 OD x .250 Wall (Ext Smls)", "$115.56-924.48"),
      speedy("t61r4.5x.25")],
     "6061-T6 seamless extruded tube 4.500 × 0.250 (\"Ext Smls\"), used as bought. "
     "B241: OD ±.03 mean, wall ±.016."),
]

# OnlineMetals 6061-T6 round tube, from the site's index (not live pages).
OM_TUBES = [
    "om-6061-1.125x0.058", "om-6061-1.125x0.125", "om-6061-1.25x0.035",
    "om-6061-1.25x0.049", "om-6061-1.25x0.058", "om-6061-1.25x0.083",
    "om-6061-1.25x0.095", "om-6061-1.25x0.125", "om-6061-1.25x0.25",
    "om-6061-1.5x0.065", "om-6061-1.5x0.188", "om-6061-1.625x0.035",
    "om-6061-1.625x0.058", "om-6061-1.75x0.083", "om-6061-1.75x0.125",
    "om-6061-2x0.035", "om-6061-2x0.058", "om-6061-2x0.065", "om-6061-2x0.12",
    "om-6061-2x0.125", "om-6061-2x0.188", "om-6061-2x0.25", "om-6061-2.125x0.095",
    "om-6061-2.25x0.065", "om-6061-2.25x0.125", "om-6061-2.25x0.25",
    "om-6061-2.5x0.25", "om-6061-2.75x0.125", "om-6061-3x0.065",
    "om-6061-3x0.083", "om-6061-3x0.125", "om-6061-3x0.25", "om-6061-3x0.375",
    "om-6061-3.5x0.125", "om-6061-3.5x0.375", "om-6061-4x0.065",
    "om-6061-4x0.125", "om-6061-4x0.25", "om-6061-4.5x0.25", "om-6061-5x0.1875",
    "om-6061-5x0.5", "om-6061-5.25x1", "om-6061-6x0.125", "om-6061-6x0.1875",
    "om-6061-6.5x0.25", "om-6061-7x0.125", "om-6061-8x0.25", "om-6061-8x1",
    "om-6061-9x1", "om-6061-10x1", "om-6061-13x1",
]

OM_DRAWN = {
    "om-6061-1.125x0.058", "om-6061-1.125x0.125", "om-6061-1.25x0.035",
    "om-6061-1.25x0.049", "om-6061-1.25x0.058", "om-6061-1.25x0.083",
    "om-6061-1.25x0.095", "om-6061-1.5x0.065", "om-6061-1.625x0.035",
    "om-6061-1.625x0.058", "om-6061-1.75x0.083", "om-6061-2x0.035",
    "om-6061-2x0.058", "om-6061-2x0.065", "om-6061-2x0.12", "om-6061-2x0.188",
    "om-6061-2.25x0.065", "om-6061-3x0.065", "om-6061-3x0.083", "om-6061-4x0.065",
}

# How the listing words the kind of tube, where it says more than the process.
OM_KIND = {
    "om-6061-1.125x0.058": "drawn seamless",
    "om-6061-1.5x0.065": "drawn seamless",
    "om-6061-2x0.065": "drawn seamless",
    "om-6061-5x0.5": "extruded (seamless)",
}

UNVERIFIED_OM = ("UNVERIFIED: not checked against a live listing (OnlineMetals pages "
                 "returned 403); not a standard size. ")

# Motor size classes by outside diameter in inches; other sizes show the inches.
TUBE_CLASS = {1.125: "29 mm", 1.25: "29 mm", 1.5: "38 mm", 1.625: "38 mm",
              2.0: "54 mm", 2.125: "54 mm", 2.25: "54 mm", 3.0: "75 mm", 4.0: "98 mm"}


def om_tube(stock_id):
    od, wall = tube_size(stock_id)
    process = "drawn" if stock_id in OM_DRAWN else "extruded"
    kind = OM_KIND.get(stock_id, process)
    cls = TUBE_CLASS.get(od, short(od) + " in")
    # The seller's item numbers were not recorded when the index was read;
    # the note says so rather than carrying an invented number.
    note = (UNVERIFIED_OM + "6061-T6 " + kind + " round tube, OnlineMetals item number "
            "not recorded (from the site's index; check stock and price)")
    link = buy("OnlineMetals", None,
               om_search(short(od) + " x " + short(wall) + " 6061 aluminum round tube"))
    return tube(stock_id, od, wall, cls, [link], note, process=process)


# Pipe of ASME B36.10 schedule sizes: OD, wall in inches.
#  id, od, wall, class, buy, note
PIPES = [
    ("om-6061-pipe-8.625x0.322", 8.625, 0.322, "8.625 in",
     [buy("OnlineMetals", None, om_search("8 sch 40 aluminum pipe"))],
     UNVERIFIED_OM + "6061-T6 8 in Sch 40 pipe (ASME B36.10 size), OnlineMetals item 12872"),
    ("om-6061-pipe-12.75x0.375", 12.75, 0.375, "12.75 in",
     [buy("OnlineMetals", None, om_search("12 sch 40 aluminum pipe"))],
     UNVERIFIED_OM + "6061-T6 12 in Sch 40 pipe (ASME B36.10 size), OnlineMetals item 27280"),
    ("sch40-10in", 10.75, 0.365, "10.75 in",
     [buy("OnlineMetals", None, om_search("10 sch 40 aluminum pipe")),
      buy("McMaster-Carr", None, mcmaster_search("10 pipe size aluminum pipe"))],
     UNVERIFIED_OM + "10 in Sch 40 pipe, ASME B36.10 size. Not found at OnlineMetals: "
     "check availability."),
]


def tubes():
    rows = []
    for (sid, cls, process, spec, od_tol, wall_tol, ecc, ecc_min, special, buys,
         note) in STANDARD_TUBES:
        od, wall = tube_size(sid)
        rows.append(tube(sid, od, wall, cls, buys, note, process, spec, od_tol,
                         wall_tol, ecc, ecc_min, special))
    rows += [om_tube(sid) for sid in OM_TUBES]
    for sid, od, wall, cls, buys, note in PIPES:
        rows.append(tube(sid, od, wall, cls, buys, note, pipe=True))
    return rows


# ---------------------------------------------------------------- screws

# key, system, d, pitch (threads per inch / mm), tap_drill, clearance,
# head_d, head_h, button_d, button_h; inch rows in inches, metric rows in mm.
INCH_SCREWS = [
    ("6-32",    "unc", 0.138,  32, 0.1065, 0.144,  0.226, 0.138, 0.262, 0.075),
    ("8-32",    "unc", 0.164,  32, 0.136,  0.1695, 0.270, 0.164, 0.312, 0.087),
    ("10-24",   "unc", 0.190,  24, 0.1495, 0.196,  0.312, 0.190, 0.375, 0.102),
    ("10-32",   "unf", 0.190,  32, 0.159,  0.196,  0.312, 0.190, 0.375, 0.102),
    ("1/4-20",  "unc", 0.250,  20, 0.201,  0.257,  0.375, 0.250, 0.437, 0.132),
    ("1/4-28",  "unf", 0.250,  28, 0.213,  0.257,  0.375, 0.250, 0.437, 0.132),
    ("5/16-18", "unc", 0.3125, 18, 0.257,  0.323,  0.469, 0.312, 0.547, 0.163),
    ("5/16-24", "unf", 0.3125, 24, 0.272,  0.323,  0.469, 0.312, 0.547, 0.163),
    ("3/8-16",  "unc", 0.375,  16, 0.3125, 0.386,  0.562, 0.375, 0.656, 0.196),
    ("3/8-24",  "unf", 0.375,  24, 0.332,  0.386,  0.562, 0.375, 0.656, 0.196),
]
METRIC_SCREWS = [
    ("M3x0.5",  "metric", 3,  0.5,  2.5, 3.4, 5.5, 3,  5.7,  1.65),
    ("M4x0.7",  "metric", 4,  0.7,  3.3, 4.5, 7,   4,  7.6,  2.2),
    ("M5x0.8",  "metric", 5,  0.8,  4.2, 5.5, 8.5, 5,  9.5,  2.75),
    ("M6x1.0",  "metric", 6,  1.0,  5,   6.6, 10,  6,  10.5, 3.3),
    ("M8x1.25", "metric", 8,  1.25, 6.8, 9,   13,  8,  14,   4.4),
    ("M10x1.5", "metric", 10, 1.5,  8.5, 12,  16,  10, 17.5, 5.5),
]
# Stock lengths, shortest first.
INCH_SCREW_LENGTHS = [1 / 8, 3 / 16, 1 / 4, 5 / 16, 3 / 8, 7 / 16, 1 / 2, 5 / 8, 3 / 4,
                      7 / 8, 1, 1.25, 1.5, 1.75, 2]
METRIC_SCREW_LENGTHS = [3, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20, 25, 30, 35, 40]


def screw(key, system, d, pitch, tap, clear, head_d, head_h, button_d, button_h, lengths):
    return {
        "key": key, "system": system, "d": d, "pitch": pitch, "tap_drill": tap,
        "clearance": clear, "head_d": head_d, "head_h": head_h,
        "button_d": button_d, "button_h": button_h, "lengths": lengths,
    }


def screws():
    rows = []
    for key, system, d, n, tap, clear, hd, hh, bd, bh in INCH_SCREWS:
        rows.append(screw(key, system, inch(d), tpi(n), inch(tap), inch(clear), inch(hd),
                          inch(hh), inch(bd), inch(bh), [inch(x) for x in INCH_SCREW_LENGTHS]))
    for key, system, d, p, tap, clear, hd, hh, bd, bh in METRIC_SCREWS:
        rows.append(screw(key, system, mm(d), mm(p), mm(tap), mm(clear), mm(hd), mm(hh),
                          mm(bd), mm(bh), [mm(x) for x in METRIC_SCREW_LENGTHS]))
    return rows


# ---------------------------------------------------------------- retaining rings

GROOVE_BASIS_FTY = 45000 * PSI

# Grouped by groove width and ring thickness (in); each ring:
# id, bore (in), groove_d (in), thrust_ring (lbf), thrust_groove (lbf).
HO_RINGS = [
    (0.0475, 0.042, [
        ("HO-100", 1, 1.066, 6039, 2800), ("HO-102", 1.023, 1.091, 6141, 3000)]),
    (0.058, 0.050, [
        ("HO-106", 1.062, 1.13, 7562, 3050), ("HO-112", 1.125, 1.197, 8019, 3400),
        ("HO-118", 1.188, 1.262, 8526, 3700), ("HO-125", 1.25, 1.33, 8932, 4250),
        ("HO-131", 1.312, 1.396, 9440, 4700), ("HO-137", 1.375, 1.461, 9846, 5050),
        ("HO-143", 1.438, 1.528, 10353, 5500), ("HO-145", 1.456, 1.548, 10455, 5700),
        ("HO-150", 1.5, 1.594, 10708, 6000)]),
    (0.070, 0.062, [
        ("HO-156", 1.562, 1.658, 13906, 6350), ("HO-162", 1.625, 1.725, 14413, 6900),
        ("HO-165", 1.653, 1.755, 14718, 7200), ("HO-168", 1.688, 1.792, 15022, 7450),
        ("HO-175", 1.75, 1.858, 15580, 8050), ("HO-181", 1.812, 1.922, 16139, 8450),
        ("HO-185", 1.85, 1.962, 16443, 8750), ("HO-187", 1.875, 1.989, 16697, 9050),
        ("HO-193", 1.938, 2.056, 17255, 9700), ("HO-200", 2, 2.122, 17763, 10300)]),
    (0.0885, 0.078, [
        ("HO-206", 2.062, 2.186, 23091, 10850), ("HO-212", 2.125, 2.251, 23751, 11350),
        ("HO-218", 2.188, 2.318, 24461, 12050), ("HO-225", 2.25, 2.382, 25223, 12600),
        ("HO-231", 2.312, 2.45, 25832, 13550), ("HO-237", 2.375, 2.517, 26542, 14300),
        ("HO-244", 2.44, 2.584, 27304, 14900), ("HO-250", 2.5, 2.648, 28014, 15650)]),
    (0.1055, 0.093, [
        ("HO-256", 2.562, 2.714, 34206, 16500), ("HO-262", 2.625, 2.781, 35068, 17350),
        ("HO-268", 2.688, 2.848, 35931, 18250), ("HO-275", 2.75, 2.914, 36642, 19200),
        ("HO-281", 2.812, 2.98, 37504, 20050), ("HO-287", 2.875, 3.051, 38367, 21500),
        ("HO-300", 3, 3.182, 40093, 23150)]),
    (0.1225, 0.109, [
        ("HO-306", 3.062, 3.248, 47807, 24100), ("HO-312", 3.125, 3.315, 48822, 25200),
        ("HO-315", 3.156, 3.348, 49329, 25700), ("HO-325", 3.25, 3.446, 50750, 27000),
        ("HO-334", 3.346, 3.546, 52374, 28300), ("HO-347", 3.469, 3.675, 54201, 30200),
        ("HO-350", 3.5, 3.71, 54709, 31200), ("HO-354", 3.562, 3.776, 55419, 31800),
        ("HO-362", 3.625, 3.841, 56739, 33200), ("HO-375", 3.75, 3.974, 58566, 35600),
        ("HO-387", 3.875, 4.107, 60494, 38000), ("HO-393", 3.938, 4.174, 61611, 39300),
        ("HO-400", 4, 4.24, 62626, 40700), ("HO-412", 4.125, 4.365, 64554, 42000),
        ("HO-425", 4.25, 4.49, 66483, 43200), ("HO-433", 4.331, 4.571, 67599, 44500),
        ("HO-450", 4.5, 4.74, 70340, 45800), ("HO-462", 4.625, 4.865, 72370, 47000),
        ("HO-475", 4.75, 4.995, 74298, 49000), ("HO-500", 5, 5.26, 78155, 55000)]),
    (0.142, 0.125, [
        ("HO-525", 5.25, 5.52, 94091, 60000), ("HO-537", 5.375, 5.65, 96324, 61500),
        ("HO-550", 5.5, 5.77, 98658, 63300), ("HO-575", 5.75, 6.02, 103124, 65900),
        ("HO-600", 6, 6.27, 107489, 68600)]),
    (0.178, 0.156, [
        ("HO-625", 6.25, 6.53, 139766, 74100), ("HO-650", 6.5, 6.79, 145450, 79900),
        ("HO-662", 6.625, 6.925, 148190, 84200), ("HO-675", 6.75, 7.055, 151032, 87000),
        ("HO-700", 7, 7.315, 156615, 93100)]),
    (0.213, 0.187, [
        ("HO-725", 7.25, 7.575, 194373, 99600), ("HO-750", 7.5, 7.84, 201173, 108100),
        ("HO-775", 7.75, 8.1, 207872, 115000), ("HO-800", 8, 8.36, 214571, 122000),
        ("HO-825", 8.25, 8.62, 221270, 129300), ("HO-850", 8.5, 8.88, 227969, 136900),
        ("HO-875", 8.75, 9.145, 233856, 145500), ("HO-900", 9, 9.405, 241367, 154100),
        ("HO-925", 9.25, 9.668, 248066, 163600), ("HO-950", 9.5, 9.93, 254765, 173100),
        ("HO-975", 9.75, 10.19, 261464, 181900), ("HO-1000", 10, 10.45, 268163, 190700)]),
]
KG_RINGS = [
    (0.0475, 0.042, [("KG-100", 1, 1.066, 6070, 2330)]),
    (0.058, 0.050, [("KG-125", 1.25, 1.33, 8250, 3530), ("KG-150", 1.5, 1.594, 9900, 4980)]),
    (0.070, 0.062, [("KG-175", 1.75, 1.858, 14320, 6680), ("KG-200", 2, 2.122, 16360, 8620)]),
    (0.0885, 0.078, [("KG-212", 2.125, 2.251, 21870, 9460),
                     ("KG-250", 2.5, 2.648, 25730, 13080)]),
    (0.1055, 0.093, [("KG-275", 2.75, 2.914, 32140, 15940),
                     ("KG-300", 3, 3.182, 35060, 18300)]),
    (0.1225, 0.111, [
        ("KG-350", 3.5, 3.71, 48820, 25980), ("KG-375", 3.75, 3.974, 52310, 29690),
        ("KG-400", 4, 4.24, 55800, 33930), ("KG-450", 4.5, 4.74, 62770, 38170),
        ("KG-500", 5, 5.26, 69740, 45950)]),
    (0.142, 0.127, [("KG-550", 5.5, 5.77, 87780, 52480), ("KG-600", 6, 6.27, 95760, 57260)]),
    (0.178, 0.156, [("KG-700", 7, 7.315, 137230, 78180)]),
    (0.213, 0.187, [
        ("KG-750", 7.5, 7.84, 176240, 90120), ("KG-800", 8, 8.36, 187990, 101790),
        ("KG-900", 9, 9.405, 211490, 129140), ("KG-1000", 10, 10.45, 234990, 159040),
        ("KG-1100", 11, 11.495, 258490, 192830), ("KG-1200", 12, 12.54, 281990, 229020)]),
]

SERIES = {
    "HO": ("Rotor Clip HO",
           "tapered internal ring (MS16625). Pr ring shear with safety factor 4; "
           "Pg groove yield with safety factor 2, sharp corner, 45 ksi groove.",
           "https://www.mcmaster.com/internal-retaining-rings/"),
    "KG": ("Rotor Clip KG",
           "spiral internal ring (MIL-R-27426). Pr ring shear with safety factor 3; "
           "Pg groove yield with safety factor 2, 45 ksi groove.",
           "https://www.mcmaster.com/spiral-retaining-rings/"),
}


def rings():
    rows = []
    for prefix, groups in (("HO", HO_RINGS), ("KG", KG_RINGS)):
        series, source, category = SERIES[prefix]
        for groove_w, thickness, members in groups:
            for rid, bore, groove_d, pr, pg in members:
                # The text lists `source` before `buy`, as the catalog always has.
                rows.append({
                    "id": rid,
                    "series": series,
                    "bore": inch(bore),
                    "groove_d": inch(groove_d),
                    "groove_w": inch(groove_w),
                    "thickness": inch(thickness),
                    "thrust_ring": lbf(pr),
                    "thrust_groove": lbf(pg),
                    "groove_basis_fty": GROOVE_BASIS_FTY,
                    "source": "Rotor Clip " + rid + ": " + source,
                    "buy": [
                        buy("McMaster-Carr", None, category, False),
                        buy("Rotor Clip", rid,
                            "https://www.rotorclip.com/products/" + rid.lower(), True),
                    ],
                })
    return rows


# ---------------------------------------------------------------- O-rings and glands

# AS568 nominal inside diameters (in) by dash number, one range per cross-section.
AS568 = [
    (0.070, 10, [0.239, 0.301, 0.364, 0.426, 0.489, 0.551, 0.614, 0.676, 0.739, 0.801,
                 0.864, 0.926, 0.989, 1.051, 1.114, 1.176, 1.239, 1.301, 1.364]),
    (0.103, 110, [0.362, 0.424, 0.487, 0.549, 0.612, 0.674, 0.737, 0.799, 0.862, 0.924,
                  0.987, 1.049, 1.112, 1.174, 1.237, 1.299, 1.362, 1.424, 1.487, 1.549,
                  1.612, 1.674, 1.737, 1.799, 1.862, 1.925, 1.987, 2.050, 2.112, 2.175,
                  2.237, 2.300, 2.362, 2.425, 2.487, 2.550, 2.612, 2.675, 2.737, 2.800,
                  2.862, 2.987, 3.237, 3.487, 3.737, 3.987, 4.237, 4.487, 4.737, 4.987,
                  5.237, 5.487, 5.737, 5.987, 6.237, 6.487, 6.737, 6.987, 7.237, 7.487,
                  7.737, 7.987, 8.237, 8.487, 8.737, 8.987, 9.237, 9.487, 9.737]),
    (0.139, 210, [0.734, 0.796, 0.859, 0.921, 0.984, 1.046, 1.109, 1.171, 1.234, 1.296,
                  1.359, 1.421, 1.484, 1.609, 1.734, 1.859, 1.984, 2.109, 2.234, 2.359,
                  2.484, 2.609, 2.734, 2.859, 2.984, 3.109, 3.234, 3.359, 3.484, 3.609,
                  3.734, 3.859, 3.984, 4.109, 4.234, 4.359, 4.484, 4.609, 4.734, 4.859,
                  4.984, 5.109, 5.234, 5.359, 5.484, 5.609, 5.734, 5.859, 5.984, 6.234,
                  6.484, 6.734, 6.984, 7.234, 7.484, 7.734, 7.984, 8.234, 8.484, 8.734,
                  8.984, 9.234, 9.484, 9.734, 9.984, 10.484, 10.984, 11.484, 11.984]),
    (0.210, 312, [0.600, 0.662, 0.725, 0.787, 0.850, 0.912, 0.975, 1.037, 1.100, 1.162,
                  1.225, 1.287, 1.350, 1.475, 1.600, 1.725, 1.850, 1.975, 2.100, 2.225,
                  2.350, 2.475, 2.600, 2.725, 2.850, 2.975, 3.100, 3.225, 3.350, 3.475,
                  3.600, 3.725, 3.850, 3.975, 4.100, 4.225, 4.350, 4.475, 4.600, 4.725,
                  4.850, 4.975, 5.100, 5.225, 5.350, 5.475, 5.600, 5.725, 5.850, 5.975,
                  6.225, 6.475, 6.725, 6.975, 7.225, 7.475, 7.725, 7.975, 8.225, 8.475,
                  8.725, 8.975, 9.225, 9.475, 9.725, 9.975, 10.475, 10.975, 11.475, 11.975]),
    (0.275, 425, [4.475, 4.600, 4.725, 4.850, 4.975, 5.100, 5.225, 5.350, 5.475, 5.600,
                  5.725, 5.850, 5.975, 6.225, 6.475, 6.725, 6.975, 7.225, 7.475, 7.725,
                  7.975, 8.475, 8.975, 9.475, 9.975, 10.475, 10.975, 11.475, 11.975, 12.475]),
]


def orings():
    rows = []
    for cs, first, ids in AS568:
        for i, inside in enumerate(ids):
            rows.append({"dash": "-%03d" % (first + i), "id": inch(inside), "cs": inch(cs)})
    return rows


GLAND_SOURCE = "Parker O-Ring Handbook ORD 5700, Design Chart 4-2 (industrial static glands)"

# cs, depth_min, depth_max, width_min, width_max (in), squeeze_min_pct,
# squeeze_max_pct (whole percent), max_diametral_clearance (in)
GLANDS = [
    (0.070, 0.050, 0.052, 0.093, 0.098, 22, 32, 0.005),
    (0.103, 0.081, 0.083, 0.140, 0.145, 17, 24, 0.005),
    (0.139, 0.111, 0.113, 0.187, 0.192, 16, 23, 0.006),
    (0.210, 0.170, 0.173, 0.281, 0.286, 15, 21, 0.006),
    (0.275, 0.226, 0.229, 0.375, 0.380, 15, 20, 0.007),
]


def glands():
    return [{
        "cs": inch(cs), "depth_min": inch(dmin), "depth_max": inch(dmax),
        "width_min": inch(wmin), "width_max": inch(wmax),
        "squeeze_min_pct": smin, "squeeze_max_pct": smax,
        "max_diametral_clearance": inch(clear), "source": GLAND_SOURCE,
    } for cs, dmin, dmax, wmin, wmax, smin, smax, clear in GLANDS]


# ---------------------------------------------------------------- liners and nozzles

# id, name, class, inner_d, outer_d, length (in), material, price
LINERS = [
    ("rmp-02045-8", "Phenolic Motor Liner, 29mm Single Use EMK", "29mm", 0.937, 0.997, 7.089, "paper-phenolic", "$11.99"),
    ("rmp-02045T-8", "Phenolic Motor Liner, 29mm Thick Wall", "29mm", 0.939, 1.053, 7.32, "paper-phenolic", "$12.99"),
    ("rmp-02045-6", "Phenolic Motor Liner, RMS-29/120", "29mm", 0.937, 0.997, 3.61, "paper-phenolic", "$5.99"),
    ("rmp-02045-2", "Phenolic Motor Liner, RMS-29/240", "29mm", 0.937, 0.997, 7.058, "paper-phenolic", "$11.99"),
    ("rmp-02045-5", "Phenolic Motor Liner, RMS-29/360", "29mm", 0.937, 0.997, 10.78, "paper-phenolic", "$17.99"),
    ("rmp-02065-9", "Phenolic Motor Liner, RMS-38/1080", "38mm", 1.312, 1.375, 16.875, "paper-phenolic", "$31.99"),
    ("rmp-02065-10", "Phenolic Motor Liner, RMS-38/1320", "38mm", 1.312, 1.375, 20.625, "paper-phenolic", "$39.99"),
    ("rmp-02065-3", "Phenolic Motor Liner, RMS-38/360", "38mm", 1.312, 1.375, 5.625, "paper-phenolic", "$10.99"),
    ("rmp-02065-4", "Phenolic Motor Liner, RMS-38/480", "38mm", 1.312, 1.375, 7.5, "paper-phenolic", "$14.99"),
    ("rmp-02065-5", "Phenolic Motor Liner, RMS-38/600", "38mm", 1.312, 1.375, 9.375, "paper-phenolic", "$17.99"),
    ("rmp-02065-6", "Phenolic Motor Liner, RMS-38/720", "38mm", 1.312, 1.375, 11.25, "paper-phenolic", "$15.99"),
    ("rmp-03000-3", "Phenolic Motor Liner, RMS-54/1280", "54mm", 1.875, 1.982, 10.28, "paper-phenolic", "$13.99"),
    ("rmp-03000-4", "Phenolic Motor Liner, RMS-54/1706", "54mm", 1.875, 1.982, 13.61, "paper-phenolic", "$17.99"),
    ("rmp-03000-6", "Phenolic Motor Liner, RMS-54/2560", "54mm", 1.875, 1.982, 20.27, "paper-phenolic", "$26.99"),
    ("rmp-03000-10", "Phenolic Motor Liner, RMS-54/2800", "54mm", 1.875, 1.982, 22.084, "paper-phenolic", "$29.99"),
    ("rmp-03000-2", "Phenolic Motor Liner, RMS-54/852", "54mm", 1.875, 1.982, 6.95, "paper-phenolic", "$9.99"),
    ("rmp-03035-1", "Phenolic Motor Liner, RMS-75/1280", "75mm", 2.562, 2.73, 5.75, "paper-phenolic", "$4.99"),
    ("rmp-03035-2", "Phenolic Motor Liner, RMS-75/2560", "75mm", 2.562, 2.73, 11.062, "paper-phenolic", "$25.99"),
    ("rmp-03035-3", "Phenolic Motor Liner, RMS-75/3840", "75mm", 2.562, 2.73, 16.375, "paper-phenolic", "$37.99"),
    ("rmp-03035-4", "Phenolic Motor Liner, RMS-75/5120", "75mm", 2.562, 2.73, 21.688, "paper-phenolic", "$51.99"),
    ("rmp-03035-5", "Phenolic Motor Liner, RMS-75/6400", "75mm", 2.562, 2.73, 27.0, "paper-phenolic", "$62.99"),
    ("rmp-03035-6", "Phenolic Motor Liner, RMS-75/7680", "75mm", 2.562, 2.73, 32.313, "paper-phenolic", "$71.99"),
    ("rmp-03040-4", "Phenolic Motor Liner, RMS-98/10240", "98mm", 3.375, 3.61, 24.813, "paper-phenolic", "$79.99"),
    ("rmp-03040-6", "Phenolic Motor Liner, RMS-98/15360", "98mm", 3.375, 3.61, 36.938, "paper-phenolic", "$99.99"),
    ("rmp-03040-1", "Phenolic Motor Liner, RMS-98/2560", "98mm", 3.375, 3.61, 6.625, "paper-phenolic", "$9.99"),
    ("rmp-03040-2", "Phenolic Motor Liner, RMS-98/5120", "98mm", 3.375, 3.61, 12.688, "paper-phenolic", "$19.99"),
    ("rmp-03040-3", "Phenolic Motor Liner, RMS-98/7680", "98mm", 3.375, 3.61, 18.75, "paper-phenolic", "$60.99"),
    ("rmp-02085", "Paper Inner Liner, 54mm", "54mm", 1.755, 1.87, 6.625, "paper", "$1.25"),
    ("rmp-02090", "Paper Inner Liner, 54mm", "54mm", 1.755, 1.87, 9.968, "paper", "$1.90"),
    ("rmp-02095", "Paper Inner Liner, 54mm", "54mm", 1.755, 1.87, 13.28, "paper", "$3.20"),
    ("rmp-02100", "Paper Inner Liner, 54mm", "54mm", 1.755, 1.87, 19.74, "paper", "$4.99"),
    ("rmp-02000", "Paper Motor Liner, 18mm", "18mm", 0.562, 0.629, 2.093, "paper", "$0.35"),
    ("rmp-02010", "Paper Motor Liner, 24mm", "24mm", 0.775, 0.865, 2.034, "paper", "$0.50"),
    ("rmp-02021", "Paper Motor Liner, 29mm", "29mm", 0.877, 0.96, 1.972, "paper", "$0.55"),
    ("rmp-02022", "Paper Motor Liner, 29mm", "29mm", 0.877, 0.96, 3.564, "paper", "$0.75"),
    ("rmp-02032", "Paper Motor Liner, 29mm", "29mm", 0.95, 1.004, 3.548, "paper", "$0.60"),
    ("rmp-02035", "Paper Motor Liner, 29mm", "29mm", 0.95, 1.004, 5.298, "paper", "$0.65"),
    ("rmp-02040", "Paper Motor Liner, 29mm", "29mm", 0.95, 1.004, 7.058, "paper", "$0.85"),
    ("rmp-02020", "Paper Motor Liner, 29mm", "29mm", 0.88, 1.005, 4.141, "paper", "$0.95"),
    ("rmp-02052", "Paper Motor Liner, 38mm", "38mm", 1.313, 1.38, 1.875, "paper", "$0.60"),
    ("rmp-02055", "Paper Motor Liner, 38mm", "38mm", 1.313, 1.38, 3.75, "paper", "$1.20"),
    ("rmp-02060", "Paper Motor Liner, 38mm", "38mm", 1.313, 1.38, 5.625, "paper", "$1.60"),
    ("rmp-02070", "Paper Motor Liner, 54mm", "54mm", 1.875, 1.985, 3.76, "paper", "$2.90"),
    ("rmp-RCS-02045L", "Phenolic Motor Liner, 29mm", "29mm", 0.937, 0.997, 48.0, "paper-phenolic", "$31.20"),
    ("rmp-RCS-02045TL", "Phenolic Motor Liner, 29mm Thick Wall", "29mm", 0.939, 1.053, 48.0, "paper-phenolic", "$34.99"),
    ("rmp-RCS-02065L", "Phenolic Motor Liner, 38mm", "38mm", 1.312, 1.375, 48.0, "paper-phenolic", "$37.45"),
    ("rmp-RCS-03000L", "Phenolic Motor Liner, 54mm", "54mm", 1.875, 1.982, 48.0, "paper-phenolic", "$49.95"),
    ("rmp-RCS-03035L", "Phenolic Motor Liner, 75mm, 48\" Long", "75mm", 2.562, 2.73, 48.0, "paper-phenolic", "$87.45"),
    ("rmp-RCS-03035XL", "Phenolic Motor Liner, 75mm, 65\" Long", "75mm", 2.562, 2.73, 65.0, "paper-phenolic", "$171.99"),
    ("rmp-RCS-03040L", "Phenolic Motor Liner, 98mm, 48\" Long", "98mm", 3.375, 3.61, 48.0, "paper-phenolic", "$124.95"),
    ("rmp-RCS-03040XL", "Phenolic Motor Liner, 98mm, 65\" Long", "98mm", 3.375, 3.61, 65.0, "paper-phenolic", "$222.99"),
    ("rmp-03154", "18mm Casting Tube, 0.562\" O.D.", "18mm", 0.534, 0.562, 24.0, "paper", "$1.75"),
    ("rmp-03156", "18mm Casting Tube, 0.620\" O.D.", "18mm", 0.594, 0.62, 24.75, "paper", "$2.25"),
    ("rmp-03159", "24mm Casting Tube, 0.732\" O.D.", "24mm", 0.71, 0.732, 29.1, "paper", "$2.60"),
    ("rmp-03158", "24mm Casting Tube, 0.772\" O.D.", "24mm", 0.75, 0.772, 25.5, "paper", "$2.95"),
    ("rmp-03159-1", "24mm Casting Tube, 0.798\" O.D.", "24mm", 0.762, 0.798, 29.9, "paper", "$3.30"),
    ("rmp-03160", "24mm Casting Tube, 0.808\" O.D.", "24mm", 0.782, 0.808, 28.5, "paper", "$3.30"),
    ("rmp-03162", "29mm Casting Tube, 0.872\" O.D.", "29mm", 0.84, 0.872, 25.0, "paper", "$2.50"),
    ("rmp-03164", "29mm Casting Tube, 0.933\" O.D.", "29mm", 0.901, 0.933, 29.0, "paper", "$2.85"),
    ("rmp-03167-S", "29mm Casting Tube, 0.959\" O.D.", "29mm", 0.933, 0.959, 29.25, "paper", "$3.55"),
    ("rmp-03168-S", "29mm Casting Tube, 0.995\" O.D.", "29mm", 0.97, 0.995, 25.75, "paper", "$3.55"),
    ("rmp-03170SB", "38mm Casting Tube, 1.303\" O.D.", "38mm", 1.274, 1.303, 28.19, "paper", "$4.99"),
    ("rmp-03172", "38mm Casting Tube, 1.308\" O.D. Thick Wall", "38mm", 1.213, 1.308, 24.5, "paper", "$4.10"),
    ("rmp-03176", "54mm Casting Tube, 1.750\" O.D.", "54mm", 1.688, 1.75, 28.0, "paper", "$5.00"),
    ("rmp-03179B", "54mm Casting Tube, 1.865\" O.D.", "54mm", 1.8, 1.865, 27.44, "paper", "$7.99"),
    ("rmp-03180B", "75mm Casting Tube, 2.557\" O.D.", "75mm", 2.493, 2.557, 28.13, "paper", "$12.00"),
    ("rmp-03182-MP", "98mm Casting Tube, 3.370\" O.D.", "98mm", 3.27, 3.37, 6.0, "paper", "$3.75"),
    ("rmp-03182-P", "98mm Phenolic Casting Tube, 3.365\" O.D.", "98mm", 3.27, 3.365, 48.0, "paper-phenolic", "$29.99"),
]


def liners():
    return [{
        "id": rid, "name": name, "class": cls, "inner_d": inch(inner), "outer_d": inch(outer),
        "length": inch(length), "material": material, "buy": [rmp_buy(rid, price)],
    } for rid, name, cls, inner, outer, length, material, price in LINERS]


# id, name, class, throat_d, exit_d, outer_d, length (in; None where the seller
# gives none), price; every built-in nozzle is glass-phenolic.
NOZZLES = [
    ("rmp-EEMGN", "Enerjet 'E' Motor Graphite Nozzle", "", 0.16, 0.34, 1.0, 0.5, "$9.99"),
    ("rmp-EFMGN", "Enerjet 'F' Motor Graphite Nozzle", "", 0.23, 0.47, 1.0, 0.64, "$9.99"),
    ("rmp-EFMPN", "Enerjet 'F' Motor Phenolic Nozzle", "", 0.22, 0.47, 0.99, 0.63, "$9.99"),
    ("rmp-01400", "29/38mm Nozzle, 0.104\" Throat", "29/38mm motors", 0.104, 0.25, 1.0, None, "$3.00"),
    ("rmp-01450", "29/38mm Nozzle, 0.141\" Throat", "29/38mm motors", 0.141, 0.313, 1.0, None, "$3.00"),
    ("rmp-01500", "29/38mm Nozzle, 0.180\" Throat", "29/38mm motors", 0.18, 0.438, 1.0, None, "$3.00"),
    ("rmp-01550", "29/38mm Nozzle, 0.291\" Throat", "29/38mm motors", 0.291, 0.688, 1.0, None, "$3.65"),
    ("rmp-ISP28-601901", "38mm Large Throat Nozzle, 0.375\" Throat", "38mm motors", 0.375, 0.75, 1.37, None, "$24.99"),
    ("rmp-01600", "38mm Nozzle, 0.137\" Throat", "38mm motors", 0.137, 0.289, 1.308, None, "$19.99"),
    ("rmp-ISP12-500", "54mm Nozzle, 0.192\" Throat", "54mm motors", 0.192, 0.5, 1.87, None, "$29.99"),
    ("rmp-01650", "54mm Nozzle, 0.313\" Throat", "54mm motors", 0.313, 0.812, 1.985, None, "$36.50"),
    ("rmp-01670", "54mm Nozzle, 0.455\" Throat", "54mm motors", 0.455, 1.25, 1.985, None, "$36.50"),
    ("rmp-01780", "75mm Nozzle, 0.485\" Throat", "75mm motors", 0.485, 1.25, 2.73, None, "$40.99"),
    ("rmp-01770", "75mm Nozzle, 0.685\" Throat", "75mm motors", 0.685, 1.875, 2.73, None, "$64.99"),
    ("rmp-01800", "98mm Nozzle, 0.344\" Throat", "98mm motors", 0.344, 0.9, 3.619, None, "$63.95"),
    ("rmp-01800-3M", "98mm Nozzle, 0.734\" Throat", "98mm motors", 0.734, 1.75, 3.619, None, "$67.95"),
    ("rmp-01880", "98mm Nozzle, 1.000\" Throat", "98mm motors", 1.0, 2.737, 3.619, None, "$89.99"),
]


def nozzles():
    return [{
        "id": rid, "name": name, "class": cls, "throat_d": inch(throat), "exit_d": inch(exit_),
        "outer_d": inch(outer), "length": inch_or_none(length), "material": "glass-phenolic",
        "buy": [rmp_buy(rid, price)],
    } for rid, name, cls, throat, exit_, outer, length, price in NOZZLES]


# ---------------------------------------------------------------- cases and bar

BONDED = "bonded closures (site states ends prepared for bonding)"
MOLDED = ("integral molded nozzle (casing listing gives throat/exit); separate molded "
          "threaded forward bulkhead per bulkhead listings")
CASE_NOTE = ("Reference only: the seller gives no pressure rating or material strength, "
             "and the closures are bonded, so Vessora cannot check this case.")
FW_GLASS = "filament-wound fiberglass"
FW_CARBON = "filament-wound carbon fiber"
MACHINED = "fiberglass (machined)"
MOLDED_GP = "molded glass-phenolic"
CONVOLUTE = "convolute-wound paper/phenolic"

# id, name, class, od, wall, length (in), material, retention, price
CASES = [
    ("rmp-01975M-8", "29mm X 12.000\" Long Fiberglass Casing", "29mm", 1.125, 0.06, 12, FW_GLASS, BONDED, "$15.99"),
    ("rmp-01975T-8", "29mm X 12.000\" Long Fiberglass Casing Thin Wall", "29mm", 1.125, 0.031, 12, FW_GLASS, BONDED, "$17.99"),
    ("rmp-01975-6", "29mm X 4.016\" Long Fiberglass Casing", "29mm", 1.125, 0.06, 4.016, FW_GLASS, BONDED, "$6.99"),
    ("rmp-01975-9", "29mm X 5.79\" Long Fiberglass Casing", "29mm", 1.125, 0.06, 5.79, FW_GLASS, BONDED, "$10.99"),
    ("rmp-01975T-9", "29mm X 5.79\" Long Fiberglass Casing Thin Wall", "29mm", 1.125, 0.031, 5.79, FW_GLASS, BONDED, "$12.99"),
    ("rmp-01975M-7", "29mm X 8.000\" Long Fiberglass Casing", "29mm", 1.125, 0.06, 8, FW_GLASS, BONDED, "$12.99"),
    ("rmp-01975T-7", "29mm X 8.000\" Long Fiberglass Casing Thin Wall", "29mm", 1.125, 0.031, 8, FW_GLASS, BONDED, "$14.99"),
    ("rmp-01975T-4", "29mm X 9.06\" Long Fiberglass Casing Thin Wall", "29mm", 1.125, 0.031, 9.06, FW_GLASS, BONDED, "$15.99"),
    ("rmp-01985M-3", "38mm X 14.03\" Long Fiberglass Casing", "38mm", 1.5, 0.0935, 14.03, FW_GLASS, BONDED, "$22.99"),
    ("rmp-01985T-2", "38mm X 14.03\" Long Fiberglass Casing Thin Wall", "38mm", 1.5, 0.058, 14.03, FW_GLASS, BONDED, "$22.99"),
    ("rmp-01985M-1", "38mm X 6.095\" Long Fiberglass Casing", "38mm", 1.5, 0.0935, 6.095, FW_GLASS, BONDED, "$16.99"),
    ("rmp-01985M-2", "38mm X 7.98\" Long Fiberglass Casing", "38mm", 1.5, 0.0935, 7.98, FW_GLASS, BONDED, "$12.99"),
    ("rmp-01985T-3", "38mm X 7.98\" Long Fiberglass Casing Thin Wall", "38mm", 1.5, 0.058, 7.98, FW_GLASS, BONDED, "$14.99"),
    ("rmp-01990CF-3", "54mm X 24.994\" Long Carbon Fiber Casing, Thin Wall", "54mm", 2.125, 0.0625, 24.994, FW_CARBON, BONDED, "$99.99"),
    ("rmp-01990CF-1", "54mm X 8.589\" Long Carbon Fiber Casing Thin Wall", "54mm", 2.125, 0.0625, 8.589, FW_CARBON, BONDED, "$39.99"),
    ("rmp-01990-2", "54mm X 14.10\" Long Fiberglass Casing Thin Wall", "54mm", 2.125, 0.0625, 14.1, FW_GLASS, BONDED, "$39.99"),
    ("rmp-01990M-2", "54mm X 14.104\" Long Fiberglass Casing", "54mm", 2.125, 0.125, 14.104, FW_GLASS, BONDED, "$41.99"),
    ("rmp-01990M-3", "54mm X 24.994\" Long Fiberglass Casing", "54mm", 2.125, 0.125, 24.994, FW_GLASS, BONDED, "$59.99"),
    ("rmp-01990M-1", "54mm X 8.589\" Long Fiberglass Casing", "54mm", 2.125, 0.125, 8.589, FW_GLASS, BONDED, "$29.99"),
    ("rmp-01990-1", "54mm X 8.589\" Long Fiberglass Casing Thin Wall", "54mm", 2.125, 0.0625, 8.589, FW_GLASS, BONDED, "$19.99"),
    ("rmp-01991M-4", "75mm X 25.123\" Long Fiberglass Casing", "75mm", 2.965, 0.2015, 25.123, FW_GLASS, BONDED, "$119.99"),
    ("rmp-01991-6", "75mm X 35.64\" Long Fiberglass Casing", "75mm", 2.965, 0.1075, 35.64, FW_GLASS, BONDED, "$149.99"),
    ("rmp-01992-3", "98mm X 21.93\" Long Fiberglass Casing", "98mm", 3.875, 0.125, 21.93, FW_GLASS, BONDED, "$124.99"),
    ("rmp-01992-6", "98mm X 40.11\" Long Fiberglass Casing", "98mm", 3.875, 0.125, 40.11, FW_GLASS, BONDED, "$240.99"),
    ("rmp-01992M-7", "98mm X 55.44\" Long Fiberglass Casing-Thick Wall", "98mm", 3.875, 0.25, 55.44, MACHINED, None, "$364.99"),
    ("rmp-01992-7", "98mm X 55.44\" Long Fiberglass Casing-Thin Wall", "98mm", 3.875, 0.125, 55.44, MACHINED, None, "$299.99"),
    ("rmp-01903", "24 X 70mm Molded Casing", "24mm", 0.933, 0.065, 2.75, MOLDED_GP, MOLDED, "$5.99"),
    ("rmp-01904-C", "24 X 95mm Molded Casing", "24mm", 0.933, 0.065, 3.75, MOLDED_GP, MOLDED, "$7.50"),
    ("rmp-01912-C", "29 X 124mm Molded Casing", "29mm", 1.125, 0.078, 4.875, MOLDED_GP, MOLDED, "$9.99"),
    ("rmp-01910", "29 X 83mm Molded Casing", "29mm", 1.125, 0.078, 3.283, MOLDED_GP, MOLDED, "$9.99"),
    ("rmp-01911", "29 X 98mm Molded Casing", "29mm", 1.125, 0.078, 3.875, MOLDED_GP, MOLDED, "$8.55"),
    ("rmp-RCS-01930L", "Phenolic Motor Casing, 0.703\" O.D.", "18mm", 0.703, 0.039, 48, CONVOLUTE, None, "$34.99"),
    ("rmp-RCS-01950L", "Phenolic Motor Casing, 0.938\" O.D.", "24mm", 0.938, 0.063, 48, CONVOLUTE, None, "$89.55"),
    ("rmp-RCS-01970L", "Phenolic Motor Casing, 1.500\" O.D.", "38mm", 1.5, 0.094, 48, CONVOLUTE, None, "$144.85"),
]


def cases():
    return [{
        "id": rid, "name": name, "class": cls, "od": inch(od), "wall": inch(wall),
        "length": inch(length), "material": material, "retention": retention,
        "rated_pressure": None, "note": CASE_NOTE, "buy": [rmp_buy(rid, price)],
    } for rid, name, cls, od, wall, length, material, retention, price in CASES]


# Round aluminium bar diameters, in.
BAR_OD = ([1.25 + 0.25 * i for i in range(10)]      # 1.25 to 3.5
          + [4 + 0.5 * i for i in range(7)]         # 4 to 7
          + [8 + i for i in range(6)])              # 8 to 13
BAR_MATERIALS = ["6061-T6", "7075-T6", "7075-T73", "7050-T7451"]


def bar():
    return [{
        "od": inch(od), "materials": list(BAR_MATERIALS),
        "buy": [buy("OnlineMetals", None,
                    ONLINEMETALS_SEARCH.replace("{q}", short(od) + "%20aluminum%20round%20bar"))],
    } for od in BAR_OD]


# ---------------------------------------------------------------- sources

# what, cite, url
SOURCES = [
    ("retaining rings", "Rotor Clip HO and KG product pages and load formulas",
     "https://www.rotorclip.com/"),
    ("O-ring sizes and glands",
     "Parker O-Ring Handbook ORD 5700, Design Chart 4-2 and Design Table 4-2",
     "https://www.parker.com/literature/O-Ring%20Division%20Literature/ORD%205700.pdf"),
    ("tap and clearance drills",
     "Little Machine Shop tap drill chart; Engineering ToolBox metric threads",
     "https://littlemachineshop.com/reference/tapdrill.php"),
    ("socket and button head dimensions", "ASME B18.3 Table 1A; ISO 4762; ISO 7380",
     "https://www.asme.org/codes-standards/find-codes-standards/b18-3-socket-cap-shoulder-set-screws-hex-spline-keys-inch-series"),
    ("AS568 -010 to -028 and -110 to -116",
     "AS568 series steps of 1/16 in, checked against -012 (McMaster 9452K21) and -117 "
     "(Parker Table 4-2)",
     "https://www.sae.org/standards/content/as568/"),
    ("tube stock", "OnlineMetals product listings (search index)",
     "https://www.onlinemetals.com/"),
    ("liners, nozzles, reference cases", "Vezera Motor Parts catalog, crawled 2026-10-19",
     "https://www.vezeramotorparts.com/"),
    ("standard-size tube stock (verified 2026-11-05)",
     "Aircraft Spruce 6061-T6 tube page; Speedy Metals product pages and 6061 information "
     "page; Alcobra Metals Ext Smls listings",
     "https://www.speedymetals.com/"),
]


def sources():
    return [{"what": w, "cite": c, "url": u} for w, c, u in SOURCES]


# ---------------------------------------------------------------- the catalog

def catalog():
    return {
        "format": "kestrelforge.vessora.catalog",
        "version": 1,
        "checked": CHECKED,
        "suppliers": SUPPLIERS,
        "tubes": tubes(),
        "screws": screws(),
        "rings": rings(),
        "orings": orings(),
        "glands": glands(),
        "liners": liners(),
        "nozzles": nozzles(),
        "cases": cases(),
        "bar": bar(),
        "sources": sources(),
    }


EXPECTED_COUNTS = {"tubes": 62, "screws": 16, "rings": 101, "orings": 257, "glands": 5,
                   "liners": 68, "nozzles": 17, "cases": 34, "bar": 23, "sources": 8}


def check(cat):
    """The counts the catalog promises; a slip in a table stops the script."""
    for key, n in EXPECTED_COUNTS.items():
        assert len(cat[key]) == n, (key, len(cat[key]), n)
    links = sum(len(row.get("buy", [])) for key in EXPECTED_COUNTS for row in cat[key])
    assert links == 410, links
    assert sum(1 for r in cat["rings"] if r["series"] == "Rotor Clip HO") == 78
    assert sum(1 for r in cat["liners"] if r["material"] == "paper-phenolic") == 36
    assert sum(1 for n in cat["nozzles"] if n["length"] is None) == 14
    all_buys = [b for key in EXPECTED_COUNTS for row in cat[key] for b in row.get("buy", [])]
    assert sum(1 for b in all_buys if b["part_number"] is None) == 180
    assert sum(1 for b in all_buys if b["price"] is None) == 282
    ids = [t["id"] for t in cat["tubes"]]
    assert len(set(ids)) == len(ids)
    dashes = [o["dash"] for o in cat["orings"]]
    assert len(set(dashes)) == len(dashes)


# ---------------------------------------------------------------- writing

def number(x):
    if isinstance(x, bool):
        return "true" if x else "false"
    if isinstance(x, int):
        return str(x)
    assert x == x and x not in (float("inf"), float("-inf"))
    return repr(x)   # shortest text that reads back to the same double


def string(s):
    out = ['"']
    for ch in s:
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def scalar(v):
    return v is None or isinstance(v, (bool, int, float, str))


def write(v, indent=0):
    """Two-space indent, members in the order given; a list of plain values
    stays on one line so the long length and material lists read easily."""
    pad = "  " * indent
    inner = "  " * (indent + 1)
    if v is None:
        return "null"
    if isinstance(v, str):
        return string(v)
    if isinstance(v, (bool, int, float)):
        return number(v)
    if isinstance(v, list):
        if not v:
            return "[]"
        if all(scalar(x) for x in v):
            return "[" + ", ".join(write(x) for x in v) + "]"
        return "[\n" + ",\n".join(inner + write(x, indent + 1) for x in v) + "\n" + pad + "]"
    if isinstance(v, dict):
        if not v:
            return "{}"
        return ("{\n" + ",\n".join(inner + string(k) + ": " + write(x, indent + 1)
                                   for k, x in v.items()) + "\n" + pad + "}")
    raise TypeError(type(v))


def main():
    cat = catalog()
    check(cat)
    text = write(cat) + "\n"
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "catalog.json")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    sys.stdout.write("wrote %s (%d bytes)\n" % (path, len(text.encode("utf-8"))))


if __name__ == "__main__":
    main()
