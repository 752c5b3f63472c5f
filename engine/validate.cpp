/*
 * Refuses a case design whose numbers no real case could have, and picks the pressure the case is
 * rated for. The design check runs in three stages that hand on to one another, from the basic
 * tube shape and material keys, through the ranges of each part, to limits on what can be made;
 * the first failure ends the run and its sentence is the one the user sees. Later stages divide by
 * and look up what earlier ones have tested, so the order matters. The EPDM liner has a separate
 * check with the same result type. The remaining functions merge imported case loads into a copy
 * of the design and choose the highest pressure among the candidates.
 */
#include "engine/marks.hpp"
#include "engine/validate.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "engine/caseloads.hpp"
#include "engine/catalog.hpp"
#include "engine/geometry.hpp"
#include "engine/layout.hpp"
#include "engine/length_texts.hpp"
#include "engine/materials.hpp"
#include "engine/oring.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

// The MEOP floor in `hardened` is this one unit, so a change of its value would move that limit.
constexpr double PSI = units::psi;  // Pa

using Check = std::expected<void, std::string>;

// The result converts to a failed `Check`, so a caller can return it directly. The sentence is
// taken by value and moved on, which costs no second copy for a freshly formatted text.
std::unexpected<std::string> refuse(std::string sentence) { return std::unexpected(std::move(sentence)); }

// A material lookup whose failure is prefixed with the part it is for.
Check material_of(std::string_view part, const std::string& key) {
    // The material found is dropped at once: the lookup is made for its error sentence, and later
    // code fetches the record again by key.
    if (auto m = find_material(key); !m) return refuse(fmt::format("The {}: {}", part, m.error()));
    return {};
}

// The lookup's own sentence, unprefixed (adhesives and insulation).
Check material_alone(const std::string& key) {
    // Callers return this result as it stands, so a sentence from here reaches the user without
    // naming the closure it belongs to.
    if (auto m = find_material(key); !m) return refuse(m.error());
    return {};
}

// An optional input left blank passes, since the layout or a default fills it. Ranges are written
// as what is allowed and then negated by the caller: a NaN fails each comparison, so
// `!set_and(...)` refuses it where a test for "too small or too large" would let it through.
bool set_and(const std::optional<double>& x, auto&& in_range) { return !x || in_range(*x); }

}  // namespace

// The most screws one row can hold: the circumference divided by a spacing of two walls, with the
// wall taken as at least 1.524 mm so that a thin tube does not give a huge count. A tube of 100 mm
// with a 3 mm wall gives 314.16 / 6 = 52.4, so 52; with a 1 mm wall the spacing is 3.048 mm, which
// gives 103 and is cut to 96.
std::uint32_t screws_per_row_ceiling(const Tube& tube) {
    const double n = std::floor(std::numbers::pi * tube.od / (2 * std::fmax(tube.wall, 0.001524)));
    // `saturate` keeps odd input defined: a NaN becomes 0 and ends as 2 below, an infinite count
    // becomes the greatest integer and ends as 96.
    const auto whole = saturate<std::uint32_t>(n);
    return whole < 2 ? 2 : whole > 96 ? 96 : whole;
}

