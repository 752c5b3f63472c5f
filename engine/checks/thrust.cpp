// The forward end's thrust take-out: through a thrust ring (a boss, or a
// flange in bearing, shear and bending) or through the tube end itself.
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/checks/common.hpp"
#include "engine/length_texts.hpp"
#include "engine/util.hpp"

namespace vessora::checks {

// Adds one row when the tube end or a boss takes the thrust, and four when a flange does: bearing,
// root shear and bending at ultimate and at yield.
void thrust_rows(const EndFrame& f, std::vector<CheckRow>& rows) {
    constexpr double pi = std::numbers::pi;
    const CaseDesign& design = f.design();
    const ClosureGeometry& g = f.layout.layout;
    const ThrustPerPressure& per_pressure = f.context.thrust;
    const double p = f.pressure;
    // The factor has the unit of an area: 0.001 m² at 5 MPa is 5000 N. Thrust therefore rises in
    // proportion to the pressure checked.
    const double thrust = per_pressure.value * p;
    const Allowables& closure = f.closure_allowables;
    const bool texts = f.texts();

    if (!g.thrust) {
        // The tube end bears on the mount, with a flush closure face beside it.
        const Tube& tube = design.tube;
        const double d_o = tube.od;
        const double d_i = tube.od - 2 * tube.wall;
        const double area = pi * (d_o * d_o / 4 - d_i * d_i / 4);
        // A closure face level with the tube end, within a nanometre, shares the bearing. The
        // weaker of the two materials then sets the strength below.
        const bool flush = g.face < 1e-9;
        // A wound tube has no yield strength: its end bears at the lamina's
        // pin-bearing strength at this end.
        const std::optional<TubeLamina> lamina = lamina_at_temperature(design, f.wound_end_temperature);
        const double tube_strength = lamina ? lamina->pin_bearing : f.tube_allowables.fty;
        const double strength = flush ? std::fmin(tube_strength, closure.fty) : tube_strength;
        CheckRow& row = rows.emplace_back(capacity_row(
            f.id("thrust.bearing"), "Forward closure", "Thrust bearing on the tube end", Quantity::force,
            thrust * f.df_yield, area * strength, f.df_yield, p, {}, "help-thrust"));
        // The text after this reads the optional lamina and fills the row in place; a caller that
        // wants numbers alone needs none of it.
        if (!texts) return;
        std::string at = "Fty (≈ Fcy)";
        std::string composite;
        if (lamina) {
            const std::string pin =
                fmt::format("{} at {}", mpa_text(lamina->pin_bearing, 0), celsius(f.wound_end_temperature));
            // True only when a flush closure is weaker than the wound wall. On a tie the wound
            // wall is named, and the basis of its pin bearing is quoted.
            if (strength < lamina->pin_bearing) {
                at = fmt::format("the closure's Fty (≈ Fcy), below the wound wall's pin bearing of {}", pin);
            } else {
                at = fmt::format("the wound wall's pin bearing, {}, standing in for its crushing strength", pin);
                composite = fmt::format(". Composite pin bearing: {}", lamina->pin_bearing_basis);
                if (lamina->pin_bearing_basis.contains("UNVERIFIED"))
                    row.unverified.push_back(lamina->pin_bearing_basis);
            }
        }
        row.basis = fmt::format(
            "{} over the Ø{} × Ø{} annulus of {}: {}, at {}. The retention carries p × bore area, which is "
            "more than the thrust. Thrust: {}{}",
            lbf_text(thrust),
            inches_mm_text(d_o), inches_mm_text(d_i),
            flush ? "the tube end and the flush closure face beside it"
                  : "the tube end (the closure sits inboard of the snap ring)",
            psi_text(thrust / area), at, per_pressure.basis, composite);
        // There is no ring on this path, so the ring rows below do not apply.
        return;
    }

    const ThrustRingLayout& ring = *g.thrust;
    // The ring's OD must exceed its ID: the area divides the thrust here and becomes 1/area in the
    // bending load.
    const double area = pi / 4 * (ring.od * ring.od - ring.id * ring.id);
    // The closure's yield strength stands in for its compressive yield.
    rows.push_back(capacity_row(
        f.id("thrust.bearing"), "Forward closure", "Thrust ring bearing on the mount", Quantity::force,
        thrust * f.df_yield, area * closure.fty, f.df_yield, p,
        text_if(texts,
                [&] {
                    const std::string region =
                        ring.kind == "boss"
                            ? fmt::format("the Ø{} boss face", inches_mm_text(ring.od))
                            : fmt::format("the lip from Ø{} to Ø{}", inches_mm_text(ring.id), inches_mm_text(ring.od));
                    return fmt::format("{} over {}: {}, at Fty (≈ Fcy). The mount's thrust ring must take "
                                       "this pressure too. Thrust: {}",
                                       lbf_text(thrust), region, psi_text(thrust / area),
                                       per_pressure.basis);
                }),
        "help-thrust"));
    // A boss has no overhanging lip, so root shear and bending do not arise.
    if (ring.kind != "flange") return;

    const double t = ring.thickness;
    // The shear surface is a cylinder of the ring's inner diameter and the flange's thickness,
    // π·id·t. For a flange that inner diameter is the case OD, where the lip joins the body.
    rows.push_back(capacity_row(
        f.id("thrust.shear"), "Forward closure", "Thrust ring shear at the root", Quantity::force, thrust * f.df_ultimate,
        closure.fsu * pi * ring.id * t, f.df_ultimate, p,
        text_if(texts, [&] { return fmt::format("Through the {} flange at the case OD, Fsu", inches_mm_text(t)); }),
        "help-thrust"));

    // The lip as an annular plate clamped at the case OD, loaded evenly over
    // its bearing face: the moment per newton of thrust.
    const double nu = f.closure_material.nu > 0 ? f.closure_material.nu : 0.33;
    // A pressure of 1/area over the bearing face adds up to a load of one newton, so the result is
    // a moment per unit width for each newton.
    const double moment = ring_plate_moments(ring.od / 2, ring.id / 2, 1 / area, nu);
    // Bending stress at the face of a plate, 6·M/t², scaled up to the real thrust. Halving the
    // thickness gives four times the stress for the same moment.
    const double sigma = 6 * moment / (t * t) * thrust;
    // Compared as stresses, since the allowable is the material's strength itself. Both bending
    // rows share sigma and differ in the design factor and the strength.
    rows.push_back(capacity_row(
        f.id("thrust.bend_u"), "Forward closure", "Thrust ring bending (ultimate)", Quantity::stress,
        sigma * f.df_ultimate, closure.ftu, f.df_ultimate, p,
        text_if(texts,
                [&] {
                    return fmt::format("{} thick, {} lip, annular plate clamped at the case OD, uniform bearing; Ftu",
                                       inches_mm_text(t), inches_mm_text((ring.od - ring.id) / 2));
                }),
        "help-thrust"));
    rows.push_back(capacity_row(f.id("thrust.bend_y"), "Forward closure", "Thrust ring bending (yield)",
                                Quantity::stress, sigma * f.df_yield, closure.fty, f.df_yield, p, texts ? "Fty" : "",
                                "help-thrust"));
}

}  // namespace vessora::checks

