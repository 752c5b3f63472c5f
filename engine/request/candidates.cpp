// Candidate cases for a request: one case designed from the request per
// retention, aft layout and tube, the recommendation among them, and the
// set the page shows.
#include "engine/marks.hpp"
#include "engine/request/candidates.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numeric>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/analyze.hpp"
#include "engine/fit.hpp"
#include "engine/interop.hpp"
#include "engine/length_texts.hpp"
#include "engine/parts.hpp"
#include "engine/presets.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace fs = std::filesystem;

namespace {

// Stands in for the ambient pressure when the request gives none, or one that is negative or not
// finite. The request's chamber pressures are absolute, so request_loads takes the ambient off
// them to get gauge values.
constexpr double STANDARD_AMBIENT = 101325;  // Pa
// Leaves room for rounding: against a 5 MPa target, a rating up to 0.005 Pa short still holds.
constexpr double REACH = 0.999999999;  // a rating this close to the target holds it
// A difference of diameters in m, so 3.175 mm on each side. request_nozzle adds it to the worn
// throat to size an insert; bought_nozzles takes it off the bore.
constexpr double INSERT_MARGIN = 0.00635;  // over the worn throat; a bought nozzle's clearance in the bore
// request_loads puts this before the target's basis for the loads record and strips it again for
// the text it returns.
constexpr std::string_view BASIS_PREFIX = "Granulon request: ";

// NaN fails the comparison and infinity fails isfinite, so callers can divide by a value that
// passes. The overload below also turns down an absent value.
bool positive_finite(double x) { return x > 0 && std::isfinite(x); }
bool positive_finite(const std::optional<double>& x) { return x && positive_finite(*x); }

// Two different words can mean the same choice: an empty `rate_for` and "limit" both give false
// here, so requested_target sees no change between them.
bool rates_for_peak(std::string_view word) { return word == "peak"; }

// Picks the gauge pressure to design for; `ambient` and `peak` are absolute. Granulon's own target
// counts only while the wants rate for the same thing as the request did. If the page switches
// from limit to peak, that target answers another question, and the pressure is worked out again
// from the limit or the peak.
RequestedPressure requested_target(const Request& request, const Wants& wants, double ambient, double peak) {
    const Pressures& p = request.pressure;
    if (rates_for_peak(wants.rate_for) == rates_for_peak(request.wants.rate_for) && positive_finite(p.meop_target))
        return {p.meop_target, p.meop_target_basis.empty() ? "Granulon's target, gauge" : p.meop_target_basis};
    // With no predicted peak, `peak` is 0 and the difference is negative; fmax turns that into a
    // target of 0.
    const double g = std::fmax(0.0, peak - ambient);
    // A limit below the predicted peak is passed over, since the case must hold the peak. With
    // ambient 101325 Pa and a peak of 6 MPa, a 7 MPa limit gives 6.898675 MPa gauge, while a 5 MPa
    // limit gives way to the peak's 5.898675 MPa.
    if (!rates_for_peak(wants.rate_for) && positive_finite(p.limit) && *p.limit - ambient >= g)
        return {*p.limit - ambient, "Granulon's pressure limit, gauge"};
    return {g, "the highest predicted peak, gauge"};
}

// The size preset nearest the outside diameter, on a log scale; the first
// of equally near ones.
const SizePreset& nearest_preset(double od) {
    const auto& presets = size_presets();
    // The table must hold at least one preset: front() on an empty one is undefined.
    const SizePreset* best = &presets.front();
    double best_distance = std::fabs(std::log(best->od / od));
    for (const SizePreset& p : presets) {
        // The log compares ratios, not differences. For an `od` of 50 mm, a 40 mm preset is 10 mm
        // away and a 62 mm one 12 mm, yet 62 wins, because 62/50 = 1.24 is a smaller ratio than
        // 50/40 = 1.25.
        const double distance = std::fabs(std::log(p.od / od));
        if (distance < best_distance) {
            best = &p;
            best_distance = distance;
        }
    }
    return *best;
}

// Both closures held by an automatic snap ring, or by the template's screws
// made automatic.
std::expected<void, std::string> set_retention(CaseDesign& d, std::string_view retention) {
    // Whatever word is not "snap_ring" is taken as screws. On an error the forward closure may
    // already be changed, so the caller must drop the design, as design_from_request does.
    for (Closure* c : {&d.forward, &d.aft}) {
        if (retention == "snap_ring") {
            c->retention = SnapRing{};
            continue;
        }
        const auto* screws = std::get_if<Screws>(&c->retention);
        if (!screws) return std::unexpected("The template has no screws to start from.");
        // The template's screws are copied before the assignment below replaces the variant's
        // content, which `screws` points into. Apart from `auto_`, their values carry over.
        Screws copy = *screws;
        copy.auto_ = true;
        c->retention = copy;
    }
    return {};
}

// Turns the template's aft end into the wanted layout. The one-piece layout reports no error; the
// other two can fail, and their sentence goes back to the caller.
std::expected<void, std::string> apply_aft_layout(CaseDesign& d, AftLayout layout) {
    static constexpr std::array<bool, 2> THROUGH_THEN_FLUSH = {true, false};
    switch (layout) {
        case AftLayout::integral: apply_one_piece_layout(d); return {};
        case AftLayout::insert: return apply_insert_layout(d);
        case AftLayout::carrier: {
            auto r = apply_carrier_layout(d, THROUGH_THEN_FLUSH);
            if (!r) return std::unexpected(r.error());
            return {};
        }
    }
    return {};
}

// " ({supplier} {part number})" of the first verified link, when it has a
// part number.
std::string verified_part(const std::vector<Buy>& buy) {
    // Only the first verified link is looked at: if it has no part number the result is empty,
    // even when a later verified link has one. The text starts with a space so that it can follow
    // a name directly.
    const auto link = std::ranges::find_if(buy, [](const Buy& b) { return b.verified; });
    if (link == buy.end() || !link->part_number) return "";
    return fmt::format(" ({} {})", link->supplier, *link->part_number);
}

// A bought nozzle of the catalog with the request's throat and exit that
// fits the bore.
void bought_nozzles(const Request& request, const CaseDesign& d, std::vector<std::string>& notes) {
    const double bore = d.tube.od - 2 * d.tube.wall;
    const double throat = request.nozzle.throat_d;
    const double exit = request.nozzle.exit_d;
    for (const NozzleItem& item : catalog_table().nozzles) {
        // A catalog item without one of these three diameters cannot be compared, so it is not
        // suggested.
        if (!item.throat_d || !item.exit_d || !item.outer_d) continue;
        // For a 10 mm throat and a 25 mm exit this takes throats from about 9.8 to 10.2 mm and
        // exits from about 23.75 to 26.25 mm. The test is written as a negated "fits" so that a
        // NaN ratio, such as 0/0, turns the item down instead of letting it through.
        if (!(std::fabs(*item.throat_d / throat - 1) <= 0.02 && std::fabs(*item.exit_d / exit - 1) <= 0.05 &&
              *item.outer_d < bore - INSERT_MARGIN))
            continue;
        notes.push_back(fmt::format(
            "Buy instead: {}{} has this throat and exit; it needs an aft closure that carries it ({} on the Design "
            "page).",
            item.name, verified_part(item.buy), d.nozzle.integral ? "choose a carried nozzle" : "choose it under Nozzle"));
    }
}

// What a case needs of the motor, from the request.
MotorDesign motor_from_request(const Request& request) {
    // Builds the motor record that design_case_for_motor fits the case around. Members not set
    // here keep the defaults of MotorDesign.
    MotorDesign m;
    m.motor_id = request.motor.id;
    m.revision = request.motor.revision;
    m.name = request.motor.name;
    m.grain_od = request.column.grain_od;
    m.stack_length = request.column.stack_length;
    m.throat_d = request.nozzle.throat_d;
    m.exit_d = request.nozzle.exit_d;
    // An angle of 0 stands for an ideal exit, so it is left unset here, just like an absent one.
    // request_nozzle chooses the real cone separately.
    if (positive_finite(request.nozzle.div_half_angle)) m.div_half_angle = request.nozzle.div_half_angle;
    if (!request.nozzle.sizing.empty()) m.throat_sizing = request.nozzle.sizing;
    m.throat_source = fmt::format("Granulon's request {}: the throat the simulation used", request.id);
    // The request keeps its grains as raw JSON, and this is where they are read. One that does not
    // read as a GrainShape, or lacks a positive diameter or length, is left out without failing
    // the design, so the list can be shorter than the request's `grain_count`.
    for (const json::Value& g : request.column.grains) {
        auto shape = json::read<GrainShape>(g);
        if (shape && positive_finite(shape->od) && positive_finite(shape->length)) m.grains.push_back(std::move(*shape));
    }
    return m;
}

// The geometry rows of the aft layout that must pass for it to fit at all.
std::span<const std::string_view> fit_rows(AftLayout layout) {
    // These ids are matched as text against the `id` of the analysis's check rows. If a row is
    // renamed there and not here, its failure no longer rejects the candidate. The arrays are
    // static because the function returns a span over them.
    static constexpr std::array<std::string_view, 3> INTEGRAL = {"aft.groove_setback", "aft.graphite_fillet",
                                                                 "aft.edge_clearance"};
    static constexpr std::array<std::string_view, 5> INSERT = {"aft.insert_seat", "aft.insert_wall", "aft.insert_path",
                                                               "aft.nozzle_wall_throat", "aft.edge_clearance"};
    static constexpr std::array<std::string_view, 11> CARRIER = {
        "aft.lip_ledge",       "aft.carrier_wall",      "aft.nozzle_wall_throat", "aft.nozzle_cone_wall",
        "aft.nozzle_seal_land", "aft.nozzle_wall_seal", "aft.spigot_wall",        "aft.groove_setback",
        "aft.graphite_fillet", "aft.fillet_clearance",  "aft.edge_clearance"};
    switch (layout) {
        case AftLayout::integral: return INTEGRAL;
        case AftLayout::insert: return INSERT;
        case AftLayout::carrier: return CARRIER;
    }
    // An empty span means that no row can reject the layout.
    return {};
}

// The nozzle entry's diameter: the last point of the one-piece contour, else
// of the carried nozzle's.
std::optional<double> nozzle_entry(const ClosureLayout& aft) {
    // A contour point's first coordinate is a radius, hence the doubling. With neither contour
    // there is no entry diameter, and design_from_request then leaves out its comparison with the
    // aft grain's port.
    const ClosureGeometry& g = aft.layout;
    if (!g.contour.empty()) return 2 * g.contour.back()[0];
    if (g.carried && !g.carried->contour.empty()) return 2 * g.carried->contour.back()[0];
    return std::nullopt;
}

// The middle of the design's name: a motor named X gets "X snap-ring case" or "X bolted case".
std::string_view layout_word(AftLayout layout) {
    switch (layout) {
        case AftLayout::integral: return "snap-ring";
        case AftLayout::insert: return "bolted, insert-nozzle";
        case AftLayout::carrier: return "bolted";
    }
    return "";
}

// The candidate's label. design_from_request appends the kind of tube when several tubes are
// tried.
std::string_view layout_label(AftLayout layout) {
    switch (layout) {
        case AftLayout::integral: return "Snap rings";
        case AftLayout::insert: return "Bolted, 6061 nozzle with graphite throat";
        case AftLayout::carrier: return "Bolted, nozzle in a carrier";
    }
    return "";
}

// How a combination that failed is named in its skipped sentence.
std::string_view skipped_label(AftLayout layout) {
    switch (layout) {
        case AftLayout::integral: return "Snap rings";
        case AftLayout::insert: return "Radial screws with a 6061 nozzle and graphite throat insert";
        case AftLayout::carrier: return "Radial screws with a nozzle carrier";
    }
    return "";
}

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: it would be found at each position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A rated pressure in the order the recommendation ranks them: the IEEE
// total order, but a rating that is not a number below every number.
bool rated_below(double a, double b) {
    // In the plain total order a positive NaN ranks above infinity, and a candidate without a
    // rating would come out as the best. Testing `b` first also makes two NaNs equal, with neither
    // below the other.
    if (std::isnan(b)) return false;
    if (std::isnan(a)) return true;
    return std::is_lt(std::strong_order(a, b));
}

}  // namespace