namespace {

// What the closure checks share, worked out once by `validate_design_details`. It holds the design
// by reference, so it must not outlive the design it was built from.
struct Context {
    const CaseDesign& d;
    double bore;
    std::uint32_t n_max;
};

// The retention of one end; the inner sentence, without "The {} closure: ".
std::optional<std::string> retention_problem(const Context& c, const Retention& retention) {
    // The retention is a variant, and the branches below try its alternatives in turn, so one set
    // of limits applies. Fields that the `auto_` flag leaves to the layout are skipped when it is
    // set; the others are tested either way.
    const Tube& tube = c.d.tube;
    const double bore = c.bore;
    // The order inside the condition matters: `rows` is proved to be 1 or 2 before it is used as a
    // divisor. 24 screws in two rows are 12 a row and pass if 12 fit; 25 in two rows leave a
    // remainder and are refused. `count >= rows` is what refuses zero screws, since 0 divides
    // evenly.
    if (const auto* s = std::get_if<Screws>(&retention)) {
        // The layout makes one row, or two staggered rows of as many screws each.
        if (!s->auto_ && !((s->rows == 1 || s->rows == 2) && s->count % s->rows == 0 && s->count >= s->rows &&
                           s->count / s->rows <= c.n_max))
            return fmt::format(
                "1 to {} screws per row (what fits round the tube), in one row or in two rows of as many each.",
                c.n_max);
        // These factors are tested for an automatic screw count too, because they are inputs even
        // then. The row pitch has no meaning with a single row, so its value is ignored there.
        if (!(s->edge_factor >= 1 && s->edge_factor <= 10) ||
            (s->rows != 1 && !(s->row_pitch_factor >= 1.5 && s->row_pitch_factor <= 20)) ||
            !(s->engagement_factor > 0 && s->engagement_factor <= 5))
            return "the screw edge distance must be 1–10 diameters, the row pitch 1.5–20 diameters, and the "
                   "engagement 0–5 diameters.";
    } else if (const auto* r = std::get_if<SnapRing>(&retention)) {
        // Allowing an edge distance of 0 but not a full quarter of the length keeps the grooves of
        // the two ends in their own quarters of the tube.
        if (!(r->edge >= 0 && r->edge < 0.25 * tube.length))
            return "the snap-ring groove must sit between the end and a quarter of the tube's length.";
        // A groove given by the design is tested here. With none given, the groove comes from the
        // catalog ring, and `catalog_groove_leaves_wall` applies the same outer limit to it.
        if (r->groove) {
            const auto [g_d, g_w] = *r->groove;
            // Diameters are compared, so 0.2 of the wall leaves a tenth of it on each side. For a
            // 100 mm tube with a 3 mm wall the groove must lie between 94 and 99.4 mm, and be
            // under 12 mm wide. The wall is taken as at least 1.27 mm for the width, so a thin
            // tube still has room for a groove.
            if (!(g_d > bore && g_d < tube.od - 0.2 * tube.wall && g_w > 0 &&
                  g_w < 4 * std::fmax(tube.wall, 0.00127)))
                return "the snap-ring groove must be deeper than the bore, leave wall outside it, and have a width.";
        }
        // A thickness of 0 passes here and again in `thick_enough`, which holds only a washer
        // above zero to the least thickness.
        if (!set_and(r->washer, [&](double w) { return w >= 0 && w < bore; }))
            return "the washer must have a thickness under the bore.";
    } else if (const auto* t = std::get_if<Thread>(&retention)) {
        // Worked out once because both kinds of thread need it; it is read only when the thread is
        // not automatic.
        const bool pitch_and_engagement =
            t->pitch > 0 && t->pitch < tube.wall && t->engagement > 0 && t->engagement < 4 * bore;
        // A separate retainer adds two sizes that a thread cut on the closure does not have
        // tested: the flange, held to its range even for an automatic thread, and the major
        // diameter, tested only when the thread is typed in.
        if (t->separate) {
            if (!set_and(t->flange, [](double f) { return f >= 0.00635 && f <= 0.0381; }))
                return "the threaded retainer's flange must be 1/4 to 1 1/2 in (6.35 to 38.1 mm) wide.";
            if (!t->auto_ &&
                !(pitch_and_engagement && set_and(t->major, [&](double m) { return m > bore && m < tube.od; })))
                return "the thread pitch must be less than the wall, the engagement positive and under four bores, "
                       "and the major diameter between the bore and the OD.";
        } else if (!t->auto_ && !pitch_and_engagement) {
            return "the thread pitch must be less than the wall, and the engagement positive and under four bores.";
        }
    } else if (const auto* b = std::get_if<Bonded>(&retention)) {
        // The bondline is an input in both modes, so it is tested first and always; the bond
        // length counts only when it is not left to the layout.
        if (!(b->bondline > 0 && b->bondline < 0.1 * bore) || (!b->auto_ && !(b->length > 0 && b->length < 4 * bore)))
            return "the bond needs a bondline under a tenth of the bore, and a length under four bores.";
    }
    // No value means no problem was found. A retention that matches none of the branches also ends
    // here and is accepted.
    return std::nullopt;
}

// One closure, in its order; the inner sentences wrapped in "The {} closure: {}".
Check closure_checks(const Context& c, std::string_view end, const Closure& cl) {
    // The tests below compare the closure's sizes with the bore, so a closure is judged in
    // proportion to its tube.
    const double bore = c.bore;
    // Adds the end's name in one place, so the sentences below and those from `retention_problem`
    // start with a small letter and must not name the end themselves.
    const auto inner = [&](std::string_view sentence) {
        return refuse(fmt::format("The {} closure: {}", end, sentence));
    };
    // A plate of 0 passes this test; whether it is thick enough to make is decided later by
    // `thick_enough`.
    if (!set_and(cl.plate, [&](double p) { return p >= 0 && p < 2 * bore; }))
        return inner("the bulkhead thickness cannot be negative, and must be under two bores.");
    if (!(cl.fit_clearance >= 0 && cl.fit_clearance < 0.1 * bore))
        return inner("the fit clearance must be zero or more, and under a tenth of the bore.");
    // The two differ at zero: an overlap of 0 is accepted, a closure length of 0 is not. Either
    // may be left blank.
    if (!set_and(cl.overlap, [&](double o) { return o >= 0 && o <= 2 * bore; }) ||
        !set_and(cl.length, [&](double l) { return l > 0 && l <= 4 * bore; }))
        return inner("the liner overlap and the closure length must be positive and at most a few bores.");
    // The port is compared with the well's own diameter, not with the bore, and may be 0 for a
    // well without one.
    if (cl.well) {
        const Well& w = *cl.well;
        if (!(w.d > 0 && w.d < 0.8 * bore && w.depth > 0 && w.depth < 2 * bore &&
              set_and(w.port, [&](double p) { return p >= 0 && p < w.d; })))
            return inner(
                "the smoke/delay well needs a diameter under 0.8 of the bore and a depth, and a port narrower than "
                "the well.");
    }
    // The material is looked up before the thickness is judged, and its failure is returned
    // unwrapped. Its category is tested later, in `material_categories`, which lets an unknown key
    // pass and so relies on this lookup.
    if (cl.insulation) {
        if (auto ok = material_alone(cl.insulation->material); !ok) return ok;
        const double t = cl.insulation->thickness;
        if (!(t > 0 && t < bore)) return inner("the insulation must have a thickness under the bore.");
    }
    if (!(cl.seal.count <= 4)) return inner("at most four O-rings.");
    // The retention comes last, so a fault in the closure's own sizes is reported ahead of one in
    // how it is held.
    if (auto problem = retention_problem(c, cl.retention)) return inner(*problem);
    return {};
}

// Both of these need a groove cut into the tube wall. `validate_design` refuses them for a wound
// tube; screws and bonds do not count as cutting here.
bool cuts_fibres(const Retention& r) { return std::holds_alternative<SnapRing>(r) || std::holds_alternative<Thread>(r); }

Check nozzle_body_checks(const CaseDesign& d, double bore) {
    const Nozzle& n = d.nozzle;
    // A nozzle made in one piece with the aft closure has no body of its own to size, so only its
    // throat insert, if it has one, is tested and the body rules below are skipped.
    if (n.integral) {
        if (!n.insert) return {};
        const ThroatInsert& in = *n.insert;
        if (!(in.outer_d > n.throat_d && in.outer_d < bore && in.length > 0 && in.length <= 2 * bore))
            return refuse("The throat insert must be wider than the throat, inside the bore, and up to two bores long.");
        // The start may be 0, level with the nozzle's end; left blank it is not tested.
        if (!set_and(in.start, [&](double s) { return s >= 0 && s < 2 * bore; }))
            return refuse("The throat insert's aft end must be inside the nozzle.");
        return {};
    }
    // The finite test keeps a NaN or infinite shoulder from choosing the looser rule below; such a
    // shoulder is then refused by the range test that follows the body test.
    const bool shouldered = n.shoulder && std::isfinite(*n.shoulder) && *n.shoulder > 0;
    // The body needs wall round the widest opening at its narrowest support. With a throat of 20
    // mm and an exit of 40 mm, a plain body must be wider than 43.175 mm, while one with a
    // shoulder need only pass 23.175 mm. The added 3.175 mm is the 1/8 in that the sentence
    // states.
    const double base = shouldered ? n.throat_d : n.exit_d;
    if (!(n.outer_d > base + 0.003175 && n.length > 0))
        return refuse("A separate nozzle's body must be at least " + inch_fraction_mm_text(1, 8, 1, MarkLimit::least) +
                      " wider than its exit (or, with a shoulder, its throat), and have a length.");
    // The length is already known to be above zero here. A shoulder at 0 is accepted, one as far
    // forward as the full length is not.
    if (!set_and(n.shoulder, [&](double s) { return s >= 0 && s < n.length; }))
        return refuse("The nozzle's shoulder must lie between its exit face and its forward face.");
    return {};
}

// ---------------------------------------------------------------- bounds no real case passes

// The thinnest plate, washer or disc the shop makes.
constexpr double least_made = 0.0005;  // m, 0.5 mm (0.020 in)

// Whether a material is of one of the categories its part takes. A key
// missing from the library is refused before this by its own sentence.
bool of_category(const std::string& key, std::initializer_list<MaterialCategory> categories) {
    // A material that is in the library but has no category fits no part and gives false, unlike
    // an unknown key, which gives true.
    const Material* m = material_by_key(key);
    if (!m) return true;
    return m->category && std::ranges::find(categories, *m->category) != categories.end();
}

// The key is printed as the design holds it, so the user can find the entry that has to change.
Check wrong_category(std::string_view part, const std::string& key, std::string_view wanted) {
    return refuse(fmt::format("The {} cannot be made of {}: choose {}.", part, key, wanted));
}

// Each material against the categories the page offers for its part.
Check material_categories(const CaseDesign& d) {
    using enum MaterialCategory;
    // A wound tube is left out because `validate_design` holds it to a stricter rule: its material
    // must have a lamina.
    const Tube& tube = d.tube;
    if (!tube.winding && !of_category(tube.material, {metal})) return wrong_category("tube", tube.material, "a metal");
    if (!of_category(d.liner.material, {liner})) return wrong_category("liner", d.liner.material, "a liner material");
    if (!of_category(d.forward.material, {metal}))
        return wrong_category("forward closure", d.forward.material, "a metal");
    // The aft closure may be the nozzle itself: a metal, or a nozzle material that bears.
    const Material* aft = material_by_key(d.aft.material);
    // The category is optional, and comparing an empty optional with a value gives false, so an
    // aft material without a category is refused. A nozzle material counts only with a bearing
    // strength above zero, since a closure has to bear load.
    if (aft && !(aft->category == metal || (aft->category == nozzle && aft->fbru > 0)))
        return wrong_category("aft closure", d.aft.material, "a metal or a nozzle material with a bearing strength");
    // A nozzle body may be metal round a throat insert.
    if (!of_category(d.nozzle.material, {nozzle, metal}))
        return wrong_category("nozzle", d.nozzle.material, "a nozzle material or a metal");
    // The insert is tested whether or not the nozzle is in one piece, because the entry is present
    // in the design either way.
    if (d.nozzle.insert && !of_category(d.nozzle.insert->material, {nozzle}))
        return wrong_category("throat insert", d.nozzle.insert->material, "a nozzle material");
    // Both ends go through one loop body, with the name beside a pointer to the closure, so
    // neither closure is copied and the sentences can name the end.
    for (const auto& [end, c] : {std::pair{"forward", &d.forward}, std::pair{"aft", &d.aft}}) {
        if (!of_category(c->seal.compound, {seal}))
            return wrong_category(fmt::format("{} closure's O-ring", end), c->seal.compound, "an O-ring compound");
        if (c->insulation && !of_category(c->insulation->material, {liner}))
            return wrong_category(fmt::format("{} closure's insulator disc", end), c->insulation->material,
                                  "a liner material");
        if (const auto* b = std::get_if<Bonded>(&c->retention); b && !of_category(b->adhesive, {adhesive}))
            return wrong_category(fmt::format("{} closure's bond", end), b->adhesive, "an adhesive");
        // The washer's material is optional: with none given there is nothing to test, and only a
        // snap ring has a washer.
        if (const auto* r = std::get_if<SnapRing>(&c->retention);
            r && r->washer_material && !of_category(*r->washer_material, {metal}))
            return wrong_category(fmt::format("{} closure's washer", end), *r->washer_material, "a metal");
    }
    return {};
}

// The stock a tube is cut or turned from holds the tube, with tolerances
// that are not negative. A wound tube's size follows its layers, so only the
// tolerances are held to it.
Check supply_matches(const Tube& tube) {
    // A tube without stock details has nothing to be held to.
    if (!tube.supply) return {};
    const TubeSupply& s = *tube.supply;
    constexpr double slack = 1e-5;  // m, as a turned-down tube is told from an as-bought one
    // The tolerances are also bounded above by the size they belong to, so that subtracting one
    // cannot turn the stock's diameter or wall negative. The eccentricity is a fraction, hence
    // under 1, while its least value is a length and is compared with the wall.
    const bool tolerances = s.od_tol >= 0 && s.wall_tol >= 0 && s.eccentricity >= 0 && s.eccentricity < 1 &&
                            s.eccentricity_min >= 0 && s.eccentricity_min < s.stock_wall && s.od_tol < s.stock_od &&
                            s.wall_tol < s.stock_wall;
    // Turning takes metal off the outside and boring takes it off the inside, so the tube must
    // have no larger outside and no smaller bore than its stock. Stock of 100 mm with a 5 mm wall
    // has a 90 mm bore: a tube of 98 mm with a 3 mm wall has 92 mm and fits, one of 100 mm with a
    // 6 mm wall has 88 mm and is refused.
    const bool holds = tube.winding || (s.stock_wall > 0 && s.stock_wall < 0.5 * s.stock_od &&
                                        tube.od <= s.stock_od + slack &&
                                        tube.od - 2 * tube.wall >= s.stock_od - 2 * s.stock_wall - slack);
    if (!(tolerances && holds))
        return refuse(
            "The tube's supply does not match the tube: the tube must lie within the stock's outside diameter and "
            "bore, and the stock's tolerances cannot be negative: its wall tolerance and least eccentricity under "
            "its wall, its diameter tolerance under its diameter, its eccentricity under 1. Choose the stock again.");
    return {};
}

// The stock's tolerances, stacked as the checks stack them, leave a wall
// round the largest bore and depth in each closure's O-ring groove at the
// smallest: no check could rate the tube otherwise.
Check stack_leaves_wall_and_gland(const CaseDesign& d) {
    // Relies on `supply_matches` having run first, since the stacking below assumes tolerances
    // that are not negative. A wound tube is skipped because its size follows its layers.
    const Tube& tube = d.tube;
    if (!tube.supply || tube.winding) return {};
    const BoreRange range = tube_bore_range(tube);
    const double least_od = tube.od - od_allowance(tube);
    // The worst pairing is compared, the largest bore against the smallest outside. Equal
    // diameters are refused too, as they leave a wall of zero.
    if (!(range.hi < least_od))
        return refuse(fmt::format(
            "The tube's supply leaves no wall: at the limits of the stock's tolerances the bore reaches Ø{} and the "
            "outside comes down to Ø{}. Check the supply's diameter and wall tolerances, or choose the stock again.",
            inches_mm_text(range.hi), inches_mm_text(least_od)));
    // A second way to lose the wall: the diameters can still be apart while wall tolerance and
    // eccentricity together use up the thickness at one place. The sentence reports the loss as
    // the nominal wall less what is left.
    if (!(as_bought_wall(tube) > 0))
        return refuse(fmt::format(
            "The tube's supply leaves no wall: its wall tolerance or eccentricity takes {} off a {} wall. Check the "
            "supply's wall tolerance and eccentricity, or choose the stock again.",
            inches_mm_text(tube.wall - as_bought_wall(tube)), inches_mm_text(tube.wall)));
    for (const auto& [end, c] : {std::pair{"forward", &d.forward}, std::pair{"aft", &d.aft}}) {
        // A closure without seal grooves has no gland that could close up.
        if (seal_grooves(*c) == 0) continue;
        // A seal bore no ring fits is the layout's to refuse.
        auto gland = oring_for_seal(largest_seal_bore(d), seal_dash(*c));
        // The groove is cut to a fixed diameter, so a bore at its low limit takes away from the
        // groove's depth. Only a shallowest depth of zero or less is refused; how well a ring
        // would seal in a small depth is not judged here.
        if (!gland || gland_depths(*gland, range.lo, range.hi).shallow > 0) continue;
        return refuse(fmt::format(
            "The {} closure: at the limits of the tube stock's tolerances the bore can be as small as Ø{}, which "
            "leaves no depth in its O-ring groove, cut to Ø{} for the Ø{} bore. Check the supply's diameter and wall "
            "tolerances, or bore the seal zones.",
            end, inches_mm_text(range.lo), inches_mm_text(gland->groove_d), inches_mm_text(gland->seal_d)));
    }
    return {};
}

// The snap-ring groove from the catalog, when the design gives none, must
// leave wall outside it.
Check catalog_groove_leaves_wall(const CaseDesign& d) {
    for (const auto& [end, c] : {std::pair{"forward", &d.forward}, std::pair{"aft", &d.aft}}) {
        const auto* r = std::get_if<SnapRing>(&c->retention);
        // Three cases have nothing to look up: another kind of retention, a groove the design
        // gives itself, which `retention_problem` has tested, and a ring not yet chosen.
        if (!r || r->groove || r->ring.empty()) continue;
        for (const RetainingRing& ring : catalog_table().rings) {
            // The limit is the one used for a typed groove: 99.4 mm for a 100 mm tube with a 3 mm
            // wall. A ring id that the catalog does not hold matches no row and passes this test.
            if (ring.id == r->ring && !(ring.groove_d < d.tube.od - 0.2 * d.tube.wall))
                return refuse(fmt::format(
                    "The {} closure: the groove of snap ring {}, Ø{}, leaves no wall in a tube of Ø{}. Choose "
                    "a ring for this tube.",
                    end, ring.id, inches_mm_text(ring.groove_d), inches_mm_text(d.tube.od)));
        }
    }
    return {};
}

// Thicknesses the shop can make: a bulkhead plate, a washer, an insulator disc.
Check thick_enough(const CaseDesign& d) {
    // Blank passes, but 0 does not: a plate of 0 that got through `closure_checks` is stopped
    // here.
    const auto made = [](const std::optional<double>& t) { return !t || *t >= least_made; };
    if (!made(d.forward.plate))
        return refuse("The forward closure: the bulkhead must be at least 0.5 mm (0.020 in) thick.");
    // The one-piece nozzle has no lip for a nozzle to bear on.
    if (!d.nozzle.integral && !made(d.aft.plate))
        return refuse("The aft closure: the lip the nozzle bears on must be at least 0.5 mm (0.020 in) thick.");
    for (const auto& [end, c] : {std::pair{"forward", &d.forward}, std::pair{"aft", &d.aft}}) {
        // Here 0 is let through, unlike for a plate, so only a washer between 0 and 0.5 mm is
        // refused.
        if (const auto* r = std::get_if<SnapRing>(&c->retention);
            r && r->washer && *r->washer > 0 && *r->washer < least_made)
            return refuse(fmt::format("The {} closure: a washer must be at least 0.5 mm (0.020 in) thick.", end));
        if (c->insulation && c->insulation->thickness < least_made)
            return refuse(
                fmt::format("The {} closure: the insulator disc must be at least 0.5 mm (0.020 in) thick.", end));
        // The upper limits of the well are set in `closure_checks`; this adds the lower ones. A
        // port of exactly 0 means the well has none.
        if (c->well) {
            const Well& w = *c->well;
            if (!(w.d >= least_made && w.depth >= least_made &&
                  set_and(w.port, [](double p) { return p == 0 || p >= least_made; })))
                return refuse(fmt::format(
                    "The {} closure: the smoke/delay well must be at least 0.5 mm (0.020 in) across and deep, and its "
                    "ejection port, when it has one, at least 0.5 mm (0.020 in) across.",
                    end));
        }
    }
    // Only the forward end carries a thrust ring; 0 leaves a size to the layout.
    if (const auto& ring = d.forward.thrust_ring) {
        // Both sizes of the ring share one rule: 0, or from the least made size up to the tube's
        // outside diameter. A negative size fails both halves and is refused.
        const auto sized = [&](double x) { return x == 0 || (x >= least_made && x <= d.tube.od); };
        if (!(sized(ring->thickness) && sized(ring->lip)))
            return refuse(
                "The forward closure: the thrust ring's thickness and lip must each be 0 (sized by Vessora) or from "
                "0.5 mm (0.020 in) up to the tube's outside diameter.");
    }
    if (!(d.nozzle.throat_d >= least_made)) return refuse("The nozzle's throat must be at least 0.5 mm (0.020 in) across.");
    return {};
}

// A thread finer than any standard one: its threads per inch are cut from it.
Check pitch_made(const CaseDesign& d) {
    for (const auto& [end, c] : {std::pair{"forward", &d.forward}, std::pair{"aft", &d.aft}}) {
        const auto* t = std::get_if<Thread>(&c->retention);
        // At the limit of 0.1 mm the thread has 25.4 / 0.1 = 254 threads per inch, so the bound
        // also caps how many can be worked out from the pitch. An automatic thread's typed pitch
        // is ignored.
        if (t && !t->auto_ && !(t->pitch >= 0.0001))
            return refuse(fmt::format("The {} closure: the thread pitch must be at least 0.1 mm (0.004 in).", end));
    }
    return {};
}

// The thrust typed into the loads, which every thrust check scales from.
Check typed_thrust(const Loads& l) {
    // Blank entries pass, as the thrust is optional. The upper bounds are what refuse an infinite
    // value, which would pass a test for zero or more.
    if (!(set_and(l.peak_thrust, [](double f) { return f >= 0 && f <= 1e8; }) &&
          set_and(l.thrust_pressure, [](double p) { return p >= 0 && p < 1e9; })))
        return refuse(
            "The peak thrust must be zero or more and at most 100 MN (22,480,894 lbf), and the pressure it was "
            "taken at zero or more and under 1 GPa (145,000 psi).");
    return {};
}

// What no real case has: temperatures at or below absolute zero, negative
// times, sizes far past the largest preset (which the heat and liner
// stations would be cut into), and the above.
Check hardened(const CaseDesign& d) {
    // Runs last of the design checks, so it can take for granted that the ranges above it hold and
    // only tightens them. The tube's size comes first because the supply and stack checks work
    // from it.
    const Tube& tube = d.tube;
    if (!(tube.od <= 3 && tube.length <= 30)) return refuse("The tube must be at most 3 m (118 in) across and 30 m (1181 in) long.");
    if (!(tube.wall >= least_made)) return refuse("The tube's wall must be at least 0.5 mm (0.020 in) thick.");
    // An automatic liner's thickness is left to the layout, so the typed one is not judged.
    // Otherwise 0 stands for no liner and anything between 0 and 0.5 mm is refused.
    if (!d.liner.auto_ && !(d.liner.thickness == 0 || d.liner.thickness >= least_made))
        return refuse("The liner must be at least 0.5 mm (0.020 in) thick, or 0 for none.");
    // These two must stay in this order: the second stacks tolerances that the first has proved
    // not negative and smaller than the sizes they belong to.
    if (auto ok = supply_matches(tube); !ok) return ok;
    if (auto ok = stack_leaves_wall_and_gland(d); !ok) return ok;
    if (auto ok = material_categories(d); !ok) return ok;
    const Loads& l = d.loads;
    // Every ratio to the MEOP (margins, growth, the liner's strength) divides by it.
    if (!(l.meop >= PSI)) return refuse("The motor's MEOP must be at least 1 psi (6.9 kPa).");
    if (!(l.ambient_t >= 200 && l.ambient_t <= 400))
        return refuse("The ambient temperature must be between 200 K and 400 K (−73 °C to 127 °C, −100 °F to 260 °F).");
    const Factors& f = d.factors;
    if (!set_and(f.wall_temp_limit, [](double t) { return t > 0 && t <= 2000; }))
        return refuse("The wall temperature limit must be above 0 K (−460 °F) and at most 2000 K (3140 °F).");
    if (!(f.exposure_h >= 0 && f.exposure_h <= 100000))
        return refuse("The exposure time must be zero or more hours, and at most 100,000 h.");
    if (auto ok = thick_enough(d); !ok) return ok;
    if (auto ok = pitch_made(d); !ok) return ok;
    if (auto ok = typed_thrust(l); !ok) return ok;
    // The last check's result is the result of the whole validation, so a new check has to go
    // before this line.
    return catalog_groove_leaves_wall(d);
}

}  // namespace

