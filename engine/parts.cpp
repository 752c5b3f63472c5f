/*
 * Turns an analysed case into the parts a shop makes: for each one a closed half-section of
 * (radius, z) points, its holes, threads, rounded corners and callouts, and the notes for its
 * drawing. made_parts calls one builder per part; the builders read the design and the two end
 * layouts of the CaseAnalysis and share helpers, so that mating features come from the same
 * numbers. Tube rows and bores count z from a tube end, while each part counts from its own face,
 * so most builders shift coordinates. Apart from finish_part_masses, which stores the masses of
 * these outlines in the analysis, the functions leave the CaseAnalysis unchanged.
 */
#include "engine/parts.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <variant>

#include <fmt/format.h>

#include "engine/callouts.hpp"
#include "engine/case_analysis.hpp"
#include "engine/fillet.hpp"
#include "engine/marks.hpp"
#include "engine/materials.hpp"
#include "engine/measures.hpp"
#include "engine/rating.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

// Lengths here are in metres. The thou constants count thousandths of an inch, so thou5 is 5 ×
// 0.0000254 = 0.000127 m, and in16 is a sixteenth of an inch, 1.5875 mm.
constexpr double inch = units::inch;
constexpr double in16 = 0.0015875;
constexpr double thou1 = 2.54e-5;
constexpr double thou2 = 5.08e-5;
constexpr double thou5 = 1.27e-4;
constexpr double microinch = inch * 1e-6;
constexpr double thou10 = 2.54e-4;
constexpr double thou15 = 3.81e-4;
constexpr double thou20 = 5.08e-4;
constexpr double thou30 = 7.62e-4;
// Rise over run of the 30° taper that tube_end_bore draws from a wider seal bore back to the
// tube's own bore.
constexpr double tan30 = 0.5773502691896257;
// Added to the notes of a graphite throat insert, a one-piece graphite nozzle and a carried nozzle
// that has a graphite layout, so the three read alike.
constexpr std::string_view graphite_caution =
    "The fillets, groove setbacks and clearances are geometry rules for brittle graphite, preliminary and not a "
    "verified structural margin: confirm the part by engineering analysis and test.";
// Three builders format this through fmt::runtime, which gives up the compile-time check: keep
// exactly one placeholder here, or the call fails when the note is written.
constexpr std::string_view gas_fillet_note = "Gas side: tangent fillet R{} where the entry cone meets the straight entry.";

// Every length in a shop note reads in both systems, rounded as the drawings
// and the order sheets round it.
std::string len(double metres) { return length_text(metres, UnitSystem::imperial); }

std::string_view closure_name(CaseEnd end) { return end == CaseEnd::forward ? "Forward closure" : "Aft closure"; }
std::string_view tube_end_name(CaseEnd end) { return end == CaseEnd::forward ? "Forward" : "Aft"; }

// Returns a reference into the analysis, so it is valid just as long as the CaseAnalysis passed
// in.
const ClosureLayout& layout_of(const CaseAnalysis& a, CaseEnd end) {
    return end == CaseEnd::forward ? a.forward : a.aft;
}

// The inside corner radius quoted on the drawings.
double inside_corner(const CaseDesign& design) { return design.corners.inside.value_or(thou10); }

// A prefix test, so a key that carries a grade after the word counts as graphite too.
bool is_graphite(std::string_view material) { return material.starts_with("graphite"); }

// Where the first hole of row i lies: a quarter of the hole pitch round, the
// second row three quarters, so the rows stagger.
double row_start(std::size_t i, std::uint32_t per_row) {
    // No holes in the row means no pitch to divide by. With 8 holes the pitch is 45°: the first
    // row starts at 11.25° and the second at 33.75°, half a pitch on. A third row would start at
    // 11.25° again. The tube and the closures both call this, which is what lines their holes up.
    if (per_row == 0) return 0;
    const double k = i == 1 ? 0.75 : 0.25;
    return k * 2 * std::numbers::pi / per_row;
}

// Ascending in the total order of doubles, neighbours closer than 1e-9 taken as one.
std::vector<double> breakpoints(std::vector<double> z) {
    // Sorting by a total order key keeps the sort well defined even with a NaN in the list, where
    // a plain less-than would not be a valid ordering.
    std::ranges::sort(z, std::less{}, [](double x) { return total_order_key(x); });
    std::vector<double> out;
    for (double x : z) {
        // Each value is compared with the last one kept, not with its neighbour in the input: 0,
        // 0.6e-9 and 1.2e-9 give 0 and 1.2e-9. The negated test also keeps a NaN, for which every
        // comparison is false. Callers that look for a station again must therefore allow 1e-9.
        if (out.empty() || !(x - out.back() < 1e-9)) out.push_back(x);
    }
    return out;
}

void append(std::vector<RzPoint>& to, std::span<const RzPoint> points) { to.insert(to.end(), points.begin(), points.end()); }
void append(std::vector<RzPoint>& to, std::initializer_list<RzPoint> points) { to.insert(to.end(), points); }

// A graphite part's finished outline: tidied, then every corner the requests
// name rounded, and every other inside corner with the root radius.
void round_graphite(MadePart& part, std::vector<RzPoint> outline, std::span<const CornerRequest> requests,
                    double root_r) {
    // The outline is tidied before the corners are looked up, so the requests must name corners
    // that are still there afterwards, in the part's own coordinates.
    FilletedProfile f = fillet_profile(tidy_profile(std::move(outline)), requests, root_r);
    part.profile = std::move(f.profile);
    part.arcs = std::move(f.arcs);
}

// The callout of a graphite O-ring groove's setback at (r, z).
PartDim setback_dim(double r, double z, double value, const GraphiteLayout& rules) {
    // Carries the least setback and the edge factor beside the actual value, so the callout can
    // show the rule it is measured against.
    return {r, z, true, "setback", value, rules.setback_min, rules.edge_factor};
}

// ---------------------------------------------------------------- tube

// The bore lead-in for the larger of the two O-ring sections.
double lead_in_length(const CaseAnalysis& a) {
    // The section is compared in inches but the result is in metres. The limits fall between the
    // standard AS568 sections: 0.070 in gives 2 mm, 0.103 in gives 2.5 mm, 0.139 in gives 3.5 mm,
    // 0.210 in gives 4 mm, and larger ones 4.5 mm. One length serves both tube ends, hence the
    // larger ring.
    const double c = std::fmax(a.forward.gland.oring.cs, a.aft.gland.oring.cs) / inch;
    if (c < 0.09) return 0.002;
    if (c < 0.12) return 0.0025;
    if (c < 0.17) return 0.0035;
    if (c < 0.24) return 0.004;
    return 0.0045;
}

// Writes how to buy the tube and bring it to size, in shop order: stock and cut length, boring,
// then turning or leaving the OD. The tube must have a supply record, which is dereferenced at
// once; tube_part checks for it.
void stock_notes(const Tube& tube, std::vector<std::string>& notes) {
    const TubeSupply& s = *tube.supply;
    // The wall the analysis rates: as bought, or to the bore machined out.
    const double least = body_wall(tube);
    const std::string description =
        fmt::format("{} × {} {} 6061-T6 tube ({})", len(s.stock_od), len(s.stock_wall), s.process, s.spec);
    std::string stock;
    // A special order has no part number or price to quote, so its note states the wall tolerance
    // the rating assumed instead. For stock, the price and the date it was checked appear together
    // or not at all.
    if (s.special_order) {
        stock = fmt::format("SPECIAL ORDER, NEEDS A QUOTE: {}. The rating assumes {} wall; confirm it with the quote.",
                            description, length_tolerance_text(s.wall_tol, UnitSystem::imperial));
    } else {
        const std::string price = s.price.empty() ? std::string() : fmt::format(", {} (checked {})", formula_text(s.price, UnitSystem::imperial), s.checked);
        stock = fmt::format("STOCK: {} {}, {}{}", s.supplier, s.part_number, description, price);
    }
    // The cut length adds 0.003175 m, which is 1/8 in or twice in16: one facing allowance for each
    // end. Change the two together, or the sum will not match the allowance the note names.
    notes.push_back(fmt::format(
        "{}. Cut to {} ({} plus {} facing allowance at each end), face both ends square to the axis.", stock,
        len(tube.length + 0.003175), len(tube.length), len(in16)));
    // The stock bore is worked from the stock OD and wall, the finished bore from the design's OD
    // and wall. The tolerance is all on the plus side, and the least wall quoted is body_wall's,
    // the one the rating uses.
    if (bored_out(tube)) {
        // First, so that the OD is turned (or checked) against the bore as machined.
        notes.push_back(fmt::format(
            "BORE OUT FROM Ø{} STOCK BORE TO Ø{} +{}/-0.000, full length, concentric to the stock OD. Wall left {} "
            "nominal, {} minimum anywhere (check with a ball micrometer).",
            len(s.stock_od - 2 * s.stock_wall), len(tube.od - 2 * tube.wall), fixed(machined_tolerance / inch, 3),
            len(tube.wall), len(least)));
    }
    if (turned_down(tube)) {
        notes.push_back(fmt::format(
            "TURN OD FROM Ø{} STOCK TO Ø{} {}, full length, concentric to the bore within {} TIR (indicate the "
            "bore, not the stock OD). Wall left {} nominal, {} minimum anywhere (check with a ball micrometer). "
            "Finish {} Ra.",
            len(s.stock_od), len(tube.od), length_tolerance_text(machined_tolerance, UnitSystem::imperial),
            inch_limit_text(0.005 * units::inch, 3, MarkLimit::most), len(tube.wall), len(least),
            microinch_text(63 * units::inch * 1e-6)));
        // The metal left per side at the smallest OD the supplier may deliver. Stock of 3.000 in
        // less 0.010 in tolerance, turned to 2.950 in, leaves (3.000 - 0.010 - 2.950) / 2 = 0.020
        // in a side; that is under 0.030 in, so the note asks for every length to be measured.
        const double margin = (s.stock_od - s.od_tol - tube.od) / 2;
        // The least measured OD asked for is the finished OD plus 0.010 in, which is 0.005 in a
        // side, so that the cut still removes metal where the tube is oval.
        notes.push_back(fmt::format(
            "CHECK each length's OD and ovality before buying and turning: the stock must measure at least Ø{} at "
            "every point to clean up ({} per side at the stock's least mean OD{}).",
            len(tube.od + thou10), len(margin), margin < thou30 ? "; little margin, so measure every length" : ""));
    } else {
        // With the OD left as bought, the supplier's OD tolerance applies to it, not the machining
        // tolerance.
        notes.push_back(fmt::format("USE STOCK OD AS SUPPLIED (Ø{} {}); do not machine the OD. Wall {} nominal, {} minimum.",
                                    len(tube.od), length_tolerance_text(s.od_tol, UnitSystem::imperial), len(tube.wall),
                                    len(least)));
    }
}

