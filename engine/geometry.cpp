#include "engine/geometry.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "engine/closure_layout.hpp"
#include "engine/marks.hpp"
#include "engine/materials.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double kInch = units::inch;

// What the stock's wall may lose to tolerance or eccentricity (m).
double wall_allowance(const Tube& tube, const TubeSupply& s) {
    if (turned_down(tube) && s.eccentricity > 0) return std::fmax(s.stock_wall * s.eccentricity, s.eccentricity_min);
    return s.wall_tol;
}

// The bored seal-zone diameter: the stock's largest inside diameter plus
// 0.004 in clean-up, up to the next 0.005 in (an exact multiple stays). A
// tube bored out past its stock is machined to its own bore first, and a
// seal zone narrower than that bore could not be cut in it: the zone is
// then that bore, honed.
double bored_zone_diameter(const Tube& tube, const TubeSupply& s) {
    const double f = wall_allowance(tube, s);
    const double dz =
        std::ceil((s.stock_od - 2 * s.stock_wall + s.od_tol + 2 * f + 0.0001016) / 0.000127 - 1e-6) * 0.000127;
    return bored_out(tube) ? std::fmax(dz, tube.od - 2 * tube.wall) : dz;
}

// The specification quoted up to its first parenthesised remark.
std::string spec_clause(std::string_view spec) {
    if (spec.empty()) return {};
    return fmt::format(", {}", spec.substr(0, spec.find(" (")));
}

// The tube's bore range, its clause for the user only `with_text`.
BoreRange bore_range(const Tube& tube, bool with_text) {
    const double dn = tube.od - 2 * tube.wall;
    if (tube.winding) return {text_if(with_text, [] { return "the winding mandrel's diameter"; }), dn, dn, true};
    if (!tube.supply) {
        return {text_if(with_text, [&] {
                    return fmt::format(
                        "nominal bore Ø{}: no stock tolerance is known for this tube, so its ID range is not checked",
                        inch_length_text(dn, 3));
                }),
                dn, dn, false};
    }
    const TubeSupply& s = *tube.supply;
    if (tube.bore_seal_zones) {
        const double dz = bored_zone_diameter(tube, s);
        return {text_if(with_text,
                        [&] { return "bored seal zone Ø" + inch_plus_tolerance_text(dz, 3, machined_tolerance, 3); }),
                dz, dz + machined_tolerance, true};
    }
    const double d = s.stock_od - 2 * s.stock_wall;
    // The stock's bore is gone: the seals sit in the bore the tube was machined to.
    if (bored_out(tube)) return {text_if(with_text, [&] { return bored_out_text(tube); }), dn, bored_out_bore(tube), true};
    const double e = s.od_tol + 2 * s.wall_tol;
    return {text_if(with_text, [&] {
                const std::string process = s.process.empty() ? std::string("tube") : fmt::format("{} tube", s.process);
                return fmt::format("as-bought bore Ø{}: the stock's OD tolerance {} plus twice its wall "
                                   "tolerance {} ({}{}), the worst-case stack; the supplier states no ID tolerance",
                                   inch_around_text(d, 3, e, 3), bare_inch_text(s.od_tol, 3, MarkLimit::tolerance),
                                   bare_inch_text(s.wall_tol, 3, MarkLimit::tolerance), process, spec_clause(s.spec));
            }),
            d - e, d + e, true};
}

}  // namespace

BoreRange tube_bore_range(const Tube& tube) { return bore_range(tube, true); }

BoreRange tube_bore_limits(const Tube& tube) { return bore_range(tube, false); }

bool turned_down(const Tube& tube) { return tube.supply && tube.supply->stock_od - tube.od > 1e-5; }

bool bored_out(const Tube& tube) {
    if (!tube.supply || tube.winding) return false;
    const TubeSupply& s = *tube.supply;
    return (tube.od - 2 * tube.wall) - (s.stock_od - 2 * s.stock_wall) > 1e-5;
}

double bored_out_bore(const Tube& tube) { return (tube.od - 2 * tube.wall) + machined_tolerance; }

std::string bored_out_text(const Tube& tube) {
    const TubeSupply& s = *tube.supply;
    return fmt::format("bore Ø{}, machined out from the stock's Ø{}",
                       inch_plus_tolerance_text(tube.od - 2 * tube.wall, 3, machined_tolerance, 3),
                       inch_length_text(s.stock_od - 2 * s.stock_wall, 3));
}

