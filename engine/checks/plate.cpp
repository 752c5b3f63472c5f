// The plate formulas of the bulkheads and lips, the thickness a bulkhead
// needs, and the plate rows of an end.
#include "engine/marks.hpp"
#include "engine/checks.hpp"

#include <cmath>

#include <fmt/format.h>

#include "engine/checks/common.hpp"
#include "engine/geometry.hpp"
#include "engine/util.hpp"
#include "engine/materials.hpp"

namespace vessora {

namespace {

// The slope of a loaded annular plate times its flexural rigidity,
//   Φ(r) = q r³/16 + k (2 r ln r + r) + H r + J / r,
// with the shear constant k and the edge constants H and J; its moments
// per unit width are M_r = Φ′ + ν Φ / r and M_t = Φ / r + ν Φ′.
struct PlateSlope {
    double q = 0;
    double nu = 0;
    double k = 0;
    double h = 0;
    double j = 0;

    // The load's part of Φ and Φ′ (without H and J), with ln r given.
    double load(double r, double ln_r) const { return q * r * r * r / 16 + k * (2 * r * ln_r + r); }
    double load_d(double r, double ln_r) const { return 3 * q * r * r / 16 + k * (2 * ln_r + 3); }
    double load(double r) const { return load(r, std::log(r)); }
    double load_d(double r) const { return load_d(r, std::log(r)); }

    // M_r at r without H and J, and its coefficients in H and J.
    double m_r_load(double r) const { return load_d(r) + nu * load(r) / r; }
    double m_r_h() const { return 1 + nu; }
    double m_r_j(double r) const { return (nu - 1) / (r * r); }

    // The largest |M_r| or |M_t| over 201 stations from b to a, ends included.
    double largest(double a, double b) const {
        double m = 0;
        for (int i = 0; i <= 200; ++i) {
            const double r = b + i * (a - b) / 200;
            const double ln_r = std::log(r);
            const double phi = load(r, ln_r) + h * r + j / r;
            const double phi_d = load_d(r, ln_r) + h - j / (r * r);
            m = std::fmax(m, std::fabs(phi_d + nu * phi / r));  // M_r
            m = std::fmax(m, std::fabs(phi / r + nu * phi_d));  // M_t
        }
        return m;
    }
};

// Solves [a11 a12; a21 a22]·[x y] = [c1 c2] by Cramer's rule.
void cramer(double a11, double a12, double c1, double a21, double a22, double c2, double& x, double& y) {
    const double det = a11 * a22 - a12 * a21;
    x = (c1 * a22 - a12 * c2) / det;
    y = (a11 * c2 - c1 * a21) / det;
}

}  // namespace

double annular_plate_moments(double a, double b, double q, double nu) {
    if (b <= 1e-6 * a) return (3 + nu) * q * a * a / 16;
    // The shear vanishes at the free hole's edge.
    PlateSlope s{q, nu, -q * b * b / 8, 0, 0};
    // M_r = 0 at both edges.
    cramer(s.m_r_h(), s.m_r_j(b), -s.m_r_load(b), s.m_r_h(), s.m_r_j(a), -s.m_r_load(a), s.h, s.j);
    return s.largest(a, b);
}

double ring_plate_moments(double a, double b, double q, double nu) {
    if (!(a > b && b > 0)) return 0;
    // The load outside r is carried inward: the shear vanishes at the free outer edge.
    PlateSlope s{q, nu, -q * a * a / 8, 0, 0};
    // No slope at the clamped inner edge, M_r = 0 at the outer one.
    cramer(b, 1 / b, -s.load(b), s.m_r_h(), s.m_r_j(a), -s.m_r_load(a), s.h, s.j);
    return s.largest(a, b);
}

std::expected<double, std::string> plate_capacity(const CaseDesign& design, int end, double p, double temperature_k,
                                                  double lip_od, double lip_id) {
    const Closure& closure = end == 0 ? design.forward : design.aft;
    auto found = find_material(closure.material);
    if (!found) return std::unexpected(found.error());
    const Material& material = *found;
    const Allowables allow = allowables_at(material, temperature_k, design.factors.exposure_h);
    const double nu = material.nu > 0 ? material.nu : 0.33;

    double a;
    double b;
    double q;
    if (end == 0) {
        a = tube_bore_limits(design.tube).hi / 2;
        b = 0;
        q = p;
    } else {
        // The pressure on the whole disc of radius a, carried by the annulus.
        a = lip_od / 2;
        b = lip_id / 2;
        q = p * a * a / std::fmax(a * a - b * b, 1e-12);
    }
    const double m = annular_plate_moments(a, b, q, nu);
    const double stress = std::fmin(allow.ftu / design.factors.df_ultimate, allow.fty / design.factors.df_yield);
    const double t = std::fmax(std::sqrt(6 * m / stress), 0.003175);
    const double step = design.hardware == Hardware::metric ? 0.0005 : 0.00079375;
    return std::ceil(t / step - 1e-9) * step;
}

}  // namespace vessora

