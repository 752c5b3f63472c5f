// The aft end's nozzle: the walls of a one-piece nozzle body and the seat,
// way in, wall and bearing of its throat insert; or the carrier, seat and
// walls of a separate nozzle; and the geometry rules of graphite parts.
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/checks/common.hpp"
#include "engine/geometry.hpp"
#include "engine/length_texts.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double pi = std::numbers::pi;
// In metres like all lengths here. This is the least allowed for seats and for most walls; the
// walls at the throat are held to twice as much, in8.
constexpr double in16 = 0.0015875;  // 1/16 in
constexpr double in8 = 0.003175;    // 1/8 in

// Both value and limit are in metres, and the row asks for the value to be no less than the limit.
CheckRow length_row(std::string id, std::string_view part, std::string name, double value, double limit,
                    std::string basis, std::string_view help) {
    return at_least_row(std::move(id), part, std::move(name), Quantity::length, value, limit, std::move(basis), help);
}

// The bearing strengths of a seat: the body's, or the weaker of the body and
// the part seated on it when that part's material is known.
struct SeatStrength {
    // The strengths are usable in either case, but the allowables mean something only when the
    // material is not null; seat_rows tests the material before it reads them.
    double fbru = 0;
    double fbry = 0;
    const Material* material = nullptr;
    Allowables allowables;
};

// Starts from the body's strengths and lowers them to the seated part's, taken at the closure's
// temperature because the two touch. An unknown key leaves the body's values alone.
SeatStrength seat_strength(const checks::EndFrame& f, std::string_view seated_key) {
    SeatStrength s{f.closure_allowables.fbru, f.closure_allowables.fbry, material_by_key(seated_key), {}};
    if (s.material) {
        s.allowables = allowables_at(*s.material, f.closure_temperature, f.design().factors.exposure_h);
        // Ultimate and yield are compared separately, so each may come from a different part: a
        // body at 400 and 300 MPa with an insert at 350 and 320 MPa gives 350 and 300.
        s.fbru = std::fmin(s.fbru, s.allowables.fbru);
        s.fbry = std::fmin(s.fbry, s.allowables.fbry);
    }
    return s;
}

// The seat bearing rows, ultimate then yield, with the notes of the seated
// part's and the body's materials when the seated part's is known.
template <class Basis>
void seat_rows(const checks::EndFrame& f, std::string_view id_u, std::string_view name_u, std::string_view id_y,
               std::string_view name_y, std::string_view help, double load, double area, const SeatStrength& s,
               Basis&& basis, std::vector<CheckRow>& rows) {
    // Taken before either row is added, so the notes below cover exactly these two.
    const std::size_t first = rows.size();
    // The design factor is applied to the load and not taken off the capacity: 5 kN at a factor of
    // 2 is shown as 10 kN against strength times area. An area of zero leaves no capacity at all.
    rows.push_back(capacity_row(f.id(id_u), f.part, std::string(name_u), Quantity::force, f.df_ultimate * load,
                                s.fbru * area, f.df_ultimate, f.pressure, checks::text_if(f.texts(), basis), help));
    // The same area and the same unfactored load as above; only the factor and the strength change
    // to their yield values.
    rows.push_back(capacity_row(f.id(id_y), f.part, std::string(name_y), Quantity::force, f.df_yield * load,
                                s.fbry * area, f.df_yield, f.pressure, f.texts() ? "Fbry" : "", help));
    // The body's own notes are added here too, but only together with the seated part's; with an
    // unknown seated material neither is marked.
    if (s.material && f.texts()) {
        mark_unverified_rows(rows, first, {{*s.material, s.allowables}, {f.closure_material, f.closure_allowables}});
    }
}