// The bore notes of one tube end: ring groove, closure thread, retainer
// thread and relief, seal zone.
void tube_end_notes(const CaseAnalysis& a, CaseEnd end, std::vector<std::string>& notes) {
    // Each block depends on its own piece of the layout, so an end gets notes just for the
    // features it has. Positions are distances from that tube end, for the aft end too.
    const CaseDesign& d = a.design;
    const ClosureLayout& lay = layout_of(a, end);
    const ClosureGeometry& g = lay.layout;
    // Needs both the groove geometry and the chosen ring: the geometry gives the distance from the
    // end (first value) and the width (second), the ring gives the groove's diameter and its name.
    if (g.groove && lay.ring) {
        notes.push_back(fmt::format("{} ring groove Ø{} × {} wide, {} from the end, sharp outer corner, root corners R{} (for {} {})",
                                    closure_name(end), len(lay.ring->groove_d), len((*g.groove)[1]),
                                    len((*g.groove)[0]), len(d.corners.groove.value_or(1.27e-4)), lay.ring->series,
                                    lay.ring->id));
    }
    if (lay.thread) {
        notes.push_back(fmt::format("{} end: internal thread {} × {} deep", closure_name(end),
                                    lay.thread->callout_internal, len(lay.thread->engagement)));
    }
    if (g.retainer) {
        // The layout holds metres, but the tolerance terms below have constants that hold for
        // inches alone; hence the division by inch here and the multiplication back when the note
        // is written.
        const RetainerLayout& t = *g.retainer;
        // Class 2B limits, worked in inches.
        const double p = t.pitch / inch;
        const double major = t.major_d / inch;
        // Kept above zero so that the square root below stays defined for a missing or negative
        // engagement.
        const double le = std::fmax(t.engagement / inch, 1e-6);
        // Basic pitch diameter plus the class 2B tolerance, which is 1.3 times the bracketed sum.
        // For a 3 in thread at 12 TPI the basic size is 3 - 0.649519 / 12 = 2.9459 in, and the
        // tolerance comes on top.
        const double pitch_max =
            major - 0.649519 * p + 1.3 * (0.0015 * std::cbrt(major) + 0.0015 * std::sqrt(le) + 0.015 * std::pow(p, 2.0 / 3.0));
        // Basic minor diameter plus its tolerance. For 3 in at 12 TPI: 3 - 0.0902 + (0.0208 -
        // 0.0028) = 2.9278 in. The tolerance formula turns negative for a pitch above 0.625 in, so
        // it is held at zero.
        const double minor_max = major - 1.082532 * p + std::fmax(0.0, 0.25 * p - 0.4 * p * p);
        // The lead-in chamfer opens to the major diameter plus one pitch, the same diameter that
        // starts the profile in tube_end_bore, so the note and the drawn outline agree.
        notes.push_back(fmt::format(
            "{} end: internal thread {} (pitch {} = {} TPI, class 2B), full thread {} long from the tube end. Major Ø{} "
            "min, pitch Ø{} max, minor Ø{} to Ø{}. 45° lead-in chamfer to Ø{} at the tube end. Simplified thread "
            "representation: the dashed line is the major diameter.",
            tube_end_name(end), t.callout_internal, len(t.pitch), fixed(inch / t.pitch, 0), len(t.case_thread),
            len(t.major_d), len(pitch_max * inch), len(t.minor_d), len(minor_max * inch), len(t.major_d + t.pitch)));
        notes.push_back(fmt::format(
            "{} end: thread relief (undercut) Ø{} × {} wide, {} from the tube end, then a 15° lead-in to the seal "
            "bore. Deburr the thread's crests: the O-rings pass over them going in; grease the rings.",
            tube_end_name(end), len(t.relief_d), len(t.relief_w), len(t.relief_x)));
    }
    // The zone holds its start and end, measured from the tube end, and its diameter. When that
    // diameter equals the tube's bore within 1e-9 m, honing is enough; otherwise the zone must be
    // bored first. The wall quoted is least_tube_wall's, not the body_wall that the stock notes
    // use.
    if (g.seal_zone) {
        const auto& [from, to, diameter] = *g.seal_zone;
        const bool nominal = std::fabs(diameter - (d.tube.od - 2 * d.tube.wall)) <= 1e-9;
        notes.push_back(fmt::format(
            "{} end seal zone: {} Ø{} {} from {} to {} from the tube end, finish {} Ra, no spiral "
            "tool marks: the O-rings seal here. Wall there {} at its thinnest.",
            tube_end_name(end), nominal ? "hone to" : "bore and hone to", len(diameter),
            marked("+0.002/-0.000", QuantityMark{thou2, MarkKind::length, UnitSystem::imperial, 3, 0, 0.0,
                                                 MarkLimit::pair}),
            len(from), len(to), microinch_range_text(16 * microinch, 32 * microinch), len(least_tube_wall(d.tube))));
    }
}

void screw_notes(const CaseAnalysis& a, CaseEnd end, std::vector<std::string>& notes) {
    const ClosureLayout& lay = layout_of(a, end);
    // An end held by a ring, a thread or a bond has no screw layout and gets no hole note.
    if (!lay.screws) return;
    const ScrewLayout& s = *lay.screws;
    const double wall = a.design.tube.wall;
    notes.push_back(fmt::format("{}: {} × Ø{} through, {} row{}, first row {} from the end", closure_name(end), s.count,
                                len(s.hole_d), s.rows, s.rows >= 2 ? "s" : "", len(s.edge)));
    if (s.head != ScrewHead::flat_countersunk) return;
    // Without a countersink for this size the plain hole note already written stands alone.
    const auto sink = flat_head_countersink(s.size);
    if (!sink) return;
    // Depth of the cone between the two diameters, with half the included angle. An 82° sink from
    // 0.50 in down to a 0.25 in hole is 0.125 / tan 41° = 0.144 in deep.
    const double depth = (sink->diameter - s.hole_d) / 2 / std::tan(sink->angle_deg * std::numbers::pi / 180 / 2);
    // At most four fifths of the wall may go to the countersink. The 0.144 in sink passes in a
    // 0.1875 in wall, where the limit is 0.150 in, but brings the caution in a 0.125 in wall,
    // where it is 0.100 in.
    if (depth > 0.8 * wall) {
        notes.push_back(fmt::format(
            "CAUTION: the {}° countersink for the {} flat heads is {} deep in a {} wall: too deep for the head to seat "
            "with wall left under it. Use button or socket heads, or a thicker wall.",
            plain(sink->angle_deg), s.size.key, len(depth), len(wall)));
    } else {
        notes.push_back(fmt::format("{}: countersink Ø{} × {}° ({} deep) for the {} flat heads, flush.", closure_name(end),
                                    len(sink->diameter), plain(sink->angle_deg), len(depth), s.size.key));
    }
}

void bond_note(const CaseDesign& d, CaseEnd end, std::vector<std::string>& notes) {
    const Closure& closure = end == CaseEnd::forward ? d.forward : d.aft;
    // The retention is a variant, and get_if gives null for an end held in another way, so such an
    // end gets no bond note.
    const Bonded* bond = std::get_if<Bonded>(&closure.retention);
    if (!bond) return;
    notes.push_back(fmt::format(
        "{}: bonded {} deep with {}, bondline {}. Abrade and solvent-wipe both surfaces; for carbon on aluminium put a "
        "glass ply or the adhesive layer between them.",
        closure_name(end), len(bond->length), material_name(bond->adhesive), len(bond->bondline)));
}

// ---------------------------------------------------------------- closures

// The well cut in a forward closure whose inner face stands `x` from its
// outer face: none when it has none or the closure is too thin for it.
struct WellCut {
    double r = 0;      // the well's radius
    double depth = 0;
    double port = 0;   // the ejection port's radius on the axis; 0: a blind well
};

// Decides once, for both the outline and the hole depths, whether the well is cut. The closure
// must be strictly thicker than the well is deep, so that a floor remains. A port that is zero,
// negative or at least as wide as the well is taken as no port, and the well stays blind.
std::optional<WellCut> well_cut(const CaseDesign& design, double x) {
    const std::optional<Well>& well = design.forward.well;
    if (!(well && well->d > 0 && well->depth > 0 && x > well->depth)) return std::nullopt;
    const double port = well->port && *well->port > 0 && *well->port < well->d ? *well->port / 2 : 0.0;
    return WellCut{well->d / 2, well->depth, port};
}

// A closure's tapped or reamed hole rows, matched to the tube's.
struct ClosureHoles {
    std::vector<PartHole> holes;
    // Length of fastener beyond the tube wall. It can exceed a hole's depth, which is how
    // cut_length finds that a screw would bottom.
    double reach = 0;  // how far the fasteners reach into the closure
};

