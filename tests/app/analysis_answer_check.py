#!/usr/bin/python3
"""Reads `analyze_case` answers as the page would receive them, with Python's
own JSON reader, and checks every object against the answer's key tables:
keys in order, left out only where the table allows, JSON types, whole
numbers without a fraction, and no NaN or Infinity token.

Usage: analysis_answer_check.py FOLDER
Each FOLDER/*.json is one answer. A name ending "-noheat" must have a null
heat member, "-epdm" an EPDM result; every other answer has heat and no
EPDM result. The marks of the answer's quantities, where it has them, each
stand on a text of the answer, and each one's own figure is its SI value
written in its unit with its decimals.
"""
import json
import pathlib
import re
import sys

# Kinds: "num" a double (written with a fraction or an exponent) or null when
# not finite; "int" a whole number; "str"; "bool"; "true"; "any" (an object
# another table owns); a record's name; ("opt", kind) null or the kind;
# ("list", kind); ("tuple", kind, n); ("enum", names...).
NUM, INT, STR, BOOL = "num", "int", "str", "bool"


def opt(kind):
    return ("opt", kind)


def lst(kind):
    return ("list", kind)


def tup(kind, n):
    return ("tuple", kind, n)


def enum(*names):
    return ("enum",) + names


PAIR, TRIPLE = tup(NUM, 2), tup(NUM, 3)
POINTS = lst(PAIR)
ZONE = enum("forward_closure", "case_wall", "aft_case_wall", "aft_closure_nozzle_entry")
CRITERION = opt(enum("c1", "c2", "c3", "c4"))

# A table is a list of (key, kind) or (key, kind, "left out"): the key may be
# missing, and then nothing else changes place.
LEFT_OUT = "left out"

