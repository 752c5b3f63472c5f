#!/usr/bin/env python3
"""Writes materials.json, the built-in material library, beside this script.

Run `python3 engine/data/gen_materials.py` after changing a table below and
commit both files; the JSON is never edited by hand. The output depends on
nothing but this file, so every run writes the same bytes.

Units: the tables give values in the units the handbooks publish them in and
the conversion happens here, once. ksi and Msi become Pa as the double
product (ksi * 1000) * 6894.757293168, the way the engine converts psi
everywhere; MPa and GPa are exact decimal scalings. Temperatures stay in
degrees Celsius, percentages stay percent.

The word "UNVERIFIED" in a source, a note sentence or a derating source marks
a value that rests on no citable source: the loader turns source and note
hits into the statements the user sees, so the word appears only where a
value really is unsupported. "[PLACEHOLDER]" opens the char basis of the
liners whose char values are our own estimates.
"""

import json
import os
from decimal import Decimal

PSI = 6894.757293168


def ksi(x):
    return (x * 1000) * PSI


def msi(x):
    return (x * 1000000) * PSI


def mpa(x):
    return float(Decimal(repr(x)) * 1000000)


def gpa(x):
    return float(Decimal(repr(x)) * 1000000000)


def inch(x):
    return x * 0.0254


# --- Room-temperature values -------------------------------------------------

# Metals; strengths in ksi, modulus in Msi.
METALS = [
    # key, name, Ftu, Fty, Fsu, Fbru, Fbry, E, nu, elongation, density, k, cp, temp_limit_c, permanent_loss_c
    ("6061-T6", "6061-T6 aluminium", 42, 35, 27, 88, 56, 9.9, 0.33, 0.1, 2713, 152, 878, 150, 190),
    ("6061-T6511", "6061-T6511 aluminium (extruded tube)", 38, 35, 26, 82, 60, 9.9, 0.33, 0, 2713, 152, 878, 150, 190),
    ("7075-T6", "7075-T6 / T6511 aluminium", 81, 73, 43, 146, 113, 10.4, 0.33, 0.07, 2796, 132, 858, 120, None),
    ("7075-T73", "7075-T73 / T73511 aluminium", 70, 60, 38, 133, 100, 10.4, 0.33, 0.07, 2796, 156, 858, 150, None),
    ("7050-T7451", "7050-T7451 aluminium plate", 74, 64, 42, 140, 101, 10.3, 0.33, 0.09, 2823, 157, 963, 150, None),
    ("steel-1018", "1018 mild steel (cold drawn)", 64, 54, 38, 96, 81, 29.7, 0.33, 0.12, 7870, 51.9, 486, 400, None),
    ("steel-4130", "4130 steel (normalised)", 81, 52, 49, 122, 78, 29.7, 0.33, 0.2, 7850, 42.7, 477, 400, None),
    ("ss-304", "304 stainless steel (annealed plate)", 75, 30, 45, 112, 45, 28, 0.33, 0.4, 8000, 16.2, 500, 400, None),
]

# Fasteners and dowel pins; ksi. No bearing strengths, modulus, Poisson's
# ratio or elongation.
FASTENERS = [
    # key, name, Ftu, Fty, Fsu, density, k, cp, temp_limit_c
    ("alloy-steel-dowel", "Hardened alloy steel dowel pin", 150, 135, 90, 7900, 20, 480, 250),
    ("ss-dowel", "18-8 stainless dowel pin", 85, 40, 51, 7900, 20, 480, 250),
    ("alloy-steel-a574", "Alloy steel socket head cap screw (ASTM A574)", 170, 153, 102, 7900, 20, 480, 250),
    ("alloy-steel-f835", "Alloy steel button / flat head socket screw (ASTM F835)", 145, 130, 87, 7900, 20, 480, 250),
    ("ss-18-8", "18-8 stainless socket screw (ASTM F837)", 70, 45, 42, 7900, 20, 480, 250),
]

# Nozzle materials; strengths in MPa, modulus in GPa. No elongation.
NOZZLES = [
    # key, name, Ftu, Fty, Fsu, Fbru, Fbry, E, nu, density, k, cp, temp_limit_c
    ("graphite", "Graphite, molded/extruded (generic)", 10.5, 10.395, 10.5, 31, 30.69, 10, 0.2, 1750, 69, 720, 2000),
    ("graphite-atj", "Graphite, GrafTech ATJ (isomolded)", 13, 12.87, 13, 33, 32.67, 10, 0.2, 1760, 116, 720, 2000),
    ("graphite-iso", "Graphite, fine isostatic (POCO EDM-3 / AXF-5Q class)", 25, 24.75, 25, 62.5, 61.875, 10, 0.2, 1780, 95, 720, 2000),
    ("glass-phenolic", "Glass-cloth phenolic", 207, 204.93, 60, 174.5, 172.755, 20, 0.3, 1940, 0.28, 1100, 250),
]

# Liners; no strengths. A temperature limit or char value of None is written
# as null, "-" leaves the member out.
LINERS = [
    # key, name, density, k, cp, temp_limit_c, char_temp_c, char_rate (m/s)
    ("paper", "Spiral-wound kraft paper", 930, 0.18, 1340, None, 350, 0.0004),
    ("paper-phenolic", "Paper phenolic (XX)", 1360, 0.25, 1300, 121, 450, 0.0002),
    ("linen-phenolic", "Canvas / linen phenolic (CE/LE)", 1380, 0.293, 1300, 125, 450, 0.00015),
    ("silica-phenolic", "Silica phenolic", 1760, 0.52, 1030, None, 500, 0.0001),
    ("epdm", "EPDM rubber insulation", 1100, 0.25, 1435, 150, "-", "-"),
]

# O-ring compounds; nothing but the temperature limit.
SEALS = [
    # key, name, temp_limit_c
    ("nitrile-70", "Nitrile (Buna-N), 70 Shore A", 121),
    ("nitrile-90", "Nitrile (Buna-N), 90 Shore A", 121),
    ("fkm-75", "Fluorocarbon (FKM, Viton), 75 Shore A", 204),
    ("fkm-90", "Fluorocarbon (FKM, Viton), 90 Shore A", 204),
    ("silicone-70", "Silicone, 70 Shore A", 204),
    ("epdm-70", "EPDM, 70 Shore A", 150),
]

