// The frame of one end's joint checks and the order of its families, with
// the texts and tube allowances every section shares.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <span>
#include <variant>

#include <fmt/format.h>

#include "engine/checks/common.hpp"
#include "engine/geometry.hpp"
#include "engine/marks.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace checks {

// ---------------------------------------------------------------- texts

std::string inches(double metres, int digits) { return fixed(metres / inch, digits); }
std::string length_text(double metres) { return inch_length_text(metres, 4); }
std::string area_text(double square_metres) { return square_inch_text(square_metres, 5); }
std::string celsius(double kelvin) { return celsius_text(kelvin); }
std::string ksi(double pa) { return fixed(pa / psi / 1000, 0); }

// The two diameters in the text differ by twice the wall: 3.970 less 3.752 in is 0.218 in, which
// halves to the 0.109 in shown first.
std::string bored_out_wall_text(const Tube& tube) {
    return fmt::format("bored-out wall {}: OD at its least (Ø{}) less the bore at its largest (Ø{}), the {}",
                       length_text(body_wall(tube)), inch_length_text(tube.od - od_allowance(tube), 3),
                       inch_length_text(bored_out_bore(tube), 3), bored_out_text(tube));
}

// ---------------------------------------------------------------- thick wall

double barlow_pressure(double strength, double ro, double ri) { return 2 * strength * (ro - ri) / (ro + ri); }

double lame_yield_pressure(double strength, double ro, double ri) {
    // No wall holds nothing (the formula would turn positive again past it).
    if (!(ro > ri)) return 0;
    // Stresses at the bore per unit pressure: axial (closed ends), hoop, radial −1.
    const double a = ri * ri / (ro * ro - ri * ri);
    const double h = (ro * ro + ri * ri) / (ro * ro - ri * ri);
    // The three squares are the differences axial less hoop, hoop less radial and radial less
    // axial; the +1 in the last two comes from the radial stress of −1 at the bore.
    const double k = std::sqrt(0.5 * ((a - h) * (a - h) + (h + 1) * (h + 1) + (1 + a) * (1 + a)));
    return strength / k;
}

// ---------------------------------------------------------------- the end frame

std::string EndFrame::id(std::string_view suffix) const { return concat({prefix, ".", suffix}); }