TABLES = {
    "AnalyzeAnswer": [
        ("analysis", "CaseAnalysis"), ("interface", "CaseInterface"), ("bom", lst("BomRow")),
        ("procedure", STR), ("parts", lst("MadePart")), ("discs", lst("MadePart")),
        ("thread_refused", opt(STR)), ("fix_needed", BOOL), ("marks", "any", LEFT_OUT),
    ],
    "CaseAnalysis": [
        ("design", "any"), ("forward", "ClosureLayout"), ("aft", "ClosureLayout"), ("bore_d", NUM),
        ("grain_length", NUM), ("meop", NUM), ("meop_source", STR), ("meops", lst("MeopSource")),
        ("temps", "PartTemps"), ("temps_basis", STR), ("checks", lst("CheckRow")), ("ok", BOOL),
        ("rating", "Rating"), ("proof", "ProofCheck"), ("heat", opt("HeatResult")),
        ("screw_options", lst("ScrewOptionsOfEnd")), ("warnings", lst(STR)), ("mass", "MassBreakdown"),
        ("failure", "FailureTable"), ("growth", opt(PAIR)), ("thrust", NUM), ("thrust_basis", STR),
        ("epdm", "EpdmResult", LEFT_OUT),
    ],
    "MeopSource": [
        ("label", STR), ("pressure", NUM), ("source", STR), ("t_peak", opt(NUM)), ("at_first_sample", BOOL),
        ("used", BOOL),
    ],
    "PartTemps": [
        ("tube", NUM), ("forward", NUM), ("aft", NUM), ("tube_fwd", NUM, LEFT_OUT), ("tube_aft", NUM, LEFT_OUT),
    ],
    "Rating": [
        ("meop", NUM), ("governing", STR), ("governing_id", STR), ("basis", STR), ("temperature", NUM),
        ("burst_rt", NUM), ("unverified", lst(STR)), ("factor", NUM),
    ],
    "ProofCheck": [
        ("pressure", NUM), ("basis", STR), ("hold_s", NUM), ("checks", lst("CheckRow")), ("ok", BOOL),
        ("gauge_range", NUM), ("below_meop", BOOL),
    ],
    "ScrewOption": [("size", STR), ("count", INT), ("rows", INT), ("capacity", NUM), ("governing", STR)],
    "MassBreakdown": [(k, NUM) for k in ("tube", "forward", "aft", "nozzle", "retainers", "liner", "washer")],
    "CheckRow": [
        ("id", STR), ("part", STR), ("name", STR),
        ("quantity", enum("pressure", "force", "stress", "length", "temperature", "percent", "ratio")),
        ("applied", NUM), ("allowable", NUM), ("sense", "CheckSense"), ("margin", NUM), ("pass", BOOL),
        ("capacity", NUM), ("factor", NUM), ("basis", STR), ("help", STR),
        ("formula", STR, LEFT_OUT), ("inputs", lst("CheckInput"), LEFT_OUT),
        ("strengths", lst("StrengthSource"), LEFT_OUT), ("unverified", lst(STR), LEFT_OUT),
        ("advisory", "true", LEFT_OUT),
    ],
    "CheckInput": [("label", STR), ("value", STR)],
    "StrengthSource": [
        ("what", STR), ("value", NUM), ("material", STR), ("form", STR), ("basis", STR), ("t_k", NUM),
        ("source", STR),
    ],
    "ClosureLayout": [
        ("end", enum("forward", "aft")), ("layout", "ClosureGeometry"), ("gland", "GlandCheck"),
        ("nozzle_gland", opt("GlandCheck")), ("screws", opt("ScrewPattern")), ("ring", opt("any")),
        ("thread", opt("ThreadJoint")),
    ],
    "ClosureGeometry": [
        ("face", NUM), ("length", NUM), ("plug_d", NUM), ("rows", lst(NUM)), ("groove", opt(PAIR)),
        ("thread", opt(NUM)), ("seals", lst(TRIPLE)), ("plate", NUM), ("nozzle_bore", opt(NUM)),
        ("lip_hole", opt(NUM)), ("nozzle_seal", opt(TRIPLE)), ("spigot", opt(PAIR)), ("washer", opt(TRIPLE)),
        ("contour", POINTS), ("insert", opt(TRIPLE)), ("thrust", opt("ThrustRingGeometry")),
        ("carried", opt("CarriedNozzle")), ("seal_zone", opt(TRIPLE)), ("retainer", opt("RetainerGeometry")),
        ("graphite", opt("GraphiteLayout")),
    ],
    "ThrustRingGeometry": [
        ("kind", enum("flange", "boss")), ("od", NUM), ("id", NUM), ("thickness", NUM), ("reach", NUM),
    ],
    "CarriedNozzle": [
        ("contour", POINTS), ("outside", POINTS), ("shoulder", NUM), ("length", NUM), ("protrusion", NUM),
    ],
    "RetainerGeometry": [
        (k, NUM) for k in ("pitch", "major_d", "pitch_d", "minor_d", "ext_minor_d", "engagement", "spigot",
                           "undercut_w", "undercut_d", "chamfer", "case_thread", "relief_x", "relief_w",
                           "relief_d", "lead_in", "flange_w", "flange_od", "bore")
    ] + [(k, STR) for k in ("knurl", "callout_internal", "callout_external", "material")],
    "GraphiteLayout": [
        ("groove_w", NUM), ("edge_factor", NUM), ("setback_min", NUM), ("setbacks", lst(PAIR)),
        ("fillet_r", NUM), ("gas_fillet_r", NUM), ("fillet_asked", NUM), ("fillet_max", NUM), ("root_r", NUM),
        ("edge_chamfer", NUM), ("al_corner_r", NUM), ("clearance", NUM), ("relief_r", NUM),
        ("relief_gap", NUM), ("edge_gap", NUM), ("contact", PAIR), ("liner_chamfer", NUM),
    ],
    "GlandCheck": [
        ("kind", enum("piston", "rod")), ("oring", "ORing"), ("seal_d", NUM), ("groove_d", NUM),
        ("groove_w", NUM), ("depth", NUM), ("squeeze_pct", NUM), ("squeeze_min_pct", NUM),
        ("squeeze_max_pct", NUM), ("squeeze_min", NUM), ("fill_pct", NUM), ("fill_max_pct", NUM),
        ("stretch_pct", NUM), ("rule", "any"), ("recommended", opt(STR)),
    ],
    "ScrewPattern": [
        ("size", "ScrewSize"), ("count", INT), ("rows", INT), ("per_row", INT),
        ("head", enum("button", "socket_cap", "flat_countersunk", "dowel_pin")), ("engagement", NUM),
        ("length", NUM), ("length_stock", BOOL), ("edge", NUM), ("hole_d", NUM), ("material_key", STR),
        ("fallback", BOOL),
    ],
    "ThreadJoint": [
        ("pitch", NUM), ("major_d", NUM), ("minor_d", NUM), ("engagement", NUM), ("callout_internal", STR),
        ("callout_external", STR),
    ],
    "HeatResult": [
        ("source", STR), ("stations", lst("HeatStation")), ("worst", INT), ("tube_trace", "HeatTrace"),
        ("forward", "HeatTrace"), ("aft", "HeatTrace"), ("limit", NUM), ("liner_needed", opt(NUM)),
        ("burn_end", NUM), ("notes", lst(STR), LEFT_OUT),
    ],
    "HeatStation": [
        (k, NUM) for k in ("z", "exposed_for", "h_end", "peak", "peak_t", "at_burnout", "outer_peak",
                           "peak_burning")
    ],
    "HeatTrace": [(k, lst(NUM)) for k in ("t", "metal_max", "outer", "inner")] + [
        (k, NUM) for k in ("peak", "peak_t", "at_burnout", "outer_peak", "probe_peak", "peak_burning")
    ],
    "FailureTable": [
        ("meop", NUM), ("meop_source", STR), ("proof", NUM), ("rated", NUM), ("hot", opt("PartTemps")),
        ("hot_basis", STR), ("rate_t", opt("PartTemps")), ("df_u", NUM), ("df_y", NUM),
        ("modes", lst("FailureMode")), ("burst_cold", opt("FailureEnd")), ("burst_hot", opt("FailureEnd")),
        ("yield_cold", opt("FailureEnd")), ("yield_hot", opt("FailureEnd")), ("leak_cold", opt("FailureEnd")),
        ("leak_hot", opt("FailureEnd")), ("governs", opt("GoverningRow")), ("rated_unverified", lst(STR)),
        ("burst_unverified", lst(STR)), ("ramp_p", lst(NUM)), ("ramp", lst("RampLine")), ("notes", lst(STR)),
    ],
    "FailureMode": [
        ("key", STR), ("part", STR), ("name", STR), ("leak", BOOL), ("yield_cold", opt(NUM)),
        ("yield_hot", opt(NUM)), ("break_cold", opt(NUM)), ("break_hot", opt(NUM)), ("yield_id", opt(STR)),
        ("break_id", opt(STR)), ("consequence", STR), ("help", STR), ("yield_stage", opt("FailureStage")),
        ("break_stage", opt("FailureStage")), ("allowable", opt(NUM)), ("sets_rating", BOOL),
        ("unverified", lst(STR)), ("allowable_only", BOOL),
    ],
    "FailureStage": [
        ("check_id", STR), ("check_name", STR), ("cold", NUM), ("hot", opt(NUM)), ("at_rating_t", NUM),
        ("factor", NUM), ("allowable", NUM), ("formula", STR), ("inputs", lst("CheckInput")),
        ("strengths", lst("StageStrength")), ("basis", STR), ("unverified", lst(STR)),
    ],
    "StageStrength": [
        ("what", STR), ("material", STR), ("form", STR), ("basis", STR), ("source", STR), ("cold", NUM),
        ("cold_t", NUM), ("hot", opt(NUM)), ("hot_t", opt(NUM)), ("rate", NUM), ("rate_t", NUM),
    ],
    "FailureEnd": [("pressure", NUM), ("key", STR), ("part", STR), ("name", STR), ("consequence", STR)],
    "GoverningRow": [
        ("key", STR), ("check_id", STR), ("part", STR), ("name", STR), ("stage", enum("yield", "break")),
        ("cold", NUM), ("at_rating_t", NUM), ("rating_t", NUM), ("factor", NUM), ("rated", NUM), ("why", STR),
    ],
    "RampLine": [("key", STR), ("name", STR), ("leak", BOOL), ("used", lst(opt(NUM)))],
    "EpdmResult": [
        ("schema", INT), ("blocked", opt(STR)), ("t_end", NUM), ("t_end_basis", STR), ("exposure_basis", STR),
        ("nominal", NUM), ("installed_min", NUM), ("stations", lst("EpdmStation")),
        ("closure_stations", lst("EpdmStation")), ("zones", lst("EpdmZoneResult")),
        ("required_nominal", opt(NUM)), ("stock_pick", opt(NUM)), ("governing_station", INT),
        ("trace", "EpdmTrace"), ("debond", lst("DebondRow")), ("findings", lst("EpdmFinding")),
        ("placeholders", lst(STR)), ("inputs", lst("EpdmInput")), ("checklist", lst("ChecklistItem")),
        ("fits", lst("RateFit")), ("bond_limit", NUM), ("structural", opt(TRIPLE)), ("structural_note", STR),
        ("kn_base", NUM), ("review_k", opt(NUM)),
    ],
    "EpdmStation": [("x", NUM), ("zone", ZONE), ("t_uncover", opt(NUM))] + [
        (k, NUM) for k in ("t_exposure", "rate", "multiplier", "affected_depth", "virgin_remaining", "peak_bond",
                           "peak_wall", "peak_wall_mean", "t_peak", "burning_wall", "at_end_wall", "outer_peak",
                           "c1_nominal")
    ] + [("required_nominal", opt(NUM)), ("governing", CRITERION), ("min_margin", opt(PAIR))],
    "EpdmZoneResult": [
        ("zone", ZONE), ("station", INT), ("required_nominal", opt(NUM)), ("governing", CRITERION),
        ("stock", opt(NUM)), ("sf", NUM), ("rate", NUM), ("multiplier", NUM), ("rate_source", STR),
    ],
    "EpdmTrace": [(k, lst(NUM)) for k in ("t", "bond", "wall", "wall_mean", "outer", "front")],
    "DebondRow": [
        ("fraction", NUM), ("area", NUM), ("kn", NUM), ("pressure", NUM), ("limit", NUM), ("pass", BOOL),
    ],
    "EpdmFinding": [("id", STR), ("severity", enum("fail", "warn", "info")), ("zone", opt(ZONE)), ("text", STR)],
    "EpdmInput": [("label", STR), ("value", STR), ("badge", STR), ("source", STR)],
    "ChecklistItem": [("stage", STR), ("text", STR)],
    "RateFit": [
        ("zone", STR), ("tests", lst(STR)), ("rates", lst(NUM)), ("mean", NUM), ("sigma", NUM), ("design", NUM),
        ("power_law", opt(TRIPLE)),
    ],
    "CaseInterface": [
        ("pressure_basis", enum("gauge")), ("case_od", NUM), ("case_id", NUM), ("liner_thickness", NUM),
        ("liner_material", STR), ("liner_case_bonded", BOOL), ("bore_d", NUM), ("grain_length", NUM),
        ("meop", NUM), ("meop_basis", STR), ("meop_provenance", enum("calculated", "assumed")),
        ("design_pressure", NUM), ("proof_pressure", NUM), ("burst_pressure", NUM), ("df_ultimate", NUM),
        ("df_yield", NUM), ("proof_factor", NUM), ("wall_temp_limit", NUM), ("wall_temp_basis", STR),
        ("nozzle_throat_max_d", opt(NUM)), ("material", STR), ("construction", enum("metal", "filament_wound")),
        ("retention", STR), ("proof_tested", BOOL), ("proof_provenance", enum("measured", "none")),
        ("hardware_mass", opt(NUM)), ("overall_length", opt(NUM)), ("hardware_cg_from_aft", opt(NUM)),
        ("nozzle_exit_d", opt(NUM)), ("aft_overhang", opt(NUM)), ("grain_aft_from_exit", NUM, LEFT_OUT),
    ],
    "BomRow": [
        ("item", INT), ("part_no", opt(STR)), ("qty", INT), ("source", enum("Make", "Buy")), ("description", STR),
        ("material", STR), ("supplier", STR), ("part_number", opt(STR)), ("verified", BOOL), ("url", STR),
        ("notes", STR),
    ],
    "MadePart": [
        ("key", enum("tube", "fwd", "aft", "insert", "nozzle", "washer", "fwd_cap", "aft_ret", "fwd_disc",
                     "aft_disc")),
        ("name", STR), ("material", STR), ("profile", POINTS), ("holes", lst("PartHole")), ("length", NUM),
        ("od", NUM), ("notes", lst(STR)), ("at", opt("At")), ("threads", lst("PartThread")),
        ("knurl", opt("PartKnurl")), ("arcs", lst("PartArc")), ("dims", lst("PartDim")),
    ],
    "PartHole": [
        ("z", NUM), ("diameter", NUM), ("count", INT), ("start", NUM), ("depth", opt(NUM)), ("tap", opt(STR)),
        ("thread_depth", opt(NUM)),
    ],
    "PartThread": [
        ("z0", NUM), ("z1", NUM), ("r", NUM), ("r_dash", NUM), ("external", BOOL), ("callout", STR),
        ("length", NUM),
    ],
    "PartKnurl": [("z0", NUM), ("z1", NUM), ("r", NUM), ("label", STR)],
    "PartArc": [
        ("c", PAIR), ("r", NUM), ("a", PAIR), ("b", PAIR), ("corner", PAIR), ("kind", STR), ("convex", BOOL),
    ],
    "PartDim": [
        ("r", NUM), ("z", NUM), ("outer", BOOL), ("kind", STR), ("value", NUM), ("min", NUM), ("factor", NUM),
    ],
}