# Filament-wound composites; lamina moduli in GPa, strengths in MPa.
COMPOSITES = [
    # key, name, density, k, cp, e1, e2, g12, nu12, xt, xc, yt, yc, s12, knockdown, pin_bearing
    ("cf-wet", "Carbon/epoxy (wet filament-wound)", 1560, 0.79, 1020, 131, 7.98, 4.69, 0.33, 1978, 1441, 47.4, 70, 59.6, 0.75, 360),
    ("gf-wet", "E-glass/epoxy (filament-wound)", 1950, 0.56, 1000, 45.6, 16.2, 5.83, 0.278, 1280, 800, 40, 145, 73, 0.75, 200),
]

# Structural adhesives; shear modulus and lap shear in MPa. A temperature
# limit of None is written as null, "-" leaves the member out.
ADHESIVES = [
    # key, name, shear_modulus, temp_limit_c, tg_c, lap_shear_t_c, lap_shear
    ("ea9394", "Henkel LOCTITE EA 9394 paste", 1030, 40, 68, [-55, 24, 82, 121, 149, 177], [22.7, 28.9, 20.7, 15.8, 11, 8.3]),
    ("ea9430", "Henkel LOCTITE EA 9430", 600, None, "-", [-55, 24, 60, 82], [34.5, 32.4, 11.7, 5.2]),
    ("dp460", "3M Scotch-Weld DP460", 800, None, "-", [-55, 24, 82, 121], [31, 31, 4.8, 1.5]),
    ("dp420", "3M Scotch-Weld DP420 Black", 800, None, "-", [-55, 24, 82, 121], [31, 31, 8.7, 3.9]),
]

ORDER = [
    "6061-T6", "6061-T6511", "7075-T6", "7075-T73", "7050-T7451",
    "alloy-steel-dowel", "ss-dowel", "alloy-steel-a574", "alloy-steel-f835", "ss-18-8",
    "paper", "paper-phenolic", "linen-phenolic", "silica-phenolic", "epdm",
    "graphite", "graphite-atj", "graphite-iso", "glass-phenolic",
    "steel-1018", "steel-4130", "ss-304",
    "nitrile-70", "nitrile-90", "fkm-75", "fkm-90", "silicone-70", "epdm-70",
    "cf-wet", "gf-wet",
    "ea9394", "ea9430", "dp460", "dp420",
]

# What each material is, as the page draws and lists it: aluminium and the
# other light metals, steel, a wound composite, graphite, an insulator (the
# liners, the phenolics and EPDM), a seal compound or an adhesive. Written as
# "family" beside the category; the library's record has no such member, so
# the engine's reader of a material passes over it and the catalogs answer
# sends it to the page.
FAMILY = {
    "6061-T6": "metal", "6061-T6511": "metal", "7075-T6": "metal", "7075-T73": "metal",
    "7050-T7451": "metal",
    "alloy-steel-dowel": "steel", "ss-dowel": "steel", "alloy-steel-a574": "steel",
    "alloy-steel-f835": "steel", "ss-18-8": "steel",
    "paper": "insulation", "paper-phenolic": "insulation", "linen-phenolic": "insulation",
    "silica-phenolic": "insulation", "epdm": "insulation",
    "graphite": "graphite", "graphite-atj": "graphite", "graphite-iso": "graphite",
    "glass-phenolic": "insulation",
    "steel-1018": "steel", "steel-4130": "steel", "ss-304": "steel",
    "nitrile-70": "seal", "nitrile-90": "seal", "fkm-75": "seal", "fkm-90": "seal",
    "silicone-70": "seal", "epdm-70": "seal",
    "cf-wet": "composite", "gf-wet": "composite",
    "ea9394": "adhesive", "ea9430": "adhesive", "dp460": "adhesive", "dp420": "adhesive",
}

# --- Derating: strength and modulus against temperature, 1/2 h exposure ------

T_AL = [24, 50, 75, 100, 125, 150, 175, 205, 232, 260, 288, 315, 343, 370]
E_7075 = [100, 98.63, 97.32, 96, 93.3, 90.6, 87.1, 81.8, 75.52, 69, 59.79, 50.9]

SRC_6061 = ("MIL-HDBK-5J (technically identical to MMPDS-01) Fig. 3.6.2.2.1(a,b): "
            "Ftu and Fty of 6061-T6 at temperature after 1/2 h exposure; modulus "
            "from the handbook's elevated-temperature modulus curve for 6061")
SRC_7075_T6 = ("MIL-HDBK-5J (technically identical to MMPDS-01) Fig. 3.7.6.1.1(c,d): "
               "Ftu and Fty of 7075-T6 at temperature after 1/2 h exposure; modulus "
               "from the handbook's elevated-temperature modulus curve for 7075")
SRC_7075_T73 = ("NASA 7075 aluminium handbook Fig. 7.4132: 30-minute curve of 7075-T73 "
                "at temperature, typical values normalised to 71.9 ksi (Ftu) and 63.3 ksi "
                "(Fty); modulus as 7075-T6, held past 315 °C")
SRC_7050 = ("MIL-HDBK-5J (technically identical to MMPDS-01) Fig. 3.7.4.2.1 up to "
            "175 °C after 1/2 h exposure, continued above 175 °C with the 30-minute "
            "7075-T73 curve; modulus as 7075, held past 315 °C")
SRC_FASTENER = ("UNVERIFIED estimate: no elevated-temperature data for socket screws or "
                "dowel pins were found; quenched and tempered alloy steel keeps about 95% "
                "of its tensile strength at 200 °C and 90% at 300 °C, and yield falls a "
                "little faster")
SRC_GRAPHITE = ("NASA SP-8115, Solid Rocket Motor Nozzles: bulk graphite holds or gains "
                "strength up to well above 1000 °C, so the room-temperature values are "
                "carried flat; yield is taken at 99% of ultimate for a brittle material")