// Writes the request's figures over the loads in `loads` and returns the gauge target with its
// basis. A figure that is missing or out of range leaves the value already there, which in
// design_from_request is the template's. The pressure target is the exception: it is written even
// when it is 0.
RequestedPressure request_loads(const Request& request, const Wants& wants, Loads& loads) {
    const Pressures& p = request.pressure;
    double ambient = STANDARD_AMBIENT;
    // Adding 0.0 turns a negative zero, which passes the >= 0 test, into a plain zero. An ambient
    // of 0, a vacuum, is accepted.
    if (p.ambient_pa && std::isfinite(*p.ambient_pa) && *p.ambient_pa >= 0) ambient = *p.ambient_pa + 0.0;
    double peak = 0;
    // The higher of the standard and erosive peaks counts, still absolute. If neither is given as
    // a finite number, the peak stays 0.
    for (const auto& v : {p.peak_standard, p.peak_erosive})
        if (v && std::isfinite(*v)) peak = std::fmax(peak, *v);

    const double thrust = request.performance.peak_thrust;
    // Thrust and the pressure it belongs to are set as a pair or not at all, since one without the
    // other would mix two motors. A peak of 5101325 Pa at standard ambient gives a thrust pressure
    // of 5000000 Pa gauge.
    if (positive_finite(thrust) && positive_finite(peak - ambient)) {
        loads.peak_thrust = thrust;
        loads.thrust_pressure = peak - ambient;
        loads.thrust_basis = "Granulon request";
    }

    RequestedPressure target = requested_target(request, wants, ambient, peak);
    loads.meop = target.pressure;
    loads.rate_to = target.pressure;
    loads.rate_to_basis = fmt::format("{}{}", BASIS_PREFIX, target.basis);
    // The request's own basis may already start with the prefix, even more than once, so the loop
    // strips each repeat. Only the view is shortened: `loads.rate_to_basis` keeps its full text
    // and must not be changed while the view is in use.
    std::string_view basis = loads.rate_to_basis;
    while (basis.starts_with(BASIS_PREFIX)) basis.remove_prefix(BASIS_PREFIX.size());
    target.basis = basis;

    const double burn = request.performance.burn_time;
    if (positive_finite(burn) && burn <= 600) loads.burn_time = burn;
    const GasReq& gas = request.gas;
    if (positive_finite(gas.chamber_t) && gas.chamber_t < 6000) loads.gas_t = gas.chamber_t;
    // Both ends are excluded: the isentropic flow relations divide by gamma - 1, so a gamma of 1
    // has no meaning there.
    if (gas.gamma > 1 && gas.gamma < 2) loads.gamma = gas.gamma;
    if (positive_finite(gas.molar_mass) && gas.molar_mass < 200) loads.molar_mass = gas.molar_mass;
    if (gas.condensed_mass_fraction && *gas.condensed_mass_fraction >= 0 && *gas.condensed_mass_fraction <= 1)
        loads.condensed_fraction = *gas.condensed_mass_fraction;
    // The erosive run's exposure wins whenever it is present. If its time then proves negative or
    // not finite, the standard one is not tried and the loads keep their value.
    const auto& exposure = request.liner.erosive ? request.liner.erosive : request.liner.standard;
    if (exposure && std::isfinite(exposure->longest_exposed_s) && exposure->longest_exposed_s >= 0) {
        const double e = exposure->longest_exposed_s;
        // The liner cannot be exposed for longer than the burn: 4.2 s of exposure in a 3.5 s burn
        // becomes 3.5 s. This relies on the burn time set above; while that is still NaN, the
        // exposure is taken as it is.
        loads.liner_exposure = std::isnan(loads.burn_time) ? e : std::fmin(e, loads.burn_time);
    }
    return target;
}