namespace vessora {

namespace {

using checks::lbf;
using checks::psi;

// Present, finite and above zero.
bool given(const std::optional<double>& x) { return x && std::isfinite(*x) && *x > 0; }

// Supersonic area ratio A/A* at Mach m.
double area_ratio(double m, double gamma) {
    // Equals 1 at Mach 1 and rises on both sides of it, so a search has to stay on the supersonic
    // side. With γ = 1.4 and m = 2 it is 0.5 × 1.5³ = 1.6875. Gamma must be above 1, or the
    // exponent divides by zero.
    return (1 / m) * std::pow((2 / (gamma + 1)) * (1 + (gamma - 1) / 2 * m * m), (gamma + 1) / (2 * (gamma - 1)));
}

}  // namespace

// A usable peak thrust takes precedence over the nozzle. Either way the result is thrust divided
// by chamber pressure, which thrust_rows multiplies by the pressure it checks.
ThrustPerPressure thrust_per_pressure(const CaseDesign& design) {
    const Loads& loads = design.loads;
    if (given(loads.peak_thrust)) {
        // Without a pressure of its own the thrust is taken to occur at the MEOP. The floor of 1
        // Pa guards the division. 5000 N at 5 MPa gives 0.001 m².
        const double p = std::fmax(given(loads.thrust_pressure) ? *loads.thrust_pressure : loads.meop, 1.0);
        const std::string_view name = loads.thrust_basis.empty() ? std::string_view("typed in") : loads.thrust_basis;
        return {*loads.peak_thrust / p,
                fmt::format("{} peak thrust at {} ({})", lbf_text(*loads.peak_thrust), psi_text(p), name)};
    }

    // The ideal vacuum thrust coefficient of the nozzle as drawn.
    const double gamma = std::fmax(1.01, std::fmin(loads.gamma, 1.99));
    const Nozzle& nozzle = design.nozzle;
    const double ratio = nozzle.exit_d / std::fmax(nozzle.throat_d, 1e-6);
    // An exit no wider than the throat counts as a ratio of 1, the least that area_ratio can
    // return; the search then closes in on Mach 1.
    const double eps = std::fmax(ratio * ratio, 1.0);
    double lo = 1;
    double hi = 60;
    // Bisection between Mach 1 and 60, where the area ratio rises steadily. A hundred halvings
    // bring the interval down to the precision of a double. A ratio beyond the range ends at Mach
    // 60.
    for (int i = 0; i < 100; ++i) {
        const double m = (lo + hi) / 2;
        if (area_ratio(m, gamma) < eps) lo = m;
        else hi = m;
    }
    const double mach = (lo + hi) / 2;
    // Exit pressure as a fraction of chamber pressure, for isentropic flow. At γ = 1.4 and Mach 2
    // it is 0.128.
    const double pe = std::pow(1 + (gamma - 1) / 2 * mach * mach, -gamma / (gamma - 1));
    // The root is the momentum part and eps·pe the exit pressure part, with no ambient pressure
    // taken off because this is vacuum. For γ = 1.4 and an area ratio of 1.6875 they are 1.208 +
    // 0.216 = 1.42.
    const double cf = std::sqrt(2 * gamma * gamma / (gamma - 1) * std::pow(2 / (gamma + 1), (gamma + 1) / (gamma - 1)) *
                                (1 - std::pow(pe, (gamma - 1) / gamma))) +
                      eps * pe;
    return {cf * std::numbers::pi / 4 * nozzle.throat_d * nozzle.throat_d,
            fmt::format("estimated: ideal vacuum Cf {} × throat area × chamber pressure", fixed(cf, 2))};
}

}  // namespace vessora