// The throat insert of a one-piece body: its seat, the bore it slides in
// through, its wall to the throat, and its seat in bearing.
void insert_rows(const checks::EndFrame& f, std::vector<CheckRow>& rows) {
    // Needs both g.insert and nozzle.insert to be set, which the caller ensures by asking
    // end_families first. Positions along the axis run from the aft end forward, and pt[1] of a
    // contour point is that position.
    const CaseDesign& design = f.design();
    const ClosureGeometry& g = f.layout.layout;
    const Nozzle& nozzle = design.nozzle;
    const auto [r_o, z_aft, z_fwd] = *g.insert;
    const std::vector<RzPoint>& contour = g.contour;
    auto r = [&](double z) { return interpolate_radius(contour, z); };

    // The shoulder at the insert's aft end, inside its edge chamfer.
    const double chamfer = g.graphite ? g.graphite->edge_chamfer : 0.0;
    // The chamfer takes away the outer edge of the contact, so the shoulder is measured from r_c
    // inwards. With an insert radius of 20 mm, a chamfer of 0.5 mm and a cone radius of 16 mm
    // there, the seat is 19.5 − 16 = 3.5 mm.
    const double r_c = r_o - chamfer;
    const double r_cone = r(z_aft);
    // An insert that starts at the body's aft face has no shoulder behind it, so its seat is zero
    // whatever the radii say. The bearing area below follows the same rule.
    const double seat = z_aft > 1e-9 ? r_c - r_cone : 0.0;
    const bool texts = f.texts();
    rows.push_back(length_row(
        f.id("insert_seat"), f.part, "Throat insert's seat (the body's shoulder at its aft end)", seat, in16,
        checks::text_if(texts,
                        [&] {
                            return chamfer > 0
                                       ? fmt::format("From the insert's aft edge chamfer ({}) in to the body's exit "
                                                     "cone at the insert's aft end, at least {}: the shoulder the "
                                                     "insert bears on",
                                                     inch_length_text(chamfer, 3), inch_fraction_text(1, 16, MarkLimit::least))
                                       : "From the insert's OD in to the body's exit cone at the insert's aft end, at "
                                         "least " + inch_fraction_text(1, 16, MarkLimit::least) + ": the shoulder the insert bears on";
                        }),
        "help-graphite"));

    // The body's bore forward of the seat, which the insert slides through.
    const double z_end = std::fmax(g.length, z_fwd);
    // Collects the places where the bore can be at its narrowest: the contour's own points forward
    // of the insert and the two ends of that stretch. Between neighbouring points the radius is
    // interpolated, so it is not sampled there.
    std::vector<double> stations;
    for (const RzPoint& pt : contour) {
        if (z_fwd < pt[1] && pt[1] <= z_end) stations.push_back(pt[1]);
    }
    // One micron forward of the insert, so that a step in the contour exactly at its forward end
    // is read on the forward side. The limit to z_end keeps the sample inside the body.
    stations.push_back(std::fmin(z_fwd + 1e-6, z_end));
    stations.push_back(z_end);
    // Starting from the insert's own radius caps the result: a wider bore is reported as exactly
    // the insert's diameter and not as its true size.
    double bore_r = r_o;
    for (double z : stations) {
        // When the insert reaches the forward face, z_end equals z_fwd and no station passes this
        // test. The bore then keeps the insert's radius and the row passes, as there is nothing to
        // slide through.
        if (z > z_fwd) bore_r = std::fmin(bore_r, r(z));
    }
    // The limit is 2.54e-6 m, or 0.0001 in, below the insert's diameter, so that a bore equal to
    // the insert does not fail on rounding.
    rows.push_back(length_row(
        f.id("insert_path"), f.part, "Throat insert's way in (the body's smallest bore forward of the seat)",
        2 * bore_r, 2 * r_o - 2.54e-6,
        checks::text_if(texts,
                        [&] {
                            return fmt::format(
                                "The body's bore from the insert's shoulder to its forward face, at least the insert's "
                                "OD (Ø{}): the insert slides in from the forward face. Fit the insert again on the "
                                "Aft closure card when this fails.",
                                inch_length_text(2 * r_o, 3));
                        }),
        "help-graphite"));

    // The insert's own wall, from its aft end to the end of the throat land.
    const double z_land = std::fmax((nozzle.exit_d - nozzle.throat_d) / 2, 0.0) /
                              std::fmax(std::tan(nozzle.div_half_angle * pi / 180), 1e-6) +
                          nozzle.throat_land;
    // The land's forward end is the cone's length plus the land. An exit of 30 mm, a throat of 12
    // mm and a half angle of 15° give 9 / tan 15° = 33.6 mm, and a 3 mm land brings it to 36.6 mm.
    // The floor on the tangent avoids dividing by zero at a zero angle. An insert that ends sooner
    // is measured only to its own end.
    const double z_wall_end = std::fmin(z_fwd, z_land);
    // Both ends of the stretch are measured first, because the loop below takes only contour
    // points strictly between them. The thinnest wall is where the gas-side radius is largest.
    double wall = std::fmin(r_o - r(z_aft), r_o - r(z_wall_end));
    for (const RzPoint& pt : contour) {
        if (z_aft < pt[1] && pt[1] < z_wall_end) wall = std::fmin(wall, r_o - r(pt[1]));
    }
    rows.push_back(length_row(f.id("insert_wall"), f.part, "Throat insert wall", wall, in16,
                              texts ? "The insert's OD less the gas-side contour from its aft end to the throat, at "
                                      "its thinnest, at least " + inch_fraction_text(1, 16, MarkLimit::least)
                                    : "",
                              "help-graphite"));

    // Chamber pressure on the insert out to its OD, less the throat, bears
    // on the shoulder.
    const double r_t = nozzle.throat_d / 2;
    // With 5 MPa, an insert radius of 20 mm and a throat radius of 6 mm, the ring is π × (400 −
    // 36) = 1144 mm² and the load about 5.7 kN. The clamp keeps a throat wider than the insert
    // from giving a negative load.
    const double load = f.pressure * pi * std::fmax(r_o * r_o - r_t * r_t, 0.0);
    // The same contact ring as the seat row: from 16 to 19.5 mm it is about 390 mm². Without a
    // seat the area is zero, and so is the bearing capacity, so the squares cannot suggest support
    // that is not there.
    const double area = seat > 0 ? pi * std::fmax(r_c * r_c - r_cone * r_cone, 0.0) : 0.0;
    seat_rows(f, "insert_bearing_u", "Throat insert seat bearing (ultimate)", "insert_bearing_y",
              "Throat insert seat bearing (yield)", "help-graphite", load, area,
              seat_strength(f, nozzle.insert->material),
              [&] {
                  return fmt::format(
                      "Chamber pressure on the insert out to its OD (Ø{}), less the throat, bearing on the shoulder "
                      "from Ø{}; the weaker of the body and the insert in bearing ({})",
                      inch_length_text(2 * r_o, 3),
                      inch_span_text(2 * r_cone, 2 * r_c, 3),
                      checks::celsius(f.closure_temperature));
              },
              rows);
}

}  // namespace