SRC_GLASS_PHENOLIC = ("UNVERIFIED estimate: a straight-line loss to 70% of room-temperature "
                      "strength at 250 °C, the range in which molded phenolics begin to "
                      "soften; no maker's curve was found")
SRC_CARBON_STEEL = ("UNVERIFIED typical values: strength of plain and low-alloy carbon "
                    "steels after short exposures at 200 to 400 °C, read from general "
                    "engineering tables, not a design-allowable source; modulus not derated")
SRC_SS_304 = ("UNVERIFIED typical values: strength of annealed 304 at 200 to 400 °C, read "
              "from general engineering tables, not a design-allowable source; modulus "
              "not derated")

DERATE = [
    # materials, t_c, ftu_pct, fty_pct, e_pct, source
    (["6061-T6", "6061-T6511"], T_AL,
     [100, 97.3, 94.1, 90.6, 85.9, 80.5, 73.8, 64.3, 53.9, 41.4, 30.1, 22, 15.4, 10],
     [100, 97, 94.2, 90.9, 86.9, 82.9, 77.4, 68.6, 58.7, 43.3, 27.9, 18.9, 12.2, 8],
     [100, 99.42, 98.86, 98.3, 97.05, 95.8, 93.5, 90, 85.63, 81.1, 75.6, 70.3, 70.3, 70.3],
     SRC_6061),
    (["7075-T6"], T_AL[:12],
     [100, 97.6, 93.6, 88.3, 82.2, 74.5, 63.8, 46.2, 30, 20.5, 15, 11.4],
     [100, 98, 94.7, 90.6, 85.8, 79.1, 69.4, 50.4, 31.8, 20.4, 15.4, 12.4],
     E_7075,
     SRC_7075_T6),
    (["7075-T73"], T_AL,
     [100, 96.5, 92.3, 88.1, 80.9, 73.1, 65.2, 52.9, 40.1, 26.4, 19.6, 13.5, 10.4, 7.5],
     [100, 98.3, 96.1, 93.9, 88.3, 81.1, 73.6, 58.5, 43.1, 31.5, 22.6, 14.7, 11.1, 8.4],
     E_7075 + [50.9, 50.9],
     SRC_7075_T73),
    (["7050-T7451"], T_AL,
     [100, 95.1, 89.7, 84, 78.5, 72.5, 66.6, 52.9, 40.1, 26.4, 19.6, 13.5, 10.4, 7.5],
     [100, 99.1, 95.9, 91.8, 86.1, 80.4, 74.1, 58.5, 43.1, 31.5, 22.6, 14.7, 11.1, 8.4],
     E_7075 + [50.9, 50.9],
     SRC_7050),
    (["alloy-steel-dowel", "ss-dowel", "alloy-steel-a574", "alloy-steel-f835", "ss-18-8"],
     [24, 200, 300], [100, 95, 90], [100, 93, 88], [],
     SRC_FASTENER),
    (["graphite", "graphite-atj", "graphite-iso"],
     [24, 1000], [100, 100], [99, 99], [100, 100],
     SRC_GRAPHITE),
    (["glass-phenolic"],
     [24, 150, 250], [100, 85, 70], [99, 84, 69], [100, 100, 100],
     SRC_GLASS_PHENOLIC),
    (["steel-1018", "steel-4130"],
     [24, 200, 300, 400], [100, 95, 90, 82], [100, 92, 86, 77], [100, 100, 100, 100],
     SRC_CARBON_STEEL),
    (["ss-304"],
     [24, 200, 300, 400], [100, 90, 86, 83], [100, 80, 72, 67], [100, 100, 100, 100],
     SRC_SS_304),
]

# --- Further product forms; strengths in ksi, below_wall in inches -------------

FORM_6061_EXTRUDED_UNVERIFIED = (
    "6061-T6 extruded tube shear and bearing (Fsu 26, Fbru 82, Fbry 56 ksi): no handbook "
    "table covers extruded tube, so each is the lower of the extruded rod, bar and shape "
    "value (MIL-HDBK-5J Table 3.6.2.0(g)) and the drawn tube value (Table 3.6.2.0(c1))")
FORM_7050_THIN_UNVERIFIED = (
    "7050-T7451 under 0.250 in: MIL-HDBK-5J Table 3.7.4.0(b1) starts at 0.250 in, so a "
    "thinner wall has no handbook allowable; the 0.250 in values are used")

FORMS = [
    # material, process, name, Ftu, Fty, Fsu, Fbru, Fbry, basis, sources, unverified, below_wall (in), unverified_values
    ("6061-T6", "extruded", "extruded tube, ASTM B221 / B241, T6 and T6511",
     37, 33, 26, 82, 56,
     "A (long transverse), MIL-HDBK-5J Table 3.6.2.0(g), with the Aluminum Association's "
     "minimum for extruded tube",
     [("Ftu and Fty of extruded tube",
       "Aluminum Association, Aluminum Standards and Data: minimum properties of 6061-T6 "
       "and T6511 extruded tube", "https://www.aluminum.org"),
      ("shear and bearing of extrusions",
       "MIL-HDBK-5J Table 3.6.2.0(g), 6061-T6 and T6511 extruded rod, bar and shape", "")],
     [FORM_6061_EXTRUDED_UNVERIFIED], None, ["fsu", "fbru", "fbry"]),
    ("7075-T6", "thin", "extrusion up to 0.249 in",
     78, 70, 41, 140, 108,
     "A (extrusion up to 0.249 in, L), MIL-HDBK-5J Table 3.7.6.0(g1)",
     [("allowables of thin extrusions", "MIL-HDBK-5J Table 3.7.6.0(g1), 7075-T6 and T6511 "
       "extrusion, thickness up to 0.249 in", "")],
     [], 0.25, []),
    ("7075-T73", "thin", "extrusion 0.062-0.249 in",
     68, 58, 37, 129, 97,
     "A (extrusion 0.062-0.249 in, L), MIL-HDBK-5J Table 3.7.6.0(g2)",
     [("allowables of thin extrusions", "MIL-HDBK-5J Table 3.7.6.0(g2), 7075-T73 and T73511 "
       "extrusion, thickness 0.062-0.249 in", "")],
     [], 0.25, []),
    ("7050-T7451", "thin", "under 0.250 in, below the table",
     74, 64, 42, 140, 101,
     "none: the plate table starts at 0.250 in",
     [],
     [FORM_7050_THIN_UNVERIFIED], 0.25, []),
]

