/*
 * Turns finished check rows into a pressure rating, a proof test, growth figures and masses.
 * governing_row gives the index of the weakest row, rating_from_row makes the rating from that
 * row, and proof_pressure scales either that rating or the motor's MEOP. The proof result then
 * comes from proof_check, or from unprovable_proof for a rating that rated_zero reports as
 * nothing. The functions share no mutable state: warnings go back as optional strings or are
 * appended to the caller's vector. Growth and masses depend on geometry and material data and need
 * no rating first.
 */
#include "engine/rating.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "engine/closure_layout.hpp"
#include "engine/materials.hpp"
#include "engine/measures.hpp"
#include "engine/marks.hpp"
#include "engine/util.hpp"
#include "engine/validate.hpp"

namespace vessora {

namespace {

// Dividing a pressure in Pa by this gives psi; used by itself it is a pressure of 1 psi, the
// minimum that unprovable_proof asks of the rating.
constexpr double psi = units::psi;

}  // namespace

// ---------------------------------------------------------------- rating

std::optional<std::size_t> governing_row(std::span<const CheckRow> rows) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].capacity) continue;
        // The strict comparison keeps the earlier row on a tie, so row order decides which check
        // is named: capacities 9, 7, 7 give index 1.
        if (!best || total_order_key(*rows[i].capacity) < total_order_key(*rows[*best].capacity)) best = i;
    }
    return best;
}

Rating rating_from_row(const CaseDesign& design, const Material& tube_material, const CheckRow& governing,
                       double t_lim) {
    const Factors& f = design.factors;
    Rating r;
    // A row without a capacity gives a rating of 0, which rated_zero then reports as true.
    r.meop = governing.capacity.value_or(0);
    r.governing = fmt::format("{}: {}", governing.part, governing.name);
    r.governing_id = governing.id;
    r.basis = fmt::format("{} at {} ({} h), df_ultimate {}, df_yield {}; governed by {} — {}", design.tube.material,
                          celsius_text(t_lim), plain(f.exposure_h), plain(f.df_ultimate), plain(f.df_yield),
                          governing.part, governing.name);
    r.temperature = t_lim;
    r.burst_rt = burst_rt(design, tube_material);
    r.unverified = governing.unverified;
    r.factor = governing.factor;
    return r;
}

std::optional<std::string> unverified_rating_warning(const Rating& rating, const CheckRow& governing) {
    if (governing.unverified.empty()) return std::nullopt;
    return fmt::format("The rating ({}) rests on a check that is not verified ({}): {}.", psi_text(rating.meop),
                       governing.name, fmt::join(governing.unverified, "; "));
}

double burst_rt(const CaseDesign& design, const Material& tube_material) {
    const Tube& tube = design.tube;
    if (tube.winding) {
        // A winding whose material yields no lamina falls through to the plain-tube formula below,
        // which uses the material's ftu.
        if (const Lamina* lamina = wound_tube_lamina(design)) {
            const double bore = tube.od - 2 * tube.wall;
            // The radius passed is the middle of the wall: the bore radius plus half the wall.
            return wound_burst_pressure(*tube.winding, lamina->xt, bore / 2 + tube.wall / 2);
        }
    }
    const double ro = tube.od / 2;
    const double ri = (tube.od - 2 * tube.wall) / 2;
    // Radii of 27 and 24 mm give 3 × 2 / 51, so the tube bursts at about 0.118 of ftu.
    return (ro - ri) * 2 * tube_material.ftu / (ri + ro);
}

double wound_burst_pressure(const Winding& winding, double sigma, double r) {
    const double theta = winding.angle_deg * std::numbers::pi / 180;
    const double helical = winding.helical_layers * winding.helical_layer_t;
    const double hoop = winding.hoop_layers * winding.hoop_layer_t;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double t = std::tan(theta);
    // The closed ends load the wall with p·r/2 per unit of circumference, and only the helical
    // layers resist it, through the cos² share of their strength. Hoop layers add nothing to this
    // term.
    const double axial = c * c * 2 * sigma * helical / r;
    double hoop_p;
    if (hoop > 0) {
        // Under the axial load the helical layers also carry tan²/2 of the hoop load, so the hoop
        // layers need to carry only the fraction f. At 45° f is 0.5. From about 54.7° up f is not
        // positive: the helicals carry the whole hoop load, and infinity leaves the axial term to
        // govern.
        const double f = 1 - t * t / 2;
        hoop_p = f > 0 ? hoop * sigma / (f * r) : std::numeric_limits<double>::infinity();
    } else {
        // Without hoop layers the helicals carry the hoop load alone, through the sin² share of
        // their strength.
        hoop_p = s * s * sigma * helical / r;
    }
    return std::isnan(hoop_p) ? axial : std::min(axial, hoop_p);
}