// Places each row and works out how deep it can be drilled. Rows are given from the tube end;
// offset is the length a thrust ring adds in front of the closure's face. Depths run inward from
// the plug's surface. An end without screws gives an empty list and no reach.
ClosureHoles closure_holes(const CaseAnalysis& a, const ClosureLayout& lay, double offset) {
    ClosureHoles out;
    if (!lay.screws) return out;
    const ClosureGeometry& g = lay.layout;
    const ScrewLayout& s = *lay.screws;
    const ScrewSize& size = s.size;
    // A pitch of zero marks a plain pin: its hole is reamed to the pin's diameter and has no
    // thread.
    const double p = size.pitch;
    const double z_plug = g.plug_d / 2;
    const bool aft = lay.end == CaseEnd::aft;
    // An aft closure without a contour of its own carries a separate nozzle; one with a contour is
    // itself the nozzle. This decides which bore the holes must stay clear of.
    const bool carrier = aft && g.contour.empty();
    // The reach is at least the engagement the design asks for, even when the fastener's length
    // less the wall comes out shorter.
    out.reach = std::fmax(s.length - a.design.tube.wall, s.engagement);

    // How deep a hole may go before it breaks into the bore behind it.
    double integral_limit = std::numeric_limits<double>::infinity();
    if (aft && !carrier) {
        // The contour's radius changes along the closure, so each row takes the widest bore found
        // across its hole's width, less 0.015 in. The tightest row sets one limit for them all:
        // with a plug radius of 1.500 in and a bore of 0.900 in, that is 0.585 in.
        for (double row : g.rows) {
            const double at = row - g.face;
            integral_limit = std::fmin(
                integral_limit, z_plug - max_radius_between(lay, at - s.hole_d / 2, at + s.hole_d / 2) - thou15);
        }
    }
    // The drilled radius, which also sets how close the row's holes may come.
    const double rh = (p != 0 ? size.tap_drill : size.d) / 2;
    // A forward closure's well and ejection port are cut on the axis, the
    // port from the outer face to the well: a row keeps its web to the port,
    // and to the well where it comes within that of the well's floor along
    // the axis.
    const std::optional<WellCut> well = aft ? std::nullopt : well_cut(a.design, offset + g.length);
    // Greatest depth for a row at this distance from the tube end, judged by the bore behind it.
    // The three kinds of closure differ in what lies on the axis: a solid body or well, a nozzle
    // contour, or a carrier's stepped bore.
    auto bore_limit = [&](double row) {
        if (!aft) {
            // In a solid closure the holes stop at nine tenths of the plug's radius, so they do
            // not reach the axis.
            if (!well) return 0.9 * z_plug;
            // The well's floor lies at face + length - depth from the tube end. A row whose edge
            // plus the web passes that floor must clear the well; one nearer the outer face has
            // just the port to clear. With a plug radius of 30 mm and a well radius of 8 mm, the
            // limit is the lesser of 27 mm and 22 mm less the web.
            const double bore = row + rh + hole_bore_web > g.face + g.length - well->depth ? well->r : well->port;
            return bore > 0 ? std::fmin(0.9 * z_plug, z_plug - bore - hole_bore_web) : 0.9 * z_plug;
        }
        if (!carrier) return integral_limit;
        // The hole's edge farthest from the tube end, which decides whether the row sits wholly
        // over the lip or reaches the nozzle bore.
        const double bottom = row + size.tap_drill / 2;
        const double ledge = g.face + g.plate;
        double bore;
        if (ledge >= bottom) {
            bore = g.lip_hole.value_or(0);
            // The edge round on the lip hole widens it near the ledge, so a hole that comes within
            // that radius of the ledge treats the lip hole as wider by the radius on each side.
            if (g.graphite && g.graphite->relief_r > 0 && bottom > ledge - g.graphite->relief_r)
                bore += 2 * g.graphite->relief_r;
        } else {
            bore = g.nozzle_bore.value_or(0);
        }
        return z_plug - bore / 2 - hole_bore_web;
    };
    // Nor so deep that the holes of a row, their axes closing in towards
    // the part's, meet one another: their bottoms keep a web between them.
    // A row whose holes would meet however shallow is left as deep as the
    // rest allows; its model is refused.
    double web_limit = std::numeric_limits<double>::infinity();
    if (s.per_row >= 2) {
        const double bottom = radial_row_bottom(hole_row_web, rh, s.per_row);
        if (bottom < z_plug) web_limit = z_plug - bottom;
    }
    auto depth_limit = [&](double row) { return std::fmin(bore_limit(row), web_limit); };

    for (std::size_t i = 0; i < g.rows.size(); ++i) {
        const double row = g.rows[i];
        const double v = depth_limit(row);
        PartHole h;
        // From the tube end to the part's own zero: a row 12 mm from the end, on a closure whose
        // face lies 3 mm in and whose thrust ring adds 5 mm, sits at 12 - 3 + 5 = 14 mm.
        h.z = row - g.face + offset;
        h.count = s.per_row;
        h.start = row_start(i, s.per_row);
        h.tap = tapped_hole_text(size);
        if (p != 0) {
            h.diameter = size.tap_drill;
            // The thread runs a pitch past the screw's tip and the drill three pitches past the
            // thread. A 10 mm reach at 1 mm pitch gives an 11 mm thread in a 14 mm hole.
            double thread = out.reach + p;
            double drill = thread + 3 * p;
            if (v < drill) {
                drill = v;
                // When the hole must be shallower, the thread gives up depth to leave 1.5 pitches
                // for the tap, but not below the engagement unless the hole itself is shorter.
                // With a 1 mm pitch and 6 mm engagement, a limit of 12 mm gives 10.5 mm of thread,
                // and a limit of 7 mm gives 6 mm instead of 5.5 mm.
                thread = std::fmax(std::fmin(thread, v - 1.5 * p), std::fmin(s.engagement, v));
            }
            h.depth = drill;
            h.thread_depth = thread;
        } else {
            h.diameter = size.d;
            // A pin's hole is 0.020 in deeper than its reach where there is room. Its thread depth
            // stays unset, and cut_length then falls back on the full depth.
            h.depth = std::fmin(out.reach + thou20, v);
        }
        out.holes.push_back(std::move(h));
    }
    return out;
}

// The length to cut an end's screws or pins to when, as bought, they would
// bottom in the closure's first hole row: the wall plus the hole's usable
// depth, less a pitch of a screw's thread. None when they fit.
std::optional<double> cut_length(const CaseAnalysis& a, double reach, std::span<const PartHole> holes,
                                 const ScrewLayout& s) {
    if (holes.empty()) return std::nullopt;
    const PartHole& first = holes.front();
    const double usable = first.thread_depth ? *first.thread_depth : first.depth.value_or(0);
    // The margin of a micrometre keeps rounding from asking for a cut when the fastener just fits.
    if (!(reach > usable + 1e-6)) return std::nullopt;
    // With a 3 mm wall, 10.5 mm usable and a 1 mm pitch the fastener is cut to 12.5 mm. For a pin
    // the pitch is zero, so it may touch the bottom of its hole.
    return a.design.tube.wall + usable - s.size.pitch;
}

// The notes of an aft closure that carries a separate nozzle.
void carrier_notes(const ClosureGeometry& g, double lead_in, std::vector<std::string>& notes) {
    const double m = g.nozzle_bore.value_or(0) / 2;
    const double lip = g.lip_hole.value_or(0) / 2;
    // The same threshold closure_part uses when it draws the chamfer, so the note appears exactly
    // when the outline has one.
    if (lead_in > 1e-6) {
        notes.push_back(fmt::format(
            "Lead-in chamfer {} × 45° on the nozzle bore at the forward face: the nozzle slides in from that end.",
            len(lead_in)));
    }
    notes.push_back(fmt::format(
        "Nozzle bore Ø{} (slip fit on the nozzle), seat ledge {} from the outer face, lip hole Ø{}. The nozzle's "
        "shoulder bears on the ledge: ledge flat and square to the axis. The screws thread into this carrier, never "
        "into the nozzle.",
        len(2 * m), len(g.plate), len(2 * lip)));
    // The remaining notes concern the ledge's corners, which are given radii just where a graphite
    // layout exists.
    if (!g.graphite) return;
    const GraphiteLayout& gr = *g.graphite;
    if (gr.relief_r > 0) {
        notes.push_back(fmt::format(
            "Relief: edge round R{} {} on the lip hole's edge at the ledge, so the aluminium clears the graphite "
            "nozzle's R{} shoulder fillet by {} at its least and never bears on it. Do not break this edge with a "
            "chamfer.",
            len(gr.relief_r), inch_tolerance_text(0.005 * inch, 3), len(gr.fillet_r), len(gr.relief_gap)));
    }
    notes.push_back(fmt::format(
        "Bore-to-ledge inside corner R{}: the nozzle's {} × 45° seat edge chamfer clears it by {}. The nozzle bears on "
        "the ledge from Ø{} to Ø{} (keep that annulus flat, {} Ra).",
        len(gr.al_corner_r), len(gr.edge_chamfer), len(gr.edge_gap), len(2 * gr.contact[0]), len(2 * gr.contact[1]),
        microinch_text(32 * microinch)));
}

// The gas-side bore of a one-piece nozzle closure, from its inner end to its
// outer face, with the pocket of a throat insert.
std::vector<RzPoint> integral_bore(const ClosureGeometry& g) {
    // Points run from the inner end to the outer face, because closure_part appends them after the
    // plug's outside, which it walks in the other direction. The last point is the opening at the
    // outer face, and closure_part starts its outline from that radius.
    const double u = g.length;
    std::vector<double> z;
    for (const RzPoint& p : g.contour) {
        if (p[1] <= u) z.push_back(p[1]);
    }
    if (0 <= u) z.push_back(0);
    if (!std::isnan(u)) z.push_back(u);
    if (g.insert) {
        // Both ends of the insert become stations even where the contour has no point there, so
        // that the pocket's steps can be drawn at their exact positions.
        z.push_back((*g.insert)[1]);
        z.push_back((*g.insert)[2]);
    }
    const std::vector<double> stations = breakpoints(std::move(z));
    std::vector<RzPoint> bore;
    for (auto it = stations.rbegin(); it != stations.rend(); ++it) {
        const double at = *it;
        const double rc = interpolate_radius(g.contour, at);
        if (!g.insert) {
            bore.push_back({rc, at});
            continue;
        }
        const auto& [ri, za, zb] = *g.insert;
        // The pocket is as wide as the insert, or as the contour where that is wider, so a pocket
        // does not narrow the gas path.
        const double pocket = std::fmax(ri, rc);
        // At the insert's inner end the bore steps out from the contour to the pocket; with the
        // insert flush to the closure's inner end, the outline starts in the pocket. At its outer
        // end it steps back in, and that is the shoulder. For an insert of radius 20 from z = 10
        // to 40 in a 50 long closure, the steps are at 40 and 10. The tolerance matches
        // breakpoints, which may have merged a station by up to 1e-9.
        if (std::fabs(at - zb) <= 1e-9) {
            if (zb < u - 1e-9) bore.push_back({rc, zb});
            bore.push_back({pocket, zb});
        } else if (std::fabs(at - za) <= 1e-9) {
            bore.push_back({pocket, za});
            bore.push_back({rc, za});
        } else if (at >= za - 1e-12 && at <= zb + 1e-12) {
            bore.push_back({pocket, at});
        } else {
            bore.push_back({rc, at});
        }
    }
    return bore;
}