class Fault(Exception):
    pass


def refuse_constant(name):
    raise Fault(f"the token {name} is not JSON")


def pairs(items):
    keys = [k for k, _ in items]
    if len(set(keys)) != len(keys):
        raise Fault(f"a key given twice among {keys}")
    return dict(items)


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def check(v, kind, path):
    if isinstance(kind, tuple):
        head = kind[0]
        if head == "opt":
            if v is not None:
                check(v, kind[1], path)
        elif head == "list":
            if not isinstance(v, list):
                raise Fault(f"{path}: a list expected, got {v!r:.60}")
            for i, e in enumerate(v):
                check(e, kind[1], f"{path}[{i}]")
        elif head == "tuple":
            if not isinstance(v, list) or len(v) != kind[2]:
                raise Fault(f"{path}: {kind[2]} elements expected, got {v!r:.60}")
            for i, e in enumerate(v):
                check(e, kind[1], f"{path}[{i}]")
        elif head == "enum":
            if v not in kind[1:]:
                raise Fault(f"{path}: {v!r} is none of {kind[1:]}")
        return
    if kind == NUM:
        # A double: null when not finite, else written with a fraction or an exponent.
        if v is not None and not isinstance(v, float):
            raise Fault(f"{path}: a double expected, got {v!r:.60}")
    elif kind == INT:
        if not is_int(v) or v < 0:
            raise Fault(f"{path}: a whole number expected, got {v!r:.60}")
    elif kind == STR:
        if not isinstance(v, str):
            raise Fault(f"{path}: a text expected, got {v!r:.60}")
    elif kind == BOOL:
        if not isinstance(v, bool):
            raise Fault(f"{path}: a boolean expected, got {v!r:.60}")
    elif kind == "true":
        if v is not True:
            raise Fault(f"{path}: only true is written, got {v!r}")
    elif kind == "any":
        if not isinstance(v, dict):
            raise Fault(f"{path}: an object expected")
    elif kind in VALUES:
        VALUES[kind](v, path)
    else:
        check_record(v, kind, path)