// Sets the nozzle's shape from the request, then settles the throat insert and the note on wear.
// It reads `n.integral` and `n.insert`, so the aft layout must have been applied before. The
// request's throat must be positive, as the sizes here scale with it.
void request_nozzle(const Request& request, CaseDesign& d, std::vector<std::string>& notes) {
    const NozzleReq& req = request.nozzle;
    Nozzle& n = d.nozzle;
    const auto& angle = req.div_half_angle;
    // Absent, 0 and anything outside 1 to 45 degrees end in the 15° cone. The note's figure is the
    // conical divergence factor, (1 + cos 15°) / 2 = 0.983.
    if (angle && *angle >= 1 && *angle <= 45) {
        n.div_half_angle = *angle;
    } else {
        n.div_half_angle = 15;
        notes.emplace_back(
            "Granulon modelled an ideal exit; this 15° cone gives about 1.7% less thrust (divergence factor 0.983).");
    }
    n.conv_half_angle = 45;
    n.throat_land = 0.25 * req.throat_d;
    n.throat_d = req.throat_d;
    n.exit_d = req.exit_d;

    // Growth of up to 0.01% counts as no erosion, so a rounding difference does not call for an
    // insert: a 10 mm throat must end wider than 10.001 mm.
    const bool erodes = positive_finite(req.throat_d_end) && *req.throat_d_end > 1.0001 * req.throat_d;
    std::vector<std::string> reasons;
    const double condensed = request.gas.condensed_mass_fraction.value_or(0);
    if (condensed > 0.1)
        reasons.push_back(fmt::format(
            "the exhaust is {}% condensed (aluminised), which wears an uninsulated throat", fixed(100 * condensed, 0)));
    if (request.performance.burn_time > 3)
        reasons.push_back(fmt::format("the burn is {} s long", fixed(request.performance.burn_time, 1)));
    if (erodes) reasons.push_back(fmt::format("Granulon models the throat eroding to {}", inches_mm_text(*req.throat_d_end)));
    // Empty when there is no reason. Two reasons read "the exhaust is ..., and the burn is ...".
    const std::string because = fmt::format("{}", fmt::join(reasons, ", and "));
    const double worn = erodes ? std::fmax(*req.throat_d_end, req.throat_d) : req.throat_d;
    // The insert's least outside diameter: twice the new throat, or the worn throat plus the
    // margin if that is more. A 10 mm throat worn to 12 mm needs max(20, 18.35) = 20 mm; a 5 mm
    // one worn to 6 mm needs max(10, 12.35) = 12.35 mm.
    const double needed = std::fmax(2 * req.throat_d, worn + INSERT_MARGIN);

    // A one-piece nozzle gets an insert only when its throat erodes. Erosion has by then added a
    // reason, so `because` is not empty in this note.
    if (n.integral && !n.insert && erodes) {
        n.insert = ThroatInsert{"graphite-iso", needed, 1.5 * req.throat_d, std::nullopt};
        notes.push_back(fmt::format(
            "A graphite throat insert, at least {} OD, because {}. In a graphite nozzle it is a replaceable throat.",
            inches_mm_least_text(needed), because));
    } else if (n.integral && n.insert) {
        // An insert that the layout brought along may grow but not shrink, so a larger diameter
        // already chosen is kept.
        n.insert->outer_d = std::fmax(n.insert->outer_d, needed);
        notes.push_back(fmt::format("A graphite throat insert, at least {} OD: aluminium cannot take the throat's heat{}.",
                                    inches_mm_least_text(n.insert->outer_d),
                                    reasons.empty() ? "" : ", and because " + because));
    } else if (!n.integral && erodes) {
        notes.push_back(fmt::format(
            "Granulon models the throat eroding to {} by burnout: the graphite nozzle is a separate part in the "
            "carrier, replaced when its throat is worn.",
            inches_mm_text(*req.throat_d_end)));
    } else if (!reasons.empty()) {
        // Reached when the throat does not erode and there is no insert in a one-piece nozzle. The
        // exhaust or the long burn is then mentioned, and the design stays as it is.
        notes.push_back(fmt::format("The nozzle is graphite throughout, as it should be: {}.", because));
    }
}