# --- Texts ----------------------------------------------------------------------

MMPDS = "https://www.mmpds.org"
NTRS = "https://ntrs.nasa.gov"
ASTM = "https://www.astm.org"
PARKER = "https://www.parker.com"
HENKEL = "https://www.henkel-adhesives.com"
THREE_M = "https://www.3m.com"

# Per material: basis, form, temp_limit_basis, char_basis, notes, sources
# [(what, cite, url)]. A text left out stays empty.
TEXTS = {
    "6061-T6": dict(
        basis="S (drawn tube, L), MIL-HDBK-5J Table 3.6.2.0(c1)",
        form="drawn",
        temp_limit_basis=(
            "At 150 °C the yield strength after half an hour at temperature is still above "
            "80% of the room-temperature value (MIL-HDBK-5J Fig. 3.6.2.2.1). Above about "
            "190 °C the alloy over-ages and loses strength permanently."),
        notes=(
            "Room-temperature strength left after half an hour at temperature: unchanged up "
            "to about 190 °C, about 95% after 205 °C and 85% after 232 °C. A case that ran "
            "hotter than 190 °C must be proof-tested again before it is flown."),
        sources=[
            ("room-temperature allowables", "MIL-HDBK-5J Table 3.6.2.0(c1), 6061-T6 drawn tube, "
             "S-basis", MMPDS),
            ("strength and modulus at temperature", "MIL-HDBK-5J Fig. 3.6.2.2.1, 6061-T6, "
             "1/2 h exposure", MMPDS),
            ("strength left after exposure", "MIL-HDBK-5J, 6061-T6 room-temperature "
             "strength after exposure at elevated temperature", ""),
            ("density, conductivity, specific heat", "MIL-HDBK-5J Section 3.6.2, physical "
             "properties of 6061", ""),
        ]),
    "6061-T6511": dict(
        basis="A (extruded rod, bar and shape, L)",
        temp_limit_basis=(
            "As 6061-T6: the half-hour yield at 150 °C stays above 80% of the room-temperature "
            "value, and above about 190 °C the loss is permanent."),
        notes=(
            "Extruded tube as bought for cases cut from extrusion. Values are the handbook's "
            "extruded rod, bar and shape column, the nearest table to an extruded tube."),
        sources=[
            ("room-temperature allowables", "MIL-HDBK-5J Table 3.6.2.0(g), 6061-T6 and T6511 "
             "extruded rod, bar and shape, A-basis", MMPDS),
            ("strength and modulus at temperature", "MIL-HDBK-5J Fig. 3.6.2.2.1, 6061-T6, "
             "1/2 h exposure", MMPDS),
        ]),
    "7075-T6": dict(
        basis="A (extrusion, L), MIL-HDBK-5J Table 3.7.6.0(g1)",
        temp_limit_basis=(
            "T6 loses strength quickly above 120 °C: at 150 °C the half-hour yield is down to "
            "about 79% (MIL-HDBK-5J Fig. 3.7.6.1.1)."),
        notes=(
            "Poorer stress-corrosion resistance than T73: avoid sustained tension in a damp "
            "case. A tube wall under 0.250 in takes the thinner column (78/70/41/140/108 ksi)."),
        sources=[
            ("room-temperature allowables", "MIL-HDBK-5J Table 3.7.6.0(g1), 7075-T6 and T6511 "
             "extrusion, A-basis", MMPDS),
            ("strength and modulus at temperature", "MIL-HDBK-5J Fig. 3.7.6.1.1, 7075-T6, "
             "1/2 h exposure", MMPDS),
            ("density, conductivity, specific heat", "MIL-HDBK-5J Section 3.7.6, physical "
             "properties of 7075", ""),
        ]),
    "7075-T73": dict(
        basis="A (extrusion, L), MIL-HDBK-5J Table 3.7.6.0(g2)",
        temp_limit_basis=(
            "The over-aged T73 temper holds its strength better than T6: at 150 °C the "
            "half-hour yield is still about 81% of the room-temperature value."),
        notes=(
            "Good stress-corrosion resistance; the usual choice of 7075 for a case that is "
            "stored loaded. A tube wall under 0.250 in takes the thinner column "
            "(68/58/37/129/97 ksi)."),
        sources=[
            ("room-temperature allowables", "MIL-HDBK-5J Table 3.7.6.0(g2), 7075-T73 and "
             "T73511 extrusion, A-basis", MMPDS),
            ("strength at temperature", "NASA 7075 aluminium handbook Fig. 7.4132, 30-minute "
             "exposure, typical values", NTRS),
            ("conductivity", "MIL-HDBK-5J Section 3.7.6, physical properties of 7075-T73", ""),
        ]),
    "7050-T7451": dict(
        basis="A (plate 0.250-1.500 in, L), MIL-HDBK-5J Table 3.7.4.0(b1)",
        temp_limit_basis=(
            "At 150 °C the half-hour yield is about 80% of the room-temperature value "
            "(MIL-HDBK-5J Fig. 3.7.4.2.1)."),
        notes=(
            "Plate stock, machined to a tube or a closure. A wall under 0.250 in is below the "
            "handbook table and uses the 0.250 in values."),
        sources=[
            ("room-temperature allowables", "MIL-HDBK-5J Table 3.7.4.0(b1), 7050-T7451 plate "
             "0.250 to 1.500 in, A-basis", MMPDS),
            ("strength at temperature", "MIL-HDBK-5J Fig. 3.7.4.2.1 up to 175 °C; NASA 7075 "
             "aluminium handbook Fig. 7.4132 (7075-T73) above", MMPDS),
            ("density, conductivity, specific heat", "MIL-HDBK-5J Section 3.7.4, physical "
             "properties of 7050", ""),
        ]),
    "alloy-steel-dowel": dict(
        temp_limit_basis=(
            "Kept well below the tempering temperature of a hardened pin, so its hardness "
            "is not drawn back."),
        notes=(
            "Through-hardened pins are strong in shear but brittle: ream the holes for a "
            "light press fit and do not hammer a pin into a misaligned hole."),
        sources=[
            ("strength", "UNVERIFIED: hardened dowel pins are sold by hardness (about Rc 58 "
             "to 62) and a rated double-shear load, not by a tensile minimum; 150/135/90 ksi "
             "is a conservative reading for through-hardened alloy steel", ""),
            ("sizes and tolerances", "ASME B18.8.2, Taper pins, dowel pins, straight pins, "
             "grooved pins and spring pins (inch series)", ""),
        ]),
    "ss-dowel": dict(
        temp_limit_basis="Held to the same service limit as the alloy steel pins.",
        notes=(
            "Stainless pins do not rust in a damp case but carry well under half the shear "
            "of a hardened alloy steel pin."),
        sources=[
            ("strength", "UNVERIFIED: 18-8 dowel pins are sold without a stated strength "
             "grade; 85/40/51 ksi are the strengths of annealed-to-quarter-hard 18-8 "
             "bar, taken as a lower bound", ""),
            ("sizes and tolerances", "ASME B18.8.2, Taper pins, dowel pins, straight pins, "
             "grooved pins and spring pins (inch series)", ""),
        ]),
    "alloy-steel-a574": dict(
        temp_limit_basis=(
            "Socket screws keep their strength to about 250 °C; the black oxide finish and any "
            "thread locker give out before the steel does."),
        notes=(
            "Ftu is the A574 minimum for sizes over 1/2 in, used for every size. Yield and "
            "shear are taken as 0.9 and 0.6 of Ftu, UNVERIFIED ratios for a quenched and "
            "tempered screw. Never reuse a screw that has been loaded past yield."),
        sources=[
            ("tensile strength", "ASTM A574, Standard Specification for Alloy Steel "
             "Socket-Head Cap Screws: minimum tensile strength 170 ksi for sizes over 1/2 in",
             ASTM),
        ]),
    "alloy-steel-f835": dict(
        temp_limit_basis="As the A574 socket head screws: about 250 °C.",
        notes=(
            "Button and flat heads are weaker than socket heads: the head, not the shank, "
            "often limits the screw. Use the socket head screw where the head fits."),
        sources=[
            ("tensile strength", "ASTM F835, Standard Specification for Alloy Steel Socket "
             "Button and Flat Countersunk Head Cap Screws: minimum tensile strength 145 ksi",
             ASTM),
            ("yield and shear", "UNVERIFIED: F835 gives no yield or shear minimum; 130 and 87 "
             "ksi are 0.9 and 0.6 of the tensile minimum", ""),
        ]),
    "ss-18-8": dict(
        temp_limit_basis="Held to the same service limit as the alloy steel screws.",
        notes=(
            "Yield 45 ksi is UNVERIFIED. Stainless screws are about 40% as strong as alloy "
            "steel: expect more or larger screws."),
        sources=[
            ("tensile and shear strength", "ASTM F837, Standard Specification for Stainless "
             "Steel Socket Head Cap Screws, alloy group 1 (18-8): 70 ksi tensile used for "
             "every condition, shear taken as 0.6 of it", ASTM),
        ]),
    "paper": dict(
        temp_limit_basis="No limit: a paper liner is consumed by the burn and only protects the wall.",
        char_basis=(
            "[PLACEHOLDER] Char front at 350 °C, inside the 250 to 400 °C range in which "
            "cellulose decomposes; the rate of 0.4 mm/s is Vessora's estimate. Replace it "
            "with a measured post-fire char depth divided by the exposure time."),
        notes="Keep the liner dry: damp paper swells and loses its fit in the bore.",
        sources=[
            ("thermal properties", "Typical values for dry kraft paper and paperboard from "
             "general engineering property tables", ""),
        ]),
    "paper-phenolic": dict(
        temp_limit_basis=(
            "NEMA grade XX laminates are rated for continuous use to about 121 °C."),
        char_basis=(
            "[PLACEHOLDER] Char front at 450 °C, inside the 350 to 550 °C range in which the "
            "phenolic resin and the paper decompose; the rate of 0.2 mm/s is Vessora's "
            "estimate. Replace it with a measured post-fire char depth divided by the "
            "exposure time."),
        notes="A stiffer, more heat-resistant liner than plain paper; machines cleanly.",
        sources=[
            ("grade and temperature rating", "NEMA LI 1, Industrial Laminated Thermosetting "
             "Products: grade XX", ""),
            ("thermal properties", "UNVERIFIED: conductivity and specific heat of paper "
             "phenolic taken from laminate suppliers' typical data sheets", ""),
        ]),
    "linen-phenolic": dict(
        temp_limit_basis=(
            "NEMA grades CE and LE laminates are rated for continuous use to about 125 °C."),
        char_basis=(
            "[PLACEHOLDER] Char front at 450 °C, inside the 350 to 550 °C range in which the "
            "phenolic resin and the cotton fabric decompose; the rate of 0.15 mm/s is "
            "Vessora's estimate. Replace it with a measured post-fire char depth divided by "
            "the exposure time."),
        notes="Tougher than paper phenolic and less prone to delaminate when cut or drilled.",
        sources=[
            ("grade and temperature rating", "NEMA LI 1, Industrial Laminated Thermosetting "
             "Products: grades CE and LE", ""),
            ("thermal properties", "UNVERIFIED: conductivity and specific heat of canvas and "
             "linen phenolic taken from laminate suppliers' typical data sheets", ""),
        ]),
    "silica-phenolic": dict(
        temp_limit_basis="No limit: an ablator that is meant to char and erode.",
        char_basis=(
            "[PLACEHOLDER] Char front at 500 °C, inside the 400 to 600 °C range in which the "
            "phenolic resin pyrolyses; the rate of 0.1 mm/s is Vessora's estimate. Replace "
            "it with a measured post-fire char depth divided by the exposure time."),
        notes="A true ablative, for long burns and nozzle entrances; dust is a hazard when machining.",
        sources=[
            ("thermal properties", "NASA SP-8115, Solid Rocket Motor Nozzles: typical "
             "properties of silica-phenolic ablatives", NTRS),
        ]),
    "epdm": dict(
        temp_limit_basis=(
            "The rubber itself serves to about 150 °C; as an insulator it chars and ablates "
            "far above that, which the EPDM liner's own model covers."),
        notes="Char and ablation of a case-bonded EPDM liner come from the liner's own records, not from this entry.",
        sources=[
            ("thermal properties", "NASA SP-8093, Solid Rocket Motor Internal Insulation: "
             "typical properties of filled EPDM insulators", NTRS),
        ]),
    "graphite": dict(
        temp_limit_basis=(
            "Graphite keeps its strength far above any wall temperature in the program; "
            "2000 °C bounds the data, not the material."),
        notes=(
            "Strengths of generic molded or extruded graphite vary widely from lot to lot and "
            "with grain direction. The values are UNVERIFIED low-end figures. Brittle: keep "
            "inside corners radiused and the insert in compression."),
        sources=[
            ("strength at temperature", "NASA SP-8115, Solid Rocket Motor Nozzles: bulk "
             "graphite throat inserts", NTRS),
            ("room-temperature strength", "UNVERIFIED: low end of makers' published ranges "
             "for molded and extruded electrode graphites", ""),
        ]),
    "graphite-atj": dict(
        temp_limit_basis=(
            "Graphite keeps its strength far above any wall temperature in the program; "
            "2000 °C bounds the data, not the material."),
        notes=(
            "Fine-grained isomolded grade, long used for throat inserts. The bearing values "
            "are UNVERIFIED multiples of the tensile strength. Brittle: keep inside corners "
            "radiused."),
        sources=[
            ("strength at temperature", "NASA SP-8115, Solid Rocket Motor Nozzles: bulk "
             "graphite throat inserts", NTRS),
            ("room-temperature strength", "UNVERIFIED: ATJ typical flexural and tensile "
             "strengths as quoted in published nozzle studies, not a current maker's "
             "data sheet", ""),
        ]),
    "graphite-iso": dict(
        temp_limit_basis=(
            "Graphite keeps its strength far above any wall temperature in the program; "
            "2000 °C bounds the data, not the material."),
        notes=(
            "Ultrafine isostatic grades machine to sharp detail and resist erosion best. The "
            "strengths are UNVERIFIED figures for the class, not for one grade. Brittle: keep "
            "inside corners radiused."),
        sources=[
            ("strength at temperature", "NASA SP-8115, Solid Rocket Motor Nozzles: bulk "
             "graphite throat inserts", NTRS),
            ("tensile and flexural strength", "UNVERIFIED: typical values of POCO EDM-3 and "
             "AXF-5Q from the maker's property sheets, which give typical, not minimum, "
             "values", ""),
            ("bearing strength", "UNVERIFIED: taken as 2.5 times the tensile value; the "
             "makers publish no bearing strength", ""),
        ]),
    "glass-phenolic": dict(
        temp_limit_basis=(
            "Molded glass-phenolic keeps most of its strength to about 250 °C; the resin "
            "chars above that."),
        notes=(
            "Strengths of molded glass-phenolic depend on the fibre length and the molding. "
            "The derating to 250 °C is an UNVERIFIED estimate. Use it for nozzle housings, not "
            "for the throat."),
        sources=[
            ("room-temperature strength", "Typical properties of molded glass-fabric "
             "phenolic from makers' data sheets", ""),
            ("thermal properties", "NASA SP-8115, Solid Rocket Motor Nozzles: glass-phenolic "
             "structural parts", NTRS),
        ]),
    "steel-1018": dict(
        basis="typical",
        temp_limit_basis=(
            "Carbon steel keeps about 80% of its strength at 400 °C; a motor case seldom gets "
            "close."),
        notes="Heavy but forgiving; rusts, so keep the bore painted or oiled.",
        sources=[
            ("room-temperature strength", "UNVERIFIED: typical, not minimum, values for "
             "cold-drawn 1018 bar from suppliers' data sheets", ""),
            ("physical properties", "ASM Handbook Vol. 1, Properties of carbon and low-alloy "
             "steels: 1018", ""),
        ]),
    "steel-4130": dict(
        basis="typical",
        temp_limit_basis=(
            "Low-alloy steel keeps about 80% of its strength at 400 °C; a motor case seldom "
            "gets close."),
        notes="Normalised tube and plate; welds well, but a weld needs stress relief to keep these values.",
        sources=[
            ("room-temperature strength", "UNVERIFIED: typical, not minimum, values for "
             "normalised 4130 from suppliers' data sheets", ""),
            ("physical properties", "ASM Handbook Vol. 1, Properties of carbon and low-alloy "
             "steels: 4130", ""),
        ]),
    "ss-304": dict(
        basis="ASTM A240 minimum",
        temp_limit_basis=(
            "Austenitic stainless keeps most of its strength to well above 400 °C; the limit "
            "matches the other steels."),
        notes="Low yield for its weight: a 304 case is heavy for its rating.",
        sources=[
            ("room-temperature strength", "ASTM A240, Standard Specification for Chromium and "
             "Chromium-Nickel Stainless Steel Plate, Sheet, and Strip: type 304 minimums", ASTM),
            ("shear and bearing", "UNVERIFIED: Fsu taken as 0.6 Ftu, Fbru as 1.5 Ftu and Fbry "
             "as 1.5 Fty", ""),
        ]),
    "nitrile-70": dict(
        temp_limit_basis=(
            "Parker O-Ring Handbook: nitrile serves from about -34 °C to 121 °C in its normal "
            "range, and to about 135 °C for short exposures."),
        notes="The standard O-ring compound; not for long exposure to hot combustion gas.",
        sources=[("temperature range", "Parker O-Ring Handbook ORD 5700, nitrile (NBR)", PARKER)]),
    "nitrile-90": dict(
        temp_limit_basis=(
            "Parker O-Ring Handbook: nitrile serves from about -34 °C to 121 °C in its normal "
            "range, and to about 135 °C for short exposures."),
        notes="Harder compound: resists extrusion at high pressure but needs more squeeze to seal.",
        sources=[("temperature range", "Parker O-Ring Handbook ORD 5700, nitrile (NBR)", PARKER)]),
    "fkm-75": dict(
        temp_limit_basis=(
            "Parker O-Ring Handbook: fluorocarbon serves from about -26 °C to 204 °C in its "
            "normal range, and to about 260 °C for short exposures."),
        notes="For seals near hot closures; stiff at low temperature.",
        sources=[("temperature range", "Parker O-Ring Handbook ORD 5700, fluorocarbon (FKM)", PARKER)]),
    "fkm-90": dict(
        temp_limit_basis=(
            "Parker O-Ring Handbook: fluorocarbon serves from about -26 °C to 204 °C in its "
            "normal range, and to about 260 °C for short exposures."),
        notes="Harder fluorocarbon for high pressure and wide gaps.",
        sources=[("temperature range", "Parker O-Ring Handbook ORD 5700, fluorocarbon (FKM)", PARKER)]),
    "silicone-70": dict(
        temp_limit_basis=(
            "Parker O-Ring Handbook: silicone serves from about -54 °C to 204 °C in its "
            "normal range, and to about 232 °C for short exposures."),
        notes="Wide temperature range but weak and easily nicked: avoid dynamic or high-pressure glands.",
        sources=[("temperature range", "Parker O-Ring Handbook ORD 5700, silicone (VMQ)", PARKER)]),
    "epdm-70": dict(
        temp_limit_basis=(
            "Parker O-Ring Handbook: EPDM serves from about -51 °C to 150 °C in its normal "
            "range, and to about 177 °C for short exposures."),
        notes="Swells in petroleum oils and greases: lubricate with a silicone grease.",
        sources=[("temperature range", "Parker O-Ring Handbook ORD 5700, ethylene propylene (EPDM)", PARKER)]),
    "cf-wet": dict(
        notes=(
            "Ply values for a wet-wound part at about 60% fibre volume; the knockdown covers "
            "voids, winding defects and environment."),
        sources=[
            ("ply properties", "UNVERIFIED: unidirectional carbon/epoxy values of a standard-"
             "modulus fibre from composite textbooks, not measured on a wet-wound tube", ""),
        ]),
    "gf-wet": dict(
        notes=(
            "Ply values for a wet-wound part at about 60% fibre volume; the knockdown covers "
            "voids, winding defects and environment."),
        sources=[
            ("ply properties", "Unidirectional E-glass/epoxy values from composite textbooks "
             "and filament-winding literature", ""),
            ("pin bearing (UNVERIFIED scaling)", "UNVERIFIED: the carbon pin-bearing value "
             "scaled by the ratio of the fibre compressive strengths, 800/1441", ""),
        ]),
    "ea9394": dict(
        temp_limit_basis=(
            "Service limit kept well below the 68 °C glass transition, where the paste keeps "
            "most of its room-temperature stiffness."),
        notes="Paste, aluminium filled; cures at room temperature. Abrade and clean both surfaces before bonding.",
        sources=[
            ("lap shear against temperature", "Henkel LOCTITE EA 9394 technical data sheet: "
             "tensile lap shear, ASTM D1002, etched aluminium; a lap-shear value is not a "
             "design allowable by itself", HENKEL),
            ("glass transition", "Henkel LOCTITE EA 9394 technical data sheet", HENKEL),
        ]),
    "ea9430": dict(
        temp_limit_basis="No service limit stated: strength falls steeply above 60 °C.",
        notes="Tough, flexible epoxy; check the lap-shear table at the joint's temperature.",
        sources=[
            ("lap shear against temperature", "Henkel LOCTITE EA 9430 technical data sheet: "
             "tensile lap shear, ASTM D1002, aluminium; a lap-shear value is not a design "
             "allowable by itself", HENKEL),
            ("shear modulus", "UNVERIFIED: estimated from the data sheet's tensile modulus "
             "for a toughened epoxy", ""),
        ]),
    "dp460": dict(
        temp_limit_basis="No service limit stated: strength falls steeply above 60 °C.",
        notes="Cartridge epoxy, easy to dispense; weak above 80 °C.",
        sources=[
            ("lap shear against temperature", "3M Scotch-Weld DP460 technical data sheet: "
             "overlap shear, ASTM D1002, aluminium; a lap-shear value is not a design "
             "allowable by itself", THREE_M),
            ("shear modulus", "UNVERIFIED: estimated for a toughened two-part epoxy; the "
             "data sheet gives none", ""),
        ]),
    "dp420": dict(
        temp_limit_basis="No service limit stated: strength falls steeply above 60 °C.",
        notes="Cartridge epoxy; holds more strength at 82 °C than DP460.",
        sources=[
            ("lap shear against temperature", "3M Scotch-Weld DP420 technical data sheet: "
             "overlap shear, ASTM D1002, aluminium; a lap-shear value is not a design "
             "allowable by itself", THREE_M),
            ("shear modulus", "UNVERIFIED: estimated for a toughened two-part epoxy; the "
             "data sheet gives none", ""),
        ]),
}