// ---------------------------------------------------------------- validation

const Lamina* wound_tube_lamina(const CaseDesign& design) {
    // Gives a pointer into the library's own material record, not a copy. Null covers three cases:
    // a tube that is not wound, a key the library lacks, and a material without a lamina; a caller
    // that must tell them apart has to test the earlier ones first, as `validate_design` does.
    if (!design.tube.winding) return nullptr;
    const Material* m = material_by_key(design.tube.material);
    return m && m->lamina ? &*m->lamina : nullptr;
}

Check validate_design(const CaseDesign& d) {
    const Tube& tube = d.tube;
    // The wall test is what makes the bore computed next greater than zero, and most limits that
    // follow are multiples of the bore. A 100 mm tube with a 50 mm wall has no bore and is
    // refused.
    if (!(tube.od > 0 && tube.wall > 0 && tube.wall < 0.5 * tube.od && tube.length > 0))
        return refuse("The tube needs an outside diameter, a wall less than half of it, and a length.");
    const double bore = tube.od - 2 * tube.wall;
    // The clearance is a difference of diameters and is taken off once, the liner's thickness is
    // on both sides and is taken off twice. A 94 mm bore with 1 mm clearance and a 3 mm liner
    // leaves 87 mm.
    if (!(bore - d.liner.clearance - 2 * d.liner.thickness > 0)) return refuse("The liner is thicker than the tube's bore.");
    // The keys are proved to exist before anything reads the materials. The later category checks
    // let an unknown key pass and depend on these lookups having refused it.
    if (auto ok = material_of("tube", tube.material); !ok) return ok;
    if (auto ok = material_of("liner", d.liner.material); !ok) return ok;
    if (auto ok = material_of("forward closure", d.forward.material); !ok) return ok;
    if (auto ok = material_of("aft closure", d.aft.material); !ok) return ok;
    const Factors& f = d.factors;
    if (!(f.df_ultimate >= 1 && f.df_yield >= 1 && f.proof_factor >= 1))
        return refuse("Design and proof factors must be at least 1.");
    if (!(d.loads.meop > 0 && d.loads.burn_time > 0)) return refuse("Enter the motor's MEOP and burn time.");
    // The tube's making and its material must agree both ways: a material with a lamina needs a
    // winding, and a winding needs a material with a lamina.
    if (!tube.winding) {
        const Material* m = material_by_key(tube.material);
        if (m && m->lamina) return refuse("A composite tube must be wound: choose Filament-wound for the tube.");
    } else {
        // The tube's key was found above and the tube is wound, so null can only mean that the
        // material has no lamina here.
        if (!wound_tube_lamina(d))
            return refuse(fmt::format("{} is not a composite: a wound tube needs a fibre/resin system.", tube.material));
        const Winding& w = *tube.winding;
        // Hoop layers are not required, so a tube of helical layers alone passes. The upper limits
        // on layers come later, in `validate_design_details`.
        if (!(w.helical_layers != 0 && w.angle_deg > 0 && w.angle_deg < 90 && w.helical_layer_t > 0))
            return refuse("A wound tube needs at least one helical layer at an angle between 0° and 90°.");
        for (const auto& [end, closure] : {std::pair{"forward", &d.forward}, std::pair{"aft", &d.aft}}) {
            if (cuts_fibres(closure->retention))
                return refuse(fmt::format(
                    "The {} closure: a snap-ring groove or a thread would cut the fibres of a wound tube. Use pins "
                    "through the wall, or bond the closure (or a metal end ring) in.",
                    end));
        }
    }
    // The adhesive is looked up here because it sits inside the retention, where the lookups of
    // the closure materials do not reach.
    for (const Closure* closure : {&d.forward, &d.aft}) {
        if (const auto* b = std::get_if<Bonded>(&closure->retention)) {
            if (auto ok = material_alone(b->adhesive); !ok) return ok;
        }
    }
    // Tested for a nozzle in one piece as well, whose outer diameter `nozzle_body_checks` does not
    // look at.
    if (!(d.nozzle.outer_d < bore)) return refuse("The nozzle is wider than the tube's bore.");
    return validate_design_details(d);
}