// Compares the analysed rating with the analysed MEOP and fills the candidate's verdict, warnings
// and margin. `c.requested` and `c.requested_basis` must be set before the call, because the
// warning quotes them.
void judge_rating(const CaseAnalysis& a, RequestCandidate& c) {
    const double r = a.rating.meop;
    const double t = a.meop;
    // A NaN rating makes this false, which is why the test asks whether the rating holds and not
    // whether it falls short.
    const bool holds = r >= REACH * t;
    // A rating that is not a number does not hold the target either, and says so.
    if (!holds)
        c.warnings.push_back(fmt::format(
            "Rated {}{}, {}% short of the {} MEOP ({}): {} governs. The request asked for {} ({}). The "
            "standard wall is fixed; lower the pressure in Granulon, or design this case by hand.",
            psi_text(r), a.rating.unverified.empty() ? "" : " (unverified)", fixed((1 - r / t) * 100, 0), psi_text(t),
            a.meop_source, a.rating.governing, psi_text(c.requested), c.requested_basis));
    // Advisory rows do not count against the candidate. A failing row's margin is negative, so
    // -0.12 reads as "12% short".
    for (const CheckRow& row : a.checks)
        if (!row.pass && !row.advisory)
            c.failing.push_back(fmt::format("{}: {} ({}% short)", row.part, row.name, fixed(-100 * row.margin, 0)));
    // Both are needed: the rating must hold the target and no binding check may fail.
    // recommend_candidate prefers candidates with this flag.
    c.reaches = holds && c.failing.empty();
    if (!c.failing.empty())
        c.warnings.push_back(fmt::format("With the predicted heat, {} fail{} at the target: {}.",
                                         c.failing.size() == 1 ? "one check" : "some checks",
                                         c.failing.size() == 1 ? "s" : "", fmt::join(c.failing, "; ")));
    // The target shown is the MEOP the analysis used, with its source; the pressure asked for
    // stays apart in `c.requested`.
    c.target = t;
    c.target_basis = a.meop_source;
    c.governing = a.rating.governing;
    // A fraction of the target: 4.5 MPa against 5 MPa gives -0.1. A target of 0 gives 0 and avoids
    // the division.
    c.margin = t > 0 ? r / t - 1 : 0;
}

