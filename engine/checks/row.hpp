// One row of the check table and the builders every check makes its rows
// with, so that margins and pass rules are the same everywhere. A light
// header of its own: the analysis result holds rows without needing the
// checks themselves (engine/checks.hpp).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/record.hpp"

namespace vessora {

// What a row's applied value and allowable measure.
enum class Quantity { pressure, force, stress, length, temperature, percent, ratio };
constexpr std::array<std::string_view, 7> json_names(Quantity) {
    return {"pressure", "force", "stress", "length", "temperature", "percent", "ratio"};
}

// How applied and allowable compare; tagged by "kind" in JSON.
struct AtMost {
    static constexpr std::string_view json_name = "AtMost";
    bool operator==(const AtMost&) const = default;
};
template <class Io>
void members(Io&, AtMost&) {}

struct AtLeast {
    static constexpr std::string_view json_name = "AtLeast";
    bool operator==(const AtLeast&) const = default;
};
template <class Io>
void members(Io&, AtLeast&) {}

// The applied value must lie between lo and hi.
struct Within {
    static constexpr std::string_view json_name = "Within";
    double lo = 0;
    double hi = 0;
    bool operator==(const Within&) const = default;
};
template <class Io>
void members(Io& io, Within& w) {
    io.req("lo", w.lo);
    io.req("hi", w.hi);
}

using Sense = std::variant<AtMost, AtLeast, Within>;

}  // namespace vessora

template <>
struct vessora::json::TaggedUnion<vessora::Sense> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "Sense";
    static constexpr std::array<std::string_view, 3> names = {"at_most", "at_least", "within"};
};

namespace vessora {

// A labelled value text behind a row's formula.
struct CheckInput {
    static constexpr std::string_view json_name = "CheckInput";
    std::string label;
    std::string value;
    bool operator==(const CheckInput&) const = default;
};
template <class Io>
void members(Io& io, CheckInput& c) {
    io.req("label", c.label);
    io.req("value", c.value);
}

// One material strength an allowable rests on.
struct StrengthSource {
    static constexpr std::string_view json_name = "StrengthSource";
    std::string what;  // "Ftu"
    double value = 0;  // Pa
    std::string material;
    std::string form;
    std::string basis;
    double t_k = 0;
    std::string source;
    bool operator==(const StrengthSource&) const = default;
};
template <class Io>
void members(Io& io, StrengthSource& s) {
    io.req("what", s.what);
    io.req("value", s.value);
    io.req("material", s.material);
    io.req("form", s.form);
    io.req("basis", s.basis);
    io.req("t_k", s.t_k);
    io.req("source", s.source);
}

// One row of the check table. Ids are dotted; "_u" ends an ultimate check,
// "_y" a yield check.
struct CheckRow {
    static constexpr std::string_view json_name = "CheckRow";
    std::string id;
    std::string part;
    std::string name;
    Quantity quantity = Quantity::pressure;
    double applied = 0;
    double allowable = 0;
    Sense sense;
    double margin = 0;  // may be +infinity, written as null
    bool pass = false;
    std::optional<double> capacity;  // Pa gauge at which the row reaches its allowable
    double factor = 1;
    std::string basis;
    std::string help;
    std::string formula;
    std::vector<CheckInput> inputs;
    std::vector<StrengthSource> strengths;
    std::vector<std::string> unverified;
    bool advisory = false;
    bool operator==(const CheckRow&) const = default;
};
template <class Io>
void members(Io& io, CheckRow& r) {
    io.req("id", r.id);
    io.req("part", r.part);
    io.req("name", r.name);
    io.req("quantity", r.quantity);
    io.req("applied", r.applied);
    io.req("allowable", r.allowable);
    io.req("sense", r.sense);
    io.req("margin", r.margin);
    io.req("pass", r.pass);
    io.req("capacity", r.capacity);
    io.req("factor", r.factor);
    io.req("basis", r.basis);
    io.req("help", r.help);
    io.opt("formula", r.formula, {}, json::omit_if_empty);
    io.opt("inputs", r.inputs, {}, json::omit_if_empty);
    io.opt("strengths", r.strengths, {}, json::omit_if_empty);
    io.opt("unverified", r.unverified, {}, json::omit_if_empty);
    io.opt("advisory", r.advisory, false, json::omit_if_false);
}

// ---------------------------------------------------------------- builders
//
// Every row is made by one of these. A row passes when its margin is at least
// -1e-9 (a row exactly at its limit passes despite rounding); a margin that
// is not a number fails. Parts and help keys are copied; the id, the name
// and the basis are handed over (a run builds thousands of rows).

// A pressure-capacity row, sense at most. The allowable is floored at 0 (a
// negative one, or one that is not a number, is stored as 0). With applied > 0
// the margin is allowable / applied - 1 and the capacity, the pressure at
// which the row would just reach its allowable, is pressure x allowable /
// applied; with applied <= 0 the margin is infinite and there is no
// capacity. An applied value that is not a number fails with capacity 0, so
// that the row governs the rating rather than dropping out of it.
CheckRow capacity_row(std::string id, std::string_view part, std::string name, Quantity quantity, double applied,
                      double allowable, double factor, double pressure, std::string basis, std::string_view help);

// A limit row, sense at most, factor 1, no capacity: margin limit / applied - 1
// when applied > 0, infinite when applied <= 0; an applied value that is not
// a number fails.
CheckRow at_most_row(std::string id, std::string_view part, std::string name, Quantity quantity, double applied,
                     double limit, std::string basis, std::string_view help);

// A limit row, sense at least, factor 1, no capacity: margin applied / limit - 1
// when limit > 0, infinite when limit <= 0; a limit that is not a number fails.
CheckRow at_least_row(std::string id, std::string_view part, std::string name, Quantity quantity, double applied,
                      double limit, std::string basis, std::string_view help);

// A row whose applied value must lie in [lo, hi]: allowable hi, margin
// 1 - |applied - mid| / max(half width, 1e-12), passing within 1e-9 of either
// end; factor 1, no capacity.
CheckRow within_row(std::string id, std::string_view part, std::string name, Quantity quantity, double applied,
                    double lo, double hi, std::string basis, std::string_view help);

// Appends one labelled input.
CheckRow& with_input(CheckRow& row, std::string_view label, std::string value);

// Appends the input "Shear planes".
CheckRow& with_shear_planes(CheckRow& row, std::string text);

// Replaces the formula text.
CheckRow& with_formula(CheckRow& row, std::string text);

// The rows the proof test judges: yield rows, snap-ring rows and the seal
// extrusion rows, in their order.
std::vector<CheckRow> keep_proof_rows(std::vector<CheckRow> rows);

// The record kit's readers and writers of these records are made once, in engine/checks/row.cpp.
extern template struct OutOfLine<std::vector<CheckRow>>;
extern template struct json::UnionCodec<Sense>;
extern template struct json::RecordCodec<AtMost>;
extern template struct json::RecordCodec<AtLeast>;
extern template struct json::RecordCodec<Within>;
extern template struct json::RecordCodec<CheckInput>;
extern template struct json::RecordCodec<StrengthSource>;
extern template struct json::RecordCodec<CheckRow>;

}  // namespace vessora
