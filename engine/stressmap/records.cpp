// The map's JSON, strength entries, node values and the closed-form pieces
// the models and the hot-spot pass share.
#include <cmath>

#include "engine/materials.hpp"
#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"

namespace vessora {

// Writes the map as JSON and supplies the strength figures and closed-form formulas behind its
// models and judging. The functions share no state: strength_entry gathers a material's limits,
// node_value reduces a stress state to the one number compared with them, and the Ramberg-Osgood
// exponent feeds the Neuber strain estimate.
void write_stress_map_json(const StressMap& map, std::string& out) { json::append_compact(out, map); }

// Service is judged at temperature and proof at room temperature, metals on yield and other
// materials on ultimate strength. A missing modulus falls back to 1e10 Pa cold, and to the cold
// value hot, so later divisions have a positive number.
StrengthEntry strength_entry(std::string key, const Material& material, double temperature_k, double exposure_h) {
    const Allowables hot = allowables_at(material, temperature_k, exposure_h);
    const Allowables cold = allowables_at(material, stressmap::kRoomK, exposure_h);
    StrengthEntry e;
    e.key = std::move(key);
    e.metal = material.category == MaterialCategory::metal;
    e.allow = e.metal ? hot.fty : hot.ftu;
    e.allow_proof = e.metal ? cold.fty : cold.ftu;
    e.E_cold = material.e > 0 ? material.e : 1e10;
    e.E_hot = hot.e > 0 ? hot.e : e.E_cold;
    e.fy = cold.fty;
    e.fu = cold.ftu;
    e.elongation = material.elongation;
    return e;
}

double node_value(const fem::NodeStress& s, bool metal) {
    // (sx, sy, sxy, shoop): (σr, σz, τrz, σθ), or (σxx, σyy, τxy, 0) flat.
    if (metal) {
        const double a = s.sx - s.sy;
        const double b = s.sy - s.shoop;
        const double c = s.shoop - s.sx;
        return std::sqrt(0.5 * (a * a + b * b + c * c) + 3 * s.sxy * s.sxy);
    }
    // Non-metals are judged on their largest principal tension, zero if all is compression. For
    // 30, −10 and shear 15 the in-plane value is 10 + 25 = 35.
    const double half = 0.5 * (s.sx - s.sy);
    const double in_plane = 0.5 * (s.sx + s.sy) + std::sqrt(half * half + s.sxy * s.sxy);
    return std::fmax(std::fmax(in_plane, s.shoop), 0.0);
}

double ramberg_osgood_exponent(double fu, double fy, double elongation) {
    const double r = fu / std::fmax(fy, 1.0);
    // Near fu = fy the logarithm below approaches zero and the exponent would run away, so it is
    // capped at 50.
    if (r <= 1.01) return 50;
    const double a = elongation > 0 ? std::log(elongation / 0.002) : std::log(40.0);
    return std::fmin(50.0, std::fmax(3.0, a / std::log(r)));
}

double neuber_plastic_strain(double s_p, double modulus, double fy, double n) {
    const double target = s_p * s_p / modulus;
    double lo = 0;
    // At s_p the elastic term alone already reaches the target, so the root lies within the
    // bracket. With a modulus of 200 GPa and fy of 400 MPa, s_p = 565.7 MPa settles at 400 MPa and
    // a strain of 0.002.
    double hi = s_p;
    for (int i = 0; i < 100; ++i) {
        const double m = (lo + hi) / 2;
        const double f = (0.002 * std::pow(m / fy, n) + m / modulus) * m;
        if (f >= target) hi = m;
        else lo = m;
    }
    return 0.002 * std::pow(lo / fy, n);
}

double nozzle_mach(double area_ratio, double gamma, bool supersonic) {
    auto ratio_at = [&](double m) {
        const double base = (2 / (gamma + 1)) * (1 + (gamma - 1) / 2 * m * m);
        return (1 / m) * std::pow(base, (gamma + 1) / (2 * (gamma - 1)));
    };
    // Each area ratio above 1 has two Mach numbers, and the bracket picks the branch. At gamma
    // 1.4, a ratio of 1.6875 gives 2 on the supersonic one; ratios of 1 or less close in on Mach
    // 1.
    double lo = supersonic ? 1.0 : 1e-6;
    double hi = supersonic ? 60.0 : 1.0;
    for (int i = 0; i < 200; ++i) {
        const double m = (lo + hi) / 2;
        // The ratio grows with M above 1 and falls with it below.
        const bool below = ratio_at(m) < area_ratio;
        if (below == supersonic) lo = m;
        else hi = m;
    }
    return (lo + hi) / 2;
}

double isentropic_pressure(double p, double mach, double gamma) {
    return p * std::pow(1 + (gamma - 1) / 2 * mach * mach, -gamma / (gamma - 1));
}

// Made here once; the header declares them for every file that uses them.
template struct json::UnionCodec<FieldPlace>;
template struct json::RecordCodec<AxiPlace>;
template struct json::RecordCodec<PatchPlace>;
template struct json::RecordCodec<StressField>;
template struct json::RecordCodec<HotSpot>;
template struct json::RecordCodec<HoleResult>;
template struct json::RecordCodec<StressMap>;

}  // namespace vessora