// ---------------------------------------------------------------- the plate rows of an end

namespace vessora::checks {

void plate_rows(const EndFrame& f, std::vector<CheckRow>& rows) {
    const CaseDesign& design = f.design();
    const ClosureGeometry& g = f.layout.layout;
    const double nu = f.closure_material.nu > 0 ? f.closure_material.nu : 0.33;
    const double p = f.pressure;

    double a;
    double b = 0;
    double q = p;
    double t = g.plate;
    std::string_view word;
    std::string_view well_note;
    if (f.end == CaseEnd::forward) {
        // A bulkhead over the largest bore; annular round a well's port.
        a = f.bore_d / 2;
        const std::optional<Well>& well = f.closure.well;
        const bool has_well = well && well->d > 0 && well->depth > 0;
        if (has_well && well->port && *well->port > 0) {
            b = *well->port / 2;
            q = p * a * a / std::fmax(a * a - b * b, 1e-12);
        }
        if (has_well) {
            const double under = g.length - well->depth;
            t = std::fmax(std::isnan(under) ? g.plate : std::fmin(g.plate, under), 1e-5);
            well_note = " under the smoke/delay well";
        }
        word = "Bulkhead bending";
    } else {
        // The carrier's lip round the hole, loaded by the nozzle over its bore.
        const Tube& tube = design.tube;
        a = g.nozzle_bore ? *g.nozzle_bore / 2 : (tube.od - 2 * tube.wall) / 2;
        b = g.lip_hole ? *g.lip_hole / 2 : 0.0;
        q = p * a * a / std::fmax(a * a - b * b, 1e-12);
        word = "Nozzle lip bending";
    }
    const double sigma = 6 * annular_plate_moments(a, b, q, nu) / (t * t);
    const Allowables& c = f.closure_allowables;
    const bool texts = f.texts();
    const std::string thickness = text_if(texts, [&] { return fmt::format("{}", inch_length_text(t, 4)); });
    {
        CheckRow& r = rows.emplace_back(capacity_row(f.id("plate_u"), f.part, concat({word, " (ultimate)"}),
                                                     Quantity::stress, sigma * f.df_ultimate, c.ftu, f.df_ultimate, p,
                                                     {}, "help-plate"));
        if (texts) {
            r.basis = fmt::format("{} thick{}, simply supported, Ftu ({})", inch_length_text(t, 3), well_note,
                                  celsius(f.closure_temperature));
            with_formula(r, "σ = M_max · 6 / t² (Roark's Formulas for Stress and Strain, flat circular plates, "
                            "annular or solid plate, simply supported) reaches Ftu");
            with_input(r, "Thickness", thickness);
            add_strength_source(r, f.closure_material, c, "Ftu", c.ftu);
        }
    }
    {
        CheckRow& r = rows.emplace_back(capacity_row(f.id("plate_y"), f.part, concat({word, " (yield)"}),
                                                     Quantity::stress, sigma * f.df_yield, c.fty, f.df_yield, p, {},
                                                     "help-plate"));
        if (texts) {
            r.basis = "Fty";
            with_formula(r, "σ = M_max · 6 / t² reaches Fty");
            with_input(r, "Thickness", thickness);
            add_strength_source(r, f.closure_material, c, "Fty", c.fty);
        }
    }
}

}  // namespace vessora::checks