// Notes for a closure that is its own nozzle. When one_piece is true the graphite layout must
// exist, since it is dereferenced; closure_part sets the flag just in that case.
void integral_notes(const CaseDesign& d, const ClosureGeometry& g, bool one_piece, double spigot_d, double spigot_l,
                    std::vector<std::string>& notes) {
    const Nozzle& nz = d.nozzle;
    notes.push_back(fmt::format(
        "Integral nozzle: throat Ø{}, exit Ø{}, {}° converging and {}° diverging half-angles, throat land {}. Polish the "
        "contour; slip fit in the case bore.",
        len(nz.throat_d), len(nz.exit_d), fixed(nz.conv_half_angle, 0), fixed(nz.div_half_angle, 0),
        len(nz.throat_land)));
    if (nz.insert && g.insert) {
        const auto& [ri, za, zb] = *g.insert;
        notes.push_back(fmt::format(
            "Bore for a {} throat insert Ø{} × {}, its aft end {} from the exit face. The shoulder there (Ø{} to the "
            "exit cone, Ø{}) carries the insert: seat the insert hard against it, flat and square. A bond or light "
            "press only locates it. The exit cone carries on from the insert's at {}° with no step: finish the cone "
            "and the insert's bore together.",
            material_name(nz.insert->material), len(nz.insert->outer_d), len(nz.insert->length), len(za), len(2 * ri),
            len(2 * interpolate_radius(g.contour, za)), fixed(nz.div_half_angle, 0)));
        // The insert's edge chamfer must clear the metal shoulder's corner radius, or the insert
        // would ride on the radius instead of seating flat; the two sizes are quoted together for
        // that reason.
        if (g.graphite) {
            notes.push_back(fmt::format(
                "The shoulder's inside corner (insert bore to shoulder face) R{}: the insert's {} × 45° aft edge "
                "chamfer clears it by {}.",
                len(g.graphite->al_corner_r), len(g.graphite->edge_chamfer), len(g.graphite->edge_gap)));
        }
    }
    if (!one_piece) return;
    const GraphiteLayout& gr = *g.graphite;
    if (spigot_l > 0 && gr.fillet_r > 0) {
        notes.push_back(fmt::format(
            "Liner spigot Ø{}: its root, where it meets the step from the plug, a tangent fillet R{} {}. Chamfer "
            "the liner's inside edge at this end {} × 45° so it clears the fillet by {} and bears on the step from Ø{} "
            "out; the spigot is {} long.",
            len(spigot_d), len(gr.fillet_r), inch_tolerance_text(0.005 * inch, 3), len(gr.liner_chamfer), len(gr.edge_gap), len(2 * gr.contact[0]),
            len(spigot_l)));
    }
    if (gr.gas_fillet_r > 0) notes.push_back(fmt::format(fmt::runtime(gas_fillet_note), len(gr.gas_fillet_r)));
    if (!gr.setbacks.empty()) {
        // The smallest distance on either side of any groove, quoted beside the required minimum
        // so the reader sees how close the layout comes.
        double least = std::numeric_limits<double>::infinity();
        for (const auto& [before, after] : gr.setbacks) least = std::fmin(least, std::fmin(before, after));
        notes.push_back(fmt::format(
            "O-ring groove setback (graphite): each groove at least {} × its {} width = {} from the outer face, the "
            "plug's forward edge and the next groove ({} at the least here). Groove root corners R{}, outer edges sharp "
            "to {}.",
            fixed(gr.edge_factor, 2), len(gr.groove_w), len(gr.setback_min), len(least), len(gr.root_r),
            inch_limit_text(thou5, 3, MarkLimit::most)));
    }
    notes.emplace_back(graphite_caution);
}

// ---------------------------------------------------------------- parts of made_parts

MadePart throat_insert_part(const CaseAnalysis& a) {
    // Builds the insert with z = 0 at its aft face, so contour positions lose z0. Both the
    // design's insert and the layout's pocket must be present; made_parts checks the two before
    // calling.
    const CaseDesign& d = a.design;
    const ClosureGeometry& g = a.aft.layout;
    const auto& [radius, z0, z1] = *g.insert;
    const GraphiteLayout* gr = g.graphite ? &*g.graphite : nullptr;
    const double length = z1 - z0;
    // The bore is held at least a micrometre inside the OD, so the section keeps a positive
    // thickness even where the contour is as wide as the insert.
    auto inner = [&](double z) { return std::fmin(interpolate_radius(g.contour, z), radius - 1e-6); };

    MadePart part;
    part.key = "insert";
    part.name = "Throat insert";
    part.material = d.nozzle.insert->material;
    // At most half of the aft face's width goes to the chamfer, so that some of it is left to bear
    // on the shoulder. With an OD radius of 20 mm and a bore radius of 17 mm that is 1.5 mm.
    // Without a graphite layout there is no chamfer.
    const double chamfer = std::fmin(gr ? gr->edge_chamfer : 0.0, (radius - inner(z0)) / 2);
    std::vector<RzPoint> p{{inner(z0), 0}};
    if (chamfer > 0) {
        append(p, {{radius - chamfer, 0}, {radius, chamfer}, {radius, length}});
    } else {
        append(p, {{radius, 0}, {radius, length}});
    }
    // The outside was walked from aft to forward, so the bore comes back in reverse. Contour
    // points are taken strictly between the ends, because z0 and z1 are added by hand; the last
    // station returns to the first point.
    std::vector<double> stations{z0};
    for (const RzPoint& c : g.contour) {
        if (c[1] > z0 && c[1] < z1) stations.push_back(c[1]);
    }
    stations.push_back(z1);
    for (auto it = stations.rbegin(); it != stations.rend(); ++it) p.push_back({inner(*it), *it - z0});

    if (is_graphite(part.material) && gr) {
        std::vector<CornerRequest> requests;
        if (!g.contour.empty()) {
            // The contour's last point is where the entry cone starts; the request is shifted by
            // z0 like the outline, or it would name a place where the part has no corner.
            requests.push_back({{g.contour.back()[0], g.contour.back()[1] - z0}, gr->gas_fillet_r, "fillet"});
        }
        round_graphite(part, std::move(p), requests, gr->root_r);
    } else {
        part.profile = tidy_profile(std::move(p));
    }
    // The corner callouts come from the arcs, so they are read after the rounding. On an unrounded
    // insert the list of arcs is still empty.
    part.dims = corner_dims(part.arcs, 0);
    part.length = length;
    part.od = 2 * radius;

    const Nozzle& nz = d.nozzle;
    part.notes.push_back(fmt::format("Throat Ø{}, {}° exit and {}° entry cones; OD Ø{} × {} long.", len(nz.throat_d),
                                     fixed(nz.div_half_angle, 0), fixed(nz.conv_half_angle, 0), len(2 * radius),
                                     len(length)));
    part.notes.emplace_back(
        "Its aft face (z = 0) bears on the shoulder in the nozzle body: flat and square to the axis. Nothing is screwed "
        "or pinned into it.");
    if (chamfer > 0) {
        part.notes.push_back(fmt::format(
            "Chamfer {} × 45° on the aft OD edge: it clears the body's R{} shoulder corner, so the insert bears flat "
            "inside it.",
            len(chamfer), len(gr ? gr->al_corner_r : 0.0)));
    }
    if (gr && gr->gas_fillet_r > 0) part.notes.push_back(fmt::format(fmt::runtime(gas_fillet_note), len(gr->gas_fillet_r)));
    if (gr && is_graphite(part.material)) part.notes.emplace_back(graphite_caution);
    return part;
}

