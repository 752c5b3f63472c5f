// Radial screws or dowel pins through the tube wall into the closure: the
// fasteners in shear, the tube round the holes, the closure ahead of them,
// and the hole spacing, edge and engagement rules. A wound tube gets its
// composite variants; a graphite closure a refusal first.
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/checks/common.hpp"
#include "engine/util.hpp"

namespace vessora::checks {

namespace {

// The thread-root diameter is d − k·P (k from the basic thread profile).
constexpr double metric_root_factor = 1.226869;
constexpr double inch_root_factor = 1.190729;

// The shear plane through the fastener and the area it cuts.
struct ShearPlaneArea {
    // Set from string literals only, so copies of this struct can be kept freely.
    std::string_view text;
    double area;
};

// Picks the area in order: a pitch of 0 marks a pin, which has no thread and is cut at its full
// section; a screw gets the full section only when its retention says the plane lies in the shank;
// otherwise the smaller thread root is used.
ShearPlaneArea shear_plane(const ScrewSize& size, const Retention& retention) {
    const double d = size.d;
    const double full = std::numbers::pi / 4 * d * d;
    if (size.pitch == 0) return {"pin", full};
    if (const Screws* s = std::get_if<Screws>(&retention); s && s->shear_plane == ShearPlane::shank) return {"shank", full};
    // A metric thread with d 6 mm and pitch 1 mm has a root of 6 − 1.227 = 4.773 mm and an area of
    // about 17.9 mm², against 28.3 mm² for the full shank.
    const double k = size.system == ThreadSystem::metric ? metric_root_factor : inch_root_factor;
    const double root = d - k * size.pitch;
    return {"thread root", std::numbers::pi / 4 * root * root};
}

// The shortest distance from a hole's edge to the closure's inner face, over
// the hole rows (infinite without rows), never below 0.
double shear_out_length(const ClosureGeometry& g, double hole_d) {
    double a = std::numeric_limits<double>::infinity();
    // z − face turns a hole's position into its depth within the closure, and half the hole takes
    // the length from centre to edge. For a 40 mm closure with its face at 0, rows at 12 and 24 mm
    // and 6 mm holes, the lengths are 25 and 13 mm, so 13 mm counts.
    for (double z : g.rows) a = std::fmin(a, g.length - (z - g.face) - hole_d / 2);
    return std::fmax(a, 0.0);
}

// What every row of one end's fasteners shares, worked out once.
struct Fasteners {
    // This and size refer into the frame's layout rather than copying it, so a Fasteners must not
    // outlive the EndFrame it was made from.
    const ScrewLayout& s;
    const ScrewSize& size;
    bool pin = false;
    double d = 0;        // the fastener's diameter
    double hole = 0;     // the clearance hole's
    // Measured from the tube's end to the hole centre; the tear-out length takes half the hole off
    // it.
    double e = 0;        // edge distance to the hole centre
    double engaged = 0;  // engagement in the closure
    double t = 0;        // the wall the joint checks use
    // The factor is already in these two loads. A row that uses them must not multiply by it
    // again, and passes it to capacity_row just to be recorded.
    double load_u = 0;   // each fastener's share of the end load, times the design factors
    double load_y = 0;
    double e_over_d = 0;
    double kb = 0;  // the bearing's edge-distance factor
    const Material& material;
    Allowables allowables;  // at the closure's temperature
    ShearPlaneArea plane;
    // The texts the rows share, when the run writes texts.
    std::string pattern{}, closure_temperature_text{}, tube_end_temperature{}, closure_celsius{}, e_over_d_text{},
        d_text{}, engaged_text{}, edge_text{}, hole_text{};
};

// An unknown fastener material has no strength at all.
const Material& fastener_material(const ScrewLayout& s) {
    // Static, so that the reference handed back, which Fasteners keeps, stays valid after this
    // call.
    static const Material none;
    const Material* found = material_by_key(s.material_key);
    return found ? *found : none;
}

// Gathers the numbers once so the row functions below agree on them. It needs a layout with screws
// in it, and a fastener count and hole diameter above zero, since it divides by both.
Fasteners fasteners_of(const EndFrame& f) {
    const ScrewLayout& s = *f.layout.screws;
    const ScrewSize& size = s.size;
    const Material& material = fastener_material(s);
    const double e_over_d = s.edge / s.hole_d;
    // Designated initialisers must follow the order in which the fields are declared, so a new
    // field goes in the same place in both lists. An end load of 60 kN on 12 fasteners with a
    // factor of 2 gives a load_u of 10 kN. An e/D of 1.5 gives a kb of 0.75, and from 2 upwards kb
    // stays at 1.
    Fasteners j{
        .s = s,
        .size = size,
        .pin = size.pitch == 0,
        .d = size.d,
        .hole = s.hole_d,
        .e = s.edge,
        .engaged = s.engagement,
        .t = f.wall,
        .load_u = f.df_ultimate * f.end_load / s.count,
        .load_y = f.df_yield * f.end_load / s.count,
        .e_over_d = e_over_d,
        .kb = std::fmin(0.5 * e_over_d, 1.0),
        .material = material,
        .allowables = allowables_at(material, f.closure_temperature, f.design().factors.exposure_h),
        .plane = shear_plane(size, f.closure.retention),
    };
    // Without texts these strings stay empty, so the row functions read them only behind the same
    // test.
    if (f.texts()) {
        j.pattern = fmt::format(
            "{} × {} in {} row{} of {}, each taking 1/{} of the end load{}", s.count, size.key, s.rows,
            s.rows == 1 ? "" : "s", s.per_row, s.count,
            s.fallback ? " (fallback pattern: no screw pattern meets the target; not a sized choice)" : "");
        j.closure_temperature_text = fmt::format("{}, the {} closure", celsius(f.closure_temperature), f.end_word);
        j.tube_end_temperature = celsius(f.tube_allowables.temperature_k);
        j.closure_celsius = celsius(f.closure_temperature);
        j.e_over_d_text = fixed(j.e_over_d, 2);
        j.d_text = length_text(j.d);
        j.engaged_text = length_text(j.engaged);
        j.edge_text = fmt::format("{} from the tube end to the hole centre (e/D = {} on the hole)", length_text(j.e),
                                  j.e_over_d_text);
        j.hole_text = fmt::format("Ø{} clearance hole for the Ø{} screw", inch_length_text(j.hole, 4),
                                  inch_length_text(j.d, 4));
    }
    return j;
}

// The inputs every joint row of the tube ends with.
void joint_inputs(const EndFrame& f, const Fasteners& j, CheckRow& r) {
    with_joint_inputs(r, f.wall_used_text, f.tube_temperature_text, j.pattern, f.end_load_text);
}

// The inputs of a row of the fasteners' own load.
void load_inputs(const EndFrame& f, const Fasteners& j, CheckRow& r) {
    // The temperature named is the closure's, which fits both users of this function: the
    // fasteners' allowables are taken at the closure's temperature, and the closure's own rows
    // quote it too.
    with_input(r, "Temperature", j.closure_temperature_text);
    with_input(r, "Fasteners", j.pattern);
    with_input(r, "End load", f.end_load_text);
}

// Radial fasteners into graphite, which cannot take them: a row that fails.
void graphite_refusal(const EndFrame& f, const Fasteners& j, std::vector<CheckRow>& rows) {
    const std::string_view what = j.pin ? "pins" : "screws";
    // The limit of 0 is what makes the row fail: for any positive count the margin is 0 / count −
    // 1 = −1, whatever the pressure. The count itself is shown as the applied value. An at-most
    // row has no capacity, so this refusal shows in the verdict and not as a pressure.
    rows.push_back(at_most_row(
        f.id("screws_in_graphite"), f.part, fmt::format("Radial {} into graphite", what), Quantity::ratio, j.s.count,
        0,
        text_if(f.texts(),
                [&] {
                    return fmt::format(
                        "{0} {1} go into the graphite {2}. Graphite is brittle and weak in bearing and tear-out "
                        "round a hole: the {1} must go into a 6061 carrier or body, with the graphite seated "
                        "against the aluminium so chamber pressure holds it there.",
                        j.s.count, what, f.end == CaseEnd::forward ? "closure" : "nozzle");
                }),
        "help-graphite"));
}

// The fasteners in single shear.
void fastener_shear(const EndFrame& f, const Fasteners& j, std::vector<CheckRow>& rows) {
    // The area of one fastener's single cut, to be set against one fastener's share of the load.
    // The formula texts multiply by n and use the whole end load instead, which comes to the same
    // ratio.
    const double area = j.plane.area;
    const Allowables& fa = j.allowables;
    const bool texts = f.texts();
    {
        // With 18 mm² and an Fsu of 400 MPa a screw holds 7.2 kN; against a factored share of 5 kN
        // the margin is 0.44.
        CheckRow& r = rows.emplace_back(capacity_row(f.id("screw.shear_u"), f.part, "Screw shear (ultimate)",
                                                     Quantity::force, j.load_u, area * fa.fsu, f.df_ultimate,
                                                     f.pressure, {}, "help-screws"));
        if (texts) {
            r.basis = fmt::format("{} {} screws, single shear through the {}, Fsu {}", j.s.count, j.size.key,
                                  j.plane.text, ksi_text(fa.fsu));
            with_formula(r, "p = n · Fsu · A / A_load   (single shear)");
            with_input(r, "Shear area",
                       fmt::format("{} through the {} of a {} screw", area_text(area), j.plane.text, j.size.key));
            with_shear_planes(r, "1 per screw");
            load_inputs(f, j, r);
            add_strength_source(r, j.material, fa, "Fsu", fa.fsu);
        }
    }
    // The yield row uses the same plane and area, with its own load share and with shear yield
    // taken as 0.577 of Fty. It needs no braces of its own, as no row is added after it here.
    CheckRow& r = rows.emplace_back(capacity_row(f.id("screw.shear_y"), f.part, "Screw shear (yield)",
                                                 Quantity::force, j.load_y, area * 0.577 * fa.fty, f.df_yield,
                                                 f.pressure, {}, "help-screws"));
    if (texts) {
        r.basis = "0.577 × Fty (von Mises shear yield)";
        with_formula(r, "p = n · 0.577 · Fty · A / A_load   (von Mises shear yield)");
        with_input(r, "Shear area", fmt::format("{} through the {}", area_text(area), j.plane.text));
        load_inputs(f, j, r);
        add_strength_source(r, j.material, fa, "0.577 × Fty", 0.577 * fa.fty);
    }
}

// A wound wall round the pins: the laminate's pin bearing, and the helical
// fibres' net section at the holes.
void wound_wall_rows(const EndFrame& f, const Fasteners& j, const TubeLamina& lamina, std::vector<CheckRow>& rows) {
    // Both rows made here are ultimate checks. Their ids match nothing in keep_proof_rows, so the
    // proof test judges neither of them.
    const bool texts = f.texts();
    const double p = f.pressure;
    const std::string wound_celsius = text_if(texts, [&] { return celsius(f.wound_end_temperature); });
    {
        // Bearing acts on the projected area, the pin's own diameter times the wall, and not on
        // the clearance hole. No kb is applied as it is for metal; a short edge in a wound tube is
        // caught by the edge rule in pattern_rule_rows.
        CheckRow& r = rows.emplace_back(capacity_row(f.id("tube.bearing_u"), f.part, "Wall bearing on pin (ultimate)",
                                                     Quantity::force, j.load_u, lamina.pin_bearing * j.d * j.t,
                                                     f.df_ultimate, p, {}, "help-composite"));
        if (texts) {
            r.basis = fmt::format("Composite pin bearing {} at {}: {}", mpa_text(lamina.pin_bearing, 0),
                                  wound_celsius, lamina.pin_bearing_basis);
            with_formula(r, "p = n · F_pin · d · t / A_load");
            with_input(r, "Pin Ø", j.d_text);
            with_input(r, "Wall", length_text(j.t));
            with_input(r, "Fasteners", j.pattern);
            with_input(r, "End load", f.end_load_text);
        }
    }
    // What the helical fibres carry axially, per metre of circumference.
    const Winding& w = lamina.winding;
    // The cosine enters squared: once to turn the fibre's pull towards the tube's axis, and once
    // because a slanted band presents less fibre across a cut square to that axis.
    const double c = std::cos(w.angle_deg * std::numbers::pi / 180);
    // At 45° with a knockdown of 0.8, xt of 2000 MPa and four helical layers of 0.25 mm, this is
    // 0.5 · 0.8 · 2000 MPa · 1 mm = 800 N/mm. The value is held in N/m, which is why the text
    // divides by 1000.
    const double n_axial = c * c * lamina.knockdown * lamina.xt * w.helical_layer_t * w.helical_layers;
    // The circumference left between the holes of one row. At a mean radius of 50 mm, eight 6 mm
    // holes leave 314.2 − 48 = 266.2 mm. The floor at 0 covers a row whose holes would use up the
    // whole circumference.
    const double width = std::fmax(2 * std::numbers::pi * lamina.mean_radius - j.s.per_row * j.hole, 0.0);
    // The section carries the whole end load, so the factor is applied to that load here instead
    // of using a fastener's share.
    CheckRow& r = rows.emplace_back(capacity_row(f.id("tube.net_u"), f.part, "Helical fibres' net section at the holes",
                                                 Quantity::force, f.df_ultimate * f.end_load, n_axial * width,
                                                 f.df_ultimate, p, {}, "help-composite"));
    if (texts) {
        r.basis = fmt::format("Netting axial capacity {} N/mm at {} less {} holes", fixed(n_axial / 1000, 0),
                              wound_celsius, j.s.per_row);
        with_formula(r, "p = N_axial · (2πr − n_row · D_hole) / A_load");
        with_input(r, "Fasteners", j.pattern);
        with_input(r, "End load", f.end_load_text);
    }
}

// A metal tube bearing on the fasteners, kb scaling the bearing values down
// for a short edge.
void tube_bearing_rows(const EndFrame& f, const Fasteners& j, std::vector<CheckRow>& rows) {
    const Allowables& ta = f.tube_allowables;
    const bool texts = f.texts();
    std::string kb_text, d3;
    if (texts) {
        // The edge distance is part of the strength, so the text shows how kb was reached as well
        // as its value.
        kb_text = fmt::format("{} = min(e/D ÷ 2, 1): MMPDS bearing values are for e/D = 2.0, scaled straight down below it",
                              fixed(j.kb, 3));
        d3 = inch_length_text(j.d, 3);
    }
    // Both bearing rows come from this one lambda, so ultimate and yield differ only in the load,
    // factor and strength passed in.
    auto bearing = [&](std::string_view suffix, std::string_view name, double load, double factor,
                       std::string_view symbol, double strength) {
        // With kb 0.75, a strength of 600 MPa, a 6 mm screw and a 3 mm wall, the allowable is 0.75
        // · 600 · 6 · 3 = 8.1 kN per screw.
        CheckRow& r = rows.emplace_back(capacity_row(f.id(suffix), f.part, std::string(name), Quantity::force, load,
                                                     j.kb * strength * j.d * j.t, factor, f.pressure, {},
                                                     "help-screws"));
        // The numbers are complete at this point, so a run without texts can leave before any
        // formatting.
        if (!texts) return;
        r.basis = fmt::format("{} at e/D = {} ({}), on the screw's Ø{}", symbol, j.e_over_d_text,
                              j.tube_end_temperature, d3);
        with_formula(r, fmt::format("p = n · {} · kb · d · t / A_load   (d = the screw's diameter)", symbol));
        with_input(r, "Screw Ø (bearing)", j.d_text);
        with_input(r, "Edge distance", j.edge_text);
        with_input(r, "kb", kb_text);
        joint_inputs(f, j, r);
        add_strength_source(r, f.tube_material, ta, symbol, strength);
    };
    bearing("tube.bearing_u", "Tube bearing on screw (ultimate)", j.load_u, f.df_ultimate, "Fbru", ta.fbru);
    bearing("tube.bearing_y", "Tube bearing on screw (yield)", j.load_y, f.df_yield, "Fbry", ta.fbry);
}

// A metal tube torn out from the holes to its end, on two shear planes.
void tube_tearout_rows(const EndFrame& f, const Fasteners& j, std::vector<CheckRow>& rows) {
    const Allowables& ta = f.tube_allowables;
    const bool texts = f.texts();
    // Two planes run from the hole's edge to the tube's end, so half the clearance hole comes off
    // the edge distance: a 3 mm wall, 12 mm edge and 6.4 mm hole give 2 · 3 · (12 − 3.2) = 52.8
    // mm². A hole that reaches the end leaves 0, and the rows then fail under load.
    const double tearout = 2 * j.t * std::fmax(j.e - j.hole / 2, 0.0);
    const std::string tearout_text =
        // Worked in inches as a whole.
        texts ? formula_text(fmt::format("2 × {} × ({} − {}/2) = {}", length_text(j.t), length_text(j.e),
                                         length_text(j.hole), area_text(tearout)),
                             UnitSystem::imperial)
              : std::string();
    // The basis comes as a function, called after the early return, so its text is not formatted
    // when the run writes none. It is typed auto because each caller passes a different lambda.
    auto tear = [&](std::string_view suffix, std::string_view name, double load, double factor, auto basis,
                    std::string formula, std::string_view symbol, double strength) {
        CheckRow& r = rows.emplace_back(capacity_row(f.id(suffix), f.part, std::string(name), Quantity::force, load,
                                                     tearout * strength, factor, f.pressure, {}, "help-screws"));
        if (!texts) return;
        r.basis = basis();
        with_formula(r, std::move(formula));
        with_input(r, "Edge distance", j.edge_text);
        with_input(r, "Hole Ø", j.hole_text);
        with_shear_planes(r, "2 per hole");
        with_input(r, "Shear area", tearout_text);
        joint_inputs(f, j, r);
        add_strength_source(r, f.tube_material, ta, symbol, strength);
    };
    tear(
        "tube.tearout_u", "Tube tear-out to the end (ultimate)", j.load_u, f.df_ultimate,
        [&] { return fmt::format("Two shear planes, edge {}, Fsu ({})", inch_length_text(j.e, 3), j.tube_end_temperature); },
        "p = n · Fsu · 2 · t · (e − D/2) / A_load   (D = the clearance hole)", "Fsu", ta.fsu);
    // The yield row passes the reduced strength 0.577 · Fty, so the shared lambda needs no rule of
    // its own for shear yield.
    tear(
        "tube.tearout_y", "Tube tear-out to the end (yield)", j.load_y, f.df_yield,
        [&] { return fmt::format("Two shear planes, 0.577 × Fty ({})", j.tube_end_temperature); },
        "p = n · 0.577 · Fty · 2 · t · (e − D/2) / A_load", "0.577 × Fty", 0.577 * ta.fty);
}

// A metal tube's section through one row of holes, on the least OD.
void tube_net_section_rows(const EndFrame& f, const Fasteners& j, std::vector<CheckRow>& rows) {
    const Allowables& ta = f.tube_allowables;
    const bool texts = f.texts();
    // Starting from the least outside diameter gives the smallest ring of metal for this wall, so
    // the section is not overstated on a tube at the low end of its size.
    const double ro = f.least_od / 2;
    const double ri = ro - j.t;
    // Takes one row's holes out of the ring, each as a strip of hole diameter times wall. With ro
    // 50 mm and a 3 mm wall the ring is π(50² − 47²) ≈ 914 mm²; six 6.4 mm holes remove 115 mm²
    // and leave about 799 mm².
    const double net = std::fmax(std::numbers::pi * (ro * ro - ri * ri) - j.s.per_row * j.hole * j.t, 0.0);
    const std::string net_text =
        texts ? formula_text(fmt::format("π({}² − {}²) − {} × {} × {} = {}", inches(ro, 4), inches(ri, 4), j.s.per_row,
                                         length_text(j.hole), length_text(j.t), area_text(net)),
                             UnitSystem::imperial)
              : std::string();
    auto section = [&](std::string_view suffix, std::string_view name, double factor, auto basis, std::string formula,
                       std::string_view symbol, double strength) {
        // The net section takes the full end load, not a fastener's share, so the factor is
        // applied here. Using load_u would divide by the count a second time and overstate the
        // margin.
        CheckRow& r = rows.emplace_back(capacity_row(f.id(suffix), f.part, std::string(name), Quantity::force,
                                                     factor * f.end_load, net * strength, factor, f.pressure, {},
                                                     "help-screws"));
        if (!texts) return;
        r.basis = basis();
        with_formula(r, std::move(formula));
        with_input(r, "Hole Ø", j.hole_text);
        with_input(r, "Net area", net_text);
        joint_inputs(f, j, r);
        add_strength_source(r, f.tube_material, ta, symbol, strength);
    };
    section(
        "tube.net_u", "Tube net section at the holes (ultimate)", f.df_ultimate,
        [&] { return fmt::format("{} holes in a row, Ftu ({})", j.s.per_row, j.tube_end_temperature); },
        "p = Ftu · [π(ro² − ri²) − n_row · D · t] / A_load   (ro on the least OD)", "Ftu", ta.ftu);
    section(
        "tube.net_y", "Tube net section at the holes (yield)", f.df_yield,
        [&] { return fmt::format("Fty ({})", j.tube_end_temperature); },
        "p = Fty · [π(ro² − ri²) − n_row · D · t] / A_load", "Fty", ta.fty);
}

// The closure ahead of the holes (shear-out to its inner face) and under the
// fasteners (thread or pin bearing).
void closure_rows(const EndFrame& f, const Fasteners& j, std::vector<CheckRow>& rows) {
    const Allowables& ca = f.closure_allowables;
    const bool texts = f.texts();
    const double p = f.pressure;
    {
        // The smallest length over the rows is used for each fastener, so holes further from the
        // inner face get no credit for their extra metal.
        const double a = shear_out_length(f.layout.layout, j.hole);
        // Each plane is as long as a and as deep as the engagement. With a 13 mm, 8 mm engaged and
        // an Fsu of 200 MPa, two planes hold 2 · 13 · 8 · 200 = 41.6 kN. Shear-out of the closure
        // is checked at ultimate only.
        CheckRow& r = rows.emplace_back(capacity_row(f.id("closure.shearout_u"), f.part,
                                                     "Closure shear-out ahead of the holes", Quantity::force, j.load_u,
                                                     2 * a * j.engaged * ca.fsu, f.df_ultimate, p, {}, "help-screws"));
        if (texts) {
            r.basis = fmt::format("Two planes, {} from the holes to the closure's inner face, Fsu ({})",
                                  inch_length_text(a, 3), j.closure_celsius);
            with_formula(r, "p = n · Fsu · 2 · a · L_e / A_load");
            with_input(r, "Shear length",
                       fmt::format("a = {} from the holes to the closure's inner face", length_text(a)));
            with_input(r, "Engagement", j.engaged_text);
            with_shear_planes(r, "2 per hole");
            load_inputs(f, j, r);
            add_strength_source(r, f.closure_material, ca, "Fsu", ca.fsu);
        }
    }
    // Only the wording changes for a pin; the ids and the arithmetic below are the same for both.
    const std::string_view bearing_name = j.pin ? "Closure bearing on the pin" : "Closure thread bearing";
    auto closure_bearing = [&](std::string_view suffix, std::string_view level, double load, double factor,
                               auto basis, std::string formula, std::string_view symbol, double strength) {
        // Bearing acts on the fastener's diameter times its engaged length. kb is left out, as it
        // describes the tube's edge distance and not the closure's.
        CheckRow& r = rows.emplace_back(capacity_row(f.id(suffix), f.part, concat({bearing_name, " (", level, ")"}),
                                                     Quantity::force, load, j.d * j.engaged * strength, factor, p, {},
                                                     "help-screws"));
        if (!texts) return;
        r.basis = basis();
        with_formula(r, std::move(formula));
        with_input(r, "Screw Ø", j.d_text);
        with_input(r, "Engagement", j.engaged_text);
        load_inputs(f, j, r);
        add_strength_source(r, f.closure_material, ca, symbol, strength);
    };
    closure_bearing(
        "closure.bearing_u", "ultimate", j.load_u, f.df_ultimate,
        [&] { return fmt::format("{} engaged in the closure, Fbru ({})", inch_length_text(j.engaged, 3), j.closure_celsius); },
        "p = n · Fbru · d · L_e / A_load", "Fbru", ca.fbru);
    closure_bearing(
        "closure.bearing_y", "yield", j.load_y, f.df_yield, [&] { return fmt::format("Fbry ({})", j.closure_celsius); },
        "p = n · Fbry · d · L_e / A_load", "Fbry", ca.fbry);
}

// The pattern's geometry rules: a composite needs wider spacing and much
// more edge.
void pattern_rule_rows(const EndFrame& f, const Fasteners& j, bool wound, std::vector<CheckRow>& rows) {
    // The pitch is the outside circumference shared among one row's holes. On a 100 mm tube,
    // twelve 8 mm holes give 314.2 / 96 ≈ 3.27, which passes the limit of 3 for metal but fails
    // the limit of 4 for a wound tube.
    const double spacing = std::numbers::pi * f.design().tube.od / (j.s.per_row * j.hole);
    const bool texts = f.texts();
    auto basis = [&](const char* text) { return texts ? text : ""; };
    // Both branches use the same ids, so a reader of the table finds spacing and edge under one
    // name whichever tube is fitted; the limits, names and help keys differ.
    if (wound) {
        rows.push_back(at_least_row(
            f.id("screw.spacing"), f.part, "Pin spacing round the tube", Quantity::ratio, spacing, 4,
            basis("Hole pitch over hole diameter, at least 4 in a composite (w/D ≥ 4; net tension below)"),
            "help-composite"));
        rows.push_back(at_least_row(f.id("screw.edge"), f.part, "Edge distance", Quantity::ratio, j.e_over_d, 3,
                                    basis("At least 3 hole diameters in a composite, or it shears out (published "
                                          "2024 study of pin-loaded holes in filament-wound tubes)"),
                                    "help-composite"));
    } else {
        rows.push_back(at_least_row(f.id("screw.spacing"), f.part, "Screw spacing round the tube", Quantity::ratio,
                                    spacing, 3, basis("Hole pitch over hole diameter, at least 3"), "help-screws"));
        // kb goes on scaling below an e/D of 1.5, so the bearing rows may still pass there. This
        // row is what stops such an edge: at 1.2 its margin is 1.2 / 1.5 − 1 = −0.2.
        rows.push_back(at_least_row(f.id("screw.edge"), f.part, "Edge distance", Quantity::ratio, j.e_over_d, 1.5,
                                    basis("Edge to hole centre over hole diameter; MMPDS bearing values stop at 1.5"),
                                    "help-screws"));
    }
    // Applies to wound and metal tubes alike, and to pins as well as screws. With 8 mm engaged on
    // a 6 mm screw the ratio is 1.33 and the margin 0.33.
    rows.push_back(at_least_row(f.id("screw.engagement"), f.part, "Thread engagement in the closure", Quantity::ratio,
                                j.engaged / j.d, 1, basis("Engaged length over screw diameter, at least 1 in aluminium"),
                                "help-screws"));
}

}  // namespace

// The steps of a fastened end, in the order the rows stand.
void screw_rows(const EndFrame& f, std::vector<CheckRow>& rows) {
    const Fasteners j = fasteners_of(f);
    // The refusal comes first but does not end the work: the remaining rows are still made, so the
    // table shows the joint's numbers beside the reason it fails. The test is on the start of the
    // material's key, so any key beginning with "graphite" counts.
    if (f.closure.material.starts_with("graphite")) graphite_refusal(f, j, rows);
    fastener_shear(f, j, rows);
    // The tube round the holes.
    const std::optional<TubeLamina> lamina = lamina_at_temperature(f.design(), f.wound_end_temperature);
    // Whether a lamina comes back decides which kind of tube this is. The two branches exclude
    // each other, so a tube gets either the laminate rows or the metal rows and never a mix of
    // both.
    if (lamina) {
        wound_wall_rows(f, j, *lamina, rows);
    } else {
        tube_bearing_rows(f, j, rows);
        tube_tearout_rows(f, j, rows);
        tube_net_section_rows(f, j, rows);
    }
    closure_rows(f, j, rows);
    // Passes on the same test that chose the tube rows above, so the spacing and edge limits match
    // the kind of wall that was checked.
    pattern_rule_rows(f, j, lamina.has_value(), rows);
}

}  // namespace vessora::checks