double od_allowance(const Tube& tube) {
    if (!tube.supply) return 0;
    return turned_down(tube) ? machined_tolerance : tube.supply->od_tol;
}

double as_bought_wall(const Tube& tube) {
    if (!tube.supply || tube.winding) return tube.wall;
    return tube.wall - wall_allowance(tube, *tube.supply);
}

bool seal_zones_bored(const Tube& tube) { return tube.supply && tube.bore_seal_zones && !tube.winding; }

double largest_seal_bore(const CaseDesign& design) {
    const Tube& tube = design.tube;
    return seal_zones_bored(tube) ? bored_zone_diameter(tube, *tube.supply) : tube.od - 2 * tube.wall;
}

double body_wall(const Tube& tube) {
    if (!bored_out(tube)) return as_bought_wall(tube);
    // The stock's wall is gone from the inside: what is left lies between
    // the outside as bought and the bore machined to +0.002 in.
    return ((tube.od - od_allowance(tube)) - bored_out_bore(tube)) / 2;
}

double least_tube_wall(const Tube& tube) {
    const double dn = tube.od - 2 * tube.wall;
    const bool bored = seal_zones_bored(tube);
    const double bore = bored ? bored_zone_diameter(tube, *tube.supply) : dn;
    // Without a bored zone the bore is the nominal one (even when neither is a number).
    if (!bored || std::fabs(bore - dn) < 1e-9) {
        return body_wall(tube);
    }
    // A bored zone that is not the nominal bore: the least OD against the
    // largest bored diameter, or against a bore machined out wider still.
    const double zone = ((tube.od - od_allowance(tube)) - (bore + machined_tolerance)) / 2;
    return bored_out(tube) ? std::fmin(zone, body_wall(tube)) : zone;
}

std::string tube_material_text(const Tube& tube) {
    const Material* m = material_by_key(tube.material);
    std::string name = m ? m->name : tube.material;
    if (!tube.winding) return name;
    const Winding& w = *tube.winding;
    const std::string hoops = w.hoop_layers > 0 ? fmt::format("[90]{}", w.hoop_layers) : std::string();
    return fmt::format("{} [±{}]{}{}", name, fixed(w.angle_deg, 0), w.helical_layers, hoops);
}

double interpolate_radius(std::span<const RzPoint> points, double z) {
    if (points.empty()) return 0;
    if (z <= points[0][1]) return points[0][0];
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const RzPoint& p = points[i];
        const RzPoint& q = points[i + 1];
        if (!(q[1] >= z)) continue;
        if (q[1] > p[1]) return p[0] + (z - p[1]) * (q[0] - p[0]) / (q[1] - p[1]);
        return std::fmax(p[0], q[0]);  // a radial step
    }
    return points.back()[0];
}

double max_radius_between(const ClosureLayout& layout, double z_a, double z_b) {
    const ClosureGeometry& g = layout.layout;
    double r = 0;
    if (!g.contour.empty()) {
        r = std::fmax(interpolate_radius(g.contour, z_a), interpolate_radius(g.contour, z_b));
        for (const RzPoint& p : g.contour) {
            if (z_a < p[1] && p[1] < z_b) r = std::fmax(r, p[0]);
        }
    }
    if (g.insert) {
        const auto& [radius, z0, z1] = *g.insert;
        if (z_b > z0 && z_a < z1) r = std::fmax(r, radius);
    }
    return r;
}

std::optional<double> least_wall_over_length(const CarriedNozzle& nozzle) {
    const double shoulder = nozzle.shoulder;
    if (!(shoulder > 0)) return std::nullopt;
    const double nose = nozzle.outside.empty() ? 0.0 : nozzle.outside.front()[0];
    double least = nose - interpolate_radius(nozzle.contour, 0);
    for (const RzPoint& p : nozzle.contour) {
        if (p[1] < shoulder) least = std::fmin(least, nose - interpolate_radius(nozzle.contour, p[1]));
    }
    return least;
}

double least_wall_in_window(const CarriedNozzle& nozzle, double face, double plate, double centre, double width,
                            double root_d) {
    // The groove's span in the nozzle's own stations.
    const double offset = nozzle.shoulder - face - plate;
    const double lo = centre - width / 2 + offset;
    const double hi = centre + width / 2 + offset;
    double r = std::fmax(interpolate_radius(nozzle.contour, lo), interpolate_radius(nozzle.contour, hi));
    for (const RzPoint& p : nozzle.contour) {
        if (lo < p[1] && p[1] < hi) r = std::fmax(r, p[0]);
    }
    return root_d / 2 - std::fmax(r, 0.0);
}