// The knurled cap ("fwd_cap") or nozzle retainer ("aft_ret") of a threaded end.
MadePart retainer_part(const CaseAnalysis& a, CaseEnd end) {
    // Builds either retainer from the same outline: z = 0 at the flange's outer face, the flange,
    // a thread relief, then the threaded spigot. The end must have a retainer layout, which is
    // dereferenced unchecked. The aft bore comes from the layout; the cap's is the well's ejection
    // port, or zero for a solid cap.
    const CaseDesign& d = a.design;
    const bool aft = end == CaseEnd::aft;
    const RetainerLayout& t = *layout_of(a, end).layout.retainer;
    double bore = t.bore;
    if (!aft) bore = d.forward.well && d.forward.well->port ? *d.forward.well->port : 0.0;

    MadePart part;
    part.key = aft ? "aft_ret" : "fwd_cap";
    part.name = aft ? "Nozzle retainer" : "Forward threaded cap";
    part.material = t.material;
    const double e = thou20;
    // The crest is drawn 0.001 in per side under the major diameter, as closure_part does for its
    // own thread, so it does not coincide with the tube's thread.
    const double h = t.major_d / 2 - thou1;
    const double fw = t.flange_w;
    const double fr = t.flange_od / 2;
    const double end_z = fw + t.spigot;
    std::vector<RzPoint> p{{bore / 2, 0},
                           {fr - e, 0},
                           {fr, e},
                           {fr, fw - e},
                           {fr - e, fw},
                           {t.undercut_d / 2, fw},
                           {t.undercut_d / 2, fw + t.undercut_w},
                           {h, fw + t.undercut_w},
                           {h, end_z - t.chamfer},
                           {t.ext_minor_d / 2, end_z},
                           {bore / 2, end_z}};
    // A solid cap runs along the axis itself.
    if (bore / 2 < 1e-9) {
        for (RzPoint& q : p) {
            if (q[0] < 1e-9) q[0] = 0;
        }
    }
    part.profile = tidy_profile(std::move(p));
    part.length = end_z;
    part.od = t.flange_od;
    // Where the part's z = 0 lies along the case: one flange width outside the tube, at either
    // end. That puts the flange's inner face, at z = fw, on the tube's end face.
    part.at = aft ? std::pair{d.tube.length + fw, true} : std::pair{-fw, false};
    // The thread runs from the end of the relief to the spigot's tip, so its length is the spigot
    // less the relief's width. The note below quotes the same difference.
    part.threads.push_back({fw + t.undercut_w, end_z, h, t.ext_minor_d / 2, true, t.callout_external,
                            t.spigot - t.undercut_w});
    part.knurl = PartKnurl{0, fw, fr, t.knurl};

    std::vector<std::string>& n = part.notes;
    n.push_back("Material " + material_name(t.material));
    n.push_back(fmt::format(
        "External thread {} (pitch {} = {} TPI, class 2A), {} long from the relief, 1-pitch 45° lead chamfer at the "
        "end. Major Ø{}, pitch Ø{}, minor Ø{} (basic). Simplified thread representation: the dashed line is the minor "
        "diameter.",
        t.callout_external, len(t.pitch), fixed(inch / t.pitch, 0), len(t.spigot - t.undercut_w), len(t.major_d),
        len(t.pitch_d), len(t.ext_minor_d)));
    n.push_back(fmt::format(
        "Thread relief Ø{} × {} wide next to the flange, so the thread runs full to the shoulder and the flange seats "
        "square on the tube end.",
        len(t.undercut_d), len(t.undercut_w)));
    n.push_back(fmt::format("Gripping flange Ø{} × {} wide: {}. Break the knurl's edges.", len(t.flange_od), len(fw), t.knurl));
    n.push_back(fmt::format(
        "Flange inner face (against the tube end) flat and square to the thread within {}. Spigot end face (z = "
        "{}) flat within {}: it bears on the {}.",
        inch_limit_text(thou2, 3, MarkLimit::most), len(end_z), inch_limit_text(thou2, 3, MarkLimit::most),
        aft ? "nozzle" : "bulkhead"));
    if (aft) {
        n.push_back(fmt::format("Hole Ø{} through: it clears the nozzle's exit.", len(bore)));
        n.emplace_back(
            "Screw in by hand until the flange seats on the tube end, then snug with a strap wrench on the knurl. "
            "Grease the thread with anti-seize.");
    } else if (bore > 0) {
        n.push_back(fmt::format("Ejection port Ø{} through on the axis, in line with the bulkhead's well.", len(bore)));
    } else {
        n.emplace_back("Solid: no well, hole or ejection port.");
    }
    n.push_back(fmt::format(
        "Inside corners R{} unless noted. Break all other sharp edges {}. General tolerance {}.",
        len(inside_corner(d)), bare_inch_text(thou10, 3, MarkLimit::most), inch_tolerance_text(0.005 * inch, 3, 2)));
    return part;
}

MadePart washer_part(const CaseAnalysis& a) {
    // The layout holds thickness, outer and inner diameter, in that order; the outline needs
    // radii, so the two diameters are halved.
    const auto& [t, od, id] = *a.aft.layout.washer;
    MadePart part;
    part.key = "washer";
    part.name = "Nozzle washer";
    part.material = washer_material_key(a.design);
    part.profile = tidy_profile({{id / 2, 0}, {od / 2, 0}, {od / 2, t}, {id / 2, t}});
    part.length = t;
    part.od = od;
    part.notes.push_back(fmt::format("Ø{} OD (slip fit in the tube) × Ø{} ID (clears the nozzle opening) × {} thick.",
                                     len(od), len(id), len(t)));
    part.notes.push_back(fmt::format(
        "{}, faces flat and parallel within {}: it spreads the snap ring's load over the nozzle's face.",
        material_name(part.material), inch_limit_text(thou1, 3, MarkLimit::most)));
    return part;
}

}  // namespace

// Falls back to the key itself when the material is not in the table, so a note still names
// something readable.
std::string material_name(std::string_view key) {
    const Material* m = material_by_key(key);
    return m ? m->name : std::string(key);
}

// ---------------------------------------------------------------- tube

std::vector<BorePoint> tube_end_bore(const CaseAnalysis& a, CaseEnd end) {
    // Lists the bore from the tube's end inward, as distance and radius, for either end alike;
    // tube_part mirrors the aft list. The list has at least one point, on which tube_part relies,
    // and ends at the tube's plain bore.
    const CaseDesign& d = a.design;
    const ClosureLayout& lay = layout_of(a, end);
    const ClosureGeometry& g = lay.layout;
    const double rb = (d.tube.od - 2 * d.tube.wall) / 2;
    std::vector<BorePoint> bore;
    // From a seal bore of radius r back down to the tube's bore over a 30° taper.
    auto taper_back = [&](double z, double r) {
        // The taper's length is the radius step over tan 30°: a seal bore 0.5 mm larger in radius
        // runs out over 0.87 mm. It adds length beyond the seal zone's end.
        bore.push_back({z, r});
        bore.push_back({z + (r - rb) / tan30, rb});
    };

    if (g.retainer) {
        const RetainerLayout& t = *g.retainer;
        const double p = t.pitch;
        const double major = t.major_d;
        const double minor = t.minor_d;
        const double x = t.relief_x;
        const double seal_z = x + t.relief_w + t.lead_in;
        // Without a seal zone the bore after the relief is the tube's own and ends where the
        // lead-in ends.
        const double rs = g.seal_zone ? (*g.seal_zone)[2] / 2 : rb;
        const double zs = g.seal_zone ? (*g.seal_zone)[1] : seal_z;
        // In order from the end: a 45° chamfer whose length equals its drop in radius, the thread
        // drawn at its minor radius, a slope into the relief, the relief itself, and the lead-in
        // to the seal bore. This branch returns early, so a threaded retainer end takes no ring
        // groove from the code below.
        bore = {{0, (major + p) / 2},
                {(major + p) / 2 - minor / 2, minor / 2},
                {t.case_thread, minor / 2},
                {x, t.relief_d / 2},
                {x + t.relief_w, t.relief_d / 2},
                {seal_z, rs}};
        if (rs > rb + 1e-9) taper_back(zs, rs);
        else bore.push_back({zs, rb});
        return bore;
    }

    struct Band {
        double z0, z1, r;
    };
    // The stretches where the bore is wider than the tube's. They may overlap, as when a ring
    // groove is cut inside a seal zone, and are resolved piece by piece below.
    std::vector<Band> bands;
    std::optional<Band> seal;
    // A seal zone at the tube's own bore is just a finish requirement and changes no shape, so it
    // adds no band.
    if (g.seal_zone && (*g.seal_zone)[2] / 2 > rb + 1e-9) {
        seal = Band{(*g.seal_zone)[0], (*g.seal_zone)[1], (*g.seal_zone)[2] / 2};
        bands.push_back(*seal);
    }
    if (g.groove && lay.ring) bands.push_back({(*g.groove)[0], (*g.groove)[0] + (*g.groove)[1], lay.ring->groove_d / 2});
    std::vector<double> z{0};
    for (const Band& b : bands) {
        z.push_back(b.z0);
        z.push_back(b.z1);
    }
    const std::vector<double> stations = breakpoints(std::move(z));
    for (std::size_t i = 0; i + 1 < stations.size(); ++i) {
        const double za = stations[i];
        const double zb = stations[i + 1];
        // Testing the middle of a piece avoids deciding on which side of an edge a shared station
        // belongs; where bands overlap, the widest wins. With a bore radius of 25, a seal zone
        // from 5 to 20 at 25.1 and a groove from 8 to 11 at 27, the pieces 0-5, 5-8, 8-11 and
        // 11-20 get 25, 25.1, 27 and 25.1.
        const double mid = (za + zb) / 2;
        double r = rb;
        for (const Band& b : bands) {
            if (b.z0 < mid && mid < b.z1) r = std::fmax(r, b.r);
        }
        bore.push_back({za, r});
        bore.push_back({zb, r});
    }
    // When the seal zone is the last band, its end point is replaced by the taper, which starts at
    // that same point. When a groove ends farther in, the bore steps straight back. Without bands
    // the loop adds nothing, and this leaves the single point at the tube's end.
    if (seal && !bore.empty() && std::fabs(bore.back().z - seal->z1) <= 1e-9) {
        bore.pop_back();
        taper_back(seal->z1, seal->r);
    } else {
        bore.push_back({stations.back(), rb});
    }
    return bore;
}

MadePart tube_part(const CaseAnalysis& a) {
    const CaseDesign& d = a.design;
    const Tube& tube = d.tube;
    const double length = tube.length;
    MadePart part;
    part.key = "tube";
    part.name = "Case tube";
    part.material = tube.material;
    part.length = length;
    part.od = tube.od;

    const std::vector<BorePoint> fwd = tube_end_bore(a, CaseEnd::forward);
    const std::vector<BorePoint> aft = tube_end_bore(a, CaseEnd::aft);
    // The outline goes round once: the forward end face, the outside, the aft bore inward from its
    // end, then the forward bore outward to where it began. An aft point 12 mm from its end on a
    // 500 mm tube lies at 488 mm.
    std::vector<RzPoint> p{{fwd.front().r, 0}, {tube.od / 2, 0}, {tube.od / 2, length}};
    for (const BorePoint& b : aft) p.push_back({b.r, length - b.z});
    for (auto it = fwd.rbegin(); it != fwd.rend(); ++it) p.push_back({it->r, it->z});
    part.profile = tidy_profile(std::move(p));

    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        const ClosureLayout& lay = layout_of(a, end);
        if (!lay.screws) continue;
        const std::vector<double>& rows = lay.layout.rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            PartHole h;
            // Rows are measured from their own tube end, so the aft ones are mirrored. No depth is
            // set, because these holes go through the wall; the count and start angle are those of
            // closure_holes, so the two parts line up.
            h.z = end == CaseEnd::forward ? rows[i] : length - rows[i];
            h.diameter = lay.screws->hole_d;
            h.count = lay.screws->per_row;
            h.start = row_start(i, lay.screws->per_row);
            part.holes.push_back(std::move(h));
        }
    }
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        const auto& retainer = layout_of(a, end).layout.retainer;
        if (!retainer) continue;
        const RetainerLayout& t = *retainer;
        // Where the lead-in chamfer reaches the minor diameter, the same distance as the second
        // point in tube_end_bore. The drawn thread starts there, although its quoted length counts
        // from the tube's end.
        const double chamfer_end = (t.pitch + t.major_d - t.minor_d) / 2;
        PartThread th;
        th.z0 = end == CaseEnd::forward ? chamfer_end : length - t.case_thread;
        th.z1 = end == CaseEnd::forward ? t.case_thread : length - chamfer_end;
        th.r = t.minor_d / 2;
        th.r_dash = t.major_d / 2;
        th.external = false;
        th.callout = t.callout_internal;
        th.length = t.case_thread;
        part.threads.push_back(std::move(th));
    }

    std::vector<std::string>& n = part.notes;
    n.push_back(fmt::format("Tube {} × {} wall ({} at its thinnest), {}", len(tube.od), len(tube.wall),
                            len(body_wall(tube)), tube_material_text(tube)));
    if (tube.winding) {
        const Winding& w = *tube.winding;
        n.push_back(fmt::format(
            "Filament wound on a {} mandrel: {} helical layer{} at ±{}° ({} each), then {} hoop layer{} ({} each), inner "
            "to outer. Resin Tg at least {}. Cut the ends square after cure; drill holes with a carbide composite "
            "drill, backed, and seal the hole walls with resin.",
            len(tube.od - 2 * tube.wall), w.helical_layers, w.helical_layers == 1 ? "" : "s", fixed(w.angle_deg, 1),
            len(w.helical_layer_t), w.hoop_layers, w.hoop_layers == 1 ? "" : "s", len(w.hoop_layer_t),
            marked(fixed(w.tg_c, 0) + " °C", QuantityMark{w.tg_c + 273.15, MarkKind::temperature, UnitSystem::si, 0, 0,
                                                          std::nullopt, MarkLimit::least})));
    }
    if (tube.supply) stock_notes(tube, n);
    // Both ends are finished for one kind of note before the next kind begins, so the list reads
    // by operation, not by end.
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) tube_end_notes(a, end, n);
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) screw_notes(a, end, n);
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) bond_note(d, end, n);
    n.push_back(fmt::format(
        "Bore lead-in at both ends: 15–20° chamfer at least {} long, so the O-rings are not cut going in (ISO 3601-2). "
        "Deburr every hole inside and out: an O-ring passes over them. Bore finish {} Ra or better.",
        length_least_text(lead_in_length(a), UnitSystem::imperial), microinch_text(32 * microinch)));
    return part;
}

