// The strengths behind the rows and the wound wall's lamina, plies and
// first-ply failure.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/checks.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

// Starting pressure of the search in first_ply_failure, so that a finite failure pressure replaces
// it; it also stands for a ply that does not fail at whatever pressure.
constexpr double inf = std::numeric_limits<double>::infinity();


// A material with an empty form but a list of forms is reported as not known rather than left
// blank. With both empty the result is an empty string.
std::string product_form(const Material& m) {
    if (m.form == "drawn") return "drawn tube";
    if (m.form.empty() && !m.forms.empty()) return "product form not known";
    return m.form;
}

// The citation of the material's strengths: the first source about
// allowables or strength, else the first source.
std::string strength_citation(const Material& m) {
    for (const Source& s : m.sources) {
        const std::string_view what = s.what;
        // The two fragments may sit anywhere in the text, while "tensile" must be the whole of it:
        // "tensile test" does not match. The comparison is case sensitive.
        if (what.contains("allowables") || what.contains("strength") || what == "tensile") return s.cite;
    }
    return m.sources.empty() ? std::string() : m.sources.front().cite;
}

// ASCII letters only, whatever the locale: symbols hold UTF-8 ("0.577 × Fty").
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Reduced stiffnesses of the lamina in its own axes.
struct Stiffness {
    double q11, q22, q12, q66;
};

Stiffness reduced(const TubeLamina& l) {
    // This is 1 − ν12·ν21, with the minor ratio taken from symmetry as ν21 = ν12·E2/E1. With ν12 =
    // 0.3 and E2/E1 = 0.05 it is 1 − 0.09 × 0.05 = 0.9955. E1 must not be zero.
    const double d = 1 - l.nu12 * l.nu12 * l.e2 / l.e1;
    return {l.e1 / d, l.e2 / d, l.nu12 * l.e2 / d, l.g12};
}

// Ply stresses in the fibre axes from the laminate's mid-surface strains.
struct PlyStress {
    double s1, s2, t12;
};

PlyStress ply_stress(const Stiffness& q, const Ply& ply, const WallStrains& e) {
    const double c = std::cos(ply.angle);
    const double s = std::sin(ply.angle);
    // The shear is engineering shear (γ, not γ/2), hence s·c without a factor 2 here and in e2. At
    // 90° the fibre strain e1 becomes the hoop strain, and e2 the axial one.
    const double e1 = e.axial * c * c + e.hoop * s * s + e.shear * s * c;
    const double e2 = e.axial * s * s + e.hoop * c * c - e.shear * s * c;
    const double g12 = (c * c - s * s) * e.shear + 2 * s * c * (e.hoop - e.axial);
    return {q.q11 * e1 + q.q12 * e2, q.q12 * e1 + q.q22 * e2, q.q66 * g12};
}

}  // namespace

// ---------------------------------------------------------------- strength sources and notes

std::vector<std::string> strength_notes(const Material& material, const Allowables& allowables,
                                        std::optional<std::string_view> what) {
    // The library's own words, each read as a whole as its source wrote it
    // (a figure quoted in one is not converted alone).
    std::vector<std::string> notes;
    for (const std::string& note : material.unverified) notes.push_back(formula_text(note, UnitSystem::imperial));
    // The symbol is lowered but the keys are not, so a key matches only if it is written in lower
    // case. "0.577 × Fty" becomes "0.577 × fty" and picks up the reason stored under "fty".
    // Without a symbol the reasons of the whole material are taken.
    const std::string symbol = what ? lower(*what) : std::string();
    for (const auto& [key, reason] : material.value_reasons) {
        if (!what || symbol.contains(key)) append_once(notes, formula_text(reason, UnitSystem::imperial));
    }
    // What follows concerns the derating alone. Both flags may be set, and then both notes are
    // added.
    if (!allowables.unverified && !allowables.past_table_c) return notes;
    const std::string temperature = celsius_text(allowables.temperature_k, 0);
    if (allowables.unverified) {
        notes.push_back(fmt::format(
            "{}: its strength at temperature ({}) comes from an UNVERIFIED estimate, not a handbook curve",
            material.name, temperature));
    }
    if (allowables.past_table_c) {
        notes.push_back(fmt::format("{} is past the end of the {} derating table ({}): the strength there is held "
                                    "at the table's last value, not extrapolated from data",
                                    temperature, material.name, celsius_value_text(*allowables.past_table_c)));
    }
    return notes;
}

