#include "engine/analyze.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "engine/geometry.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double inch = 0.0254;
constexpr double psi = 6894.757293168;
constexpr double lbf = 4.4482216152605;

// Present, finite and above zero.
bool given(const std::optional<double>& x) { return x && std::isfinite(*x) && *x > 0; }

// Supersonic area ratio A/A* at Mach m.
double area_ratio(double m, double gamma) {
    return (1 / m) * std::pow((2 / (gamma + 1)) * (1 + (gamma - 1) / 2 * m * m), (gamma + 1) / (2 * (gamma - 1)));
}

}  // namespace

ThrustPerPressure thrust_per_pressure(const CaseDesign& design) {
    const Loads& loads = design.loads;
    if (given(loads.peak_thrust)) {
        const double p = std::fmax(given(loads.thrust_pressure) ? *loads.thrust_pressure : loads.meop, 1.0);
        const std::string_view name = loads.thrust_basis.empty() ? std::string_view("typed in") : loads.thrust_basis;
        return {*loads.peak_thrust / p, fmt::format("{} lbf peak thrust at {} psi ({})", fixed(*loads.peak_thrust / lbf, 0),
                                                    fixed(p / psi, 0), name)};
    }

    // The ideal vacuum thrust coefficient of the nozzle as drawn.
    const double gamma = std::fmax(1.01, std::fmin(loads.gamma, 1.99));
    const Nozzle& nozzle = design.nozzle;
    const double ratio = nozzle.exit_d / std::fmax(nozzle.throat_d, 1e-6);
    const double eps = std::fmax(ratio * ratio, 1.0);
    double lo = 1;
    double hi = 60;
    for (int i = 0; i < 100; ++i) {
        const double m = (lo + hi) / 2;
        if (area_ratio(m, gamma) < eps) lo = m;
        else hi = m;
    }
    const double mach = (lo + hi) / 2;
    const double pe = std::pow(1 + (gamma - 1) / 2 * mach * mach, -gamma / (gamma - 1));
    const double cf = std::sqrt(2 * gamma * gamma / (gamma - 1) * std::pow(2 / (gamma + 1), (gamma + 1) / (gamma - 1)) *
                                (1 - std::pow(pe, (gamma - 1) / gamma))) +
                      eps * pe;
    return {cf * std::numbers::pi / 4 * nozzle.throat_d * nozzle.throat_d,
            fmt::format("estimated: ideal vacuum Cf {} × throat area × chamber pressure", fixed(cf, 2))};
}

double points_radius_at(std::span<const std::array<double, 2>> points, double z) {
    if (points.empty()) return 0;
    if (points.front()[1] >= z) return points.front()[0];
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const auto& a = points[i];
        const auto& b = points[i + 1];
        if (!(b[1] >= z)) continue;
        if (b[1] > a[1]) return a[0] + (z - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
        // A pair that does not rise: the larger radius. Only a z that is not a
        // number gets here; at a step the walk stops on the segment ending there.
        return std::fmax(a[0], b[0]);
    }
    return points.back()[0];
}

std::string inches_mm_text(double length) {
    return fmt::format("{} in ({} mm)", fixed(length / inch, 3), fixed(length * 1000, 2));
}

std::string inch_text(double length) {
    std::string four = fixed(length / inch, 4);
    const bool one = four.ends_with('0');
    const bool two = four.ends_with("00");
    if (two) return fixed(length / inch, 3);
    if (one) four.pop_back();
    return four;
}

double thread_root_wall(const CaseDesign& design) {
    const Tube& tube = design.tube;
    const double bore = thread_base_bore(design);
    const bool metric = design.hardware == Hardware::metric;
    const double pitch = metric ? (bore < 0.08 ? 0.0015 : bore < 0.16 ? 0.002 : 0.003)
                                : (bore < 0.127 ? inch / 16 : bore < 0.2032 ? inch / 12 : inch / 8);
    const double major = retainer_major_d(design, bore, pitch);

    return (tube.od - od_allowance(tube) - major) / 2;
}