// ---------------------------------------------------------------- closures

void inner_face_with_well(std::vector<RzPoint>& profile, const CaseDesign& design, double x,
                          std::vector<std::string>& notes) {
    // Ends a forward closure's outline at its inner face, at z = x. The profile's first point must
    // be the axis point on the outer face, because a well overwrites it.
    const std::optional<WellCut> well = well_cut(design, x);
    if (!well) {
        profile.push_back({0, x});
        return;
    }
    const double port = well->port;
    // Down the well's wall and across its floor to the port's radius. With a blind well that
    // radius is zero, so the floor runs to the axis and the replaced first point stays on it.
    profile.push_back({well->r, x});
    profile.push_back({well->r, x - well->depth});
    profile.push_back({port, x - well->depth});
    profile.front() = {port, 0};  // the port runs on the axis through the outer face
    const std::string through =
        port > 0 ? fmt::format(", with an ejection port Ø{} through to the outer face", len(2 * port)) : std::string();
    notes.push_back(fmt::format(
        "Smoke/delay grain well Ø{} × {} deep in the inner (gas) face, on the axis{}. The delay insert and its O-ring "
        "seal the well.",
        len(2 * well->r), len(well->depth), through));
}

// Builds any closure: first the outside of the plug, then one of three insides, then corners,
// callouts and notes. The with_thrust_ring flag matters at the forward end alone. Here z = 0 is
// the part's outer face, which with a thrust ring is the ring's front and not the plug's.
MadePart closure_part(const CaseAnalysis& a, CaseEnd end, bool with_thrust_ring) {
    const CaseDesign& d = a.design;
    const bool aft = end == CaseEnd::aft;
    const ClosureLayout& lay = layout_of(a, end);
    const ClosureGeometry& g = lay.layout;
    const Closure& closure = aft ? d.aft : d.forward;
    const double face = g.face;
    const double u = g.length;
    const double z_plug = g.plug_d / 2;
    const bool carrier = aft && g.contour.empty();
    const bool integral = aft && !g.contour.empty();

    // The plug's outside from the outer face inward: thread and relief,
    // O-ring grooves, the liner spigot.
    std::vector<RzPoint> plug;
    if (lay.thread) {
        const ThreadLayout& t = *lay.thread;
        const double crest = t.major_d / 2 - thou1;
        // The relief is cut 0.6 pitch below the thread's root but no higher than the plug, so it
        // does not stand proud of a plug smaller than the thread. It is 1.5 pitches wide: at 2 mm
        // pitch and 12 mm engagement it runs from 12 to 15 mm.
        const double root = std::fmin(t.minor_d / 2 - 0.6 * t.pitch, z_plug);
        const double relief_end = t.engagement + 1.5 * t.pitch;
        plug = {{crest, 0}, {crest, t.engagement}, {root, t.engagement}, {root, relief_end}, {z_plug, relief_end}};
    } else {
        plug = {{z_plug, 0}};
    }
    // A seal gives its centre from the tube end, its width and its groove diameter. With the
    // centre at 20, a width of 4 and the face at 5, the groove runs from 13 to 17 on the part. The
    // seals must come in order of distance, since the outline is appended as they come.
    for (const auto& [c, w, dg] : g.seals) {
        const double z0 = c - w / 2 - face;
        const double z1 = c + w / 2 - face;
        append(plug, {{z_plug, z0}, {dg / 2, z0}, {dg / 2, z1}, {z_plug, z1}});
    }
    // A spigot as long as the whole closure would leave no plug, so it is dropped and the plug
    // runs full length.
    const bool spigot = g.spigot && (*g.spigot)[0] > 0 && u > (*g.spigot)[0];
    const double sl = spigot ? (*g.spigot)[0] : 0.0;
    const double sd = spigot ? (*g.spigot)[1] : 0.0;
    if (spigot) {
        append(plug, {{z_plug, u - sl}, {sd / 2, u - sl}, {sd / 2, u}});
    } else {
        plug.push_back({z_plug, u});
    }

    std::vector<RzPoint> p;
    std::vector<std::string> well_notes;
    double offset = 0;
    double lead_in = 0;
    const double m = g.nozzle_bore.value_or(0) / 2;
    const double lip = g.lip_hole.value_or(0) / 2;
    if (carrier) {
        p.push_back({lip, 0});
        append(p, plug);
        // The chamfer takes at most a third of the inner face's width and at most 0.030 in, and
        // none if the nozzle bore is as wide as the plug. Then the outline follows the nozzle bore
        // out to the ledge and steps in to the lip hole, where it started.
        lead_in = std::fmax(std::fmin((plug.back()[0] - m) / 3, thou30), 0.0);
        if (lead_in > 1e-6) {
            append(p, {{m + lead_in, u}, {m, u - lead_in}});
        } else {
            p.push_back({m, u});
        }
        append(p, {{m, g.plate}, {lip, g.plate}});
    } else if (integral) {
        const std::vector<RzPoint> bore = integral_bore(g);
        p.push_back({bore.back()[0], 0});
        append(p, plug);
        append(p, bore);
    } else {
        p.push_back({0, 0});
        if (with_thrust_ring && g.thrust) {
            // The whole plug moves inward by the ring's reach. The holes, the well and the part's
            // length must use the same offset, or they would part from the outline.
            offset = g.thrust->reach;
            append(p, {{g.thrust->od / 2, 0}, {g.thrust->od / 2, g.thrust->thickness}});
            for (const RzPoint& q : plug) p.push_back({q[0], q[1] + offset});
        } else {
            append(p, plug);
        }
        inner_face_with_well(p, d, offset + u, well_notes);
    }

    MadePart part;
    part.key = aft ? "aft" : "fwd";
    part.name = aft ? (d.nozzle.integral ? "Nozzle (aft closure)" : "Aft closure (nozzle carrier)")
                    : (g.retainer ? "Forward bulkhead (seal disc)" : "Forward closure");
    part.material = closure.material;
    // Uses the offset settled above, so it has to follow the outline. The reach is kept for the
    // notes after the hole list has been moved into the part.
    ClosureHoles holes = closure_holes(a, lay, offset);
    part.holes = std::move(holes.holes);

    // Corners: a one-piece graphite nozzle is rounded all round; other
    // graphite ends only where the graphite meets the metal.
    const GraphiteLayout* gr = aft && g.graphite ? &*g.graphite : nullptr;
    const bool one_piece = gr && d.nozzle.integral && !d.nozzle.insert && closure.material.size() >= 8 &&
                           is_graphite(closure.material);
    if (!gr) {
        part.profile = tidy_profile(std::move(p));
    } else {
        FilletedProfile f;
        if (one_piece) {
            // The requests repeat the expressions that placed the corners in the outline: the
            // spigot's root, both roots of each groove, and the contour's inner end. Change one
            // side and the other must follow, or the request no longer points at its corner.
            std::vector<CornerRequest> requests;
            if (spigot) requests.push_back({{sd / 2, u - sl}, gr->fillet_r, "fillet"});
            for (const auto& [c, w, dg] : g.seals) {
                requests.push_back({{dg / 2, c - w / 2 - face}, gr->root_r, "root"});
                requests.push_back({{dg / 2, c + w / 2 - face}, gr->root_r, "root"});
            }
            if (!g.contour.empty()) requests.push_back({g.contour.back(), gr->gas_fillet_r, "fillet"});
            f = fillet_profile(tidy_profile(std::move(p)), requests, gr->root_r);
        } else if (integral && g.insert) {
            // With an insert, the shoulder corner that faces its chamfered edge is given a radius;
            // the other corners stay as drawn.
            const CornerRequest corner{{(*g.insert)[0], (*g.insert)[1]}, gr->al_corner_r, "corner"};
            f = fillet_corners(p, std::span(&corner, 1));
        } else if (integral) {
            f.profile = tidy_profile(std::move(p));
        } else {
            // In a carrier two corners at the ledge matter: the one between nozzle bore and ledge,
            // which the nozzle's chamfer must clear, and the lip hole's edge, which must clear the
            // nozzle's shoulder fillet.
            const std::array<CornerRequest, 2> corners{CornerRequest{{m, g.plate}, gr->al_corner_r, "corner"},
                                                       CornerRequest{{lip, g.plate}, gr->relief_r, "relief"}};
            f = fillet_corners(p, corners);
        }
        part.profile = std::move(f.profile);
        part.arcs = std::move(f.arcs);
        part.dims = corner_dims(part.arcs, gr->relief_gap);
        if (one_piece && !g.seals.empty() && !gr->setbacks.empty()) {
            const auto& first = g.seals.front();
            const auto& last = g.seals.back();
            // Each callout sits halfway along the land it measures: between the outer face and the
            // first groove, and between the last groove and the spigot's step. With the first
            // groove starting at 13 mm, its callout is placed at 6.5 mm.
            part.dims.push_back(setback_dim(z_plug, (first[0] - first[1] / 2 - face) / 2, gr->setbacks.front()[0], *gr));
            part.dims.push_back(
                setback_dim(z_plug, (last[0] + last[1] / 2 - face + u - sl) / 2, gr->setbacks.back()[1], *gr));
        }
    }
    part.length = u + offset;
    // The largest of the plug, the thread and the thrust ring. The offset is positive just when a
    // thrust ring was drawn, so reading it here is covered.
    double od = g.plug_d;
    if (lay.thread) od = std::fmax(od, lay.thread->major_d);
    if (offset > 0) od = std::fmax(od, g.thrust->od);
    part.od = od;

    std::vector<std::string>& n = part.notes;
    n.push_back("Material " + closure.material);
    if (lay.thread) {
        n.push_back(fmt::format("External thread {} × {} long, relief groove 1.5 pitch", lay.thread->callout_external,
                                len(lay.thread->engagement)));
    }
    if (spigot) {
        n.push_back(fmt::format("Spigot Ø{} × {} long on the inner end: the liner slips over it (slip fit in the liner).",
                                len(sd), len(sl)));
    }
    n.push_back(fmt::format(
        "O-ring gland{}: groove Ø{} {} × {} wide for AS568{} ({}), {} Ra groove, {} Ra case bore",
        g.seals.size() >= 2 ? "s" : "", len(lay.gland.groove_d), inch_tolerance_text(0.001 * inch, 3, 3), len(lay.gland.groove_w), lay.gland.oring.dash,
        material_name(closure.seal.compound), bare_microinch_text(32 * microinch), bare_microinch_text(16 * microinch)));
    if (carrier) carrier_notes(g, lead_in, n);
    if (integral) integral_notes(d, g, one_piece, sd, sl, n);
    if (!aft && with_thrust_ring && g.thrust) {
        const ThrustRingLayout& t = *g.thrust;
        if (t.kind == "boss") {
            n.push_back(fmt::format(
                "Thrust boss Ø{} standing {} proud of the tube end: the mount's thrust plate bears on its face. It "
                "passes inside the snap ring: check it clears the ring's installed inner diameter.",
                len(t.od), len(t.reach - face)));
        } else {
            n.push_back(fmt::format(
                "Thrust ring: flange Ø{} × {} thick, its aft face seated on the tube end, its forward face bearing on "
                "the motor mount's thrust ring. Forward face flat within {}, square to the axis.",
                len(t.od), len(t.thickness), inch_limit_text(thou2, 3, MarkLimit::most)));
        }
    }
    // The well's notes were collected while the outline was drawn and are added here, so that they
    // follow the thrust ring's.
    n.insert(n.end(), well_notes.begin(), well_notes.end());
    if (!aft && with_thrust_ring && !g.thrust && face < 1e-9) {
        n.emplace_back(
            "No thrust ring: the outer face sits flush with the tube end, so the case is a plain cylinder; the motor "
            "mount's thrust ring bears on the tube end.");
    }
    if (!part.holes.empty()) {
        // Holes exist just when the end has a screw layout, so this dereference is covered by the
        // test above.
        const ScrewLayout& s = *lay.screws;
        const bool pins = s.size.pitch == 0;
        const std::string_view word = pins ? "pin" : "screw";
        n.push_back(fmt::format(
            "{} radial holes matched to the tube's: the same count and spacing; at assembly turn the closure to line its "
            "holes up with the tube's. The {} {}s ({} long) reach {} into this part.",
            s.count, s.size.key, word, len(s.length), len(holes.reach)));
        const PartHole& first = part.holes.front();
        // A screw can go as deep as the thread and a pin as deep as the hole. This is the depth
        // cut_length works with, so the caution's numbers agree with each other.
        const double usable = first.thread_depth ? *first.thread_depth : first.depth.value_or(0);
        if (const std::optional<double> cut = cut_length(a, holes.reach, part.holes, s)) {
            n.push_back(fmt::format(
                "CAUTION: the {0} would bottom: the hole is only {1} deep where the {0} reaches {2}. Cut the {0}s to {3} "
                "long.",
                word, len(usable), len(holes.reach), len(*cut)));
        }
    }
    if (lay.ring) {
        n.push_back(fmt::format("Outer face edge sharp ({} max chamfer): it bears on the retaining ring.",
                                bare_inch_text(thou5, 3, MarkLimit::most)));
    }
    n.push_back(fmt::format(
        "Inside corners (groove roots, shoulders) R{} unless noted. Break all other sharp edges {}. General "
        "tolerance {}.",
        len(inside_corner(d)), bare_inch_text(thou10, 3, MarkLimit::most), inch_tolerance_text(0.005 * inch, 3, 2)));
    return part;
}