// The second stage: the range of each input once the basic shape is known. It works the bore out
// again but does not repeat the tests that make it positive or the lookups of the main materials,
// so it expects a design that has passed those.
Check validate_design_details(const CaseDesign& d) {
    const Tube& tube = d.tube;
    const double bore = tube.od - 2 * tube.wall;
    // A negative liner thickness would have enlarged the free bore in the first stage and passed
    // there, so the sign is settled here.
    if (!(d.liner.thickness >= 0 && d.liner.clearance >= 0))
        return refuse("The liner thickness and its clearance cannot be negative.");
    const Loads& l = d.loads;
    if (!(l.burn_time <= 600 && std::isfinite(l.burn_time))) return refuse("The burn time must be under 600 s.");
    if (!(l.gas_t > 0 && l.gas_t < 6000 && l.gamma > 1 && l.gamma < 2 && l.molar_mass > 0 && l.meop < 1e9 &&
          l.mass_flux >= 0 && l.condensed_fraction >= 0 && l.condensed_fraction <= 1 && l.liner_exposure >= 0))
        return refuse(
            "A motor load is out of range: MEOP under 1 GPa (145,000 psi), flame temperature 0–6000 K (up to 10,340 °F), γ between 1 "
            "and 2, condensed fraction 0–1, and no negative values.");
    if (!set_and(l.rate_to, [](double r) { return r > 0 && r < 1e9; }))
        return refuse("The rating asked for must be above zero and under 1 GPa (145,000 psi).");
    // One range serves both radii, 0.001 to 0.1 in written in metres; a blank radius passes.
    const auto corner = [](double r) { return r >= 2.54e-5 && r <= 0.00254; };
    if (!set_and(d.corners.groove, corner) || !set_and(d.corners.inside, corner))
        return refuse("Corner radii must be between 0.001 and 0.1 in (0.025–2.5 mm).");
    const Factors& f = d.factors;
    if (!(f.df_ultimate <= 10 && f.df_yield <= 10 && f.proof_factor <= 5))
        return refuse("Design factors above 10 (or a proof factor above 5) are not sensible for a motor case.");
    if (tube.winding) {
        const Winding& w = *tube.winding;
        // The helical thickness needs no lower bound here because the first stage refuses 0. A
        // hoop thickness of 0 is accepted, as hoop layers are optional.
        if (!(w.helical_layers <= 64 && w.hoop_layers <= 64 && w.hoop_layer_t >= 0 && w.helical_layer_t <= 0.005 &&
              w.hoop_layer_t <= 0.005))
            return refuse("A winding has at most 64 helical and 64 hoop layers, each up to 5 mm (0.197 in) thick.");
    }
    const Nozzle& n = d.nozzle;
    // An exit equal to the throat is accepted, which is a nozzle without a diverging part. Both
    // are kept under the bore separately from the body's outer diameter.
    if (!(n.throat_d > 0 && n.throat_d < bore && n.exit_d >= n.throat_d && n.exit_d < bore))
        return refuse("The nozzle needs a throat, and an exit at least as wide, both inside the tube's bore.");
    if (!(n.conv_half_angle >= 10 && n.conv_half_angle <= 80 && n.div_half_angle >= 1 && n.div_half_angle <= 45))
        return refuse("Nozzle half-angles: converging 10–80°, diverging 1–45°.");
    if (!(n.throat_land >= 0 && n.throat_land <= 2 * bore))
        return refuse("The throat land must be between zero and two bores long.");
    const GraphiteFit& g = n.graphite;
    const double edge = g.oring_min_edge_factor;
    if (!(std::isfinite(edge) && edge >= 0.5 && edge <= 4))
        return refuse(fmt::format(
            "The O-ring edge factor must be between 0.5 and 4 (it is {}): the least distance from a graphite O-ring "
            "groove to the graphite's edge, in groove widths. 1.0 is one full groove width.",
            plain(edge)));
    // Builds a range test to hand to `set_and`. The bounds are captured by value, because the
    // returned lambda is used after this call has ended.
    const auto finite_in = [](double lo, double hi) {
        return [=](double x) { return std::isfinite(x) && x >= lo && x <= hi; };
    };
    if (!set_and(g.graphite_internal_fillet_radius, finite_in(1.27e-4, 0.0127)))
        return refuse(
            "The graphite fillet radius must be between 0.005 and 0.5 in (0.13–12.7 mm), or blank for Vessora's "
            "default.");
    if (!set_and(g.carrier_fillet_clearance, finite_in(2.54e-5, 0.00254)))
        return refuse(
            "The clearance at the graphite fillet must be between 0.001 and 0.1 in (0.025–2.5 mm), or blank for "
            "0.010 in (0.25 mm). It must be more than zero: the aluminium must not touch the fillet.");
    if (!set_and(g.carrier_relief_radius, finite_in(1.27e-4, 0.0127)))
        return refuse(
            "The carrier's relief radius must be between 0.005 and 0.5 in (0.13–12.7 mm), or blank for the smallest "
            "that keeps the clearance.");
    if (auto ok = nozzle_body_checks(d, bore); !ok) return ok;
    // Built only now, when the tube's sizes have been tested, so that the bore and the screw
    // ceiling in it mean something. The forward end is checked first, and a fault there hides one
    // at the aft end until it is put right.
    const Context c{d, bore, screws_per_row_ceiling(tube)};
    if (auto ok = closure_checks(c, "forward", d.forward); !ok) return ok;
    if (auto ok = closure_checks(c, "aft", d.aft); !ok) return ok;
    return hardened(d);
}

