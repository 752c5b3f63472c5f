#include "engine/validate.hpp"

#include <cmath>
#include <compare>
#include <cstdint>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "engine/caseloads.hpp"
#include "engine/materials.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double PSI = units::psi;  // Pa

using Check = std::expected<void, std::string>;

std::unexpected<std::string> refuse(std::string sentence) { return std::unexpected(std::move(sentence)); }

// A material lookup whose failure is prefixed with the part it is for.
Check material_of(std::string_view part, const std::string& key) {
    if (auto m = find_material(key); !m) return refuse(fmt::format("The {}: {}", part, m.error()));
    return {};
}

// The lookup's own sentence, unprefixed (adhesives and insulation).
Check material_alone(const std::string& key) {
    if (auto m = find_material(key); !m) return refuse(m.error());
    return {};
}

bool set_and(const std::optional<double>& x, auto&& in_range) { return !x || in_range(*x); }

// Screws that fit round the tube in one row: half the circumference over the
// wall (at least 0.06 in), from 2 to 96.
std::uint32_t screws_per_row_ceiling(const Tube& tube) {
    const double n = std::floor(std::numbers::pi * tube.od / (2 * std::fmax(tube.wall, 0.001524)));
    const auto whole = saturate<std::uint32_t>(n);
    return whole < 2 ? 2 : whole > 96 ? 96 : whole;
}

struct Context {
    const CaseDesign& d;
    double bore;
    std::uint32_t n_max;
};

// The retention of one end; the inner sentence, without "The {} closure: ".
std::optional<std::string> retention_problem(const Context& c, const Retention& retention) {
    const Tube& tube = c.d.tube;
    const double bore = c.bore;
    if (const auto* s = std::get_if<Screws>(&retention)) {
        if (!s->auto_ && !(s->count >= 1 && s->count <= c.n_max && s->rows >= 1 && s->rows <= 6))
            return fmt::format("1 to {} screws per row (what fits round the tube), in 1 to 6 rows.", c.n_max);
        if (!(s->edge_factor >= 1 && s->edge_factor <= 10) ||
            (s->rows != 1 && !(s->row_pitch_factor >= 1.5 && s->row_pitch_factor <= 20)) ||
            !(s->engagement_factor > 0 && s->engagement_factor <= 5))
            return "the screw edge distance must be 1–10 diameters, the row pitch 1.5–20 diameters, and the "
                   "engagement 0–5 diameters.";
    } else if (const auto* r = std::get_if<SnapRing>(&retention)) {
        if (!(r->edge >= 0 && r->edge < 0.25 * tube.length))
            return "the snap-ring groove must sit between the end and a quarter of the tube's length.";
        if (r->groove) {
            const auto [g_d, g_w] = *r->groove;
            if (!(g_d > bore && g_d < tube.od - 0.2 * tube.wall && g_w > 0 &&
                  g_w < 4 * std::fmax(tube.wall, 0.00127)))
                return "the snap-ring groove must be deeper than the bore, leave wall outside it, and have a width.";
        }
        if (!set_and(r->washer, [&](double w) { return w >= 0 && w < bore; }))
            return "the washer must have a thickness under the bore.";
    } else if (const auto* t = std::get_if<Thread>(&retention)) {
        const bool pitch_and_engagement =
            t->pitch > 0 && t->pitch < tube.wall && t->engagement > 0 && t->engagement < 4 * bore;
        if (t->separate) {
            if (!set_and(t->flange, [](double f) { return f >= 0.00635 && f <= 0.0381; }))
                return "the threaded retainer's flange must be 1/4 to 1 1/2 in wide.";
            if (!t->auto_ &&
                !(pitch_and_engagement && set_and(t->major, [&](double m) { return m > bore && m < tube.od; })))
                return "the thread pitch must be less than the wall, the engagement positive and under four bores, "
                       "and the major diameter between the bore and the OD.";
        } else if (!t->auto_ && !pitch_and_engagement) {
            return "the thread pitch must be less than the wall, and the engagement positive and under four bores.";
        }
    } else if (const auto* b = std::get_if<Bonded>(&retention)) {
        if (!(b->bondline > 0 && b->bondline < 0.1 * bore) || (!b->auto_ && !(b->length > 0 && b->length < 4 * bore)))
            return "the bond needs a bondline under a tenth of the bore, and a length under four bores.";
    }
    return std::nullopt;
}