CheckRow& add_strength_source(CheckRow& row, const Material& material, const Allowables& allowables,
                              std::string_view what, double value) {
    // The value is stored as given, which may be a derived strength such as 0.577 × Fty; `what`
    // must name the same quantity, since it also selects the notes below.
    row.strengths.push_back({std::string(what), value, material.name, product_form(material), material.basis,
                             allowables.temperature_k, strength_citation(material)});
    for (std::string& note : strength_notes(material, allowables, what)) append_once(row.unverified, std::move(note));
    return row;
}

void mark_unverified_rows(std::vector<CheckRow>& rows, std::size_t first, std::initializer_list<MaterialAt> sources) {
    // Rows before `first` keep their notes, so a caller can mark just the rows it has added. If
    // none were added, the notes are not even built.
    if (first >= rows.size()) return;
    for (const auto& [material, allowables] : sources) {
        // Built once per material, outside the row loop. With no symbol given, the reasons behind
        // all the material's values go on the rows, whichever strength they used.
        const std::vector<std::string> notes = strength_notes(material, allowables, std::nullopt);
        for (std::size_t i = first; i < rows.size(); ++i) {
            for (const std::string& note : notes) append_once(rows[i].unverified, note);
        }
    }
}

// ---------------------------------------------------------------- wound wall

namespace {

// The tube's lamina, derated to `temperature_k` when one is given.
std::optional<TubeLamina> tube_lamina(const CaseDesign& design, std::optional<double> temperature_k) {
    // An empty result means that the tube has no winding, or that its material is unknown or has
    // no lamina data. check_table takes the metal wall path on it, and thrust_rows falls back to
    // the tube's Fty.
    const Tube& tube = design.tube;
    if (!tube.winding) return std::nullopt;
    const Material* material = material_by_key(tube.material);
    if (!material || !material->lamina) return std::nullopt;
    const Lamina& l = *material->lamina;
    const Winding& w = *tube.winding;

    // Fibre, modulus and matrix factors: all 1 up to 24 °C; towards the
    // glass transition the fibres keep 85 %, the modulus 90 %, the matrix
    // falls off as the square root of the distance left to Tg.
    double a = 1;
    double a_e = 1;
    double m = 1;
    // In °C. Without a temperature the factors stay at 1, and the library values pass through
    // unchanged.
    const double t = temperature_k ? *temperature_k - 273.15 : 0.0;
    if (temperature_k && t > 24) {
        // At least 1 °C, so that a glass transition at or below 24 °C does not divide by zero.
        const double span = std::fmax(w.tg_c - 24, 1.0);
        // Runs from 0 at 24 °C to 1 at the glass transition. With Tg = 124 °C and t = 74 °C, f is
        // 0.5, which gives a = 0.925, a_e = 0.925 and m = √(50/100) = 0.707.
        const double f = std::clamp((t - 24) / span, 0.0, 1.0);
        a = 1 - 0.15 * f;
        // The modulus follows the fibre factor down to its floor of 0.9, reached at f = 2/3.
        a_e = std::fmax(a, 0.9);
        // At and beyond Tg the root is zero. The floor of 0.02 keeps the matrix strengths above
        // zero, because first_ply_failure divides by them.
        m = std::fmax(0.02, std::sqrt(std::fmax(w.tg_c - t, 0.0) / span));
    }
    TubeLamina out;
    out.e1 = l.e1 * a_e;
    out.e2 = l.e2 * m;
    out.g12 = l.g12 * m;
    out.nu12 = l.nu12;
    out.xt = l.xt * a;
    // Compression along the fibres takes the matrix factor, not the fibre one: the matrix is what
    // keeps the fibres from buckling.
    out.xc = l.xc * m;
    out.yt = l.yt * m;
    out.yc = l.yc * m;
    out.s12 = l.s12 * m;
    out.knockdown = l.knockdown;
    out.pin_bearing = l.pin_bearing * m;
    out.pin_bearing_basis = l.pin_bearing_basis;
    out.winding = w;
    // The bore radius plus half the wound thickness, built up from the layers. An OD of 100 mm, a
    // wall of 5 mm and 4 mm of layers give 45 + 2 = 47 mm.
    out.mean_radius =
        (tube.od - 2 * tube.wall) / 2 + (w.helical_layers * w.helical_layer_t + w.hoop_layers * w.hoop_layer_t) / 2;
    return out;
}

}  // namespace