// ---------------------------------------------------------------- the EPDM liner's inputs

namespace {

// Rates of char and ablation far above any EPDM's (a few tenths of a mm/s),
// and the other numbers of the liner inside their physical range: the
// stations and the conduction cells are cut from them.
constexpr double rate_ceiling = 0.005;  // m/s

// Both ends of the range are accepted. Where zero must be refused, the caller passes a small
// positive lower bound or adds a test of its own.
bool finite_in(double x, double lo, double hi) { return std::isfinite(x) && x >= lo && x <= hi; }

// A rate of 0 is accepted: a liner that does not wear is within range.
bool rate_in_range(const Sourced& rate) { return finite_in(rate.value, 0, rate_ceiling); }

// Each kind of rate model is tested by the numbers it holds. A model that is none of the three has
// no number tested here and passes.
bool rates_in_range(const RateModel& model) {
    if (const auto* c = std::get_if<rate_model::Constant>(&model)) return rate_in_range(c->rate);
    // One zone out of range fails the whole model; an empty list of zones passes, as there is no
    // rate in it to refuse.
    if (const auto* z = std::get_if<rate_model::ByZone>(&model))
        return std::ranges::all_of(z->rates, [](const ZoneRate& r) { return rate_in_range(r.rate); });
    // The reference flux starts at a small positive value instead of 0, since a power law divides
    // by it.
    if (const auto* law = std::get_if<rate_model::MassFluxPowerLaw>(&model))
        return finite_in(law->ref_rate, 0, rate_ceiling) && finite_in(law->ref_flux, 1e-6, 1e5) &&
               finite_in(law->exponent.value, 0, 5);
    return true;
}

}  // namespace