// Describes the work on the tube and puts a number on it. recommend_candidate uses that number to
// choose between cases of nearly equal mass, so it matters only in comparison.
TubeMaking tube_making(const ClosureLayout& forward, const ClosureLayout& aft) {
    std::uint32_t grooves = 0, tapped = 0, pins = 0;
    for (const ClosureLayout* end : {&forward, &aft}) {
        if (end->ring) ++grooves;
        // Dowel pins are counted apart because their holes are reamed, not tapped.
        if (end->screws) (end->screws->head == ScrewHead::dowel_pin ? pins : tapped) += end->screws->count;
    }
    const std::uint32_t holes = tapped + pins;
    if (holes == 0)
        return {fmt::format("{} internal ring groove{} cut in the tube on a lathe, and no holes.", grooves,
                            grooves == 1 ? "" : "s"),
                2 * grooves};
    std::vector<std::string> parts;
    if (tapped > 0) parts.push_back(fmt::format("{} tapped", tapped));
    if (pins > 0) parts.push_back(fmt::format("{} reamed for pins", pins));
    // A hole counts three and a ring groove two. Eight screws at each end give 16 + 2 * 16 = 48
    // operations, while two snap rings, handled above, give 2 * 2 = 4.
    return {fmt::format("{} radial holes drilled through the tube, and {} in the closures. Easier without a lathe, but "
                        "the holes must be indexed evenly.",
                        holes, fmt::join(parts, " and ")),
            holes + 2 * (tapped + pins + grooves)};
}

// Appends the closure's fastener lines to `lines`; an end with neither screws nor ring adds
// nothing. design_from_request calls it for the forward end first, which sets the order shown.
void fastener_pattern_text(const ClosureLayout& layout, std::vector<std::string>& lines) {
    const std::string_view end = layout.end == CaseEnd::forward ? "Forward closure" : "Aft closure";
    if (const auto& s = layout.screws) {
        std::string fastener;
        if (s->head == ScrewHead::dowel_pin) {
            std::string_view size = s->size.key;
            // The size key may already end in " pin"; without the cut, "1/4 pin" would read "1/4
            // pin dowel pins".
            if (size.ends_with(" pin")) size.remove_suffix(4);
            fastener = fmt::format("{} dowel pins", size);
        } else {
            const std::string_view head = s->head == ScrewHead::button       ? "button head"
                                          : s->head == ScrewHead::socket_cap ? "socket head cap"
                                                                             : "flat head";
            fastener = fmt::format("{} {} screws", s->size.key, head);
        }
        // A fallback pattern was not sized for the target, so its line says so and leaves out the
        // rows, lest it read as a choice.
        if (s->fallback)
            lines.push_back(fmt::format("{}: fallback pattern: no screw pattern meets the target; not a sized choice. "
                                        "Shown with the template's {} × {} for reference.",
                                        end, s->count, fastener));
        else
            lines.push_back(fmt::format("{}: {} × {}, {} per row in {} row{}", end, s->count, fastener, s->per_row,
                                        s->rows, s->rows == 1 ? "" : "s"));
    }
    if (const auto& ring = layout.ring)
        lines.push_back(fmt::format("{}: one {} ring{}", end, ring->id, verified_part(ring->buy)));
}