std::optional<TubeLamina> lamina_at_temperature(const CaseDesign& design, double temperature_k) {
    return tube_lamina(design, temperature_k);
}

std::optional<TubeLamina> library_lamina(const CaseDesign& design) { return tube_lamina(design, std::nullopt); }

std::vector<Ply> winding_plies(const Winding& winding) {
    std::vector<Ply> plies;
    // Widened before doubling, so that a large layer count does not wrap in 32 bits.
    plies.reserve(2 * std::size_t{winding.helical_layers} + winding.hoop_layers);
    const double theta = winding.angle_deg * std::numbers::pi / 180;
    // One helical layer becomes a +θ and a −θ ply of half its thickness, so the total thickness is
    // kept. Two helical layers and one hoop layer make five plies.
    for (std::uint32_t i = 0; i < winding.helical_layers; ++i) {
        plies.push_back({theta, winding.helical_layer_t / 2});
        plies.push_back({-theta, winding.helical_layer_t / 2});
    }
    // Hoop plies get exactly π/2, the angle by which first_ply_failure tells them from the helical
    // ones.
    for (std::uint32_t i = 0; i < winding.hoop_layers; ++i) plies.push_back({std::numbers::pi / 2, winding.hoop_layer_t});
    return plies;
}

namespace {

// The laminate's in-plane stiffness matrix A (symmetric), summed ply by ply.
struct InPlane {
    // Direction 1 runs along the tube and 2 around it, in force per unit width. The coupling terms
    // a16 and a26 cancel within a ±θ pair, because they are odd in the sine.
    double a11 = 0, a22 = 0, a12 = 0, a66 = 0, a16 = 0, a26 = 0;
    double det() const {
        return a11 * (a22 * a66 - a26 * a26) - a12 * (a12 * a66 - a26 * a16) + a16 * (a12 * a26 - a22 * a16);
    }
};

InPlane in_plane(const TubeLamina& lamina, const Winding& winding) {
    const Stiffness q = reduced(lamina);
    InPlane a;
    for (const Ply& ply : winding_plies(winding)) {
        const double c = std::cos(ply.angle);
        const double s = std::sin(ply.angle);
        const double c2 = c * c, s2 = s * s;
        const double t = ply.thickness;
        // Thickness times the ply stiffness turned to the tube axes. For a hoop ply (c = 0, s = 1)
        // a11 gains t·q22 and a22 gains t·q11: the stiff fibre direction lies around the tube.
        a.a11 += t * (q.q11 * c2 * c2 + 2 * (q.q12 + 2 * q.q66) * s2 * c2 + q.q22 * s2 * s2);
        a.a22 += t * (q.q11 * s2 * s2 + 2 * (q.q12 + 2 * q.q66) * s2 * c2 + q.q22 * c2 * c2);
        a.a12 += t * ((q.q11 + q.q22 - 4 * q.q66) * s2 * c2 + q.q12 * (s2 * s2 + c2 * c2));
        a.a66 += t * ((q.q11 + q.q22 - 2 * q.q12 - 2 * q.q66) * s2 * c2 + q.q66 * (s2 * s2 + c2 * c2));
        a.a16 += t * ((q.q11 - q.q12 - 2 * q.q66) * s * c2 * c + (q.q12 - q.q22 + 2 * q.q66) * s2 * s * c);
        a.a26 += t * ((q.q11 - q.q12 - 2 * q.q66) * s2 * s * c + (q.q12 - q.q22 + 2 * q.q66) * s * c2 * c);
    }
    return a;
}

}  // namespace

