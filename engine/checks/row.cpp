/*
 * Makes the rows of the check table along one path: new_row fills the fields that the kinds of row
 * share, then each builder sets the margin and the verdict for its own way of comparing. The
 * verdict comes from the margin through passes(), except in within_row, which tests the two ends
 * directly. The with_ functions add texts to a row already built and return the same row, so calls
 * can be chained. keep_proof_rows picks rows by the text of their ids, so renaming an id in a
 * check can change what the proof test sees.
 */
#include "engine/checks/row.hpp"

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace vessora {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// A row sitting exactly at its limit passes despite rounding; NaN fails.
bool passes(double margin) { return margin >= -1e-9; }

// Margin and pass keep their defaults here, 0 and false, so a builder must set both before it
// returns the row.
CheckRow new_row(std::string id, std::string_view part, std::string name, Quantity quantity, double applied,
                 double allowable, Sense sense, std::string basis, std::string_view help) {
    CheckRow r;
    r.id = std::move(id);
    r.part = part;
    r.name = std::move(name);
    r.quantity = quantity;
    r.applied = applied;
    r.allowable = allowable;
    r.sense = sense;
    r.basis = std::move(basis);
    r.help = help;
    return r;
}

// The margin of an at-most comparison: infinite when nothing is applied, NaN
// when the applied value is not a number.
double at_most_margin(double applied, double limit) {
    if (std::isnan(applied)) return applied;
    return applied > 0 ? limit / applied - 1 : inf;
}

}  // namespace

CheckRow capacity_row(std::string id, std::string_view part, std::string name, Quantity quantity, double applied,
                      double allowable, double factor, double pressure, std::string basis, std::string_view help) {
    const double stored = allowable > 0 ? allowable : 0.0;  // NaN and negatives become 0
    CheckRow r =
        new_row(std::move(id), part, std::move(name), quantity, applied, stored, AtMost{}, std::move(basis), help);
    r.margin = at_most_margin(applied, stored);
    r.pass = passes(r.margin);
    // With 10 kN applied at 5 MPa and 15 kN allowed, the margin is 0.5 and the capacity 5 · 15 /
    // 10 = 7.5 MPa. This assumes the applied value grows in proportion to pressure.
    if (applied > 0) r.capacity = pressure * stored / applied;
    else if (std::isnan(applied)) r.capacity = 0.0;
    r.factor = factor;
    return r;
}

CheckRow at_most_row(std::string id, std::string_view part, std::string name, Quantity quantity, double applied,
                     double limit, std::string basis, std::string_view help) {
    CheckRow r =
        new_row(std::move(id), part, std::move(name), quantity, applied, limit, AtMost{}, std::move(basis), help);
    r.margin = at_most_margin(applied, limit);
    r.pass = passes(r.margin);
    return r;
}

CheckRow at_least_row(std::string id, std::string_view part, std::string name, Quantity quantity, double applied,
                      double limit, std::string basis, std::string_view help) {
    CheckRow r =
        new_row(std::move(id), part, std::move(name), quantity, applied, limit, AtLeast{}, std::move(basis), help);
    // NaN needs its own test: limit > 0 is false for it, and the row would otherwise get an
    // infinite margin and pass.
    if (std::isnan(limit)) r.margin = limit;
    else r.margin = limit > 0 ? applied / limit - 1 : inf;
    r.pass = passes(r.margin);
    return r;
}

CheckRow within_row(std::string id, std::string_view part, std::string name, Quantity quantity, double applied,
                    double lo, double hi, std::string basis, std::string_view help) {
    CheckRow r =
        new_row(std::move(id), part, std::move(name), quantity, applied, hi, Within{lo, hi}, std::move(basis), help);
    // For the range 2 to 6, a value of 5 lies 1 from the middle over a half width of 2, so its
    // margin is 0.5; at either end it is 0. The floor of 1e-12 avoids dividing by zero when lo
    // equals hi.
    r.margin = 1 - std::fabs(applied - (lo + hi) / 2) / std::fmax((hi - lo) / 2, 1e-12);
    // The margin can't decide here: in a range of no width, a value off by 1e-10 has a margin of
    // about -99 yet lies within the tolerance.
    r.pass = lo - 1e-9 <= applied && applied <= hi + 1e-9;
    return r;
}

CheckRow& with_input(CheckRow& row, std::string_view label, std::string value) {
    if (row.inputs.empty()) row.inputs.reserve(8);  // a row has a handful; grow once
    row.inputs.push_back({std::string(label), std::move(value)});
    return row;
}

CheckRow& with_shear_planes(CheckRow& row, std::string text) { return with_input(row, "Shear planes", std::move(text)); }

CheckRow& with_formula(CheckRow& row, std::string text) {
    row.formula = std::move(text);
    return row;
}

std::vector<CheckRow> keep_proof_rows(std::vector<CheckRow> rows) {
    // The dot in "ring." matters: without it, "bearing" would match and the ultimate bearing rows
    // would stay in.
    std::erase_if(rows, [](const CheckRow& r) {
        const std::string_view id = r.id;
        return !(id.ends_with("_y") || id.contains("yield") || id.contains("ring.") || id.ends_with("extrusion"));
    });
    return rows;
}

// Made here once; the header declares them for every file that uses them.
template struct OutOfLine<std::vector<CheckRow>>;
template struct json::UnionCodec<Sense>;
template struct json::RecordCodec<AtMost>;
template struct json::RecordCodec<AtLeast>;
template struct json::RecordCodec<Within>;
template struct json::RecordCodec<CheckInput>;
template struct json::RecordCodec<StrengthSource>;
template struct json::RecordCodec<CheckRow>;

}  // namespace vessora
