// A closure bonded into the tube bore: the shear-lag capacity of the
// adhesive joint and the two rows of a bonded end.
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/checks/common.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

// A modulus the library does not know is taken as aluminium's.
constexpr double default_modulus = 7e10;

double modulus_of(std::string_view key) {
    const Material* m = material_by_key(key);
    return m ? m->e : default_modulus;
}

// The adhesive's lap-shear strength at a temperature: linear between the
// listed temperatures, held at the first and the last; NaN without data.
double lap_shear_at(const Material& adhesive, double temperature_k) {
    const std::vector<double>& c = adhesive.lap_shear_t_c;
    const std::vector<double>& s = adhesive.lap_shear;
    const std::size_t n = std::min(c.size(), s.size());
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    const double t = temperature_k - 273.15;
    if (t <= c[0]) return s[0];
    for (std::size_t i = 1; i < n; ++i) {
        if (c[i] >= t) {
            if (!(c[i] > c[i - 1])) return s[i];
            return s[i - 1] + (s[i] - s[i - 1]) * (t - c[i - 1]) / (c[i] - c[i - 1]);
        }
    }
    return s[n - 1];
}

}  // namespace

BondCapacity bond_capacity(const CaseDesign& design, int end, double length, double bondline,
                           const Material& adhesive, const ClosureLayout& layout, double temperature_k) {
    const Tube& tube = design.tube;
    const ClosureGeometry& g = layout.layout;
    const Closure& closure = end == 0 ? design.forward : design.aft;

    // The closure adherend: a solid plug forward, the plug's annulus round
    // the nozzle bore aft.
    const double e_c = modulus_of(closure.material);
    const double t_c = end == 0 ? g.plug_d / 4 : std::fmax((g.plug_d - g.nozzle_bore.value_or(0.0)) / 2, 0.001);

    // The tube adherend's axial stiffness per unit of circumference (N/m):
    // from the laminate of a wound wall, else E·t.
    double k_t;
    if (const std::optional<TubeLamina> lamina = library_lamina(design)) {
        k_t = 1 / std::fmax(laminate_axial_compliance(*lamina, *tube.winding), 1e-30);
    } else {
        k_t = modulus_of(tube.material) * tube.wall;
    }

    const double tau = lap_shear_at(adhesive, temperature_k);
    const double shear_modulus = adhesive.shear_modulus > 0 ? adhesive.shear_modulus : 1e9;
    const double lambda = std::sqrt((1 / (e_c * t_c) + 1 / k_t) * shear_modulus / std::fmax(bondline, 1e-5));
    const double full = 6 / lambda;
    const double effective = std::isnan(full) ? length : std::fmin(length, full);
    const double bore = tube.od - 2 * tube.wall;
    return {std::numbers::pi * bore * tau * effective, effective, lambda};
}

namespace checks {

void bond_rows(const EndFrame& f, std::vector<CheckRow>& rows) {
    const Bonded& bond = std::get<Bonded>(f.closure.retention);
    const Material* adhesive = material_by_key(bond.adhesive);
    if (!adhesive) return;
    const CaseDesign& design = f.design();
    const Tube& tube = design.tube;

    const double t_b = bond_temperature(f.context.temps, f.end);
    const BondCapacity b = bond_capacity(design, f.end == CaseEnd::forward ? 0 : 1, bond.length, bond.bondline,
                                         *adhesive, f.layout, t_b);
    const double tau = lap_shear_at(*adhesive, t_b);

    const bool texts = f.texts();
    rows.push_back(capacity_row(
        f.id("bond_u"), f.part, "Bond shear", Quantity::force, f.df_ultimate * f.end_load, b.capacity, f.df_ultimate,
        f.pressure,
        text_if(texts,
                [&] {
                    return fmt::format(
                        "{}: lap shear {} at {} over {} effective of {} bonded (3/λ end zones, λ = {}/m)",
                        adhesive->name, mpa_text(tau, 1), celsius(t_b), inch_length_text(b.effective_length, 3),
                        inch_length_text(bond.length, 3), fixed(b.lambda, 0));
                }),
        "help-bonded"));
    if (texts) {
        const Allowables allowables = allowables_at(*adhesive, t_b, design.factors.exposure_h);
        mark_unverified_rows(rows, rows.size() - 1, {{*adhesive, allowables}});
        // Past its data the lap shear is held at the last value: not data.
        if (const auto last = past_data_c(*adhesive, t_b, design.factors.exposure_h)) {
            rows.back().unverified.push_back(fmt::format(
                "{} is past the end of the {} lap-shear data ({}): the strength there is held at the data's last "
                "value, not extrapolated from data",
                celsius(t_b), adhesive->name, celsius_value_text(*last)));
        }
    }

    const double bore = tube.od - 2 * tube.wall;
    rows.push_back(at_least_row(
        f.id("bond.length"), f.part, "Bond length for full load transfer", Quantity::length, bond.length,
        std::fmin(6 / b.lambda, 4 * bore),
        texts ? "Two load-transfer end zones of 3/λ each (Hart-Smith, Adhesive-bonded single-lap joints, NASA "
                "CR-112236, 1973); a longer bond adds no strength"
              : "",
        "help-bonded"));
}

}  // namespace checks

}  // namespace vessora