std::optional<std::string> thread_refusal(const CaseDesign& design) {
    if (design.tube.winding) return "A groove or a thread would cut the fibres of a wound tube.";
    const double wall = thread_root_wall(design);
    if (wall < 0.001269999) {
        return fmt::format(
            "Not on this tube: a thread here would leave only {} of wall under its root, and Vessora asks for at "
            "least {}. Use radial screws or a snap ring, or a thicker tube.",
            inches_mm_text(std::fmax(wall, 0.0)), inches_mm_text(0.05 * inch));
    }
    return std::nullopt;
}

std::vector<CheckRow> keep_proof_rows(std::vector<CheckRow> rows) {
    std::erase_if(rows, [](const CheckRow& r) {
        const std::string_view id = r.id;
        return !(id.ends_with("_y") || id.contains("yield") || id.contains("ring.") || id.ends_with("extrusion"));
    });
    return rows;
}

void char_through_notes(std::vector<std::string>& warnings, const std::vector<std::string>& notes) {
    for (const std::string& note : notes) {
        if (std::string_view(note).contains("chars through")) warnings.push_back(note);
    }
}

// ---------------------------------------------------------------- the analysis result

void write_analysis_json(const CaseAnalysis& analysis, std::string& out) { json::append_compact(out, analysis); }

// ---------------------------------------------------------------- warnings about the ends

bool end_joint_rows_pass(std::span<const CheckRow> rows, CaseEnd end) {
    const std::string_view prefix = end == CaseEnd::forward ? "fwd." : "aft.";
    return std::ranges::none_of(rows, [&](const CheckRow& r) {
        const std::string_view id = r.id;
        return id.starts_with(prefix) && (id.contains("closure.") || id.contains("screw.")) && !r.pass;
    });
}

std::optional<std::string> bore_tolerance_note(const CaseDesign& design, std::span<const CheckRow> rows) {
    std::vector<std::string> entries;
    std::vector<std::string_view> keys;
    for (const CheckRow& r : rows) {
        if (!r.advisory || r.pass || !std::string_view(r.id).contains("_bore_")) continue;
        const std::string_view id = r.id;
        const std::string_view key = id.substr(id.rfind('.') + 1);
        if (std::ranges::find(keys, key) != keys.end()) continue;
        keys.push_back(key);
        std::string label = r.name;
        constexpr std::string_view lead = "Closure O-ring ";
        while (label.starts_with(lead)) label.erase(0, lead.size());
        if (r.quantity == Quantity::length) {
            entries.push_back(
                fmt::format("{} {} in against {} in", label, fixed(r.applied / inch, 4), fixed(r.allowable / inch, 4)));
        } else {
            const bool at_least = std::holds_alternative<AtLeast>(r.sense);
            entries.push_back(fmt::format("{} {}% against {} {}%", label, fixed(r.applied, 1),
                                          at_least ? "at least" : "at most", fixed(r.allowable, 0)));
        }
    }
    if (entries.empty()) return std::nullopt;
    const BoreRange range = tube_bore_range(design.tube);
    return fmt::format(
        "The tube's bore is left as bought, and across its stock tolerance (Ø{}–{} in, the worst-case stack of the "
        "stock table's OD and wall tolerances) the closure O-ring gland, sized for the Ø{} in nominal bore, goes out "
        "of limits: {}. These are reported, not judged: real tube usually runs far closer than the table's worst "
        "case. Measure the bore, and turn the closures to it if it is off nominal; or, for an unusual stock, tick "
        "Bore the seal zones on the Tube card.",
        fixed(range.lo / inch, 3), fixed(range.hi / inch, 3), fixed(largest_seal_bore(design) / inch, 3),
        fmt::join(entries, "; "));
}

std::string material_name_or(const Material* material, std::string_view fallback) {
    return material ? material->name : std::string(fallback);
}

std::string zone_suffix(std::optional<EpdmZone> zone, std::string_view fallback) {
    static constexpr std::string_view names[] = {"Forward closure", "Case wall", "Aft case wall",
                                                 "Aft closure / nozzle entry"};
    if (!zone) return std::string(fallback);
    return fmt::format(", {}", names[static_cast<std::size_t>(*zone)]);
}

}  // namespace vessora