// One closure, in its order; the inner sentences wrapped in "The {} closure: {}".
Check closure_checks(const Context& c, std::string_view end, const Closure& cl) {
    const double bore = c.bore;
    const auto inner = [&](std::string_view sentence) {
        return refuse(fmt::format("The {} closure: {}", end, sentence));
    };
    if (!set_and(cl.plate, [&](double p) { return p >= 0 && p < 2 * bore; }))
        return inner("the bulkhead thickness cannot be negative, and must be under two bores.");
    if (!(cl.fit_clearance >= 0 && cl.fit_clearance < 0.1 * bore))
        return inner("the fit clearance must be zero or more, and under a tenth of the bore.");
    if (!set_and(cl.overlap, [&](double o) { return o >= 0 && o <= 2 * bore; }) ||
        !set_and(cl.length, [&](double l) { return l > 0 && l <= 4 * bore; }))
        return inner("the liner overlap and the closure length must be positive and at most a few bores.");
    if (cl.well) {
        const Well& w = *cl.well;
        if (!(w.d > 0 && w.d < 0.8 * bore && w.depth > 0 && w.depth < 2 * bore &&
              set_and(w.port, [&](double p) { return p >= 0 && p < w.d; })))
            return inner(
                "the smoke/delay well needs a diameter under 0.8 of the bore and a depth, and a port narrower than "
                "the well.");
    }
    if (cl.insulation) {
        if (auto ok = material_alone(cl.insulation->material); !ok) return ok;
        const double t = cl.insulation->thickness;
        if (!(t > 0 && t < bore)) return inner("the insulation must have a thickness under the bore.");
    }
    if (!(cl.seal.count <= 4)) return inner("at most four O-rings.");
    if (auto problem = retention_problem(c, cl.retention)) return inner(*problem);
    return {};
}

bool cuts_fibres(const Retention& r) { return std::holds_alternative<SnapRing>(r) || std::holds_alternative<Thread>(r); }

Check nozzle_body_checks(const CaseDesign& d, double bore) {
    const Nozzle& n = d.nozzle;
    if (n.integral) {
        if (!n.insert) return {};
        const ThroatInsert& in = *n.insert;
        if (!(in.outer_d > n.throat_d && in.outer_d < bore && in.length > 0 && in.length <= 2 * bore))
            return refuse("The throat insert must be wider than the throat, inside the bore, and up to two bores long.");
        if (!set_and(in.start, [&](double s) { return s >= 0 && s < 2 * bore; }))
            return refuse("The throat insert's aft end must be inside the nozzle.");
        return {};
    }
    const bool shouldered = n.shoulder && std::isfinite(*n.shoulder) && *n.shoulder > 0;
    const double base = shouldered ? n.throat_d : n.exit_d;
    if (!(n.outer_d > base + 0.003175 && n.length > 0))
        return refuse(
            "A separate nozzle's body must be at least 1/8 in wider than its exit (or, with a shoulder, its throat), "
            "and have a length.");
    if (!set_and(n.shoulder, [&](double s) { return s >= 0 && s < n.length; }))
        return refuse("The nozzle's shoulder must lie between its exit face and its forward face.");
    return {};
}

// The psi of a pressure for a sentence, with no "-0" for a small negative.
std::string whole_psi(double pa) {
    std::string s = fixed(pa / PSI, 0);
    return s == "-0" ? "0" : s;
}

}  // namespace

// ---------------------------------------------------------------- validation

const Lamina* wound_tube_lamina(const CaseDesign& design) {
    if (!design.tube.winding) return nullptr;
    const Material* m = material_by_key(design.tube.material);
    return m && m->lamina ? &*m->lamina : nullptr;
}

