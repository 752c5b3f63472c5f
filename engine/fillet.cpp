#include "engine/fillet.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kArcStep = 0.08726646259971647;  // 5°: the longest step along an arc

bool near(const RzPoint& a, const RzPoint& b, double tol) {
    return std::fabs(a[0] - b[0]) <= tol && std::fabs(a[1] - b[1]) <= tol;
}

RzPoint unit_towards(const RzPoint& from, const RzPoint& to) {
    const double dr = to[0] - from[0];
    const double dz = to[1] - from[1];
    const double len = std::fmax(std::hypot(dr, dz), 1e-300);
    return {dr / len, dz / len};
}

// An angle difference brought into (−π, π].
double wrap_angle(double a) {
    if (a > kPi) return a - 2 * kPi;
    if (a <= -kPi) return a + 2 * kPi;
    return a;
}

// Start angle and signed sweep of the arc about c from a to b.
std::pair<double, double> arc_angles(const RzPoint& c, const RzPoint& a, const RzPoint& b) {
    const double alpha = std::atan2(a[1] - c[1], a[0] - c[0]);
    const double phi = wrap_angle(std::atan2(b[1] - c[1], b[0] - c[0]) - alpha);
    return {alpha, phi};
}

// Corners outside this band of turns are too straight or too close to a
// reversal to take an arc.
bool roundable(double radius, double theta) {
    const double t = std::fabs(theta);
    return radius > 0 && 1e-6 < t && t < 3.141591653589793;
}

struct CornerPlan {
    bool rounded = false;
    double radius = 0;
    std::string kind;
};

// A point of a rounded profile with the corner whose arc the segments
// arriving at it and leaving it follow (-1: a straight piece).
struct TracedPoint {
    RzPoint p;
    int in = -1;
    int out = -1;
};

// How far along each of its edges a corner's arc reaches: 0 for a sharp one.
double tangent_length(double theta, const CornerPlan& c) { return std::tan(std::fabs(theta) / 2) * c.radius; }

// Whether the arcs of the corners at the two ends of an edge (or the arc at
// one end) take up the whole edge: to within a part in 10⁹ of it, or a tenth
// of a micron, shorter than any edge a model holds. Closing such a gap moves
// a tangent point along its edge, off its circle by only the square of the
// gap over the diameter.
bool edge_taken_up(double len, double need) { return need > 0 && len - need < std::fmax(1e-9 * len, 1e-7); }

// Replaces each rounded corner by its arc, sampled at most 5° apart, and
// drops points that fall together.
std::vector<TracedPoint> build_rounded(std::span<const RzPoint> p, const std::vector<double>& theta,
                                       const std::vector<CornerPlan>& plan, std::vector<CornerArc>& arcs) {
    const std::size_t n = p.size();
    std::size_t rounded = 0;
    for (const CornerPlan& c : plan) rounded += c.rounded;
    // The tangent points of each rounded corner. Where the arcs take up an
    // edge whole they close onto one point: the end of the one is the start
    // of the next, or the sharp corner the arc runs up to. A sliver of edge
    // left between them would be shorter than any model holds.
    std::vector<RzPoint> t1(n), t2(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!plan[i].rounded) continue;
        const RzPoint& v = p[i];
        const RzPoint u1 = unit_towards(v, p[(i + n - 1) % n]);
        const RzPoint u2 = unit_towards(v, p[(i + 1) % n]);
        const double t = plan[i].radius * std::tan(std::fabs(theta[i]) / 2);
        t1[i] = {v[0] + t * u1[0], v[1] + t * u1[1]};
        t2[i] = {v[0] + t * u2[0], v[1] + t * u2[1]};
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        if (!plan[i].rounded && !plan[j].rounded) continue;
        const double len = std::hypot(p[j][0] - p[i][0], p[j][1] - p[i][1]);
        if (!edge_taken_up(len, tangent_length(theta[i], plan[i]) + tangent_length(theta[j], plan[j]))) continue;
        if (!plan[j].rounded) {
            t2[i] = p[j];
        } else if (!plan[i].rounded) {
            t1[j] = p[i];
        } else {
            t1[j] = t2[i];
        }
    }
    std::vector<TracedPoint> out;
    out.reserve(n + 36 * rounded);  // an arc has at most 36 segments
    // A point that falls on the one before it hands over the segment that
    // leaves it.
    auto emit = [&](const RzPoint& q, int owner) {
        if (!out.empty() && near(out.back().p, q, 1e-12)) out.back().out = owner;
        else out.push_back({q, owner, owner});
    };
    arcs.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& v = p[i];
        if (!plan[i].rounded) {
            emit(v, -1);
            continue;
        }
        const int owner = static_cast<int>(i);
        const double r = plan[i].radius;
        const double turn = std::fabs(theta[i]);
        const RzPoint u1 = unit_towards(v, p[(i + n - 1) % n]);
        const RzPoint u2 = unit_towards(v, p[(i + 1) % n]);
        const double br = u1[0] + u2[0];
        const double bz = u1[1] + u2[1];
        const double blen = std::fmax(std::hypot(br, bz), 1e-300);
        const double reach = r / std::sin((kPi - turn) / 2);
        const RzPoint c{v[0] + br / blen * reach, v[1] + bz / blen * reach};
        const auto [alpha, phi] = arc_angles(c, t1[i], t2[i]);
        const int m = std::max(saturate<int>(std::ceil(std::fabs(phi) / kArcStep)), 2);
        emit(t1[i], owner);
        for (int k = 1; k < m; ++k) {
            const double a = alpha + k * phi / m;
            emit({c[0] + r * std::cos(a), c[1] + r * std::sin(a)}, owner);
        }
        emit(t2[i], owner);
        arcs.push_back({c, r, t1[i], t2[i], v, plan[i].kind, theta[i] > 0});
    }
    if (out.size() > 1 && near(out.back().p, out.front().p, 1e-12)) {
        out.front().in = out.back().in;
        out.pop_back();
    }
    return out;
}