def check_record(v, name, path):
    if not isinstance(v, dict):
        raise Fault(f"{path}: a {name} object expected, got {v!r:.60}")
    special = SPECIAL.get(name)
    if special:
        special(v, path)
        return
    table = TABLES[name]
    expected = [row[0] for row in table if row[0] in v or len(row) < 3]
    if list(v) != expected:
        raise Fault(f"{path}: keys {list(v)} where the {name} table gives {expected}")
    for row in table:
        if row[0] in v:
            check(v[row[0]], row[1], f"{path}.{row[0]}")
    rule = RULES.get(name)
    if rule:
        rule(v, path)


def check_sense(v, path):
    kind = v.get("kind")
    keys = ["kind", "lo", "hi"] if kind == "within" else ["kind"]
    if kind not in ("at_most", "at_least", "within") or list(v) != keys:
        raise Fault(f"{path}: sense {v}")
    for k in keys[1:]:
        check(v[k], NUM, f"{path}.{k}")


def check_named(keys_needed):
    def f(v, path):
        for k in keys_needed:
            if k not in v:
                raise Fault(f"{path}: no {k}")
    return f


SPECIAL = {
    "CheckSense": check_sense,
    "ORing": check_named(["dash", "id", "cs"]),
    "ScrewSize": check_named(["key", "d", "button_h"]),
}