Check validate_design(const CaseDesign& d) {
    const Tube& tube = d.tube;
    if (!(tube.od > 0 && tube.wall > 0 && tube.wall < 0.5 * tube.od && tube.length > 0))
        return refuse("The tube needs an outside diameter, a wall less than half of it, and a length.");
    const double bore = tube.od - 2 * tube.wall;
    if (!(bore - d.liner.clearance - 2 * d.liner.thickness > 0)) return refuse("The liner is thicker than the tube's bore.");
    if (auto ok = material_of("tube", tube.material); !ok) return ok;
    if (auto ok = material_of("liner", d.liner.material); !ok) return ok;
    if (auto ok = material_of("forward closure", d.forward.material); !ok) return ok;
    if (auto ok = material_of("aft closure", d.aft.material); !ok) return ok;
    const Factors& f = d.factors;
    if (!(f.df_ultimate >= 1 && f.df_yield >= 1 && f.proof_factor >= 1))
        return refuse("Design and proof factors must be at least 1.");
    if (!(d.loads.meop > 0 && d.loads.burn_time > 0)) return refuse("Enter the motor's MEOP and burn time.");
    if (!tube.winding) {
        const Material* m = material_by_key(tube.material);
        if (m && m->lamina) return refuse("A composite tube must be wound: choose Filament-wound for the tube.");
    } else {
        if (!wound_tube_lamina(d))
            return refuse(fmt::format("{} is not a composite: a wound tube needs a fibre/resin system.", tube.material));
        const Winding& w = *tube.winding;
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
    for (const Closure* closure : {&d.forward, &d.aft}) {
        if (const auto* b = std::get_if<Bonded>(&closure->retention)) {
            if (auto ok = material_alone(b->adhesive); !ok) return ok;
        }
    }
    if (!(d.nozzle.outer_d < bore)) return refuse("The nozzle is wider than the tube's bore.");
    return validate_design_details(d);
}

Check validate_design_details(const CaseDesign& d) {
    const Tube& tube = d.tube;
    const double bore = tube.od - 2 * tube.wall;
    if (!(d.liner.thickness >= 0 && d.liner.clearance >= 0))
        return refuse("The liner thickness and its clearance cannot be negative.");
    const Loads& l = d.loads;
    if (!(l.burn_time <= 600 && std::isfinite(l.burn_time))) return refuse("The burn time must be under 600 s.");
    if (!(l.gas_t > 0 && l.gas_t < 6000 && l.gamma > 1 && l.gamma < 2 && l.molar_mass > 0 && l.meop < 1e9 &&
          l.mass_flux >= 0 && l.condensed_fraction >= 0 && l.condensed_fraction <= 1 && l.liner_exposure >= 0))
        return refuse(
            "A motor load is out of range: MEOP under 1 GPa (145,000 psi), flame temperature 0–6000 K, γ between 1 "
            "and 2, condensed fraction 0–1, and no negative values.");
    if (!set_and(l.rate_to, [](double r) { return r > 0 && r < 1e9; }))
        return refuse("The rating asked for must be above zero and under 1 GPa.");
    const auto corner = [](double r) { return r >= 2.54e-5 && r <= 0.00254; };
    if (!set_and(d.corners.groove, corner) || !set_and(d.corners.inside, corner))
        return refuse("Corner radii must be between 0.001 and 0.1 in (0.025–2.5 mm).");
    const Factors& f = d.factors;
    if (!(f.df_ultimate <= 10 && f.df_yield <= 10 && f.proof_factor <= 5))
        return refuse("Design factors above 10 (or a proof factor above 5) are not sensible for a motor case.");
    if (tube.winding) {
        const Winding& w = *tube.winding;
        if (!(w.helical_layers <= 64 && w.hoop_layers <= 64 && w.hoop_layer_t >= 0 && w.helical_layer_t <= 0.005 &&
              w.hoop_layer_t <= 0.005))
            return refuse("A winding has at most 64 helical and 64 hoop layers, each up to 5 mm thick.");
    }
    const Nozzle& n = d.nozzle;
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
            "0.010 in. It must be more than zero: the aluminium must not touch the fillet.");
    if (!set_and(g.carrier_relief_radius, finite_in(1.27e-4, 0.0127)))
        return refuse(
            "The carrier's relief radius must be between 0.005 and 0.5 in (0.13–12.7 mm), or blank for the smallest "
            "that keeps the clearance.");
    if (auto ok = nozzle_body_checks(d, bore); !ok) return ok;
    const Context c{d, bore, screws_per_row_ceiling(tube)};
    if (auto ok = closure_checks(c, "forward", d.forward); !ok) return ok;
    return closure_checks(c, "aft", d.aft);
}