Check validate_epdm_liner(const EpdmLiner& liner, const CaseDesign& design) {
    // Only the upper limit is set here; the sign and the least thickness are the design check's.
    // The comparison is negated so that a NaN is refused as well.
    if (!(design.liner.thickness <= 0.1)) return refuse("An EPDM liner must be at most 100 mm (3.94 in) thick.");
    const EpdmMaterial& m = liner.material;
    if (!(finite_in(m.k.value, 0.01, 10) && finite_in(m.density.value, 100, 5000) && finite_in(m.cp.value, 100, 10000)))
        return refuse(
            "The EPDM's conductivity must be 0.01–10 W/(m·K), its density 100–5000 kg/m³ and its specific heat "
            "100–10,000 J/(kg·K).");
    if (!finite_in(m.t_pyro_c.value, 0, 2000))
        return refuse("The EPDM's pyrolysis temperature must be between 0 °C and 2000 °C (32 °F and 3632 °F).");
    if (!rates_in_range(m.rate))
        return refuse(
            "The EPDM's affected rate must be zero or more and at most 5 mm/s (0.197 in/s; a power law's reference flux above "
            "zero, its exponent 0–5).");
    if (!finite_in(liner.tolerance.value, 0, 0.01))
        return refuse("The EPDM sheet's thickness tolerance must be zero or more, and at most 10 mm (0.394 in).");
    if (!finite_in(liner.kn.value, 1, 10000)) return refuse("The motor's peak Kn must be between 1 and 10,000.");
    if (!finite_in(liner.burn_rate_n.value, 0, 1))
        return refuse("The propellant's burn-rate exponent must be between 0 and 1.");
    // The limit is optional, and without one there is nothing to test.
    if (liner.case_bond.bondline_limit && !finite_in(liner.case_bond.bondline_limit->value, 1, 2000))
        return refuse("The bond line's temperature limit must be above 0 K (−460 °F) and at most 2000 K (3140 °F).");
    const Settings& s = liner.settings;
    // This has to come before the count of stations below, which divides by the spacing.
    if (!finite_in(s.station_spacing, 0.001, 0.1))
        return refuse("The EPDM station spacing must be between 1 mm and 100 mm (0.04 in and 3.94 in).");
    if (!finite_in(s.soak_s, 0, 600)) return refuse("The EPDM heat soak must be between 0 and 600 s.");
    // The stations along the wall, each with its own conductions.
    if (!(design.tube.length / s.station_spacing <= 10000))
        return refuse("The EPDM stations would number over 10,000 along this tube: widen the station spacing.");
    if (!(finite_in(s.mult_aft_wall, 0.1, 10) && finite_in(s.mult_aft_closure, 0.1, 10) &&
          finite_in(s.stand_in_factor, 0.1, 10)))
        return refuse("The EPDM rate multipliers and the stand-in factor must be between 0.1 and 10.");
    if (!(finite_in(s.sf_measured, 1, 10) && finite_in(s.sf_literature, 1, 10) && finite_in(s.sf_placeholder, 1, 10)))
        return refuse("The EPDM safety factors must be between 1 and 10.");
    if (!(finite_in(s.tail_off_frac, 0, 1) && finite_in(s.aft_zone_ids, 0, 100) && finite_in(s.power_law_m, 0, 5) &&
          finite_in(s.design_sigma, 0, 10) &&
          std::ranges::all_of(s.debond_fractions, [](double x) { return finite_in(x, 0, 1); })))
        return refuse(
            "An EPDM setting is out of range: the tail-off fraction and the debond fractions 0–1, the aft zone up to "
            "100 diameters, the power-law exponent 0–5 and the design spread 0–10 σ.");
    // Each fraction is a check row of its own.
    if (s.debond_fractions.size() > 20)
        return refuse(fmt::format("The EPDM settings list {} debond fractions: at most 20, one check row each.",
                                  s.debond_fractions.size()));
    // The added `t > 0` is needed because `finite_in` accepts its lower end, and a sheet of no
    // thickness could not be used. An empty stock list passes.
    if (!std::ranges::all_of(liner.stock, [](double t) { return t > 0 && finite_in(t, 0, 0.1); }))
        return refuse("The EPDM sheet stock must list thicknesses above zero and at most 100 mm (3.94 in).");
    if (!(finite_in(s.review_6061_c, -273, 2000) && finite_in(s.review_7075_c, -273, 2000)))
        return refuse("The review temperatures of the case alloys must be between −273 °C and 2000 °C (−459 °F and 3632 °F).");
    for (const Measurement& me : liner.measurements) {
        // The thickness before firing is tested first because it is the upper limit of the virgin
        // thickness after it: 3 mm before and 3.2 mm after is refused. The char thickness is not
        // tied to it and has a limit of its own. Char and exposure time may be left blank.
        if (!(finite_in(me.pre, 1e-5, 0.1) && finite_in(me.post_virgin, 0, me.pre) && finite_in(me.x, 0, 30) &&
              set_and(me.post_char, [](double c) { return finite_in(c, 0, 0.1); }) &&
              set_and(me.t_exp, [](double t) { return finite_in(t, 1e-3, 600); })))
            return refuse(fmt::format(
                "The EPDM measurement of test {}: the thickness before firing must be above zero and at most 100 mm (3.94 in), "
                "the virgin thickness after it no more than before, the station within 30 m (1181 in) of the head end, and the "
                "exposure above zero and at most 600 s.",
                me.test_id));
    }
    return {};
}