// ---------------------------------------------------------------- carried nozzle

std::optional<double> fastener_cut_length(const CaseAnalysis& a, CaseEnd end) {
    // Gives the length behind closure_part's caution without building the part. The offset of 0
    // stands for a closure with no thrust ring in front. None for an end without screws, without
    // rows, or with fasteners that fit as bought.
    const ClosureLayout& lay = layout_of(a, end);
    if (!lay.screws) return std::nullopt;
    const ClosureHoles holes = closure_holes(a, lay, 0);
    return cut_length(a, holes.reach, holes.holes, *lay.screws);
}

// The key falls back to stainless when the aft end is not held by a snap ring or when its ring
// names no washer material.
std::string washer_material_key(const CaseDesign& design) {
    const SnapRing* ring = std::get_if<SnapRing>(&design.aft.retention);
    if (ring && ring->washer_material) return *ring->washer_material;
    return "ss-304";
}

// Builds the separate nozzle with z = 0 at the exit face and z rising towards the chamber. Its
// contour and outside come ready from the layout; this adds the bearing-edge chamfer, the O-ring
// groove and the forward lead-in, and then rounds the corners if there is a graphite layout.
MadePart carried_nozzle_part(const CaseAnalysis& a, const CarriedNozzle& carried) {
    const CaseDesign& d = a.design;
    const ClosureLayout& lay = a.aft;
    const ClosureGeometry& g = lay.layout;
    const Nozzle& nz = d.nozzle;
    const GraphiteLayout* gr = g.graphite ? &*g.graphite : nullptr;
    const double ln = carried.length;
    const double shoulder = carried.shoulder;
    const double ro = interpolate_radius(carried.outside, ln);
    const double ce = gr ? gr->edge_chamfer : 0.0;
    const double carrier_bore = g.nozzle_bore.value_or(nz.outer_d);
    // A third of the wall at the forward end, but no more than 0.030 in: a 3 mm wall gets 0.762 mm
    // and a 1.5 mm wall 0.5 mm. Where the contour is as wide as the outside, it is zero.
    const double cf = std::fmax(std::fmin((ro - interpolate_radius(carried.contour, ln)) / 3, thou30), 0.0);
    struct Groove {
        double lo, hi, r, w;
    };
    std::optional<Groove> groove;
    if (g.nozzle_seal) {
        const auto& [c, w, dg] = *g.nozzle_seal;
        // Moves the groove from tube coordinates to the nozzle's. The ledge lies at face + plate
        // from the tube end and the nozzle's shoulder rests on it. With the centre at 40, a width
        // of 4, the face at 5, a plate of 8 and the shoulder at 12, the groove starts at 38 - 13 +
        // 12 = 37.
        const double lo = c - w / 2 - g.face - g.plate + shoulder;
        groove = Groove{lo, lo + w, dg / 2, w};
    }

    // The outside with the chamfer of the bearing edge.
    std::vector<RzPoint> outside = carried.outside;
    if (ce > 0) {
        // The first point at the full body radius is the edge that bears on the ledge. It becomes
        // two points, one pulled in by the chamfer and one moved forward by it. The old z is
        // copied and the point changed before the insertion, which invalidates the iterator.
        const auto at = std::ranges::find_if(outside, [&](const RzPoint& q) { return std::fabs(q[0] - ro) <= 1e-12; });
        if (at != outside.end()) {
            const double zs = (*at)[1];
            *at = {ro - ce, zs};
            outside.insert(at + 1, RzPoint{ro, zs + ce});
        }
    }
    std::vector<RzPoint> p{{interpolate_radius(carried.contour, 0), 0}};
    for (std::size_t i = 0; i < outside.size(); ++i) {
        const RzPoint& e = outside[i];
        p.push_back(e);
        if (!groove || i + 1 >= outside.size()) continue;
        const RzPoint& f = outside[i + 1];
        // Cut only into one cylindrical stretch that spans the whole groove.
        if (e[1] <= groove->lo + 1e-12 && f[1] >= groove->hi - 1e-12 && groove->r < e[0] && std::fabs(e[0] - f[0]) < 1e-12) {
            // Down one groove wall, along the floor and up the other, between the two points of
            // the stretch. A groove that straddles a step, or is not deeper than the body there,
            // is left out of the outline.
            append(p, {
                          {e[0], groove->lo}, {groove->r, groove->lo}, {groove->r, groove->hi}, {e[0], groove->hi}});
        }
    }
    if (cf > 1e-6 && !outside.empty()) {
        // The last point added is the outside's forward corner, since no groove follows the final
        // point. It is pulled back to begin the chamfer, which ends on the forward face.
        p.back() = {ro, ln - cf};
        p.push_back({ro - cf, ln});
    }
    // The contour runs from the exit face forward, so in reverse it leads back from the forward
    // face to the exit and closes the outline.
    for (auto it = carried.contour.rbegin(); it != carried.contour.rend(); ++it) p.push_back(*it);

    MadePart part;
    part.key = "nozzle";
    part.name = "Nozzle (in the carrier)";
    part.material = nz.material;
    part.length = ln;
    part.od = nz.outer_d;
    if (gr) {
        // The shoulder's fillet sits where the boss meets the shoulder face. The gas-side corner
        // is the contour's last point but one, unlike in the one-piece nozzle and the insert,
        // where it is the last; hence the test for more than two points.
        std::vector<CornerRequest> requests;
        if (shoulder > 0 && !carried.outside.empty()) {
            requests.push_back({{carried.outside.front()[0], shoulder}, gr->fillet_r, "fillet"});
        }
        if (groove) {
            requests.push_back({{groove->r, groove->lo}, gr->root_r, "root"});
            requests.push_back({{groove->r, groove->hi}, gr->root_r, "root"});
        }
        if (gr->gas_fillet_r > 0 && carried.contour.size() > 2) {
            requests.push_back({carried.contour[carried.contour.size() - 2], gr->gas_fillet_r, "fillet"});
        }
        round_graphite(part, std::move(p), requests, gr->root_r);
    } else {
        part.profile = tidy_profile(std::move(p));
    }
    part.dims = corner_dims(part.arcs, 0);
    if (groove && gr && !gr->setbacks.empty()) {
        // Both callouts are centred on the plain land they measure: from the end of the
        // bearing-edge chamfer to the groove, and from the groove to the forward chamfer. There is
        // a single groove, so both values come from the first setback pair.
        part.dims.push_back(
            setback_dim(ro, (groove->lo + ce + std::fmax(shoulder, 0.0)) / 2, gr->setbacks.front()[0], *gr));
        part.dims.push_back(setback_dim(ro, (groove->hi + ln - cf) / 2, gr->setbacks.front()[1], *gr));
    }

    const std::string_view bearing_edge = shoulder > 0 ? "shoulder's" : "exit face's";
    std::vector<std::string>& n = part.notes;
    n.push_back("Material " + material_name(nz.material));
    n.push_back(fmt::format("Throat Ø{}, exit Ø{}, {}° entry and {}° exit half-angles, throat land {}. Polish the contour.",
                            len(nz.throat_d), len(nz.exit_d), fixed(nz.conv_half_angle, 0),
                            fixed(nz.div_half_angle, 0), len(nz.throat_land)));
    n.push_back(fmt::format("Body Ø{} × {} long: a slip fit in the carrier's Ø{} bore.", len(nz.outer_d),
                            len(ln - shoulder), len(carrier_bore)));
    if (shoulder > 0) {
        const std::string corner =
            gr ? fmt::format(", its inside corner a tangent fillet R{} {} blending smoothly into the boss and the "
                             "shoulder face (no step, undercut or tool mark)",
                             len(gr->fillet_r), inch_tolerance_text(0.005 * inch, 3))
               : fmt::format(", inside corner R{}", len(inside_corner(d)));
        // The nozzle's stand-out past the case is mentioned just when it exceeds 0.1 mm.
        const std::string past = carried.protrusion > 1e-4
                                     ? fmt::format(", and stands {} past the end of the case", len(carried.protrusion))
                                     : std::string();
        n.push_back(fmt::format(
            "Shoulder {} from the exit face: it bears on the carrier's ledge, flat and square to the axis{}. Aft of it "
            "the outside follows the exit cone with a {} wall through the lip hole{}.",
            len(shoulder), corner, len(in16), past));
    } else {
        n.emplace_back("The exit face bears on the carrier's ledge: flat and square to the axis.");
    }
    if (gr) {
        n.push_back(fmt::format(
            "Chamfer {} × 45° on the {} OD edge: it clears the carrier's R{} bore-to-ledge corner by {}. The nozzle "
            "bears on the ledge from Ø{} to Ø{}.",
            len(ce), bearing_edge, len(gr->al_corner_r), len(gr->edge_gap), len(2 * gr->contact[0]),
            len(2 * gr->contact[1])));
        if (gr->gas_fillet_r > 0) n.push_back(fmt::format(fmt::runtime(gas_fillet_note), len(gr->gas_fillet_r)));
    }
    if (cf > 1e-6) {
        n.push_back(fmt::format("Chamfer {} × 45° on the forward OD edge (the end that enters the carrier first).", len(cf)));
    }
    // The groove's size comes from the layout's seal, but the O-ring's dash number from the gland,
    // so the note needs both.
    if (groove && lay.nozzle_gland) {
        n.push_back(fmt::format(
            "O-ring groove on the OD Ø{} {} × {} wide for AS568{}, its aft side {} from the exit "
            "face: it seals in the carrier's plain Ø{} bore.",
            len(2 * groove->r), inch_tolerance_text(0.001 * inch, 3, 3), len(groove->w), lay.nozzle_gland->oring.dash, len(groove->lo), len(carrier_bore)));
        if (gr && !gr->setbacks.empty()) {
            n.push_back(fmt::format(
                "Groove setback (graphite): {} from the {} edge chamfer and {} from the forward lead-in chamfer, at "
                "least {} × its {} width = {}. Groove root corners R{}, its outer edges sharp to {}.",
                len(gr->setbacks.front()[0]), bearing_edge, len(gr->setbacks.front()[1]), fixed(gr->edge_factor, 2),
                len(groove->w), len(gr->setback_min), len(gr->root_r), inch_limit_text(thou5, 3, MarkLimit::most)));
        }
    }
    if (gr) n.emplace_back(graphite_caution);
    n.emplace_back(
        "Nothing is screwed or pinned into the nozzle: chamber pressure holds it on the ledge, and the screws go into "
        "the carrier.");
    return part;
}