def row_rules(v, path):
    for k in ("formula", "inputs", "strengths", "unverified"):
        if k in v and not v[k]:
            raise Fault(f"{path}.{k}: written though empty")
    if v["sense"]["kind"] == "within" and v["allowable"] != v["sense"]["hi"]:
        raise Fault(f"{path}: a range row's allowable is its upper end")


def heat_rules(v, path):
    if "notes" in v and not v["notes"]:
        raise Fault(f"{path}.notes: written though empty")
    if not v["worst"] < max(1, len(v["stations"])):
        raise Fault(f"{path}.worst: past the stations")
    for t in ("tube_trace", "forward", "aft"):
        lengths = {len(v[t][k]) for k in ("t", "metal_max", "outer", "inner")}
        if len(lengths) != 1:
            raise Fault(f"{path}.{t}: arrays of unequal length")


def temps_rules(v, path):
    if ("tube_fwd" in v) != ("tube_aft" in v):
        raise Fault(f"{path}: one per-end wall temperature without the other")


def failure_rules(v, path):
    if len(v["ramp_p"]) != 41 or v["ramp_p"][0] != 0.0:
        raise Fault(f"{path}.ramp_p: 41 pressures from 0 expected")
    for i, line in enumerate(v["ramp"]):
        if len(line["used"]) != 41:
            raise Fault(f"{path}.ramp[{i}].used: 41 values expected")