// Gathers what the joint families of one end share. The frame keeps references to the context, the
// layout and the design inside the context, so these must outlive it; do not pass temporaries and
// keep the result.
EndFrame end_frame(const CheckContext& context, const ClosureLayout& layout, double pressure) {
    const CaseDesign& design = context.design;
    const Tube& tube = design.tube;
    const bool aft = layout.end == CaseEnd::aft;
    const Allowables& tube_allowables = aft ? context.tube_aft : context.tube_forward;
    const std::string_view end_word = aft ? "aft" : "forward";

    // The joints take the thinner of the tube's body (as bought, or bored
    // out) and a bored seal zone (the holes may lie in it).
    const double t_body = body_wall(tube);
    // Both walls are kept, not just the smaller, because the text below has to say which of them
    // governed.
    const double least = least_tube_wall(tube);
    const double wall = std::fmin(t_body, least);

    // The chamber pressure pushes the closure out over the largest bore its
    // O-ring can seal in.
    const BoreRange bores = context.full() ? tube_bore_range(tube) : tube_bore_limits(tube);
    // The upper limit is read in either mode. The range that carries a text is asked for only in a
    // full run, since bores.text is used nowhere else.
    const double bore_d = bores.hi;
    // The load grows with the square of the bore: 95.3 mm gives 0.00713 m², and 5 MPa on that is
    // about 35.7 kN. Taking the largest bore therefore gives the highest end load.
    const double load_area = std::numbers::pi / 4 * bore_d * bore_d;

    std::string wall_used;
    std::string end_load_text;
    std::string tube_temperature_text;
    // Outside a full run the three strings stay empty; no number in the frame depends on them.
    if (context.full()) {
        // The order of these cases matters. A seal zone thinner than the body governs the joint
        // and is named first, even in a tube that was bored out. The 1e-9 m margin keeps rounding
        // between two equal walls from being reported as a bored zone.
        if (least < t_body - 1e-9) {
            wall_used = fmt::format(
                "bored seal-zone wall {} (the ends are bored for the O-rings, opt-in, and the holes are in the bored "
                "zone: OD at its least, seal bore Ø{} at its largest)",
                length_text(wall), inch_length_text(largest_seal_bore(design), 3));
        } else if (bored_out(tube)) {
            // The whole bore was machined out: nothing of the tube is as bought
            // but its outside.
            wall_used = bored_out_wall_text(tube);
        } else if (t_body < tube.wall - 1e-9) {
            // Reached only when neither boring explains the wall, so the loss against the nominal
            // wall is put down to the stock's tolerance.
            wall_used = fmt::format(
                "as-bought worst-case wall {} (nominal {} less the stock's tolerance; the tube end is not bored)",
                length_text(wall), length_text(tube.wall));
        } else {
            wall_used = fmt::format("nominal wall {}", length_text(wall));
        }
        // A tube bored out from its stock seals in the bore it was machined to.
        const std::string seals_in =
            seal_zones_bored(tube) ? std::string("the closure O-ring seals in the bored seal zone, at its largest")
            : bored_out(tube)
                ? fmt::format("the closure O-ring seals in the {}, at its largest", bores.text)
                : std::string("the closure O-ring seals on the as-bought bore, at the largest the stock tolerance "
                              "allows");
        // Worked in inches as a whole.
        end_load_text = formula_text(fmt::format("p × π/4 × Ø{}² = p × {} in²", inches(bore_d, 3),
                                                 fixed(load_area / (inch * inch), 3)),
                                     UnitSystem::imperial) +
                        " (" + seals_in + ")";
        // The temperature is read back from the allowables, so the text names the one the
        // strengths were taken at.
        tube_temperature_text =
            fmt::format("{}, the tube wall at the {} end", celsius(tube_allowables.temperature_k), end_word);
    }

    // Designated initialisers must follow the order in which EndFrame declares its members, so a
    // new field goes in the same place in both. The reference members bind to objects inside the
    // context and the design, while the strings are moved in and are not to be read from the
    // locals afterwards.
    return EndFrame{
        .context = context,
        .layout = layout,
        .end = layout.end,
        .prefix = aft ? "aft" : "fwd",
        .part = aft ? "Aft closure" : "Forward closure",
        .end_word = end_word,
        .closure = aft ? design.aft : design.forward,
        .closure_material = aft ? context.aft_material : context.forward_material,
        .closure_allowables = aft ? context.aft_closure : context.forward_closure,
        .closure_temperature = aft ? context.temps.aft : context.temps.forward,
        .tube_material = context.tube_material,
        .tube_allowables = tube_allowables,
        .tube_temperature_text = std::move(tube_temperature_text),
        .wound_end_temperature = std::fmax(tube_allowables.temperature_k, context.temps.tube),
        .least_od = tube.od - od_allowance(tube),
        .wall = wall,
        .wall_used_text = std::move(wall_used),
        .bore_d = bore_d,
        .load_area = load_area,
        .end_load = pressure * load_area,
        .end_load_text = std::move(end_load_text),
        .pressure = pressure,
        .df_ultimate = context.df_ultimate,
        .df_yield = context.df_yield,
    };
}

// Asks end_families instead of testing the layout again, so the carrier rule lives in one place.
bool has_carrier(const EndFrame& f) { return end_families(f.design(), f.layout).carrier; }

}  // namespace checks

// The one place that decides which families apply to an end. check_joints, end_parts, has_carrier
// and integral_nozzle_rows all read it, and several of them dereference optionals on the strength
// of its answer, so loosening a condition here can break them.
EndFamilies end_families(const CaseDesign& design, const ClosureLayout& layout) {
    const ClosureGeometry& g = layout.layout;
    const bool aft = layout.end == CaseEnd::aft;
    const Retention& retention = (aft ? design.aft : design.forward).retention;
    EndFamilies run;
    run.screws = layout.screws.has_value();
    run.bond = std::holds_alternative<Bonded>(retention);
    run.snap_ring = layout.ring.has_value();
    run.thread = layout.thread.has_value();
    // This is a pointer to the material and not a plain flag: a retainer of a material the library
    // does not know leaves it null, and no retainer rows run.
    if (g.retainer) run.retainer = material_by_key(g.retainer->material);
    // All three are needed: the ring the washer sits behind, the washer itself, and a SnapRing
    // retention, from which end_parts reads the washer's material.
    run.washer = g.washer && layout.ring && std::holds_alternative<SnapRing>(retention);
    run.one_piece = aft && design.nozzle.integral;
    // A one-piece nozzle is settled here and returns early, so the carrier, well and thrust tests
    // below are not reached. The insert needs both its geometry and its design entry, because
    // insert_rows dereferences both.
    if (run.one_piece) {
        run.insert = g.insert && design.nozzle.insert;
        return run;
    }
    // carrier_rows dereferences both the nozzle bore and the lip hole without testing them, so
    // both must be present.
    run.carrier = aft && g.nozzle_bore && g.lip_hole;
    run.well = !aft && design.forward.well.has_value();
    // The test is on the layout's retainer itself, whether or not its material is known.
    run.thrust = !aft && !g.retainer;
    return run;
}