// Designs one candidate: template, loads, retention, aft layout, nozzle, fit to the motor,
// analysis, then the texts and figures shown. `loads` may be null when Granulon's loads were not
// found. An error means that this combination is not possible, and the caller lists it as skipped.
std::expected<RequestCandidate, std::string> design_from_request(const Request& request, const Wants& wants,
                                                                 const CaseLoads* loads, std::string_view retention,
                                                                 AftLayout aft_layout, const StandardTube& tube,
                                                                 bool several_tubes) {
    // Gives the size whose nearest preset is the starting template and whose label goes in the
    // error text. The tube fitted is the `tube` argument, which can be another stock of that size.
    const auto standard = choose_standard_case(request.column.grain_od);
    if (!standard) return std::unexpected(standard.error());
    const Hardware hardware = wants.hardware == "metric" ? Hardware::metric : Hardware::imperial;
    auto start = template_design(nearest_preset(standard->od).key, hardware);
    if (!start) return std::unexpected(start.error());
    CaseDesign& d = *start;

    std::vector<std::string> notes;  // on the choices made for the request
    // The wish for another material only leads to a note; the design is not changed for it.
    if (!wants.material.empty() && wants.material != "6061-T6")
        notes.push_back(fmt::format(
            "Granulon asked for {}; Vessora uses 6061-T6 for every case it designs for a Granulon motor.",
            wants.material));

    RequestCandidate c;
    const RequestedPressure target = request_loads(request, wants, d.loads);
    c.requested = target.pressure;
    c.requested_basis = target.basis;

    if (auto r = set_retention(d, retention); !r) return std::unexpected(r.error());
    const Column& column = request.column;
    if (column.head_face_burns || column.end_burner) {
        // An insulator that the template already has is kept as it is.
        if (!d.forward.insulation) d.forward.insulation = Insulation{"paper-phenolic", 0.0015875};
        notes.push_back(fmt::format(
            "The head-end grain's {} burns from ignition: the forward closure has a phenolic insulator disc.",
            column.end_burner ? "face (an end burner)" : "forward face"));
    }
    if (auto r = apply_aft_layout(d, aft_layout); !r) return std::unexpected(r.error());

    // Kept apart from `notes` so that they can follow the notes of the fit, which does not exist
    // yet.
    std::vector<std::string> nozzle_notes;
    request_nozzle(request, d, nozzle_notes);
    if (column.aft_face_burns)
        nozzle_notes.emplace_back(
            "The aft grain's aft face burns from ignition: the nozzle entry sees flame for the whole burn.");
    bought_nozzles(request, d, nozzle_notes);

    const MotorDesign motor = motor_from_request(request);
    // The finite test comes first because clamp would pass a NaN through. An infinite allowance
    // becomes 0, not the 1 m cap.
    const double spacer =
        std::isfinite(wants.spacer_allowance) ? std::clamp(wants.spacer_allowance, 0.0, 1.0) : 0.0;
    auto fitted = design_case_for_motor(d, motor, spacer, tube);
    if (!fitted) return std::unexpected(fitted.error());
    fitted->notes.insert(fitted->notes.end(), nozzle_notes.begin(), nozzle_notes.end());

    auto analysis = analyze_design(fitted->design, loads);
    if (!analysis) return std::unexpected(analysis.error());
    const CaseAnalysis& a = *analysis;

    const auto rows = fit_rows(aft_layout);
    std::vector<std::string> too_small;
    // A failure in one of the layout's fit rows rejects the candidate outright. Other failing
    // checks leave it in the set, where judge_rating reports them.
    for (const CheckRow& row : a.checks)
        if (!row.pass && std::ranges::find(rows, row.id) != rows.end()) too_small.push_back(row.name);
    if (!too_small.empty())
        return std::unexpected(fmt::format("it does not fit in the standard {} case ({} too small).", standard->label,
                                           fmt::join(too_small, ", ")));

    c.aft = describe_aft_layout(a.design, a.aft);
    c.notes.push_back(c.aft);
    c.notes.insert(c.notes.end(), notes.begin(), notes.end());
    c.notes.insert(c.notes.end(), fitted->notes.begin(), fitted->notes.end());

    judge_rating(a, c);

    c.nozzle_entry_d = nozzle_entry(a.aft);
    // The port must be more than 0.01% wider than the entry, so equal diameters that differ by
    // rounding give no warning.
    if (c.nozzle_entry_d && positive_finite(column.aft_port_d) && *column.aft_port_d > 1.0001 * *c.nozzle_entry_d)
        c.warnings.push_back(fmt::format(
            "The aft grain's port ({}) is wider than the nozzle entry ({}): the grain's aft face overhangs the "
            "convergent.",
            inches_mm_text(*column.aft_port_d), inches_mm_text(*c.nozzle_entry_d)));
    if (!loads)
        c.notes.emplace_back(
            "Granulon's loads for this motor were not found: the heat uses the request's burn time and liner "
            "exposure.");
    else if (loads->motor.revision != request.motor.revision)
        c.notes.push_back(fmt::format("Granulon's loads are for revision {} of the motor; the request is for revision {}.",
                                      loads->motor.revision, request.motor.revision));

    fastener_pattern_text(a.forward, c.hardware);
    fastener_pattern_text(a.aft, c.hardware);
    TubeMaking making = tube_making(a.forward, a.aft);
    c.making = std::move(making.text);
    c.operations = making.operations;

    CaseDesign& design = fitted->design;
    design.name = fmt::format("{} {} case", request.motor.name.empty() ? "Granulon motor" : request.motor.name,
                              layout_word(aft_layout));
    design.grains = motor.grains;
    c.label = layout_label(aft_layout);
    // The tube is named in the label only when there is more than one, to tell otherwise equal
    // labels apart.
    if (several_tubes) {
        const TubeStock* stock = find_tube_stock(tube.stock);
        c.label += stock && stock->special_order ? "; special-order tube" : "; stock tube turned down";
    }
    c.retention = retention;
    c.tube = standard_tube_description(tube);
    c.aft_layout = aft_layout;
    const MassBreakdown& m = a.mass;
    // The mass by which recommend_candidate ranks the candidates that reach the target.
    c.mass = m.tube + m.forward + m.aft + m.nozzle + m.retainers + m.liner + m.washer;
    // A wall no station of which was heated has no temperature to show.
    if (a.heat && a.heat->tube_trace.peak > 0) {
        c.wall_burnout = a.heat->tube_trace.at_burnout;
        c.wall_peak = a.heat->tube_trace.peak;
    }
    c.forward_thrust = a.thrust;
    c.offer_bore = fitted->offer_bore;
    // These moves come last: `design` refers into `fitted`, and `a`, `m` and `rows`' checks were
    // read from `analysis`, so nothing may be read through them afterwards.
    c.design = std::move(design);
    c.analysis = std::move(*analysis);
    return c;
}