def epdm_rules(v, path):
    if v["schema"] != 1:
        raise Fault(f"{path}.schema: 1 expected")
    if len({len(a) for a in v["trace"].values()}) != 1:
        raise Fault(f"{path}.trace: arrays of unequal length")
    if v["stations"] and not v["governing_station"] < len(v["stations"]):
        raise Fault(f"{path}.governing_station: past the stations")


def bom_rules(rows, path):
    for i, row in enumerate(rows):
        if row["item"] != i + 1:
            raise Fault(f"{path}[{i}].item: {row['item']}, expected {i + 1}")


RULES = {
    "CheckRow": row_rules,
    "HeatResult": heat_rules,
    "PartTemps": temps_rules,
    "FailureTable": failure_rules,
    "EpdmResult": epdm_rules,
}


def check_end_options(pair, path):
    if not isinstance(pair, list) or len(pair) != 2 or pair[0] not in ("forward", "aft"):
        raise Fault(f"{path}: [end, options] expected, got {pair!r:.80}")
    check(pair[1], lst("ScrewOption"), f"{path}[1]")


def check_at(at, path):
    if not (isinstance(at, list) and len(at) == 2 and isinstance(at[1], bool)):
        raise Fault(f"{path}: [z, flipped] expected, got {at!r}")
    check(at[0], NUM, f"{path}[0]")