// Serves one-piece and carried nozzles alike and adds nothing unless the layout has a graphite
// part. It works from the layout without an EndFrame, so it builds the id prefix itself; that
// prefix must stay the same as the one end_frame sets. The gaps and limits come ready from the
// layout and are only compared here.
void graphite_rules(const CaseDesign& design, const ClosureLayout& layout, std::string_view part,
                    std::vector<CheckRow>& rows, RowTexts row_texts) {
    const bool texts = row_texts == RowTexts::full;
    const ClosureGeometry& g = layout.layout;
    if (!g.graphite) return;
    const GraphiteLayout& gr = *g.graphite;
    const std::string_view prefix = layout.end == CaseEnd::aft ? "aft" : "fwd";
    auto id = [&](std::string_view suffix) { return concat({prefix, ".", suffix}); };
    constexpr std::string_view preliminary = "a preliminary geometry rule, not a verified structural margin";

    // One row for each groove, all under the same id, so a lookup by id alone does not tell the
    // grooves apart.
    for (std::size_t i = 0; i < gr.setbacks.size(); ++i) {
        const auto [aft_side, fwd_side] = gr.setbacks[i];
        // Names the side that governs, for the text only. Setbacks of 3.0 mm aft and 2.5 mm
        // forward report 2.5 mm on the forward side; a tie is reported as aft.
        const std::string_view side = fwd_side < aft_side ? "forward side"
                                      : i == 0            ? "aft (exit) side"
                                                          : "aft side, to the next groove";
        rows.push_back(length_row(
            id("groove_setback"), part, "O-ring groove setback from the graphite's edge", std::fmin(aft_side, fwd_side),
            gr.setback_min,
            checks::text_if(texts,
                            [&] {
                                return fmt::format(
                                    "From the groove's side to the nearest free edge of the graphite (the end of its "
                                    "OD land, chamfers excluded), least on its {}: at least {} × the groove's {} width "
                                    "= {}; {}. Fitting the nozzle again lengthens it to make room.",
                                    side, fixed(gr.edge_factor, 2), inches_mm_text(gr.groove_w),
                                    inches_mm_text(gr.setback_min), preliminary);
                            }),
            "help-graphite"));
    }

    // The inside corner of the graphite: the carried nozzle's shoulder, or
    // the root of a one-piece graphite body's liner spigot.
    const Nozzle& nozzle = design.nozzle;
    // Also decides the carrier clearance row further down, since that gap exists only where a
    // carried nozzle has a shoulder.
    const bool shoulder_fillet = g.carried && g.carried->shoulder > 0;
    std::string_view place;
    if (shoulder_fillet) {
        place = "the shoulder (boss to shoulder face)";
    } else if (!g.carried && g.spigot && nozzle.integral && !nozzle.insert && design.aft.material.starts_with("graphite")) {
        // Applies only when the one-piece body itself is graphite, with a spigot and no insert. In
        // other layouts without a shoulder the place stays empty and no fillet row is written.
        place = "the liner spigot's root";
    }
    if (!place.empty()) {
        // The least radius, 0.000254 m, is 0.010 in; the text prints the same number, so the two
        // must be changed together.
        rows.push_back(length_row(id("graphite_fillet"), part, "Graphite inside-corner fillet", gr.fillet_r, 0.000254,
                                  checks::text_if(texts,
                                                  [&] {
                                                      return fmt::format("A tangent fillet R{} at {}, at least R{}; {}",
                                                                         inches_mm_text(gr.fillet_r), place,
                                                                         inches_mm_text(0.000254), preliminary);
                                                  }),
                                  "help-graphite"));
    }
    if (shoulder_fillet) {
        // Compares the gap worked out in the layout with its required clearance; the two radii
        // appear in the text only.
        rows.push_back(length_row(id("fillet_clearance"), part, "Carrier clearance at the nozzle's fillet", gr.relief_gap,
                                  gr.clearance,
                                  checks::text_if(texts,
                                                  [&] {
                                                      return fmt::format(
                                                          "The carrier's R{} relief on its lip edge against the "
                                                          "nozzle's R{} fillet, least gap, at least {}: the aluminium "
                                                          "must not touch or load the fillet",
                                                          inches_mm_text(gr.relief_r), inches_mm_text(gr.fillet_r),
                                                          inches_mm_least_text(gr.clearance));
                                                  }),
                                  "help-graphite"));
    }
    // No chamfer means no such pair of corners to keep apart, so the row is left out. The wording
    // depends on whether the nozzle is carried or the chamfer belongs to a throat insert.
    if (gr.edge_chamfer > 0) {
        rows.push_back(length_row(
            id("edge_clearance"), part, "Graphite edge clear of the aluminium corner", gr.edge_gap, gr.clearance,
            checks::text_if(texts,
                            [&] {
                                return fmt::format(
                                    "{} × 45°, {} (R{}), least gap, at least {}", inches_mm_text(gr.edge_chamfer),
                                    g.carried ? "the nozzle's seat OD edge chamfer against the carrier's "
                                                "bore-to-ledge corner"
                                              : "the throat insert's aft OD edge chamfer against the body's shoulder "
                                                "corner",
                                    inches_mm_text(gr.al_corner_r), inches_mm_least_text(gr.clearance));
                            }),
            "help-graphite"));
    }
    // Uses the same id and the same edge_gap field as the row above; which chamfer is set tells
    // which two parts the gap lies between.
    if (gr.liner_chamfer > 0) {
        rows.push_back(length_row(id("edge_clearance"), part, "Liner clear of the spigot's fillet", gr.edge_gap,
                                  gr.clearance,
                                  checks::text_if(texts,
                                                  [&] {
                                                      return fmt::format(
                                                          "The liner's {} × 45° inside-edge chamfer against the "
                                                          "spigot's R{} fillet, least gap, at least {}",
                                                          inches_mm_text(gr.liner_chamfer),
                                                          inches_mm_text(gr.fillet_r), inches_mm_least_text(gr.clearance));
                                                  }),
                                  "help-graphite"));
    }
}