// ---------------------------------------------------------------- loads in force

CaseDesign effective_loads(const CaseDesign& design, const CaseLoads* case_loads) {
    // The caller's design stays as typed; the loads are merged into a copy, which is returned
    // unchanged when there is nothing to merge.
    CaseDesign copy = design;
    Loads& l = copy.loads;
    // A thrust the user typed wins over the imported one. An empty basis counts as typed, but the
    // basis written below does not, so running a design through here again with newer loads
    // replaces the earlier imported thrust.
    const bool typed = l.peak_thrust && *l.peak_thrust > 0 && (l.thrust_basis == "typed in" || l.thrust_basis.empty());
    if (!case_loads) return copy;
    // Starting from 0 makes "no run gives a usable thrust" show as 0, which the test below turns
    // into no change. Blank, infinite, NaN and negative thrusts are passed over.
    double thrust = 0;
    for (const Run& run : case_loads->runs) {
        if (run.peak_thrust && std::isfinite(*run.peak_thrust) && *run.peak_thrust > 0)
            thrust = std::fmax(thrust, *run.peak_thrust);
    }
    const double pressure = peak_gauge_pressure(*case_loads);
    // Thrust, pressure and basis change together or not at all, because a thrust is scaled from
    // the pressure it was taken at. The thrust is the greatest of the runs; the pressure is asked
    // of the loads as a whole.
    if (thrust > 0 && pressure > 0 && !typed) {
        l.peak_thrust = thrust;
        l.thrust_pressure = pressure;
        l.thrust_basis = "Granulon case loads";
    }
    return copy;
}