# Kinds whose values are not objects.
VALUES = {"ScrewOptionsOfEnd": check_end_options, "At": check_at}


def check_answer(v, name):
    check_record(v, "AnalyzeAnswer", name)
    bom_rules(v["bom"], f"{name}.bom")
    analysis = v["analysis"]
    heat = analysis["heat"]
    if name.endswith("-noheat"):
        if heat is not None:
            raise Fault(f"{name}: heat should be null")
    elif heat is None:
        raise Fault(f"{name}: heat is null")
    if name.endswith("-epdm") != ("epdm" in analysis):
        raise Fault(f"{name}: epdm {'missing' if 'epdm' not in analysis else 'present'}")


# The unit of a marked figure by kind and system.
MARK_UNITS = {
    "len": ("in", "mm"), "area": ("in²", "mm²"), "pressure": ("psi", "MPa"), "stress": ("ksi", "MPa"),
    "force": ("lbf", "kN"), "temp": ("°F", "°C"), "dtemp": ("°F", "K"), "rate": ("mils/s", "mm/s"),
    "density": ("lb/ft³", "kg/m³"), "conductivity": ("Btu/h·ft·°F", "W/m·K"), "specific_heat": ("Btu/lb·°F", "J/kg·K"),
    "flux": ("lb/in²·s", "kg/m²·s"), "mass": ("lb", "kg"), "finish": ("µin", "µm"),
}
INCH, PSI, LBF, LB = 0.0254, 6894.757293168, 4.4482216152605, 0.45359237
FT, BTU = 12 * INCH, 1055.05585262  # the International Table Btu, J


def in_unit(si, kind, system):
    """An SI value in the mark's own unit, worked here from the unit's definition."""
    imperial = system == "imperial"
    if kind == "temp":
        return (si - 273.15) * 1.8 + 32 if imperial else si - 273.15
    if kind == "dtemp":
        return si * 1.8 if imperial else si
    per = {"len": (1 / INCH, 1000), "area": (1 / INCH**2, 1e6), "pressure": (1 / PSI, 1e-6),
           "stress": (1 / (PSI * 1000), 1e-6), "force": (1 / LBF, 1e-3), "rate": (1000 / INCH, 1000),
           "density": (FT**3 / LB, 1), "conductivity": (3600 * FT / (BTU * 1.8), 1),
           "specific_heat": (LB / (BTU * 1.8), 1), "flux": (INCH**2 / LB, 1), "mass": (1 / LB, 1),
           "finish": (1e6 / INCH, 1e6)}[kind]
    return si * (per[0] if imperial else per[1])


def strings_of(v):
    if isinstance(v, str):
        yield v
    elif isinstance(v, list):
        for x in v:
            yield from strings_of(x)
    elif isinstance(v, dict):
        for k, x in v.items():
            if k != "marks":
                yield from strings_of(x)