double orientation(const RzPoint& a, const RzPoint& b, const RzPoint& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

int sign_of(double x) { return (x > 0) - (x < 0); }

bool on_box(const RzPoint& a, const RzPoint& b, const RzPoint& c) {
    return std::fmin(a[0], b[0]) <= c[0] && c[0] <= std::fmax(a[0], b[0]) && std::fmin(a[1], b[1]) <= c[1] &&
           c[1] <= std::fmax(a[1], b[1]);
}

bool segments_touch(const RzPoint& a, const RzPoint& b, const RzPoint& c, const RzPoint& d) {
    const int s1 = sign_of(orientation(a, b, c)), s2 = sign_of(orientation(a, b, d));
    const int s3 = sign_of(orientation(c, d, a)), s4 = sign_of(orientation(c, d, b));
    if (s1 * s2 < 0 && s3 * s4 < 0) return true;
    return (s1 == 0 && on_box(a, b, c)) || (s2 == 0 && on_box(a, b, d)) || (s3 == 0 && on_box(c, d, a)) ||
           (s4 == 0 && on_box(c, d, b));
}

// The corners whose arcs make the rounded outline cross itself: arcs that
// meet an edge other than their neighbours, or run back over one. Crossings
// between straight pieces alone are the given outline's own and are left.
std::vector<std::size_t> crossing_corners(const std::vector<TracedPoint>& q) {
    const std::size_t m = q.size();
    std::vector<std::size_t> out;
    if (m < 4) return out;
    double r0 = q[0].p[0], r1 = r0, z0 = q[0].p[1], z1 = z0;
    for (const TracedPoint& t : q) {
        if (!std::isfinite(t.p[0]) || !std::isfinite(t.p[1])) return out;  // nothing to judge by
        r0 = std::fmin(r0, t.p[0]);
        r1 = std::fmax(r1, t.p[0]);
        z0 = std::fmin(z0, t.p[1]);
        z1 = std::fmax(z1, t.p[1]);
    }
    auto owner = [&](std::size_t k) {
        const TracedPoint& a = q[k];
        const TracedPoint& b = q[(k + 1) % m];
        return a.out >= 0 && a.out == b.in ? a.out : -1;
    };
    std::vector<int> owners(m);
    for (std::size_t k = 0; k < m; ++k) owners[k] = owner(k);
    auto blame = [&](std::size_t k, std::size_t l) {
        for (int o : {owners[k], owners[l]}) {
            if (o >= 0) out.push_back(static_cast<std::size_t>(o));
        }
    };
    // The next segment must not run back along this one.
    for (std::size_t k = 0; k < m; ++k) {
        const RzPoint& a = q[k].p;
        const RzPoint& b = q[(k + 1) % m].p;
        const RzPoint& c = q[(k + 2) % m].p;
        if (orientation(a, b, c) == 0 && (c[0] - b[0]) * (a[0] - b[0]) + (c[1] - b[1]) * (a[1] - b[1]) > 0)
            blame(k, (k + 1) % m);
    }

    // Segments are sorted into a grid of square cells, about as many cells as
    // segments, so that only segments sharing a cell are compared.
    const double span = std::fmax(r1 - r0, z1 - z0);
    if (!(span > 0)) return out;
    const std::size_t side = std::clamp<std::size_t>(saturate<std::size_t>(std::sqrt(static_cast<double>(m))), 1, 1024);
    const double h = span / static_cast<double>(side);
    const std::size_t nr = std::min(saturate<std::size_t>((r1 - r0) / h) + 1, side + 1);
    const std::size_t nz = std::min(saturate<std::size_t>((z1 - z0) / h) + 1, side + 1);
    auto cell_r = [&](double r) { return std::min(saturate<std::size_t>((r - r0) / h), nr - 1); };
    auto cell_z = [&](double z) { return std::min(saturate<std::size_t>((z - z0) / h), nz - 1); };
    // Each segment's extent, and the cells it covers. Every coordinate is
    // finite here, so the plain least and greatest do.
    struct Box {
        double r0, r1, z0, z1;
        std::size_t cr0, cr1, cz0, cz1;
    };
    std::vector<Box> box;
    box.reserve(m);
    std::vector<std::size_t> start(nr * nz + 1, 0);
    for (std::size_t k = 0; k < m; ++k) {
        const RzPoint& a = q[k].p;
        const RzPoint& b = q[(k + 1) % m].p;
        Box& x = box.emplace_back();
        x.r0 = std::min(a[0], b[0]);
        x.r1 = std::max(a[0], b[0]);
        x.z0 = std::min(a[1], b[1]);
        x.z1 = std::max(a[1], b[1]);
        x.cr0 = cell_r(x.r0);
        x.cr1 = cell_r(x.r1);
        x.cz0 = cell_z(x.z0);
        x.cz1 = cell_z(x.z1);
        for (std::size_t i = x.cr0; i <= x.cr1; ++i) {
            for (std::size_t j = x.cz0; j <= x.cz1; ++j) ++start[i * nz + j + 1];
        }
    }
    for (std::size_t c = 0; c < nr * nz; ++c) start[c + 1] += start[c];
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    std::vector<std::size_t> members(start.back());
    for (std::size_t k = 0; k < m; ++k) {
        for (std::size_t i = box[k].cr0; i <= box[k].cr1; ++i) {
            for (std::size_t j = box[k].cz0; j <= box[k].cz1; ++j) members[fill[i * nz + j]++] = k;
        }
    }
    for (std::size_t i = 0; i < nr; ++i) {
        for (std::size_t j = 0; j < nz; ++j) {
            const std::size_t c = i * nz + j;
            for (std::size_t x = start[c]; x < start[c + 1]; ++x) {
                const std::size_t k = members[x];
                const Box& bk = box[k];
                for (std::size_t y = x + 1; y < start[c + 1]; ++y) {
                    const std::size_t l = members[y];
                    const Box& bl = box[l];
                    if (bk.r0 > bl.r1 || bl.r0 > bk.r1 || bk.z0 > bl.z1 || bl.z0 > bk.z1) continue;  // apart
                    if (owners[k] < 0 && owners[l] < 0) continue;
                    if ((k + 1) % m == l || (l + 1) % m == k) continue;  // neighbours share a point
                    // Each pair once: in the first cell the two share.
                    if (std::max(bk.cr0, bl.cr0) != i || std::max(bk.cz0, bl.cz0) != j) continue;
                    if (segments_touch(q[k].p, q[(k + 1) % m].p, q[l].p, q[(l + 1) % m].p)) blame(k, l);
                }
            }
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Shrinks the radii so that the two tangent lengths on every edge fit in it,
// then rounds the corners. Where they overrun an edge, both shrink alike
// until they meet on it. An arc too large for the room across the part
// (the outline would cross itself) is halved until it fits, or left sharp.
FilletedProfile round_planned(std::span<const RzPoint> p, const std::vector<double>& theta,
                              std::vector<CornerPlan> plan) {
    const std::size_t n = p.size();
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = (i + 1) % n;
            const double len = std::hypot(p[j][0] - p[i][0], p[j][1] - p[i][1]);
            const double need = tangent_length(theta[i], plan[i]) + tangent_length(theta[j], plan[j]);
            if (need > len && need > 0) {
                const double k = len / need;
                plan[i].radius *= k;
                plan[j].radius *= k;
            }
        }
    }

    FilletedProfile out;
    for (;;) {
        const std::vector<TracedPoint> traced = build_rounded(p, theta, plan, out.arcs);
        const std::vector<std::size_t> crossing = crossing_corners(traced);
        if (crossing.empty()) {
            out.profile.reserve(traced.size());
            for (const TracedPoint& t : traced) out.profile.push_back(t.p);
            return out;
        }
        for (std::size_t i : crossing) {
            plan[i].radius /= 2;
            // Once its tangent points would fall on the corner, it stays sharp.
            if (!(plan[i].radius * std::tan(std::fabs(theta[i]) / 2) > 1e-12)) plan[i] = {};
        }
    }
}

std::vector<double> turn_angles(std::span<const RzPoint> p) {
    std::vector<double> theta(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) theta[i] = turn_angle(p, i);
    return theta;
}

}  // namespace

double turn_angle(std::span<const RzPoint> profile, std::size_t i) {
    const std::size_t n = profile.size();
    if (i >= n) return 0;
    const RzPoint d1 = unit_towards(profile[(i + n - 1) % n], profile[i]);
    const RzPoint d2 = unit_towards(profile[i], profile[(i + 1) % n]);
    const double cross = d1[0] * d2[1] - d1[1] * d2[0];
    const double dot = d1[0] * d2[0] + d1[1] * d2[1];
    const double a = std::atan2(cross, dot);
    return a == -kPi ? kPi : a;  // a reversal counts as +π
}

FilletedProfile fillet_profile(std::span<const RzPoint> profile, std::span<const CornerRequest> requests,
                               double root_radius) {
    const std::size_t n = profile.size();
    if (n < 3) return {std::vector<RzPoint>(profile.begin(), profile.end()), {}};
    const std::vector<double> theta = turn_angles(profile);
    std::vector<CornerPlan> plan(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto named = std::find_if(requests.begin(), requests.end(),
                                        [&](const CornerRequest& q) { return near(q.at, profile[i], 1e-9); });
        CornerPlan c;
        if (named != requests.end()) {
            // The first request that names the corner decides, a zero radius included.
            if (named->radius > 0) c = {true, named->radius, named->kind};
        } else if (theta[i] <= 0 && root_radius > 0) {
            c = {true, root_radius, "root"};
        }
        if (!c.rounded || !roundable(c.radius, theta[i])) c = {};
        plan[i] = std::move(c);
    }
    return round_planned(profile, theta, std::move(plan));
}

FilletedProfile fillet_corners(std::span<const RzPoint> profile, std::span<const CornerRequest> requests) {
    std::vector<RzPoint> tidy = tidy_profile(std::vector<RzPoint>(profile.begin(), profile.end()));
    const bool any = std::any_of(requests.begin(), requests.end(), [](const CornerRequest& q) { return q.radius > 0; });
    const std::size_t n = tidy.size();
    if (!any || n < 3) return {std::move(tidy), {}};
    const std::vector<double> theta = turn_angles(tidy);
    std::vector<CornerPlan> plan(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto named = std::find_if(requests.begin(), requests.end(), [&](const CornerRequest& q) {
            return q.radius > 0 && near(q.at, tidy[i], 1e-9);
        });
        if (named != requests.end() && roundable(named->radius, theta[i])) plan[i] = {true, named->radius, named->kind};
    }
    return round_planned(tidy, theta, std::move(plan));
}

std::vector<PartDim> corner_dims(std::span<const CornerArc> arcs, double relief_min) {
    std::vector<PartDim> out;
    for (const CornerArc& a : arcs) {
        const bool relief = a.kind == "relief";
        if (!relief && a.kind != "fillet") continue;
        const auto [alpha, phi] = arc_angles(a.c, a.a, a.b);
        const double mid = alpha + phi / 2;
        out.push_back({a.c[0] + a.r * std::cos(mid), a.c[1] + a.r * std::sin(mid), false, a.kind, a.r,
                       relief ? relief_min : 0.0, 0.0});
    }
    return out;
}

std::vector<ArcSpan> match_edges_to_points(std::span<const CornerArc> arcs, std::span<const RzPoint> points) {
    auto index_of = [&](const RzPoint& q) {
        return std::find_if(points.begin(), points.end(), [&](const RzPoint& p) { return near(p, q, 1e-10); });
    };
    std::vector<ArcSpan> out;
    for (std::size_t k = 0; k < arcs.size(); ++k) {
        const auto a = index_of(arcs[k].a);
        const auto b = index_of(arcs[k].b);
        if (a == points.end() || b == points.end()) continue;
        out.push_back({static_cast<std::size_t>(a - points.begin()), static_cast<std::size_t>(b - points.begin()), k});
    }
    return out;
}

std::vector<RzPoint> remove_corner_arcs(std::span<const RzPoint> points, std::span<const CornerArc> arcs) {
    const std::size_t n = points.size();
    std::vector<bool> marked(n, false);
    std::vector<bool> kept(n, false);
    std::vector<std::optional<RzPoint>> replace(n);
    // Whether the outline turns at q, coming from p and going on to r: a
    // tangent point of an arc lies on a straight, a sharp corner does not.
    const auto turns = [](const RzPoint& p, const RzPoint& q, const RzPoint& r) {
        const RzPoint u = unit_towards(p, q), v = unit_towards(q, r);
        return std::fabs(u[0] * v[1] - u[1] * v[0]) > 1e-7 || u[0] * v[0] + u[1] * v[1] < 0;
    };
    const std::vector<ArcSpan> spans = match_edges_to_points(arcs, points);
    std::vector<bool> starts(n, false), ends(n, false);
    for (const ArcSpan& s : spans) {
        starts[s.start] = true;
        ends[s.end] = true;
    }
    for (const ArcSpan& s : spans) {
        // From the first tangent point forward to the second, wrapping past the end.
        for (std::size_t k = s.start;; k = (k + 1) % n) {
            marked[k] = true;
            if (k == s.end) break;
        }
        const CornerArc& arc = arcs[s.arc];
        replace[s.start] = arc.corner;
        // An arc that takes up its edge whole runs from or up to the sharp
        // corner at its other end, which stays; where it meets another arc
        // the point is neither's corner.
        if (!ends[s.start] && turns(points[(s.start + n - 1) % n], arc.a, arc.corner)) kept[s.start] = true;
        if (!starts[s.end] && turns(arc.corner, arc.b, points[(s.end + 1) % n])) kept[s.end] = true;
    }
    std::vector<RzPoint> out;
    for (std::size_t k = 0; k < n; ++k) {
        if (kept[k] || (!marked[k] && !replace[k])) out.push_back(points[k]);
        if (replace[k]) out.push_back(*replace[k]);
    }
    return out;
}

double fillet_clearance(double r, double b, double s) {
    if (r <= 0) return b;
    // The relief's centre; the region's rounded corner is the quarter circle about it.
    const double cx = b + s;
    const double cy = s;
    double least = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= 180; ++k) {
        const double tau = k * 0.5 * kPi / 180;
        const double x = r - r * std::sin(tau);
        const double y = r - r * std::cos(tau);
        const double to_centre = std::hypot(x - cx, y - cy);
        bool inside = x >= b && y >= 0;
        if (b <= x && x <= cx && 0 <= y && y <= cy) inside = to_centre <= s;
        double d = y >= s ? std::fabs(x - b) : std::hypot(x - b, y - s);
        d = std::fmin(d, x >= cx ? std::fabs(y) : std::hypot(x - cx, y));
        const double dir = std::atan2(y - cy, x - cx);
        if (dir <= -kPi / 2 || dir >= kPi - 1e-12) d = std::fmin(d, std::fabs(to_centre - s));
        least = std::fmin(least, inside ? -d : d);
    }
    return least;
}

double least_relief_radius(double r, double b, double c) {
    if (r <= 0) return 0;
    // The relief that keeps the fillet's end point (r, 0) exactly c away.
    const double k = r - b + c;
    double s = std::fmax(0.0, k + std::sqrt(std::fmax(0.0, 2 * c * k)));
    for (int step = 0; step < 40 && fillet_clearance(r, b, s) < c - 1e-12; ++step) s += 0.05 * std::fmax(c, 1e-6);
    return s;
}

}  // namespace vessora