// ---------------------------------------------------------------- proof

ProofPressure proof_pressure(const Factors& factors, double meop, double rating) {
    const bool motor = factors.proof_basis == ProofBasis::motor;
    const double base = motor ? meop : rating;
    return {factors.proof_factor * base,
            fmt::format("{} × {} MEOP {}", plain(factors.proof_factor), motor ? "motor" : "rated", psi_text(base))};
}

double gauge_range(double proof_pressure) {
    // 1000, 1500, 2000, 3000, 5000, 10000, 15000 and 20000 psi.
    static constexpr double ranges[] = {6894757.293168,  10342135.939752, 13789514.586336,  20684271.879504,
                                        34473786.46584,  68947572.93168,  103421359.39752, 137895145.86336};
    for (const double r : ranges) {
        // The first match wins, so the table must stay in ascending order. A proof of 1500 psi
        // needs 2250 and gets the 3000 psi gauge; above about 13,333 psi no entry is large enough.
        if (r >= 1.5 * proof_pressure) return r;
    }
    return 2 * proof_pressure;
}

CheckRow covers_heat_row(const CaseDesign& design, const Material& tube_material, double t_lim) {
    double kept;
    std::string_view word;
    if (const auto& winding = design.tube.winding) {
        // The fibres give out slowly on the way to the resin's glass transition.
        const double t = t_lim - 273.15;
        // Full strength up to 24 °C, then a straight fall to 0.85 at tg_c, held there beyond it.
        // With tg_c at 124, a limit of 74 °C keeps 0.925. The floor of 1 on the divisor prevents
        // division by zero or a negative span when tg_c is near or below 24.
        kept = t <= 24 ? 1 : 1 - 0.15 * std::clamp((t - 24) / std::fmax(winding->tg_c - 24, 1.0), 0.0, 1.0);
        word = "fibre strength";
    } else {
        kept = allowables_at(tube_material, t_lim, design.factors.exposure_h).fty_factor;
        word = "yield";
    }
    // The proof is run cold, so its factor must make up for the strength lost hot: a tube that
    // keeps 0.8 needs a proof factor of at least 1.25.
    return at_least_row("proof.covers_heat", "Proof", "Proof factor covers the hot-strength loss", Quantity::ratio,
                        design.factors.proof_factor, 1 / kept,
                        fmt::format("{} keeps {:.0f}% of its {} at {}: the proof factor must be at least {:.2f}",
                                    design.tube.material, 100 * kept, word, celsius_text(t_lim), 1 / kept),
                        "help-proof");
}

ProofCheck proof_check(const ProofPressure& proof, std::vector<CheckRow> rows_at_proof, CheckRow covers_heat,
                       double meop, std::string_view meop_source, std::vector<std::string>& warnings) {
    ProofCheck check;
    check.pressure = proof.pressure;
    check.basis = proof.basis;
    check.hold_s = 60;
    check.checks = keep_proof_rows(std::move(rows_at_proof));
    // Appended after the filtering, so keep_proof_rows cannot drop this row, yet it still counts
    // towards ok below.
    check.checks.push_back(std::move(covers_heat));
    // A failing advisory row does not fail the proof test.
    check.ok = std::ranges::all_of(check.checks, [](const CheckRow& r) { return r.pass || r.advisory; });
    if (!check.ok) {
        warnings.emplace_back(
            "At the proof pressure some part would yield. Lower the proof factor, or proof to the motor's MEOP "
            "instead of the case's rating.");
    }
    check.gauge_range = gauge_range(proof.pressure);
    // The relative slack of 1e-9 keeps rounding from flagging a proof equal to the MEOP. This flag
    // adds a warning but leaves ok unchanged.
    check.below_meop = proof.pressure < 0.999999999 * meop;
    if (check.below_meop) {
        warnings.push_back(fmt::format("The proof pressure ({}, {}) is below the motor's MEOP ({}). A proof at this "
                                       "pressure does not show that the case holds the pressure the motor makes.",
                                       psi_text(proof.pressure), proof.basis, meop_source));
    }
    return check;
}

// The limit is half a psi, so 0.4 psi counts as zero and 0.6 does not. The negated comparison
// makes a NaN rating count as zero too.
bool rated_zero(const Rating& rating) { return !(rating.meop / psi > 0.5); }