def check_marks(v, name):
    """Counts the marks checked."""
    marks = v.get("marks")
    if marks is None:
        return 0
    texts = set(strings_of(v))
    n = 0
    for text, list_ in marks.items():
        if text not in texts:
            raise Fault(f"{name}.marks: {text[:60]!r} is no text of the answer")
        units = text.encode("utf-16-le")
        at = 0
        for m in list_:
            start, end, own, si, kind, system, d, *rest = m
            low = [rest[0]] if rest and rest[0] is not None else []
            limit = rest[1] if len(rest) > 1 else ""
            if not (at <= start < own <= end <= len(units) // 2):
                raise Fault(f"{name}.marks: {m} out of place in {text[:60]!r}")
            at = end
            span = units[2 * start:2 * own].decode("utf-16-le")
            n += 1
            if kind == "formula":
                continue
            unit = MARK_UNITS[kind][0 if system == "imperial" else 1]
            number, _, written_unit = span.rpartition(" ")
            if span[-1:].isdigit():
                # A shop note's figure written without its unit.
                number, written_unit = span.rpartition(" ")[0] or span, unit
            if limit == "pair":
                upper, _, lower = number.partition("/")
                lower_x = in_unit(low[0], kind, system)
                if abs(abs(float(lower.replace("−", "-"))) - lower_x) > 0.5 * 10**-len(lower.partition(".")[2]) * (1 + 1e-9):
                    raise Fault(f"{name}.marks: {span!r} does not allow {low[0]} {kind} under")
                number, low = upper.removeprefix("+"), []
            elif limit == "tolerance":
                number = number.removeprefix("±")
            elif limit == "around":
                number, _, tol = number.partition("±")
                number, tol = number.strip(), tol.strip()
                tol_x = in_unit(low[0], kind, system)
                if abs(float(tol) - tol_x) > 0.5 * 10**-len(tol.partition(".")[2]) * (1 + 1e-9):
                    raise Fault(f"{name}.marks: {span!r} does not allow {low[0]} {kind}")
                low = []
            elif limit == "plus":
                # A size and the tolerance it may grow by: "1.260 +0.002/−0.000".
                number, _, plus = number.partition(" +")
                plus_x = in_unit(low[0], kind, system)
                if abs(float(plus.partition("/")[0]) - plus_x) > 0.5 * 10**-len(plus.partition("/")[0].partition(".")[2]) * (1 + 1e-9):
                    raise Fault(f"{name}.marks: {span!r} does not allow {low[0]} {kind}")
                low = []
            if low:
                # A range: its first figure is its low end, its last its high.
                figures = re.findall(r"-?[\d,]+(?:\.\d+)?", number)
                lo_x = in_unit(low[0], kind, system)
                if len(figures) != 2 or abs(float(figures[0].replace(",", "")) - lo_x) > 0.5 * 10**-d * (1 + 1e-9) + 1e-12 * abs(lo_x):
                    raise Fault(f"{name}.marks: {span!r} does not start at {low[0]} {kind}")
                number = figures[1]
            # Written to its decimals: within half a step of the value (and a
            # hair more, for a value that sits on the half).
            x = in_unit(si, kind, system)
            try:
                whole, _, under = number.partition("/")
                value = float(whole) / float(under) if under else float(number.replace(",", "").replace("−", "-"))
                off = abs(value - x)
            except ValueError:
                off = float("inf")
            # A drawing's callout writes its unit in capitals ("0.033 IN").
            if written_unit.lower() != unit.lower() or off > 0.5 * 10**-d * (1 + 1e-9) + 1e-12 * abs(x):
                raise Fault(f"{name}.marks: {span!r} is not {si} {kind} in {unit} to {d} decimals ({x})")
    return n


def blank_outside_strings(text):
    """The place of the first white space outside a string, or None."""
    in_string = escaped = False
    for i, c in enumerate(text):
        if in_string:
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c in " \t\r\n":
            return i
    return None


def main():
    folder = pathlib.Path(sys.argv[1])
    files = sorted(folder.glob("*.json"))
    faults = marks = 0
    for f in files:
        text = f.read_text(encoding="utf-8")
        try:
            blank = blank_outside_strings(text)
            if blank is not None:
                raise Fault(f"white space outside a string at byte {blank}")
            v = json.loads(text, object_pairs_hook=pairs, parse_constant=refuse_constant)
            check_answer(v, f.stem)
            marks += check_marks(v, f.stem)
        except (Fault, ValueError, KeyError, TypeError) as e:
            faults += 1
            print(f"{f.name}: {e}")
    print(f"{len(files)} answers read, {marks} marks checked, {faults} with faults")
    return 1 if faults or not files else 0


if __name__ == "__main__":
    sys.exit(main())