// Applies its rules in order: a lone candidate, the best rating when none reaches the target, a
// carrier over an insert, the clearly lighter case, and last the fewest operations. The word
// returned names the rule that decided. An empty span also gives index 0, so the caller must check
// for candidates first.
Recommendation recommend_candidate(std::span<const RequestCandidate> candidates) {
    if (candidates.size() <= 1) return {0, "single", 0};
    std::vector<std::size_t> reach;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].reaches) reach.push_back(i);
    if (reach.empty()) {
        std::size_t best = 0;
        // Because the test is "not below", a tie goes to the later candidate: ratings of NaN, 4
        // and 4 MPa give index 2.
        for (std::size_t i = 1; i < candidates.size(); ++i)
            if (!rated_below(candidates[i].analysis.rating.meop, candidates[best].analysis.rating.meop)) best = i;
        return {best, "closest", 0};
    }
    const auto layout_of = [&](std::size_t i) { return candidates[i].aft_layout; };
    bool dropped_insert = false;
    if (std::ranges::any_of(reach, [&](std::size_t i) { return layout_of(i) == AftLayout::carrier; })) {
        // Once a carrier case reaches the target, the insert cases drop out whatever their mass.
        // The carrier itself stays, so `reach` cannot become empty here.
        dropped_insert = std::erase_if(reach, [&](std::size_t i) { return layout_of(i) == AftLayout::insert; }) > 0;
    }
    if (reach.size() == 1) return {reach.front(), dropped_insert ? "carrier" : "only_one", 0};

    // Sorted as a copy, because `reach` must keep the candidates' order for the tie-break at the
    // end. At least two are left at this point, so by_mass[1] exists.
    std::vector<std::size_t> by_mass = reach;
    std::ranges::stable_sort(by_mass, [&](std::size_t a, std::size_t b) {
        return std::is_lt(std::strong_order(candidates[a].mass, candidates[b].mass));
    });
    const double first = candidates[by_mass[0]].mass;
    const double second = candidates[by_mass[1]].mass;
    // Mass decides only when the lightest is more than 1% below the next. With a second of 2.00
    // kg, 1.97 kg wins as lighter, while 1.99 kg leaves the choice to the operations.
    if (second - first > 0.01 * second) return {by_mass[0], "lighter", second - first};
    // Looks at the whole of `reach`, not just the two lightest; with equal counts the earlier
    // candidate wins.
    const auto fewest = std::ranges::min_element(
        reach, [&](std::size_t a, std::size_t b) { return candidates[a].operations < candidates[b].operations; });
    return {*fewest, "fewer_operations", 0};
}

// The pointers lead into `library.entries`, so they hold only while the library lives and its
// entries are not changed. An unknown motor gives an empty list.
std::vector<const LibraryEntry*> request_library_case_refs(const LibraryByMotor& library, std::string_view motor_id) {
    std::vector<const LibraryEntry*> out;
    const auto it = library.groups.find(std::string(motor_id));
    if (it == library.groups.end()) return out;
    for (std::size_t i : it->second) {
        const LibraryEntry& e = library.entries[i];
        if (e.id && is_case_id(*e.id)) out.push_back(&e);
    }
    // The greatest `modified` comes first; equal ones keep the order of the group.
    std::ranges::stable_sort(out, std::greater{}, [](const LibraryEntry* e) { return e->modified; });
    return out;
}

// Copies the entries, so the result may outlive the library, as design_request_candidates needs
// for its returned set.
std::vector<LibraryEntry> request_library_cases(const LibraryByMotor& library, std::string_view motor_id) {
    std::vector<LibraryEntry> out;
    for (const LibraryEntry* e : request_library_case_refs(library, motor_id)) out.push_back(*e);
    return out;
}