namespace checks {

// Covers the aft end when nozzle and closure are one body. The walls of the body come first, then
// the insert's rows when there is one, then the graphite rules.
void integral_nozzle_rows(const EndFrame& f, std::vector<CheckRow>& rows) {
    const CaseDesign& design = f.design();
    const ClosureGeometry& g = f.layout.layout;

    // The body's wall under each O-ring groove, to the gas side.
    for (const auto& [centre, width, root_d] : g.seals) {
        // Takes the widest gas-side radius over the groove's whole width, because the wall is
        // thinnest there and not necessarily at the centre. Subtracting g.face moves the groove's
        // position to the origin the lookup expects.
        const double gas = max_radius_between(f.layout, centre - width / 2 - g.face, centre + width / 2 - g.face);
        // The root is a diameter and the contour a radius, hence the halving: a 60 mm root over a
        // 27 mm gas radius leaves 3 mm, above the 1.59 mm limit.
        rows.push_back(length_row(f.id("nozzle_wall_seal"), f.part, "Nozzle wall under the O-ring groove",
                                  root_d / 2 - gas, in16,
                                  f.texts() ? "Groove root to the gas-side contour, at least " + inch_fraction_text(1, 16, MarkLimit::least) : "",
                                  "help-nozzle"));
    }
    // With an insert the body's own material begins at the insert's outer radius, so that radius
    // replaces the throat's. A 60 mm plug round a 20 mm insert radius leaves 10 mm of wall.
    const double inner = g.insert ? (*g.insert)[0] : design.nozzle.throat_d / 2;
    rows.push_back(length_row(f.id("nozzle_wall_throat"), f.part, "Nozzle wall at the throat", g.plug_d / 2 - inner, in8,
                              f.texts() ? "Plug radius less the throat (or insert) radius" : "", "help-nozzle"));

    // Asks end_families and not just g.insert, because insert_rows also reads the design's insert.
    if (end_families(design, f.layout).insert) insert_rows(f, rows);
    graphite_rules(design, f.layout, f.part, rows, f.context.texts);
}

// Covers an aft closure that carries a separate nozzle. Call it only when has_carrier or
// run.carrier is true: the nozzle bore and the lip hole are dereferenced at once.
// check_pattern_rows runs it too, so its rows must not depend on another family having run before.
void carrier_rows(const EndFrame& f, std::vector<CheckRow>& rows) {
    const CaseDesign& design = f.design();
    const Nozzle& nozzle = design.nozzle;
    const ClosureGeometry& g = f.layout.layout;
    const double bore = *g.nozzle_bore;
    const double lip_hole = *g.lip_hole;
    const bool texts = f.texts();

    // The ledge the nozzle bears on.
    if (g.graphite) {
        // For graphite the layout gives the true contact ring, already less the relief and the
        // chamfer, so the row is narrower than the plain ledge measured in the other branch.
        const auto [r_in, r_out] = g.graphite->contact;
        rows.push_back(length_row(
            f.id("lip_ledge"), f.part, "Nozzle seat contact", r_out - r_in, in16,
            text_if(texts,
                    [&] {
                        return fmt::format("The annulus the nozzle bears on, Ø{}: the ledge less the "
                                           "carrier's relief round and the nozzle's edge chamfer, at least {}",
                                           inch_span_text(2 * r_in, 2 * r_out, 3),
                                           inch_fraction_text(1, 16, MarkLimit::least));
                    }),
            "help-plate"));
    } else {
        // Bore and lip hole are diameters: 50 mm over 40 mm leaves a ledge of 5 mm on each side.
        rows.push_back(length_row(f.id("lip_ledge"), f.part, "Nozzle seat ledge", (bore - lip_hole) / 2, in16,
                                  texts ? "The ledge the nozzle bears on, at least " + inch_fraction_text(1, 16, MarkLimit::least) : "",
                                  "help-plate"));
    }
    if (g.spigot) {
        const double spigot_d = (*g.spigot)[1];
        rows.push_back(length_row(
            f.id("spigot_wall"), f.part, "Carrier wall at the liner spigot", (spigot_d - bore) / 2, in16,
            text_if(texts,
                    [&] {
                        return fmt::format("The spigot the liner slips over (Ø{}) less the nozzle bore (Ø{}), "
                                           "at least {}: the nozzle slides in through it",
                                           inch_length_text(spigot_d, 3), inch_length_text(bore, 3), inch_fraction_text(1, 16, MarkLimit::least));
                    }),
            "help-graphite"));
    }
    // Starts from the nominal gland depth and then takes the least over the grooves as laid out. A
    // 75 mm plug, a 50 mm bore and a 3 mm gland give 9.5 mm; a groove root of 68 mm lowers that to
    // 9 mm.
    double carrier_wall = (g.plug_d - bore) / 2 - f.layout.gland.depth;
    for (const auto& [centre, width, root_d] : g.seals) carrier_wall = std::fmin(carrier_wall, (root_d - bore) / 2);
    rows.push_back(length_row(f.id("carrier_wall"), f.part, "Carrier wall at the O-ring groove", carrier_wall, in16,
                              texts ? "Wall between the nozzle bore and the closure's O-ring groove root, at least " +
                                          inch_fraction_text(1, 16, MarkLimit::least)
                                    : "",
                              "help-plate"));

    // The rows below all need the carried nozzle's geometry. Without it the function ends here,
    // after the carrier's own walls and before the graphite rules.
    if (!g.carried) return;
    const CarriedNozzle& carried = *g.carried;

    // Chamber pressure over the nozzle's body bears on the ledge.
    double d_i;
    double d_o;
    // The bearing ring has to match the seat row above: the contact ring for graphite, else from
    // the lip hole out to the smaller of the nozzle and the bore, since metal beyond either edge
    // touches nothing.
    if (g.graphite) {
        d_i = 2 * g.graphite->contact[0];
        d_o = 2 * g.graphite->contact[1];
    } else {
        d_i = lip_hole;
        d_o = std::fmin(nozzle.outer_d, bore);
    }
    // Kept in a local because the text also needs it: it prints the material's name, or the bare
    // key when the library does not know it.
    const SeatStrength strength = seat_strength(f, nozzle.material);
    // The load is taken over the full disc of the nozzle's body, with no deduction for the throat,
    // unlike the insert's load. At 5 MPa a 49.8 mm body carries about 9.7 kN; on a ring from 40 to
    // 49.8 mm, 691 mm², that is roughly 14 MPa before the design factors. The clamp makes an
    // inverted ring an area of zero.
    seat_rows(f, "nozzle_seat_u", "Nozzle seat bearing (ultimate)", "nozzle_seat_y", "Nozzle seat bearing (yield)",
              "help-graphite", f.pressure * pi / 4 * nozzle.outer_d * nozzle.outer_d,
              pi / 4 * std::fmax(d_o * d_o - d_i * d_i, 0.0), strength,
              [&] {
                  return fmt::format("Chamber pressure over the nozzle's body (Ø{}) bearing on the ledge from Ø{}; "
                                     "the weaker of the carrier and the {} nozzle in bearing ({})",
                                     inch_length_text(nozzle.outer_d, 3), inch_span_text(d_i, d_o, 3),
                                     strength.material ? strength.material->name : nozzle.material,
                                     celsius(f.closure_temperature));
              },
              rows);

    // Shares its id with the row of the one-piece body. The two do not meet, because check_joints
    // runs either integral_nozzle_rows or carrier_rows for an end. Here the wall belongs to the
    // nozzle, so its own outer diameter is used and not the plug's.
    rows.push_back(length_row(f.id("nozzle_wall_throat"), f.part, "Nozzle wall at the throat",
                              (nozzle.outer_d - nozzle.throat_d) / 2, in8,
                              texts ? "The nozzle's body radius less the throat radius" : "", "help-nozzle"));
    // The helper may return no value, and then the row is left out instead of being written with a
    // zero wall.
    if (const std::optional<double> cone_wall = least_wall_over_length(carried)) {
        rows.push_back(length_row(f.id("nozzle_cone_wall"), f.part, "Nozzle wall round the exit cone", *cone_wall, in16,
                                  texts ? "Aft of the shoulder, where the nozzle passes through the lip and out past "
                                          "the carrier, at least " + inch_fraction_text(1, 16, MarkLimit::least)
                                        : "",
                                  "help-graphite"));
    }
    if (g.nozzle_seal) {
        const auto [centre, width, root_d] = *g.nozzle_seal;
        // The nozzle sits with its shoulder on the lip's forward face.
        const double forward_end = g.face + g.plate + carried.length - carried.shoulder;
        // Measures from the groove's forward edge to the body's forward end. With that end at 33
        // mm and a 4 mm groove centred at 25 mm, 33 − 27 leaves 6 mm. A groove that runs past the
        // end gives a negative length, which fails the limit.
        rows.push_back(length_row(f.id("nozzle_seal_land"), f.part, "Nozzle body past its O-ring groove",
                                  forward_end - (centre + width / 2), in16,
                                  texts ? "The nozzle's body must run at least " + inch_fraction_text(1, 16, MarkLimit::least) + " past the O-ring groove on its OD"
                                        : "",
                                  "help-nozzle"));
        // The face and the plate are passed along with the groove because they set where the
        // nozzle sits, and the groove's position has to be matched to the nozzle's own contour.
        rows.push_back(length_row(f.id("nozzle_wall_seal"), f.part, "Nozzle wall under the O-ring groove",
                                  least_wall_in_window(carried, g.face, g.plate, centre, width, root_d), in16,
                                  texts ? "The groove root on the nozzle's OD to its gas-side contour, at least " + inch_fraction_text(1, 16, MarkLimit::least)
                                        : "",
                                  "help-nozzle"));
    }
    // The rules come last and are handed the context's own text setting, so they write their texts
    // in the same runs as the rows above.
    graphite_rules(design, f.layout, f.part, rows, f.context.texts);
}

}  // namespace checks

}  // namespace vessora