// ---------------------------------------------------------------- one end

void check_joints(const CheckContext& context, const ClosureLayout& layout, double pressure,
                  std::vector<CheckRow>& rows) {
    using namespace checks;
    // Built once and passed to each family by const reference, so all rows of this end rest on the
    // same wall, bore and load.
    const EndFrame f = end_frame(context, layout, pressure);
    const EndFamilies run = end_families(context.design, layout);

    // How the closure is held in the tube.
    if (run.screws) screw_rows(f, rows);
    if (run.bond) bond_rows(f, rows);
    // These are separate tests and not an else chain: each family appends its rows whenever its
    // own flag is set, in this fixed order.
    if (run.snap_ring) snap_ring_rows(f, rows);
    if (run.thread) thread_rows(f, rows);
    if (run.retainer) retainer_rows(f, *run.retainer, rows);
    if (run.washer) washer_rows(f, rows);

    // What the pressure bears on at this end.
    if (run.one_piece) {
        // The body of a one-piece nozzle takes the place of the plate, so plate, carrier, well and
        // thrust rows are left out.
        integral_nozzle_rows(f, rows);
    } else {
        plate_rows(f, rows);
        if (run.carrier) carrier_rows(f, rows);
        if (run.well) well_rows(f, rows);
        if (run.thrust) {
            // Remembers where the thrust rows begin, so that the notes go on those rows only and
            // not on the ones the earlier families added.
            const std::size_t first = rows.size();
            thrust_rows(f, rows);
            if (f.texts()) {
                mark_unverified_rows(rows, first,
                                     {{f.closure_material, f.closure_allowables}, {f.tube_material, f.tube_allowables}});
            }
        }
    }

    // The seals are checked last and for both kinds of end, whichever families ran.
    check_seals(context.tube_wall.e, context.design, layout, pressure, rows, context.texts);
}

// A short form of check_joints for the two families whose rows count_effect classifies: it leaves
// out the other joints, the plate and the seals. A row that comes to depend on the fastener
// pattern elsewhere would have to be added here as well.
void check_pattern_rows(const CheckContext& context, const ClosureLayout& layout, double pressure,
                        std::vector<CheckRow>& rows) {
    using namespace checks;
    const EndFrame f = end_frame(context, layout, pressure);
    if (layout.screws) screw_rows(f, rows);
    if (has_carrier(f)) carrier_rows(f, rows);
}

// Cuts the id at its first dot only, because the rest may hold another: "fwd.screw.shear_u"
// becomes "screw.shear_u". An id without a dot is looked up as it is. The names must match the ids
// the rows are built with, letter for letter.
CountEffect count_effect(std::string_view id) {
    const std::size_t dot = id.find('.');
    const std::string_view row = dot == std::string_view::npos ? id : id.substr(dot + 1);
    // Each as screw_rows and carrier_rows work it out: the load n fasteners
    // share is p·A/n; a strength, the tube's section and the hole pitch are
    // their own.
    constexpr std::string_view shared[] = {"screw.shear_u",      "screw.shear_y",     "tube.bearing_u",
                                           "tube.bearing_y",     "tube.tearout_u",    "tube.tearout_y",
                                           "closure.shearout_u", "closure.bearing_u", "closure.bearing_y"};
    constexpr std::string_view fixed[] = {"screw.edge", "screw.engagement", "carrier_wall"};
    // With p·A/n, going from 8 to 10 fasteners lowers the load on each by a fifth.
    if (std::ranges::find(shared, row) != std::end(shared)) return CountEffect::shared_load;
    if (std::ranges::find(fixed, row) != std::end(fixed)) return CountEffect::none;
    if (row == "screw.spacing") return CountEffect::pitch;
    // A row named in neither list lands here, so a new or renamed row is treated as an unknown
    // effect and not as unaffected.
    return CountEffect::other;
}

// Looks only at rows of this end whose id contains "closure." or "screw."; a failing
// "fwd.tube.bearing_u" or "fwd.bond.length" does not count. With no such rows, an empty list
// included, the answer is true.
bool end_joint_rows_pass(std::span<const CheckRow> rows, CaseEnd end) {
    const std::string_view prefix = end == CaseEnd::forward ? "fwd." : "aft.";
    return std::ranges::none_of(rows, [&](const CheckRow& r) {
        const std::string_view id = r.id;
        return id.starts_with(prefix) && (id.contains("closure.") || id.contains("screw.")) && !r.pass;
    });
}

}  // namespace vessora