// Reads the request and its loads, designs each combination of retention, aft layout and tube, and
// gathers the results, the recommendation and the motor's existing cases. Combinations that fail
// become sentences in `skipped`; the call itself fails when the request cannot be used, no
// standard case takes the grain, or no combination works.
std::expected<CandidateSet, std::string> design_request_candidates(const fs::path& inbox, const fs::path& case_loads,
                                                                   const fs::path& cases, std::string_view id,
                                                                   const std::optional<Wants>& wants,
                                                                   std::optional<std::string_view> file) {
    // Checked before the id becomes part of a file name below.
    if (!is_request_id(id)) return std::unexpected("That is not a case request id.");
    // A name given becomes a path only as one plain name of the inbox.
    if (file && !is_file_name_with_extension(*file, "json")) return std::unexpected("That is not a case request file.");
    const std::string name = file ? std::string(*file) : fmt::format("{}.json", id);
    auto bytes = read_shared_file(inbox / name, REQUEST_FILE_LIMIT);
    if (!bytes) {
        // Only a failed read is reported as such; the other kinds of problem are answered as a
        // request that has left the inbox.
        if (bytes.error().kind == FileProblem::Kind::failed)
            return std::unexpected(fmt::format("Could not read the request: {}", bytes.error().text));
        return std::unexpected(fmt::format(
            "Request {} is no longer in Vessora's inbox: it was answered or dismissed. Send the motor again from "
            "Granulon (Export, Design a case in Vessora).",
            id));
    }
    auto request = read_case_request(*bytes);
    if (!request) return std::unexpected(request.error());
    // The file's name does not prove its content, so the id inside must match before anything is
    // designed from it.
    if (request->id != id) return std::unexpected(fmt::format("{} holds another request ({}).", name, request->id));

    CandidateSet set;
    set.request = std::move(*request);
    const Request& r = set.request;
    // Wants that are given replace the request's as a whole. They are not merged, so an empty
    // member does not fall back to the request's value.
    set.wants = wants ? *wants : r.wants;
    // Missing loads do not stop the design: the problem is kept for the page, and the candidates
    // are analysed from the request's own figures.
    if (auto loads = read_case_loads(case_loads, r.motor.id)) set.loads = std::move(*loads);
    else set.loads_problem = std::move(loads.error());
    const auto standard = choose_standard_case(r.column.grain_od);
    if (!standard) return std::unexpected(standard.error());

    // The standard tube, then the other stock of its size that takes the grain.
    std::vector<StandardTube> tubes = {*standard};
    for (const StandardTube& t : standard_tubes())
        if (t.label == standard->label && t.stock != standard->stock && standard_tube_takes(t, r.column.grain_od))
            tubes.push_back(t);
    const bool several = tubes.size() > 1;

    std::vector<std::string_view> retentions;
    // Any other word, the empty one included, tries both, with snap rings first.
    if (set.wants.retention == "screws") retentions = {"screws"};
    else if (set.wants.retention == "snap_ring") retentions = {"snap_ring"};
    else retentions = {"snap_ring", "screws"};

    // Points into `set.loads`, which must stay unchanged until the loops are done.
    const CaseLoads* loads = set.loads ? &*set.loads : nullptr;
    for (const std::string_view retention : retentions) {
        const bool rings = retention == "snap_ring";
        // Snap rings go with the one-piece aft end, screws with the carrier and the insert. With
        // both retentions and two tubes that makes 2 + 4 = 6 designs.
        const std::vector<AftLayout> layouts =
            rings ? std::vector{AftLayout::integral} : std::vector{AftLayout::carrier, AftLayout::insert};
        for (const AftLayout layout : layouts) {
            for (const StandardTube& tube : tubes) {
                auto c = design_from_request(r, set.wants, loads, retention, layout, tube, several);
                if (c) {
                    set.candidates.push_back(std::move(*c));
                    continue;
                }
                // The error's advice to choose another retention or tube is cut, because the page
                // shows the other combinations already tried.
                set.skipped.push_back(fmt::format(
                    "{}{}: {}{}", skipped_label(layout), several ? fmt::format(" ({})", standard_tube_description(tube)) : "",
                    replace_all(c.error(), ": choose another retention or tube.", "."),
                    rings ? " The standard size is fixed, so this case uses radial screws." : ""));
            }
        }
    }
    if (set.candidates.empty()) return std::unexpected(fmt::format("{}", fmt::join(set.skipped, " ")));

    // The recommendation is an index into `set.candidates`, so the list must be complete by now
    // and keep its order afterwards.
    set.recommended = recommend_candidate(set.candidates);
    for (RequestCandidate& c : set.candidates) c.parts = made_parts(c.analysis);

    const std::vector<LibraryEntry> library = library_cases_of_motors(cases, case_loads, {r.motor.id});
    set.cases = request_library_cases(library_by_motor(library), r.motor.id);

    if (set.loads) set.link = motor_link_from_loads(*set.loads);
    return set;
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<RequestCandidate>;
template struct json::RecordCodec<Recommendation>;

}  // namespace vessora