// ---------------------------------------------------------------- the list

std::vector<MadePart> made_parts(const CaseAnalysis& a) {
    // The tube and two closures are made for every case; the rest depend on the layout, and each
    // test covers what its builder dereferences. The order here is the order of the list, and the
    // keys the builders set are what finish_part_masses sorts by.
    const ClosureGeometry& aft = a.aft.layout;
    std::vector<MadePart> parts;
    parts.push_back(tube_part(a));
    parts.push_back(closure_part(a, CaseEnd::forward, true));
    parts.push_back(closure_part(a, CaseEnd::aft, true));
    if (a.design.nozzle.insert && aft.insert) parts.push_back(throat_insert_part(a));
    if (aft.carried) parts.push_back(carried_nozzle_part(a, *aft.carried));
    if (a.forward.layout.retainer) parts.push_back(retainer_part(a, CaseEnd::forward));
    if (aft.retainer) parts.push_back(retainer_part(a, CaseEnd::aft));
    if (aft.washer) parts.push_back(washer_part(a));
    return parts;
}

std::vector<MadePart> insulator_discs(const CaseAnalysis& a) {
    const CaseDesign& d = a.design;
    const ClosureGeometry& aft = a.aft.layout;
    // The aft disc must leave the gas path open: its hole follows the inner end of a one-piece
    // nozzle's contour, or else the larger of the carrier's lip hole and the nozzle's body.
    const double aft_hole = !aft.contour.empty() ? 2 * aft.contour.back()[0]
                                                 : std::fmax(aft.lip_hole.value_or(0), d.nozzle.outer_d);
    struct Candidate {
        std::string_view key, name;
        const Closure& closure;
        double hole;
    };
    const std::array<Candidate, 2> candidates{Candidate{"fwd_disc", "Forward insulator disc", d.forward, 0.0},
                                              Candidate{"aft_disc", "Aft insulator disc", d.aft, aft_hole}};
    std::vector<MadePart> discs;
    for (const Candidate& c : candidates) {
        if (!c.closure.insulation) continue;
        const Insulation& ins = *c.closure.insulation;
        const double r = a.bore_d / 2;
        const double t = ins.thickness;
        // The hole is held to 95% of the disc's radius so that a ring remains: in a 50 mm bore, a
        // 48 mm opening is cut to 47.5 mm. A hole of practically no size becomes exactly zero,
        // giving a solid disc whose outline runs on the axis.
        double h = std::fmin(c.hole / 2, 0.95 * r);
        if (!(h > 1e-9)) h = 0;
        MadePart part;
        part.key = c.key;
        part.name = c.name;
        part.material = ins.material;
        part.profile = tidy_profile({{h, 0}, {r, 0}, {r, t}, {h, t}});
        part.length = t;
        part.od = 2 * r;
        const std::string hole = h > 0 ? fmt::format(", hole Ø{} on the axis", len(2 * h)) : std::string();
        part.notes.push_back(fmt::format("Ø{} (slip fit in the liner's Ø{} bore) × {} thick{}.", len(2 * r), len(a.bore_d),
                                         len(t), hole));
        part.notes.push_back(fmt::format("Cut from {} sheet; it lies on the closure's gas face and slows its heating.",
                                         material_name(ins.material)));
        discs.push_back(std::move(part));
    }
    return discs;
}

// Weighs the made parts by volume times density and files each under its group by key. It starts
// from a new breakdown and replaces the old one at the end, so running it again does not add
// masses twice. It belongs after the layouts and the bore diameter are settled, since the outlines
// come from them.
void finish_part_masses(CaseAnalysis& a) {
    // One mass per part: the order sheets weigh the same outlines.
    MassBreakdown mass;
    for (const MadePart& part : made_parts(a)) {
        const double m = part_volume(part) * density_of(part.material);
        if (part.key == "tube") {
            mass.tube = m;
        } else if (part.key == "fwd") {
            mass.forward = m;
        } else if (part.key == "aft") {
            // An integral nozzle is part of the aft closure and is weighed here; the nozzle group
            // takes just a carried nozzle or a throat insert. Groups that can receive more than
            // one part add up instead of being assigned.
            mass.aft = m;
        } else if (part.key == "nozzle" || part.key == "insert") {
            mass.nozzle += m;
        } else if (part.key == "fwd_cap" || part.key == "aft_ret") {
            mass.retainers += m;
        } else if (part.key == "washer") {
            mass.washer += m;
        }
    }
    // The sleeve and the insulator discs are not among the made parts, so their masses are added
    // separately, together as the liner.
    mass.liner = liner_sleeve_mass(a.design, a.forward, a.aft, a.bore_d) + parts_mass(insulator_discs(a));
    a.mass = mass;
}

}  // namespace vessora