// ---------------------------------------------------------------- MEOP

namespace {

// Turns one run into a candidate for `choose_meop`: its gauge peak, a label and a source for the
// reader, and the time of the peak where the samples give one.
MeopSource run_candidate(const CaseLoads& loads, const Run& run) {
    MeopSource c;
    c.pressure = run_gauge_peak(loads, run);
    if (run.label == "standard") {
        c.label = "Standard run peak";
    } else if (run.label == "erosive") {
        c.label = run.method ? fmt::format("Erosive run peak ({})", *run.method) : "Erosive run peak";
    } else {
        c.label = fmt::format("{} run peak", run.label);
    }
    c.source = fmt::format("Granulon case loads for {}, {} run, gauge", loads.motor.name, run.label);
    // A run without samples keeps its peak pressure but gets no time, and `choose_meop` then
    // leaves the time out of its sentence.
    if (!run.pressure.empty()) {
        // The last of equal highest samples, in the total order of doubles.
        std::size_t at = 0;
        // With samples 5, 9, 9, 4 the index goes 0, 1, 2 and stays at 2. Comparing keys instead of
        // doubles gives a result for NaN as well, which plain comparisons would pass over.
        for (std::size_t i = 1; i < run.pressure.size(); ++i) {
            if (total_order_key(run.pressure[i]) >= total_order_key(run.pressure[at])) at = i;
        }
        // The time list can be shorter than the pressure list, so the index is tested before it is
        // used.
        if (at < run.t.size()) c.t_peak = run.t[at];
        // A run with a single sample is not marked, as its peak could be nowhere else.
        c.at_first_sample = at == 0 && run.pressure.size() >= 2;
    }
    return c;
}

}  // namespace

// Collects the candidates, marks the highest as the one used and describes it in a sentence. The
// whole list is returned, so a reader can see what the chosen pressure was measured against.
MeopChoice choose_meop(const CaseDesign& design, const CaseLoads* case_loads) {
    MeopChoice out;
    if (case_loads) {
        // With case loads present the typed MEOP is not a candidate at all, even if it is higher
        // than the runs.
        for (const Run& run : case_loads->runs) out.meops.push_back(run_candidate(*case_loads, run));
    } else {
        out.meops.push_back(MeopSource{"Motor MEOP", design.loads.meop, "typed in", std::nullopt, false, false});
    }
    // The target is one more candidate, so it can raise the MEOP but not lower it: against runs of
    // 6.0 and 7.1 MPa a target of 8.0 is used, while a target of 5.0 leaves 7.1.
    if (design.loads.rate_to) {
        const std::string& basis = design.loads.rate_to_basis;
        out.meops.push_back(MeopSource{"Request target", *design.loads.rate_to,
                                       basis.empty() ? "rating asked for" : basis, std::nullopt, false, false});
    }
    if (out.meops.empty()) return out;  // loads with no runs: the analysis refuses those first
    // Equal pressures go to the later entry. The target is added last, so it wins a tie with a
    // run.
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < out.meops.size(); ++i) {
        if (total_order_key(out.meops[i].pressure) >= total_order_key(out.meops[chosen].pressure)) chosen = i;
    }
    // A reference into the list, so that the mark lands on the entry returned. Nothing may be
    // added to the list after this, since growing it could leave the reference dangling.
    MeopSource& used = out.meops[chosen];
    used.used = true;
    out.meop = used.pressure;
    // The parts in brackets appear only when known, for example "Standard run peak, 1030 psi at t
    // = 0.412 s".
    out.meop_source = fmt::format("{}, {}{}{}", used.label, psi_text(out.meop),
                                  used.t_peak ? fmt::format(" at t = {} s", fixed(*used.t_peak, 3)) : "",
                                  used.at_first_sample ? " (the run's first sample)" : "");
    return out;
}

Check check_meop_above_zero(const MeopChoice& choice, const CaseLoads* case_loads) {
    // The choice is the highest candidate, so failing here means no candidate offers a usable
    // pressure. NaN fails the comparison and is refused too.
    if (choice.meop > 0) return {};
    if (!case_loads) return refuse(fmt::format("The MEOP must be above zero, and it is {}.", psi_mpa_text(choice.meop)));
    // Anything other than "gauge", including no basis at all, is described as absolute, and the
    // sentence then names the ambient pressure as the level no run rises above.
    const bool gauge = case_loads->pressure_basis && *case_loads->pressure_basis == "gauge";
    return refuse(fmt::format(
        "The MEOP must be above zero, but the case loads give {}: read as {} pressures, no run rises above {}. "
        "Check the pressure basis and the ambient pressure of the loads in Granulon.",
        psi_mpa_text(choice.meop), gauge ? "gauge" : "absolute", gauge ? "zero" : "the ambient pressure"));
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<MeopSource>;

}  // namespace vessora