PIN_BEARING_BASIS = {
    "cf-wet": ("UNVERIFIED derived value, not a published allowable: a quasi-isotropic "
               "carbon/epoxy bolted-bearing strength of about 900 MPa, times 0.5 for a pin "
               "and 0.8 for single shear."),
    "gf-wet": ("UNVERIFIED derived value, not a published allowable: the carbon value of "
               "360 MPa scaled by the ratio of the fibre compressive strengths (xc)."),
}

# --- Assembly ---------------------------------------------------------------------

# Declaration order of the members of a material, a form, a derating table and
# a lamina; the file lists the members a material has in this order.
MATERIAL_MEMBERS = [
    "key", "name", "category", "family", "ftu", "fty", "fsu", "fbru", "fbry", "e", "nu",
    "elongation", "density", "k", "cp", "basis", "temp_limit_c", "temp_limit_basis",
    "permanent_loss_c", "char_temp_c", "char_rate", "char_basis", "lamina",
    "lap_shear_t_c", "lap_shear", "shear_modulus", "tg_c", "derate", "notes",
    "sources", "form", "forms", "unverified", "value_reasons",
]


def num(x):
    return None if x is None else float(x)


def source(what, cite, url):
    s = {"what": what, "cite": cite}
    if url:
        s["url"] = url
    return s