// ---------------------------------------------------------------- loads in force

CaseDesign effective_loads(const CaseDesign& design, const CaseLoads* case_loads) {
    CaseDesign copy = design;
    Loads& l = copy.loads;
    const bool typed = l.peak_thrust && *l.peak_thrust > 0 && (l.thrust_basis == "typed in" || l.thrust_basis.empty());
    if (!case_loads) return copy;
    double thrust = 0;
    for (const Run& run : case_loads->runs) {
        if (run.peak_thrust && std::isfinite(*run.peak_thrust) && *run.peak_thrust > 0)
            thrust = std::fmax(thrust, *run.peak_thrust);
    }
    const double pressure = peak_gauge_pressure(*case_loads);
    if (thrust > 0 && pressure > 0 && !typed) {
        l.peak_thrust = thrust;
        l.thrust_pressure = pressure;
        l.thrust_basis = "Granulon case loads";
    }
    return copy;
}

// ---------------------------------------------------------------- MEOP

namespace {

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
    if (!run.pressure.empty()) {
        // The last of equal highest samples, in the total order of doubles.
        std::size_t at = 0;
        for (std::size_t i = 1; i < run.pressure.size(); ++i) {
            if (total_order_key(run.pressure[i]) >= total_order_key(run.pressure[at])) at = i;
        }
        if (at < run.t.size()) c.t_peak = run.t[at];
        c.at_first_sample = at == 0 && run.pressure.size() >= 2;
    }
    return c;
}

}  // namespace

MeopChoice choose_meop(const CaseDesign& design, const CaseLoads* case_loads) {
    MeopChoice out;
    if (case_loads) {
        for (const Run& run : case_loads->runs) out.meops.push_back(run_candidate(*case_loads, run));
    } else {
        out.meops.push_back(MeopSource{"Motor MEOP", design.loads.meop, "typed in", std::nullopt, false, false});
    }
    if (design.loads.rate_to) {
        const std::string& basis = design.loads.rate_to_basis;
        out.meops.push_back(MeopSource{"Request target", *design.loads.rate_to,
                                       basis.empty() ? "rating asked for" : basis, std::nullopt, false, false});
    }
    if (out.meops.empty()) return out;  // loads with no runs: the analysis refuses those first
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < out.meops.size(); ++i) {
        if (total_order_key(out.meops[i].pressure) >= total_order_key(out.meops[chosen].pressure)) chosen = i;
    }
    MeopSource& used = out.meops[chosen];
    used.used = true;
    out.meop = used.pressure;
    out.meop_source = fmt::format("{}, {} psi{}{}", used.label, whole_psi(out.meop),
                                  used.t_peak ? fmt::format(" at t = {} s", fixed(*used.t_peak, 3)) : "",
                                  used.at_first_sample ? " (the run's first sample)" : "");
    return out;
}

Check check_meop_above_zero(const MeopChoice& choice, const CaseLoads* case_loads) {
    if (choice.meop > 0) return {};
    if (!case_loads) return refuse(fmt::format("The MEOP must be above zero, and it is {} psi.", whole_psi(choice.meop)));
    const bool gauge = case_loads->pressure_basis && *case_loads->pressure_basis == "gauge";
    return refuse(fmt::format(
        "The MEOP must be above zero, but the case loads give {} psi: read as {} pressures, no run rises above {}. "
        "Check the pressure basis and the ambient pressure of the loads in Granulon.",
        whole_psi(choice.meop), gauge ? "gauge" : "absolute", gauge ? "zero" : "the ambient pressure"));
}

}  // namespace vessora