std::vector<RzPoint> tidy_profile(std::vector<RzPoint> points) {
    auto same = [](const RzPoint& a, const RzPoint& b) {
        return std::fabs(a[0] - b[0]) <= 1e-9 && std::fabs(a[1] - b[1]) <= 1e-9;
    };
    std::vector<RzPoint> kept;
    kept.reserve(points.size());
    for (const RzPoint& p : points) {
        if (kept.empty() || !same(kept.back(), p)) kept.push_back(p);
    }
    if (kept.size() > 1 && same(kept.back(), kept.front())) kept.pop_back();

    const std::size_t n = kept.size();
    std::vector<RzPoint> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& prev = kept[(i + n - 1) % n];
        const RzPoint& p = kept[i];
        const RzPoint& next = kept[(i + 1) % n];
        const double cross = (next[1] - p[1]) * (p[0] - prev[0]) - (next[0] - p[0]) * (p[1] - prev[1]);
        if (std::fabs(cross) > 1e-15) out.push_back(p);
    }
    return out;
}

// ---------------------------------------------------------------- nozzle contour

namespace {

// A half-angle's tangent, floored so that a flat cone stays finite.
double cone_tan(double half_angle_deg) { return std::fmax(std::tan(half_angle_deg * std::numbers::pi / 180), 1e-6); }

}  // namespace

std::vector<RzPoint> nozzle_contour(const Nozzle& nozzle, double end_radius) {
    const double rt = nozzle.throat_d / 2;
    const double re = std::fmax(nozzle.exit_d / 2, rt);
    std::vector<RzPoint> out;
    out.push_back({re, 0});
    const double zt = (re - rt) / cone_tan(nozzle.div_half_angle);
    out.push_back({rt, zt});
    const double zl = zt + nozzle.throat_land;
    if (nozzle.throat_land > 0) out.push_back({rt, zl});
    out.push_back({std::fmax(end_radius, rt), zl + std::fmax(end_radius - rt, 0.0) / cone_tan(nozzle.conv_half_angle)});
    return out;
}

std::vector<RzPoint> design_nozzle_contour(const CaseDesign& design, double outside_d, double offset) {
    const Tube& t = design.tube;
    const Liner& l = design.liner;
    // The liner's bore radius less 0.0000635 m and 1/16 in.
    const double e = (t.od - 2 * t.wall - l.clearance - 2 * l.thickness - 0.000127) / 2 - 0.0015875;
    const double body = outside_d / 2 - offset - std::fmax(0.08 * outside_d, 0.003175);
    const double end = std::fmax(1.05 * design.nozzle.throat_d / 2, std::fmin(e, body));
    return nozzle_contour(design.nozzle, end);
}

CarriedNozzle nozzle_body_profile(const CaseDesign& design, double depth) {
    const Nozzle& n = design.nozzle;
    const double ro = n.outer_d / 2;
    // The entry cone leaves a wall of 8 % of the OD, at least 1/8 in.
    const double end = std::fmax(ro - std::fmax(0.08 * n.outer_d, 0.003175), 1.05 * n.throat_d / 2);
    const std::vector<RzPoint> full = nozzle_contour(n, end);
    const double ln = std::fmax(n.length, 1e-6);

    CarriedNozzle out;
    for (const RzPoint& p : full) {
        if (p[1] < ln) out.contour.push_back(p);
    }
    out.contour.push_back({interpolate_radius(full, ln), ln});

    double s = n.shoulder && std::isfinite(*n.shoulder) && *n.shoulder > 0 ? *n.shoulder : 0.0;
    s = std::fmin(s, ln);
    if (s > 0) {
        // The nose clears the exit by 1/16 in on the radius, never beyond the body.
        const double rn = std::fmin(std::fmax(n.exit_d / 2, n.throat_d / 2) + 0.0015875, ro);
        out.outside = {{rn, 0}, {rn, s}, {ro, s}, {ro, ln}};
    } else {
        out.outside = {{ro, 0}, {ro, ln}};
    }
    out.shoulder = s;
    out.length = ln;
    out.protrusion = s - depth;
    return out;
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<PartHole>;
template struct json::RecordCodec<PartThread>;
template struct json::RecordCodec<PartKnurl>;
template struct json::RecordCodec<CornerArc>;
template struct json::RecordCodec<PartDim>;
template struct json::RecordCodec<MadePart>;

}  // namespace vessora