WallStrains wound_wall_strains(const TubeLamina& lamina, const Winding& winding, double pressure, double radius) {
    const InPlane a = in_plane(lamina, winding);
    const double a11 = a.a11, a22 = a.a22, a12 = a.a12, a66 = a.a66, a16 = a.a16, a26 = a.a26;
    // A · (εx, εy, γ) = (p·r/2, p·r, 0), by Cramer's rule.
    const double nx = pressure * radius / 2;
    // Line loads of a closed cylinder, the hoop load being twice the axial one. At 10 MPa and a
    // radius of 50 mm they are 250 and 500 kN/m.
    const double ny = pressure * radius;
    // The winding needs at least one layer with thickness, or A is zero and cannot be inverted.
    const double det = a.det();
    // The numerator of each strain is the determinant with that strain's column replaced by the
    // loads, expanded in the same order as det().
    const double ex = (nx * (a22 * a66 - a26 * a26) - a12 * (ny * a66) + a16 * (ny * a26)) / det;
    const double ey = (a11 * (ny * a66) - nx * (a12 * a66 - a26 * a16) + a16 * (-ny * a16)) / det;
    const double g = (a11 * (-a26 * ny) - a12 * (-a16 * ny) + nx * (a12 * a26 - a22 * a16)) / det;
    return {ex, ey, g};
}

double laminate_axial_compliance(const TubeLamina& lamina, const Winding& winding) {
    const InPlane a = in_plane(lamina, winding);
    // The first entry of the inverse of A: axial strain per unit of axial line load, with no hoop
    // or shear load acting. It is not the axial strain under pressure, where the hoop load
    // contributes too.
    return (a.a22 * a.a66 - a.a26 * a.a26) / a.det();
}

FirstPlyFailure first_ply_failure(const TubeLamina& lamina, const Winding& winding, double radius) {
    const Stiffness q = reduced(lamina);
    // Solved at a pressure of 1. The wall is linear, so the ply stresses scale with pressure, and
    // the root found below is itself the failure pressure.
    const WallStrains e = wound_wall_strains(lamina, winding, 1.0, radius);
    const TubeLamina& l = lamina;
    const double f1 = 1 / l.xt - 1 / l.xc;
    const double f2 = 1 / l.yt - 1 / l.yc;
    const double f11 = 1 / (l.xt * l.xc);
    const double f22 = 1 / (l.yt * l.yc);
    const double f66 = 1 / (l.s12 * l.s12);
    // The usual choice for the interaction term. Its square is a quarter of f11·f22, which keeps
    // the failure surface closed and a from going negative.
    const double f12 = -0.5 * std::sqrt(f11 * f22);

    FirstPlyFailure out{"", "", inf};
    for (const Ply& ply : winding_plies(winding)) {
        const PlyStress s = ply_stress(q, ply, e);
        // Tsai-Wu at pressure P: a·P² + b·P = 1.
        const double a = f11 * s.s1 * s.s1 + f22 * s.s2 * s.s2 + f66 * s.t12 * s.t12 + 2 * f12 * s.s1 * s.s2;
        const double b = f1 * s.s1 + f2 * s.s2;
        // The positive root: a = 0.02 and b = 0.1 give (0.3 − 0.1)/0.04 = 5, and 0.02 × 25 + 0.1 ×
        // 5 = 1. Without a quadratic term the equation is linear, and with b ≤ 0 as well the ply
        // does not fail.
        const double p = a > 0 ? (std::sqrt(4 * a + b * b) - b) / (2 * a) : b > 0 ? 1 / b : inf;
        // Written as a negation so that a NaN is skipped too. On a tie the earlier ply stands, so
        // +θ is kept over an equal −θ.
        if (!(p < out.pressure)) continue;
        const double r1 = std::fabs(s.s1) / (s.s1 >= 0 ? l.xt : l.xc);
        const double r2 = std::fabs(s.s2) / (s.s2 >= 0 ? l.yt : l.yc);
        const double r6 = std::fabs(s.t12) / l.s12;
        out.pressure = p;
        // The mode is named after the largest ratio of stress to its own strength, not after the
        // Tsai-Wu terms. Ties go to fibre first, then to transverse matrix.
        out.mode = r2 <= r1 && r6 <= r1 ? "fibre" : r2 >= r6 ? "transverse matrix" : "in-plane shear";
        out.plies = std::fabs(std::fabs(ply.angle) - std::numbers::pi / 2) < 1e-9 ? "hoop" : "helical";
    }
    return out;
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<PartTemps>;

}  // namespace vessora