ProofCheck unprovable_proof(const ProofPressure& proof, const Rating& rating, double meop,
                            std::vector<std::string>& warnings) {
    const std::string why = fmt::format("The case is rated {}: at {} the governing check ({}) holds no pressure",
                                        psi_text(rating.meop), celsius_text(rating.temperature), rating.governing);
    ProofCheck check;
    check.pressure = proof.pressure;
    check.basis = proof.basis;
    check.hold_s = 60;
    // A rating that passes rated_zero's test is at most 0.5 psi, below the 1 psi minimum given
    // here.
    check.checks.push_back(at_least_row("proof.rated", "Proof", "A rated pressure to proof-test to", Quantity::pressure,
                                        rating.meop, psi,
                                        fmt::format("{}, so there is nothing to proof-test it to", why),
                                        "help-proof"));
    check.ok = false;
    check.gauge_range = gauge_range(proof.pressure);
    // Recorded without its own warning; the one pushed below already says that no proof test is
    // possible.
    check.below_meop = proof.pressure < 0.999999999 * meop;
    warnings.push_back(
        fmt::format("{}, so it cannot be proof tested. Change the design until that check holds pressure.", why));
    return check;
}

std::optional<std::string> meop_above_rating_warning(double meop, double rating) {
    // Written as a negation so that a NaN on either side gives no warning.
    if (!(meop > 1.000000001 * rating)) return std::nullopt;
    return fmt::format("The motor's MEOP ({}) is above the case's rating ({}).", psi_text(meop), psi_text(rating));
}

// ---------------------------------------------------------------- growth

std::array<double, 2> diametral_growth(double d, double t, double p1, double p2, double e, double nu) {
    const double f = nu > 0 ? 1 - nu / 2 : 0.835;
    // Growth is linear in pressure. For d 54 mm, t 3 mm, E 69 GPa and nu 0.33, 10 MPa gives about
    // 0.059 mm.
    const auto growth = [&](double p) { return f * (d / 2) * (d / 2) * 2 * p / (e * t); };
    return {growth(p1), growth(p2)};
}

std::optional<std::array<double, 2>> tube_growth(const CaseDesign& design, double meop, double proof) {
    const Tube& tube = design.tube;
    if (tube.winding) return std::nullopt;
    const Material* m = material_by_key(tube.material);
    if (!m) return std::nullopt;
    // The outside diameter is passed as d, and the results come back in the order MEOP, proof.
    return diametral_growth(tube.od, tube.wall, meop, proof, m->e, m->nu);
}

// ---------------------------------------------------------------- masses

double density_of(std::string_view material_key) {
    const Material* m = material_by_key(material_key);
    return m ? m->density : 2700.0;
}

double parts_mass(std::span<const MadePart> parts) {
    double mass = 0;
    // A part with an unknown material key still counts, at density_of's fallback density.
    for (const MadePart& p : parts) mass += part_volume(p) * density_of(p.material);
    return mass;
}

double liner_sleeve_mass(const CaseDesign& design, const ClosureLayout& forward, const ClosureLayout& aft,
                         double bore_d) {
    const Tube& tube = design.tube;
    // The clearance is taken on the diameter, so half of it comes off the radius.
    const double ro = (tube.od - 2 * tube.wall) / 2 - design.liner.clearance / 2;
    const double ri = bore_d / 2;
    const ClosureGeometry& f = forward.layout;
    const ClosureGeometry& a = aft.layout;
    // Positions run from the tube's forward end. Taking the spigot's length off lets the sleeve
    // reach back over it: face 10, length 30 and spigot 8 mm put z1 at 32 mm. The aft end mirrors
    // this, so a 500 mm tube with the same closure aft has z2 at 468 and a 436 mm sleeve.
    const double z1 = f.face + f.length - (f.spigot ? (*f.spigot)[0] : 0.0);
    const double z2 = tube.length - a.face - a.length + (a.spigot ? (*a.spigot)[0] : 0.0);
    if (!(ri < ro && z1 < z2)) return 0;
    return std::numbers::pi * (ro * ro - ri * ri) * (z2 - z1) * density_of(design.liner.material);
}

// Made here once; the header declares them for every file that uses them.
template struct OutOfLine<ProofCheck>;
template struct json::RecordCodec<Rating>;
template struct json::RecordCodec<ProofCheck>;
template struct json::RecordCodec<MassBreakdown>;

}  // namespace vessora