def build():
    m = {}

    def new(key, name, category):
        assert key not in m, key
        m[key] = {"key": key, "name": name, "category": category, "family": FAMILY[key]}
        return m[key]

    for (key, name, ftu, fty, fsu, fbru, fbry, e, nu, el, rho, k, cp, tl, pl) in METALS:
        r = new(key, name, "metal")
        r.update(ftu=ksi(ftu), fty=ksi(fty), fsu=ksi(fsu), fbru=ksi(fbru), fbry=ksi(fbry),
                 e=msi(e), nu=num(nu), elongation=num(el), density=num(rho), k=num(k),
                 cp=num(cp), temp_limit_c=num(tl))
        if pl is not None:
            r["permanent_loss_c"] = num(pl)
    for (key, name, ftu, fty, fsu, rho, k, cp, tl) in FASTENERS:
        r = new(key, name, "fastener")
        r.update(ftu=ksi(ftu), fty=ksi(fty), fsu=ksi(fsu), density=num(rho), k=num(k),
                 cp=num(cp), temp_limit_c=num(tl))
    for (key, name, density, k, cp, tl, ct, cr) in LINERS:
        r = new(key, name, "liner")
        r.update(density=num(density), k=num(k), cp=num(cp), temp_limit_c=num(tl))
        if ct != "-":
            r["char_temp_c"] = num(ct)
        if cr != "-":
            r["char_rate"] = num(cr)
    for (key, name, ftu, fty, fsu, fbru, fbry, e, nu, rho, k, cp, tl) in NOZZLES:
        r = new(key, name, "nozzle")
        r.update(ftu=mpa(ftu), fty=mpa(fty), fsu=mpa(fsu), fbru=mpa(fbru), fbry=mpa(fbry),
                 e=gpa(e), nu=num(nu), density=num(rho), k=num(k), cp=num(cp),
                 temp_limit_c=num(tl))
    for (key, name, tl) in SEALS:
        r = new(key, name, "seal")
        r["temp_limit_c"] = num(tl)
    for (key, name, rho, k, cp, e1, e2, g12, nu12, xt, xc, yt, yc, s12, kd, pb) in COMPOSITES:
        r = new(key, name, "composite")
        r.update(density=num(rho), k=num(k), cp=num(cp))
        r["lamina"] = {
            "e1": gpa(e1), "e2": gpa(e2), "g12": gpa(g12), "nu12": num(nu12),
            "xt": mpa(xt), "xc": mpa(xc), "yt": mpa(yt), "yc": mpa(yc), "s12": mpa(s12),
            "knockdown": num(kd), "pin_bearing": mpa(pb),
            "pin_bearing_basis": PIN_BEARING_BASIS[key],
        }
    for (key, name, g, tl, tg, ts, ls) in ADHESIVES:
        r = new(key, name, "adhesive")
        r.update(lap_shear_t_c=[num(t) for t in ts], lap_shear=[mpa(v) for v in ls],
                 shear_modulus=mpa(g), temp_limit_c=num(tl))
        if tg != "-":
            r["tg_c"] = num(tg)

    for (keys, t_c, ftu, fty, e, src) in DERATE:
        assert len(t_c) == len(ftu) == len(fty) and len(e) in (0, len(t_c))
        for key in keys:
            m[key].setdefault("derate", []).append({
                "exposure_h": 0.5,
                "t_c": [num(t) for t in t_c],
                "ftu_pct": [num(v) for v in ftu],
                "fty_pct": [num(v) for v in fty],
                "e_pct": [num(v) for v in e],
                "source": src,
            })

    for (key, process, name, ftu, fty, fsu, fbru, fbry, basis, srcs, unv, below, unv_values) in FORMS:
        m[key].setdefault("forms", []).append({
            "process": process,
            "name": name,
            "ftu": ksi(ftu), "fty": ksi(fty), "fsu": ksi(fsu), "fbru": ksi(fbru), "fbry": ksi(fbry),
            "basis": basis,
            "sources": [source(*s) for s in srcs],
            "unverified": unv,
            "below_wall": None if below is None else inch(below),
            "unverified_values": unv_values,
        })

    for key, t in TEXTS.items():
        r = m[key]
        for member in ("basis", "form", "temp_limit_basis", "char_basis", "notes"):
            if member in t:
                r[member] = t[member]
        r["sources"] = [source(*s) for s in t["sources"]]

    assert sorted(m) == sorted(ORDER) == sorted(FAMILY) and len(ORDER) == 34
    out = []
    for key in ORDER:
        r = m[key]
        assert 1 <= len(r.get("sources", [])) <= 6, key
        unknown = set(r) - set(MATERIAL_MEMBERS)
        assert not unknown, (key, unknown)
        out.append({member: r[member] for member in MATERIAL_MEMBERS if member in r})
    return {
        "format": "kestrelforge.vessora.materials",
        "version": 1,
        "checked": "2026-10-19",
        "materials": out,
    }


def dump(v, indent=""):
    """Two-space indented JSON with lists of plain values kept on one line, so
    a derating table reads as rows."""
    inner = indent + "  "
    if isinstance(v, dict):
        if not v:
            return "{}"
        items = [inner + json.dumps(k) + ": " + dump(x, inner) for k, x in v.items()]
        return "{\n" + ",\n".join(items) + "\n" + indent + "}"
    if isinstance(v, list):
        if all(not isinstance(x, (dict, list)) for x in v):
            return "[" + ", ".join(dump(x) for x in v) + "]"
        return "[\n" + ",\n".join(inner + dump(x, inner) for x in v) + "\n" + indent + "]"
    return json.dumps(v, ensure_ascii=False, allow_nan=False)


def main():
    text = dump(build()) + "\n"
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "materials.json")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
