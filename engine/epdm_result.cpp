// The EPDM result record's member lists: kept apart from the liner's so that
// the kit's readers and writers of the two are made in two files, not one.
#include "engine/epdm.hpp"

#include "engine/record.hpp"

namespace vessora {

// The result is only ever written, every member always.
template <class Io>
void members(Io& io, EpdmStation& s) {
    // Each call pairs a key string with a member by hand. Renaming the C++ member leaves the key
    // as it was, while editing the string renames the field for whoever reads the result.
    io.req("x", s.x);
    io.req("zone", s.zone);
    io.req("t_uncover", s.t_uncover);
    io.req("t_exposure", s.t_exposure);
    io.req("rate", s.rate);
    io.req("multiplier", s.multiplier);
    io.req("affected_depth", s.affected_depth);
    io.req("virgin_remaining", s.virgin_remaining);
    io.req("peak_bond", s.peak_bond);
    io.req("peak_wall", s.peak_wall);
    io.req("peak_wall_mean", s.peak_wall_mean);
    io.req("t_peak", s.t_peak);
    io.req("burning_wall", s.burning_wall);
    io.req("at_end_wall", s.at_end_wall);
    io.req("outer_peak", s.outer_peak);
    io.req("c1_nominal", s.c1_nominal);
    io.req("required_nominal", s.required_nominal);
    io.req("governing", s.governing);
    io.req("min_margin", s.min_margin);
}

template <class Io>
void members(Io& io, EpdmZoneResult& z) {
    // Five of these keys, zone, required_nominal, governing, rate and multiplier, are also in the
    // station list above. The two lists are independent, so a new spelling in one does not carry
    // over to the other.
    io.req("zone", z.zone);
    io.req("station", z.station);
    io.req("required_nominal", z.required_nominal);
    io.req("governing", z.governing);
    io.req("stock", z.stock);
    io.req("sf", z.sf);
    io.req("rate", z.rate);
    io.req("multiplier", z.multiplier);
    io.req("rate_source", z.rate_source);
}

template <class Io>
void members(Io& io, EpdmTrace& t) {
    // Here t is both the parameter and one of its members, so t.t is the member written under the
    // key t.
    io.req("t", t.t);
    io.req("bond", t.bond);
    io.req("wall", t.wall);
    io.req("wall_mean", t.wall_mean);
    io.req("outer", t.outer);
    io.req("front", t.front);
}

template <class Io>
void members(Io& io, RateFit& f) {
    io.req("zone", f.zone);
    io.req("tests", f.tests);
    io.req("rates", f.rates);
    io.req("mean", f.mean);
    io.req("sigma", f.sigma);
    io.req("design", f.design);
    io.req("power_law", f.power_law);
}

template <class Io>
void members(Io& io, DebondRow& d) {
    io.req("fraction", d.fraction);
    io.req("area", d.area);
    io.req("kn", d.kn);
    io.req("pressure", d.pressure);
    io.req("limit", d.limit);
    io.req("pass", d.pass);
}

template <class Io>
void members(Io& io, EpdmFinding& f) {
    io.req("id", f.id);
    io.req("severity", f.severity);
    io.req("zone", f.zone);
    io.req("text", f.text);
}

template <class Io>
void members(Io& io, EpdmInput& i) {
    io.req("label", i.label);
    io.req("value", i.value);
    io.req("badge", i.badge);
    io.req("source", i.source);
}

template <class Io>
void members(Io& io, ChecklistItem& c) {
    io.req("stage", c.stage);
    io.req("text", c.text);
}

// Unlike the templates above, this overload takes json::Collect alone, so no other kind of io can
// walk the whole result through it. The records inside it keep their templated lists, which
// overload resolution picks by the type of the record.
void members(json::Collect& io, EpdmResult& r) {
    io.req("schema", r.schema);
    io.req("blocked", r.blocked);
    io.req("t_end", r.t_end);
    io.req("t_end_basis", r.t_end_basis);
    io.req("exposure_basis", r.exposure_basis);
    io.req("nominal", r.nominal);
    io.req("installed_min", r.installed_min);
    io.req("stations", r.stations);
    io.req("closure_stations", r.closure_stations);
    io.req("zones", r.zones);
    io.req("required_nominal", r.required_nominal);
    io.req("stock_pick", r.stock_pick);
    io.req("governing_station", r.governing_station);
    io.req("trace", r.trace);
    io.req("debond", r.debond);
    io.req("findings", r.findings);
    io.req("placeholders", r.placeholders);
    io.req("inputs", r.inputs);
    io.req("checklist", r.checklist);
    io.req("fits", r.fits);
    io.req("bond_limit", r.bond_limit);
    io.req("structural", r.structural);
    io.req("structural_note", r.structural_note);
    io.req("kn_base", r.kn_base);
    io.req("review_k", r.review_k);
}

// An explicit instantiation definition: the compiler emits the members of OutOfLine for EpdmResult
// in this translation unit, where the lists above are in scope. A member added to one of these
// structs is not picked up by itself; it needs its own req line above.
template struct OutOfLine<EpdmResult>;

}  // namespace vessora
