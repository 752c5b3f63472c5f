#include "engine/step.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <expected>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <utility>

#include "engine/bom.hpp"
#include "engine/fillet.hpp"
#include "engine/length_texts.hpp"
#include "engine/measures.hpp"

namespace vessora {

// ---------------------------------------------------------------- entity writers

std::string step_string(std::string_view text) {
    std::string out = "'";
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 0;
        const char32_t c = code_point_at(text, i, len);
        if (c == U'\'') {
            out += "''";
        } else if (c == U'\\') {
            out += "\\\\";
        } else if (c < 0x20 || c > 0x7E) {
            out += '_';
        } else {
            out += static_cast<char>(c);
        }
        i += len;
    }
    out += '\'';
    return out;
}

std::string step_header_string(std::string_view text) {
    std::size_t at = 0;
    for (int n = 0; n < 256 && at < text.size(); ++n) {
        std::size_t len = 0;
        code_point_at(text, at, len);
        at += len;
    }
    return step_string(text.substr(0, at));
}

std::string step_real(double x) {
    if (!std::isfinite(x)) return "0.";
    std::string s = fixed(x, 9);
    while (s.back() == '0') s.pop_back();
    if (s == "-0.") return "0.";
    return s;
}

std::uint64_t write_entity(StepWriter& w, std::string_view entity) {
    const std::uint64_t id = w.next_id++;
    fmt::format_to(std::back_inserter(w.data), "#{}={};\n", id, entity);
    return id;
}

std::uint64_t write_cartesian_point(StepWriter& w, Point3 p) {
    return write_entity(w, fmt::format("CARTESIAN_POINT('',({},{},{}))", step_real(p.x * w.scale),
                                       step_real(p.y * w.scale), step_real(p.z * w.scale)));
}

std::uint64_t write_direction(StepWriter& w, Point3 v) {
    double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(len > 0)) len = 1;  // no caller passes a zero vector; never write NaN
    return write_entity(w, fmt::format("DIRECTION('',({},{},{}))", step_real(v.x / len), step_real(v.y / len),
                                       step_real(v.z / len)));
}

std::uint64_t write_placement(StepWriter& w, Point3 at, Point3 axis, Point3 ref) {
    const std::uint64_t p = write_cartesian_point(w, at);
    const std::uint64_t a = write_direction(w, axis);
    const std::uint64_t r = write_direction(w, ref);
    return write_entity(w, fmt::format("AXIS2_PLACEMENT_3D('',#{},#{},#{})", p, a, r));
}

std::uint64_t write_line_edge(StepWriter& w, const StepVertex& a, const StepVertex& b) {
    const Point3 d{b.x - a.x, b.y - a.y, b.z - a.z};
    const std::uint64_t p = write_cartesian_point(w, {a.x, a.y, a.z});
    const std::uint64_t dir = write_direction(w, d);
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const std::uint64_t v = write_entity(w, fmt::format("VECTOR('',#{},{})", dir, step_real(length * w.scale)));
    const std::uint64_t line = write_entity(w, fmt::format("LINE('',#{},#{})", p, v));
    return write_entity(w, fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", a.id, b.id, line));
}

std::uint64_t write_circle_edge(StepWriter& w, Point3 centre, Point3 axis, Point3 ref, double radius,
                                std::uint64_t vertex) {
    const std::uint64_t placement = write_placement(w, centre, axis, ref);
    const std::uint64_t circle =
        write_entity(w, fmt::format("CIRCLE('',#{},{})", placement, step_real(radius * w.scale)));
    return write_entity(w, fmt::format("EDGE_CURVE('',#{0},#{0},#{1},.T.)", vertex, circle));
}

namespace {

// "#1,#2,#3"
std::string refs(std::span<const std::uint64_t> ids) {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ',';
        fmt::format_to(std::back_inserter(out), "#{}", ids[i]);
    }
    return out;
}

}  // namespace

std::uint64_t write_bspline_edge(StepWriter& w, std::span<const Point3> points, std::uint64_t vertex) {
    const std::size_t n = points.size();
    if (n == 0) return 0;
    // Control points of the periodic uniform cubic spline that passes through
    // every point at a knot: P_k = (Q_k-1 + 4 Q_k + Q_k+1) / 6, solved by
    // Gauss-Seidel sweeps (the system is diagonally dominant).
    std::vector<Point3> q(points.begin(), points.end());
    for (int sweep = 0; sweep < 80; ++sweep) {
        for (std::size_t k = 0; k < n; ++k) {
            const Point3& prev = q[(k + n - 1) % n];
            const Point3& next = q[(k + 1) % n];
            q[k] = {(6 * points[k].x - prev.x - next.x) * 0.25, (6 * points[k].y - prev.y - next.y) * 0.25,
                    (6 * points[k].z - prev.z - next.z) * 0.25};
        }
    }
    std::vector<std::uint64_t> ids;
    ids.reserve(n + 3);
    for (std::size_t i = 0; i < n + 3; ++i) ids.push_back(write_cartesian_point(w, q[i % n]));
    std::string mults;
    std::string knots;
    for (std::size_t i = 0; i < n + 7; ++i) {
        if (i) {
            mults += ',';
            knots += ',';
        }
        mults += '1';
        fmt::format_to(std::back_inserter(knots), "{}.", i);
    }
    const std::uint64_t curve = write_entity(
        w, fmt::format("B_SPLINE_CURVE_WITH_KNOTS('',3,({}),.UNSPECIFIED.,.T.,.F.,({}),({}),.UNSPECIFIED.)", refs(ids),
                       mults, knots));
    return write_entity(w, fmt::format("EDGE_CURVE('',#{0},#{0},#{1},.T.)", vertex, curve));
}

std::uint64_t write_face_bound(StepWriter& w, std::span<const OrientedEdge> edges, bool outer) {
    std::vector<std::uint64_t> oriented;
    oriented.reserve(edges.size());
    for (const OrientedEdge& e : edges) {
        oriented.push_back(
            write_entity(w, fmt::format("ORIENTED_EDGE('',*,*,#{},{})", e.edge, e.forward ? ".T." : ".F.")));
    }
    const std::uint64_t loop = write_entity(w, fmt::format("EDGE_LOOP('',({}))", refs(oriented)));
    return write_entity(w, fmt::format("{}('',#{},.T.)", outer ? "FACE_OUTER_BOUND" : "FACE_BOUND", loop));
}

std::uint64_t write_advanced_face(StepWriter& w, std::span<const std::uint64_t> bounds, std::uint64_t surface,
                                  bool same_sense) {
    return write_entity(w,
                        fmt::format("ADVANCED_FACE('',({}),#{},{})", refs(bounds), surface, same_sense ? ".T." : ".F."));
}

// ---------------------------------------------------------------- the solid

std::vector<RzPoint> distinct_profile_points(std::span<const RzPoint> profile) {
    const auto same = [](const RzPoint& a, const RzPoint& b) {
        return std::fabs(a[0] - b[0]) <= 1e-12 && std::fabs(a[1] - b[1]) <= 1e-12;
    };
    std::vector<RzPoint> out;
    out.reserve(profile.size());
    for (const RzPoint& p : profile) {
        if (out.empty() || !same(p, out.back())) out.push_back(p);
    }
    while (out.size() > 1 && same(out.back(), out.front())) out.pop_back();
    return out;
}

namespace {

constexpr double on_axis = 1e-12;
constexpr double two_pi = 2 * std::numbers::pi;
// The least edge, radius or gap a model holds, ten times the files'
// uncertainty (1e-8 m): a reader takes anything shorter as a point and the
// solid falls apart. The smallest feature a made part has on purpose is a
// 1e-6 m step.
constexpr double least_feature = 1e-7;  // m

// The least distance between two segments of the (r, z) plane: 0 when they cross.
double segment_gap(const RzPoint& a, const RzPoint& b, const RzPoint& c, const RzPoint& d) {
    const auto cross = [](const RzPoint& o, const RzPoint& p, const RzPoint& q) {
        return (p[0] - o[0]) * (q[1] - o[1]) - (p[1] - o[1]) * (q[0] - o[0]);
    };
    const double d1 = cross(a, b, c), d2 = cross(a, b, d), d3 = cross(c, d, a), d4 = cross(c, d, b);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return 0;
    const auto to_segment = [](const RzPoint& p, const RzPoint& q, const RzPoint& r) {
        const double dr = r[0] - q[0], dz = r[1] - q[1];
        const double len2 = dr * dr + dz * dz;
        const double t = len2 > 0 ? std::clamp(((p[0] - q[0]) * dr + (p[1] - q[1]) * dz) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(p[0] - (q[0] + t * dr), p[1] - (q[1] + t * dz));
    };
    return std::fmin(std::fmin(to_segment(a, c, d), to_segment(b, c, d)),
                     std::fmin(to_segment(c, a, b), to_segment(d, a, b)));
}

// A hole row that can be modelled, with the segments whose faces it cuts.
struct PlannedRow {
    const PartHole* hole = nullptr;
    double rh = 0;
    double r_out = 0;      // the outer wall
    double r_in = 0;       // the bore, or the bottom of a blind hole
    bool blind = false;
    std::size_t outer = 0;  // segment of the outer wall
    std::size_t inner = 0;  // segment of the bore (through holes)
};

// Angular distance between two angles, 0 … π.
double angle_between(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), two_pi);
    return d > std::numbers::pi ? two_pi - d : d;
}

// The angle a hole spans either side of its axis where its cylinder meets
// the cylinder of radius r about the part's axis, at a height dz off its
// centre (0 outside the hole).
double hole_half_angle(double rh, double r, double dz) {
    const double u2 = rh * rh - dz * dz;
    if (!(u2 > 0)) return 0;
    return std::asin(std::fmin(std::sqrt(u2) / r, 1.0));
}

// The angles a hole spans round the axis, either side of its centre.
struct Span {
    double centre, half;
};

// A circle that a profile vertex, or a split between hole rows, sweeps
// about the axis: a vertex on each seam that ends there and the arcs
// between them, or one closed circle where a single seam ends there.
struct Ring {
    std::vector<double> angles;        // counter-clockwise from the part's seam
    std::vector<StepVertex> vertices;  // one at each angle
    std::vector<std::uint64_t> arcs;   // arcs[i] from vertices[i] to the next
};

// A swept face cut into bands by rings between its hole rows, each band
// with its seam clear of its own holes. Most faces are one band on the
// part's seam.
struct SegmentPlan {
    std::vector<double> splits;  // z of the rings between bands, in the segment's direction
    std::vector<double> angles;  // each band's seam, one more than the splits
    std::vector<Ring> rings;     // the split rings, once written
    std::vector<std::vector<std::uint64_t>> bounds;  // each band's hole bounds
};

class SolidWriter {
public:
    SolidWriter(StepWriter& w, const MadePart& part)
        : w_(w), part_(part), p_(distinct_profile_points(part.profile)), n_(p_.size()) {}

    PartFaces write() {
        mark_arcs();
        if (auto fault = outline_fault()) return {{}, std::move(fault)};
        auto rows = plan_rows();
        if (!rows) return {{}, std::move(rows.error())};
        choose_seam(*rows);
        if (auto fault = plan_bands(*rows)) return {{}, std::move(fault)};
        write_vertices();
        for (const PlannedRow& row : *rows) write_row(row);
        for (std::size_t m = 0; m < n_; ++m) {
            if (!inside_arc_[m]) write_segment(m);
        }
        if (faces_.empty() || !edges_closed()) return {{}, "its faces do not close"};
        return {std::move(faces_), std::nullopt};
    }

private:
    StepWriter& w_;
    const MadePart& part_;
    std::vector<RzPoint> p_;
    std::size_t n_;
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> arc_at_;  // (end point, arc)
    std::vector<bool> inside_arc_;
    std::vector<bool> arc_end_;                      // an arc starts or ends at the point
    std::vector<std::optional<Ring>> rings_;        // of the profile's vertices
    std::vector<std::optional<StepVertex>> apexes_;  // of its points on the axis
    std::vector<SegmentPlan> segments_;              // of the segment from each point
    std::vector<std::uint64_t> faces_;
    std::map<std::uint64_t, std::vector<OrientedEdge>> bound_edges_;
    std::map<std::uint64_t, std::pair<int, int>> edge_uses_;  // forward, backward
    double seam_ = 0;           // the part's seam
    double cos_ = 1, sin_ = 0;  // its direction

    const RzPoint& at(std::size_t m) const { return p_[m % n_]; }
    Point3 seam_ref() const { return {cos_, sin_, 0}; }
    Point3 on_seam(double r, double z) const { return {r * cos_, r * sin_, z}; }
    // The direction of a seam, the part's own exactly as it was chosen.
    Point3 direction(double angle) const {
        return angle == seam_ ? seam_ref() : Point3{std::cos(angle), std::sin(angle), 0};
    }
    // How far round from the part's seam, 0 … 2π.
    double from_seam(double angle) const {
        const double d = std::fmod(angle - seam_, two_pi);
        return d < 0 ? d + two_pi : d;
    }

    void mark_arcs() {
        arc_at_.assign(n_, std::nullopt);
        inside_arc_.assign(n_, false);
        arc_end_.assign(n_, false);
        for (const ArcSpan& s : match_edges_to_points(part_.arcs, p_)) {
            arc_at_[s.start] = std::pair{s.end, s.arc};
            for (std::size_t m = (s.start + 1) % n_; m != s.end; m = (m + 1) % n_) inside_arc_[m] = true;
        }
        for (std::size_t m = 0; m < n_; ++m) {
            if (arc_at_[m] && !inside_arc_[m]) arc_end_[m] = arc_end_[arc_at_[m]->first] = true;
        }
    }

    bool has_vertex(std::size_t m) const { return at(m)[0] > on_axis && !inside_arc_[m % n_]; }

    // What makes the outline no solid: a circle, an edge or a gap between
    // two edges that meet nowhere smaller than a model holds. An arc counts
    // by its chord.
    std::optional<std::string> outline_fault() const {
        if (n_ < 3) return "its outline has fewer than three corners";
        std::vector<std::pair<std::size_t, std::size_t>> edges;  // outline point to the next
        for (std::size_t m = 0; m < n_; ++m) {
            if (inside_arc_[m]) continue;
            edges.emplace_back(m, arc_at_[m] ? arc_at_[m]->first : (m + 1) % n_);
        }
        for (const auto& [a, b] : edges) {
            const double r = p_[a][0];
            if (r > on_axis && r < least_feature) return "a circle of its outline is next to nothing across";
            if (std::hypot(p_[b][0] - r, p_[b][1] - p_[a][1]) < least_feature)
                return "an edge of its outline is next to nothing long";
        }
        const std::size_t k = edges.size();
        for (std::size_t i = 0; i < k; ++i) {
            for (std::size_t j = i + 2; j < k; ++j) {
                if (i == 0 && j == k - 1) continue;  // neighbours round the end
                const auto [a, b] = edges[i];
                const auto [c, d] = edges[j];
                if (segment_gap(p_[a], p_[b], p_[c], p_[d]) < least_feature) return "its outline touches itself";
            }
        }
        return std::nullopt;
    }

    // A straight segment that gets a face of its own between two circles.
    bool plain_segment(std::size_t m) const {
        return !inside_arc_[m] && !arc_at_[m] && has_vertex(m) && has_vertex(m + 1);
    }

    // A straight segment swept into a cylinder or cone face with a seam.
    bool swept_segment(std::size_t m) const {
        m %= n_;
        return !inside_arc_[m] && !arc_at_[m] && std::fabs(at(m + 1)[1] - at(m)[1]) >= 1e-12 &&
               !(at(m)[0] <= on_axis && at(m + 1)[0] <= on_axis);
    }

    // The first segment at radius r that holds the station, rising (outer
    // wall) or not (bore).
    std::optional<std::size_t> wall_segment(double r, double z, bool rising) const {
        for (std::size_t i = 0; i < n_; ++i) {
            const RzPoint& a = at(i);
            const RzPoint& b = at(i + 1);
            if (!(std::fabs(a[0] - r) < 1e-9 && std::fabs(b[0] - r) < 1e-9)) continue;
            if (!(z - std::fmin(a[1], b[1]) > -1e-12 && std::fmax(a[1], b[1]) - z > -1e-12)) continue;
            if ((a[1] < b[1]) == rising) return i;
        }
        return std::nullopt;
    }

    // The hole's whole span along the axis lies on the segment, which has a face.
    bool holds(std::size_t m, double z, double rh) const {
        const double lo = std::fmin(at(m)[1], at(m + 1)[1]);
        const double hi = std::fmax(at(m)[1], at(m + 1)[1]);
        return plain_segment(m) && z - rh - lo >= least_feature && hi - (z + rh) >= least_feature;
    }

    // Every hole row, planned. A row that cannot be cut whole, holes that
    // meet one another or another surface of the part, make no part at
    // all: the sentence's clause says so. No model leaves a row out.
    std::expected<std::vector<PlannedRow>, std::string> plan_rows() {
        std::vector<PlannedRow> rows;
        for (const PartHole& h : part_.holes) {
            if (h.count == 0) continue;
            auto row = plan_row(h);
            if (!row) return std::unexpected(std::move(row.error()));
            if (auto fault = crowding(*row, rows)) return std::unexpected(std::move(*fault));
            if (breaks_into(*row))
                return std::unexpected(fmt::format(
                    "its {} holes break into another of its surfaces (a bore, well or groove): less engagement, a "
                    "smaller screw or pin, or that surface moved clear, would part them",
                    inches_mm_text(h.diameter)));
            rows.push_back(*row);
        }
        return rows;
    }

    // Whether the row's holes come within a model's least gap of each other
    // or of a hole of a row already planned.
    static std::optional<std::string> crowding(const PlannedRow& row, const std::vector<PlannedRow>& planned) {
        const PartHole& h = *row.hole;
        const std::string size = inches_mm_text(h.diameter);
        if (h.count >= 2) {
            // Neighbours are nearest on the bore a through hole leaves by,
            // and at the bottoms of blind holes, where their radial axes
            // come closest.
            const double half = std::numbers::pi / h.count;
            const double gap = row.blind ? radial_row_web(row.r_in, row.rh, h.count)
                                         : 2 * row.r_in * std::sin(half - std::asin(row.rh / row.r_in));
            if (!(gap >= least_feature))
                return fmt::format("its {} holes, {} a row, meet one another {}: fewer or smaller screws or pins a "
                                   "row{} would part them",
                                   size, h.count, row.blind ? "at their bottoms" : "at the bore",
                                   row.blind ? ", or less engagement," : "");
        }
        for (const PlannedRow& other : planned) {
            if (!(std::fabs(other.hole->z - h.z) - other.rh - row.rh < least_feature)) continue;
            if (!rows_apart(row, other))
                return fmt::format("its {} holes of two rows meet one another: rows farther apart, or fewer or "
                                   "smaller screws or pins a row, would part them",
                                   size);
        }
        return std::nullopt;
    }

    // Two rows whose spans along the axis overlap, judged where both holes'
    // cylinders meet the cylinder through the lower of their innermost
    // radii: there each hole's reach round the axis is at its widest, so no
    // two holes that part there meet anywhere in the part.
    static bool rows_apart(const PlannedRow& a, const PlannedRow& b) {
        const double r = std::fmin(a.r_in, b.r_in);
        if (!(r > 0)) return false;
        const double za = a.hole->z, zb = b.hole->z;
        const double lo = std::fmax(za - a.rh, zb - b.rh), hi = std::fmin(za + a.rh, zb + b.rh);
        const double reach = hole_half_angle(a.rh, r, 0) + hole_half_angle(b.rh, r, 0);
        // The two reaches together at their widest: each is symmetric and
        // nearly concave in the height, so their sum has one peak.
        const auto widest = [&] {
            double x0 = lo, x1 = hi;
            const auto sum = [&](double z) {
                return hole_half_angle(a.rh, r, z - za) + hole_half_angle(b.rh, r, z - zb);
            };
            for (int k = 0; k < 100; ++k) {
                const double m0 = x0 + (x1 - x0) / 3, m1 = x1 - (x1 - x0) / 3;
                if (sum(m0) < sum(m1)) {
                    x0 = m0;
                } else {
                    x1 = m1;
                }
            }
            return sum((x0 + x1) / 2);
        };
        std::optional<double> peak;
        for (std::uint32_t i = 0; i < a.hole->count; ++i) {
            for (std::uint32_t j = 0; j < b.hole->count; ++j) {
                const double apart = angle_between(hole_angle(*a.hole, i), hole_angle(*b.hole, j));
                if ((apart - reach) * r >= least_feature) continue;
                if (!peak) peak = widest();
                if (!((apart - *peak) * r >= least_feature)) return false;
            }
        }
        return true;
    }

    // Whether a surface of the part, besides the walls the holes enter and
    // leave by, passes through the holes: whatever of the part lies between
    // the hole's innermost radius and the outer wall, along its span.
    bool breaks_into(const PlannedRow& row) const {
        const RzPoint lo{row.r_in, row.hole->z - row.rh};
        const RzPoint hi{row.r_out, row.hole->z + row.rh};
        const auto inside = [&](const RzPoint& q) {
            return q[0] > lo[0] && q[0] < hi[0] && q[1] > lo[1] && q[1] < hi[1];
        };
        const std::array<RzPoint, 4> box{lo, RzPoint{hi[0], lo[1]}, hi, RzPoint{lo[0], hi[1]}};
        for (std::size_t i = 0; i < n_; ++i) {
            if (i == row.outer || (!row.blind && i == row.inner)) continue;
            const RzPoint& a = at(i);
            const RzPoint& b = at(i + 1);
            if (inside(a) || inside(b)) return true;
            for (std::size_t k = 0; k < 4; ++k) {
                if (segment_gap(a, b, box[k], box[(k + 1) % 4]) < least_feature) return true;
            }
        }
        return false;
    }

    // The row's walls, or the clause saying why it cannot be cut whole.
    std::expected<PlannedRow, std::string> plan_row(const PartHole& h) const {
        PlannedRow row;
        row.hole = &h;
        row.rh = h.diameter * 0.5;
        const std::string size = inches_mm_text(h.diameter);
        if (!(row.rh > 0)) return std::unexpected(fmt::format("a row of {} holes has no diameter", h.count));
        const RadialExtent extent = profile_extent_at(p_, h.z);
        row.r_out = extent.outer;
        const std::optional<std::size_t> outer = wall_segment(extent.outer, h.z, true);
        if (!outer || !holds(*outer, h.z, row.rh) || !(row.rh < extent.outer))
            return std::unexpected(fmt::format(
                "its {} holes, {} a row, do not lie whole on one face of its outside: the row moved clear of the "
                "end, step or groove it runs into would let them be cut",
                size, h.count));
        row.outer = *outer;
        // A blind hole as deep as the wall, to a model's least gap, goes
        // through it.
        row.blind = h.depth && *h.depth < extent.outer - extent.inner - least_feature;
        if (row.blind) {
            row.r_in = extent.outer - *h.depth;
            // Its bottom must lie wholly inside the wall, past where the
            // hole's sides leave the outer cylinder.
            const double least =
                extent.outer - std::sqrt(extent.outer * extent.outer - row.rh * row.rh) + least_feature;
            if (!(*h.depth >= least)) {
                const auto [deep, needed] = lengths_told_apart(std::fmax(*h.depth, 0.0), least, 3, 2, MarkLimit::least);
                return std::unexpected(fmt::format(
                    "its {} holes are {} deep, too shallow to enter its outside whole (they need at least {}): "
                    "fewer or smaller screws or pins a row, or the bore or well behind them moved clear, would let "
                    "them go deeper",
                    size, deep, needed));
            }
        } else {
            row.r_in = extent.inner;
            const std::optional<std::size_t> inner = wall_segment(extent.inner, h.z, false);
            if (!inner || !(row.rh < extent.inner) || !holds(*inner, h.z, row.rh))
                return std::unexpected(fmt::format(
                    "its {} holes, {} a row, do not come out whole on one face of its bore: the row moved clear of "
                    "the step or groove there would let them be cut",
                    size, h.count));
            row.inner = *inner;
        }
        return row;
    }

    static double hole_angle(const PartHole& h, std::uint32_t j) {
        return (2.0 * j * std::numbers::pi) / h.count + h.start;
    }

    // The seam at 0 unless a hole crosses it; then in the middle of the
    // widest gap between holes.
    void choose_seam(const std::vector<PlannedRow>& rows) {
        std::vector<Span> spans;
        for (const PlannedRow& row : rows) {
            // The hole's widest angle about the axis, where it is nearest the axis.
            const double half = row.blind ? std::atan(row.rh / row.r_in) : std::asin(row.rh / row.r_in);
            for (std::uint32_t j = 0; j < row.hole->count; ++j) spans.push_back({hole_angle(*row.hole, j), half});
        }
        const auto clearance = [&](double phi) {
            double least = std::numbers::pi;
            for (const Span& s : spans) least = std::fmin(least, angle_between(phi, s.centre) - s.half);
            return least;
        };
        if (clearance(0) > 0) return;
        seam_ = widest_gap(spans, clearance);
        cos_ = std::cos(seam_);
        sin_ = std::sin(seam_);
    }

    // The middle of the widest gap between the spans, the first of equal gaps.
    template <class Clearance>
    static double widest_gap(std::vector<Span> spans, const Clearance& clearance) {
        for (Span& s : spans) {
            s.centre = std::fmod(s.centre, two_pi);
            if (s.centre < 0) s.centre += two_pi;
        }
        std::ranges::sort(spans, {}, &Span::centre);
        double best = 0;
        double best_clearance = clearance(0);
        for (std::size_t i = 0; i < spans.size(); ++i) {
            // Half-way from the far side of one hole to the near side of the next.
            const Span& a = spans[i];
            const Span& b = spans[(i + 1) % spans.size()];
            double gap = std::fmod(b.centre - b.half - (a.centre + a.half), two_pi);
            if (gap < 0) gap += two_pi;
            const double phi = a.centre + a.half + gap / 2;
            const double c = clearance(phi);
            if (c > best_clearance + 1e-9) {  // of equal gaps, the first
                best_clearance = c;
                best = phi;
            }
        }
        return best;
    }

    // Each swept face's bands. A face whose holes leave the part's seam
    // clear is one band; one whose holes cover every angle round it (two
    // staggered rows, each hole wider than the gap its neighbours leave) is
    // cut between its rows, each band's seam in a gap of its own holes.
    std::optional<std::string> plan_bands(const std::vector<PlannedRow>& rows) {
        segments_.assign(n_, {});
        struct FaceHole {
            const PlannedRow* row;
            double r;  // of the face
        };
        std::vector<std::vector<FaceHole>> on(n_);
        for (const PlannedRow& row : rows) {
            on[row.outer].push_back({&row, row.r_out});
            if (!row.blind) on[row.inner].push_back({&row, row.r_in});
        }
        for (std::size_t m = 0; m < n_; ++m) {
            SegmentPlan& plan = segments_[m];
            plan.angles = {seam_};
            plan.bounds.assign(1, {});
            if (on[m].empty()) continue;
            // The clearance, in metres round the face, of a seam at phi from the holes.
            const auto clearance_of = [](const std::vector<FaceHole>& holes) {
                return [&holes](double phi) {
                    double least = std::numbers::pi;
                    for (const FaceHole& f : holes) {
                        const double half = hole_half_angle(f.row->rh, f.r, 0);
                        for (std::uint32_t j = 0; j < f.row->hole->count; ++j)
                            least = std::fmin(least, (angle_between(phi, hole_angle(*f.row->hole, j)) - half) * f.r);
                    }
                    return least;
                };
            };
            if (clearance_of(on[m])(seam_) >= least_feature) continue;
            // Clusters of rows along the axis, apart by room for a ring
            // between them with a model's least gap either side.
            std::vector<FaceHole> sorted = on[m];
            std::ranges::sort(sorted, {}, [](const FaceHole& f) { return f.row->hole->z; });
            std::vector<std::vector<FaceHole>> clusters;
            std::vector<std::pair<double, double>> spans;  // each cluster's z from, to
            for (const FaceHole& f : sorted) {
                const double lo = f.row->hole->z - f.row->rh, hi = f.row->hole->z + f.row->rh;
                if (!clusters.empty() && lo - spans.back().second < 2 * least_feature) {
                    clusters.back().push_back(f);
                    spans.back().second = std::fmax(spans.back().second, hi);
                } else {
                    clusters.push_back({f});
                    spans.push_back({lo, hi});
                }
            }
            std::vector<double> angles;
            std::vector<double> splits;
            for (std::size_t c = 0; c < clusters.size(); ++c) {
                const auto clearance = clearance_of(clusters[c]);
                std::optional<double> angle;
                for (const double tried : {angles.empty() ? seam_ : angles.back(), seam_}) {
                    if (!angle && clearance(tried) >= least_feature) angle = tried;
                }
                if (!angle) {
                    std::vector<Span> holes;
                    for (const FaceHole& f : clusters[c]) {
                        const double half = hole_half_angle(f.row->rh, f.r, 0);
                        for (std::uint32_t j = 0; j < f.row->hole->count; ++j)
                            holes.push_back({hole_angle(*f.row->hole, j), half});
                    }
                    const double best = widest_gap(holes, clearance);
                    if (!(clearance(best) >= least_feature))
                        return "two of its hole rows lie closer along the axis than a hole is wide and leave no "
                               "line along it clear of their holes: rows a hole's width apart would";
                    angle = best;
                }
                if (!angles.empty() && *angle == angles.back()) continue;  // one band goes on
                if (!angles.empty()) splits.push_back((spans[c - 1].second + spans[c].first) / 2);
                angles.push_back(*angle);
            }
            // In the segment's own direction: a bore runs down the axis.
            if (at(m + 1)[1] < at(m)[1]) {
                std::ranges::reverse(angles);
                std::ranges::reverse(splits);
            }
            plan.angles = std::move(angles);
            plan.splits = std::move(splits);
            plan.bounds.assign(plan.angles.size(), {});
        }
        return std::nullopt;
    }

    StepVertex vertex_at(Point3 p) {
        const std::uint64_t point = write_cartesian_point(w_, p);
        return {write_entity(w_, fmt::format("VERTEX_POINT('',#{})", point)), p.x, p.y, p.z};
    }

    // The ring of radius r at z with a vertex on each of the seams, one
    // closed circle when there is one seam.
    Ring write_ring(double r, double z, std::vector<double> angles) {
        std::ranges::sort(angles, {}, [&](double a) { return from_seam(a); });
        const auto [end, last] = std::ranges::unique(angles);
        angles.erase(end, last);
        Ring ring;
        for (double a : angles) {
            const Point3 d = direction(a);
            ring.vertices.push_back(vertex_at({r * d.x, r * d.y, z}));
        }
        if (angles.size() == 1) {
            ring.arcs = {write_circle_edge(w_, {0, 0, z}, {0, 0, 1}, direction(angles[0]), r, ring.vertices[0].id)};
        } else {
            const std::uint64_t circle = write_entity(
                w_, fmt::format("CIRCLE('',#{},{})", write_placement(w_, {0, 0, z}, {0, 0, 1}, seam_ref()),
                                step_real(r * w_.scale)));
            for (std::size_t i = 0; i < angles.size(); ++i) {
                ring.arcs.push_back(write_entity(w_, fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", ring.vertices[i].id,
                                                                 ring.vertices[(i + 1) % angles.size()].id, circle)));
            }
        }
        for (std::uint64_t a : ring.arcs) edge(a);
        ring.angles = std::move(angles);
        return ring;
    }

    static std::size_t index_of(const Ring& ring, double angle) {
        return static_cast<std::size_t>(std::ranges::find(ring.angles, angle) - ring.angles.begin());
    }

    // The ring once round counter-clockwise from its vertex at the angle,
    // or clockwise (every arc backwards).
    static std::vector<OrientedEdge> round_ring(const Ring& ring, double angle, bool forward) {
        const std::size_t k = ring.arcs.size();
        const std::size_t i = index_of(ring, angle);
        std::vector<OrientedEdge> out;
        for (std::size_t s = 0; s < k; ++s) {
            out.push_back(forward ? OrientedEdge{ring.arcs[(i + s) % k], true}
                                  : OrientedEdge{ring.arcs[(i + k - 1 - s) % k], false});
        }
        return out;
    }

    // The seams that end at point m: those of the swept faces either side
    // (an arc's is the part's own), or the part's own where none is swept.
    std::vector<double> seams_at(std::size_t m) const {
        std::vector<double> out;
        const std::size_t before = (m + n_ - 1) % n_;
        if (!inside_arc_[before] && swept_segment(before)) out.push_back(segments_[before].angles.back());
        if (swept_segment(m)) out.push_back(segments_[m].angles.front());
        if (arc_end_[m] || out.empty()) out.push_back(seam_);
        return out;
    }

    void write_vertices() {
        rings_.assign(n_, std::nullopt);
        apexes_.assign(n_, std::nullopt);
        for (std::size_t m = 0; m < n_; ++m) {
            if (has_vertex(m)) rings_[m] = write_ring(p_[m][0], p_[m][1], seams_at(m));
        }
    }

    // The vertex of point m on the seam at the angle; a point on the axis
    // gets an apex vertex when a face first needs it.
    const StepVertex& vertex_of(std::size_t m, double angle) {
        m %= n_;
        if (rings_[m]) return rings_[m]->vertices[index_of(*rings_[m], angle)];
        std::optional<StepVertex>& v = apexes_[m];
        if (!v) v = vertex_at({0, 0, at(m)[1]});
        return *v;
    }

    std::uint64_t bound(std::vector<OrientedEdge> edges, bool outer) {
        const std::uint64_t id = write_face_bound(w_, edges, outer);
        bound_edges_[id] = std::move(edges);
        return id;
    }

    void face(std::span<const std::uint64_t> bounds, std::uint64_t surface, bool same_sense) {
        faces_.push_back(write_advanced_face(w_, bounds, surface, same_sense));
        for (std::uint64_t b : bounds) {
            for (const OrientedEdge& e : bound_edges_[b]) {
                auto& [fwd, back] = edge_uses_[e.edge];
                ++(e.forward ? fwd : back);
            }
        }
    }

    void edge(std::uint64_t id) { edge_uses_.try_emplace(id, 0, 0); }

    // Every edge written is used by the faces once each way.
    bool edges_closed() const {
        return std::ranges::all_of(edge_uses_, [](const auto& e) { return e.second == std::pair{1, 1}; });
    }

    // The hole bounds of the band of segment m that holds station z.
    std::vector<std::uint64_t>& band_bounds(std::size_t m, double z) {
        SegmentPlan& plan = segments_[m];
        const bool rising = at(m)[1] < at(m + 1)[1];
        std::size_t k = 0;
        while (k < plan.splits.size() && (rising ? plan.splits[k] < z : plan.splits[k] > z)) ++k;
        return plan.bounds[k];
    }

    void write_row(const PlannedRow& row) {
        const PartHole& h = *row.hole;
        const double rh = row.rh;
        const double z = h.z;
        const std::size_t samples =
            std::clamp<std::size_t>(16 * saturate<std::size_t>(std::ceil(rh * 64 * 1000 * 0.0625)), 128, 640);
        const double step = two_pi / static_cast<double>(samples);
        std::vector<Point3> curve(samples);
        for (std::uint32_t j = 0; j < h.count; ++j) {
            const double theta = hole_angle(h, j);
            const double c = std::cos(theta);
            const double s = std::sin(theta);
            // Where the hole's cylinder meets the cylinder of radius R about the axis.
            const auto sample_curve = [&](double R) {
                for (std::size_t k = 0; k < samples; ++k) {
                    const double t = (static_cast<double>(k) - 1) * step;
                    const double u = rh * std::sin(t);
                    const double wr = std::sqrt(std::fmax(R * R - u * u, 0.0));
                    curve[k] = {wr * c - u * s, wr * s + u * c, z + rh * std::cos(t)};
                }
            };
            const StepVertex outer_seam = vertex_at({row.r_out * c, row.r_out * s, z + rh});
            sample_curve(row.r_out);
            const std::uint64_t outer_curve = write_bspline_edge(w_, curve, outer_seam.id);
            edge(outer_curve);
            const StepVertex inner_seam = vertex_at({row.r_in * c, row.r_in * s, z + rh});
            std::uint64_t inner_curve = 0;
            if (row.blind) {
                const Point3 centre{row.r_in * c, row.r_in * s, z};
                inner_curve = write_circle_edge(w_, centre, {-c, -s, 0}, {0, 0, 1}, rh, inner_seam.id);
                edge(inner_curve);
                const std::uint64_t plane = write_entity(
                    w_, fmt::format("PLANE('',#{})", write_placement(w_, centre, {c, s, 0}, {0, 0, 1})));
                const std::uint64_t b = bound({{inner_curve, false}}, true);
                face(std::span(&b, 1), plane, true);
            } else {
                sample_curve(row.r_in);
                inner_curve = write_bspline_edge(w_, curve, inner_seam.id);
                edge(inner_curve);
            }
            const std::uint64_t seam = write_line_edge(w_, outer_seam, inner_seam);
            edge(seam);
            const std::uint64_t wall = write_entity(
                w_, fmt::format("CYLINDRICAL_SURFACE('',#{},{})", write_placement(w_, {0, 0, z}, {-c, -s, 0}, {0, 0, 1}),
                                step_real(rh * w_.scale)));
            const std::uint64_t b =
                bound({{seam, true}, {inner_curve, true}, {seam, false}, {outer_curve, false}}, true);
            face(std::span(&b, 1), wall, false);
            band_bounds(row.outer, z).push_back(bound({{outer_curve, true}}, false));
            if (!row.blind) band_bounds(row.inner, z).push_back(bound({{inner_curve, false}}, false));
        }
    }

    // The loop of a swept face: the first end's ring forwards from the
    // seam, the seam edge forwards, the second end's ring backwards, the
    // seam backwards; an end on the axis has no ring.
    static std::vector<OrientedEdge> swept_loop(const Ring* first, const Ring* second, double angle,
                                                std::uint64_t seam) {
        std::vector<OrientedEdge> loop;
        const auto add = [&](const Ring* ring, bool forward) {
            if (!ring) return;
            const std::vector<OrientedEdge> round = round_ring(*ring, angle, forward);
            loop.insert(loop.end(), round.begin(), round.end());
        };
        add(first, true);
        loop.push_back({seam, true});
        add(second, false);
        loop.push_back({seam, false});
        return loop;
    }

    const Ring* ring_at(std::size_t m) const { return rings_[m % n_] ? &*rings_[m % n_] : nullptr; }

    // Both ends have a vertex, or one of them lies on the axis (an apex).
    bool sweepable(std::size_t m, std::size_t j) const {
        const bool a = has_vertex(m), b = has_vertex(j);
        return (a && b) || (a && at(j)[0] <= on_axis) || (b && at(m)[0] <= on_axis);
    }

    void write_segment(std::size_t m) {
        if (arc_at_[m]) {
            write_arc(m, arc_at_[m]->first, part_.arcs[arc_at_[m]->second]);
            return;
        }
        const auto [r0, z0] = at(m);
        const auto [r1, z1] = at(m + 1);
        const double dr = r1 - r0;
        const double dz = z1 - z0;
        if (r0 <= on_axis && r1 <= on_axis) return;
        if (std::fabs(dz) < 1e-12) {
            const std::uint64_t plane =
                write_entity(w_, fmt::format("PLANE('',#{})", write_placement(w_, {0, 0, z0}, {0, 0, 1}, seam_ref())));
            std::vector<std::uint64_t> bounds;
            if (const Ring* ring = ring_at(m)) bounds.push_back(bound(round_ring(*ring, ring->angles[0], true), false));
            if (const Ring* ring = ring_at(m + 1))
                bounds.push_back(bound(round_ring(*ring, ring->angles[0], false), false));
            face(bounds, plane, dr < 0);
            return;
        }
        SegmentPlan& plan = segments_[m];
        const auto surface_at = [&](double angle) {
            const Point3 ref = direction(angle);
            if (std::fabs(dr) < 1e-12) {
                return write_entity(w_, fmt::format("CYLINDRICAL_SURFACE('',#{},{})",
                                                    write_placement(w_, {0, 0, 0}, {0, 0, 1}, ref),
                                                    step_real(r0 * w_.scale)));
            }
            const Point3 axis{0, 0, dr / dz > 0 ? 1.0 : -1.0};
            return write_entity(w_, fmt::format("CONICAL_SURFACE('',#{},{},{})",
                                                write_placement(w_, {0, 0, z0}, axis, ref), step_real(r0 * w_.scale),
                                                step_real(std::atan(std::fabs(dr / dz)))));
        };
        // One band has the segment's own surface, written as the face has
        // always been; bands each have theirs, its seam on the band's.
        const std::uint64_t surface = surface_at(plan.angles.front());
        if (!sweepable(m, m + 1)) return;
        for (std::size_t k = 0; k < plan.splits.size(); ++k) {
            const double z = plan.splits[k];
            plan.rings.push_back(write_ring(r0 + dr * (z - z0) / dz, z, {plan.angles[k], plan.angles[k + 1]}));
        }
        for (std::size_t k = 0; k < plan.angles.size(); ++k) {
            const double angle = plan.angles[k];
            const Ring* first = k == 0 ? ring_at(m) : &plan.rings[k - 1];
            const Ring* second = k + 1 == plan.angles.size() ? ring_at(m + 1) : &plan.rings[k];
            const auto end_vertex = [&](const Ring* ring, std::size_t point) {
                return ring ? ring->vertices[index_of(*ring, angle)] : vertex_of(point, angle);
            };
            const StepVertex from = end_vertex(first, m);
            const StepVertex to = end_vertex(second, m + 1);
            const std::uint64_t line = write_line_edge(w_, from, to);
            edge(line);
            std::vector<std::uint64_t> bounds{bound(swept_loop(first, second, angle, line), true)};
            bounds.insert(bounds.end(), plan.bounds[k].begin(), plan.bounds[k].end());
            face(bounds, k == 0 ? surface : surface_at(angle), dz > 0);
        }
    }

    void write_arc(std::size_t m, std::size_t j, const CornerArc& arc) {
        if (!sweepable(m, j)) return;
        const auto [rm, zm] = at(m);
        const auto [rj, zj] = at(j);
        const auto [cr, cz] = arc.c;
        double sweep = std::fmod(std::atan2(arc.b[1] - cz, arc.b[0] - cr) - std::atan2(arc.a[1] - cz, arc.a[0] - cr),
                                 two_pi);
        if (sweep > std::numbers::pi) sweep -= two_pi;
        if (sweep <= -std::numbers::pi) sweep += two_pi;
        const std::uint64_t placement = write_placement(w_, on_seam(cr, cz), {sin_, -cos_, 0}, seam_ref());
        const std::uint64_t circle =
            write_entity(w_, fmt::format("CIRCLE('',#{},{})", placement, step_real(arc.r * w_.scale)));
        const std::uint64_t seam =
            write_entity(w_, fmt::format("EDGE_CURVE('',#{},#{},#{},{})", vertex_of(m, seam_).id,
                                         vertex_of(j, seam_).id, circle, sweep > 0 ? ".T." : ".F."));
        edge(seam);
        const std::uint64_t origin = write_placement(w_, {0, 0, cz}, {0, 0, 1}, seam_ref());
        // A centre on the axis sweeps a sphere; elsewhere a torus.
        const std::uint64_t surface =
            cr <= on_axis && cr >= -on_axis
                ? write_entity(w_, fmt::format("SPHERICAL_SURFACE('',#{},{})", origin, step_real(arc.r * w_.scale)))
                : write_entity(w_, fmt::format("TOROIDAL_SURFACE('',#{},{},{})", origin, step_real(cr * w_.scale),
                                               step_real(arc.r * w_.scale)));
        const std::uint64_t b = bound(swept_loop(ring_at(m), ring_at(j), seam_, seam), true);
        face(std::span(&b, 1), surface, ((zm + zj) / 2 - cz) * (rj - rm) < ((rm + rj) / 2 - cr) * (zj - zm));
    }
};

}  // namespace

PartFaces write_part_faces(StepWriter& w, const MadePart& part) { return SolidWriter(w, part).write(); }

std::optional<std::string> solid_fault(const MadePart& part) {
    StepWriter scratch;
    return write_part_faces(scratch, part).fault;
}

std::string unmade_part_sentence(const NumberedPart& part, std::string_view fault) {
    return fmt::format("{} ({}) makes no valid STEP solid: {}. Nothing was written; change the sizes that shape that "
                       "part.",
                       part.part.name, part.part_number, fault);
}

std::optional<std::string> unmade_part_refusal(std::span<const NumberedPart> numbered) {
    for (const NumberedPart& p : numbered) {
        if (!has_model(p.part)) continue;
        if (std::optional<std::string> fault = solid_fault(p.part)) return unmade_part_sentence(p, *fault);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- the file

StepFile write_step_file(const MadePart& part, bool inch, std::string_view description,
                         std::string_view part_number, Clock clock) {
    StepWriter w;
    w.scale = inch ? 39.37007874015748 : 1000.0;
    std::string_view author = trim_white_space(STEP_AUTHOR);
    if (author.empty()) author = STEP_DEFAULT_AUTHOR;
    std::string out = fmt::format(
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(({}),'2;1');\n"
        "FILE_NAME({},'{}',({}),('Kestrel Forge'),'Vessora','Vessora','');\n"
        "FILE_SCHEMA(('AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF {{ 1 0 10303 442 1 1 4 }}'));\n"
        "ENDSEC;\nDATA;\n",
        step_header_string(description), step_header_string(fmt::format("{}.stp", part_number)), utc_now_text(clock),
        step_header_string(author));

    write_entity(w, "APPLICATION_CONTEXT('managed model based 3d engineering')");
    write_entity(w,
                 "APPLICATION_PROTOCOL_DEFINITION('international standard','ap242_managed_model_based_3d_engineering',"
                 "2011,#1)");
    write_entity(w, "PRODUCT_CONTEXT('',#1,'mechanical')");
    write_entity(w, "PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design')");
    std::uint64_t length_unit = write_entity(w, "(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))");
    if (inch) {
        write_entity(w, "LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#5)");
        write_entity(w, "DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.)");
        length_unit = write_entity(w, "(CONVERSION_BASED_UNIT('INCH',#6)LENGTH_UNIT()NAMED_UNIT(#7))");
    }
    const std::uint64_t angle = write_entity(w, "(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.))");
    const std::uint64_t solid_angle = write_entity(w, "(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT())");
    const std::uint64_t uncertainty = write_entity(
        w, fmt::format("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE({}),#{},'distance_accuracy_value','confusion "
                       "accuracy')",
                       inch ? "4.E-07" : "1.E-05", length_unit));
    const std::uint64_t context = write_entity(
        w, fmt::format("(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#{}))"
                       "GLOBAL_UNIT_ASSIGNED_CONTEXT((#{},#{},#{}))REPRESENTATION_CONTEXT('Context #1','3D Context with "
                       "UNIT and UNCERTAINTY'))",
                       uncertainty, length_unit, angle, solid_angle));

    PartFaces solid = write_part_faces(w, part);

    const std::string pn = step_string(part_number);
    const std::uint64_t shell = write_entity(w, fmt::format("CLOSED_SHELL('',({}))", refs(solid.faces)));
    const std::uint64_t brep = write_entity(w, fmt::format("MANIFOLD_SOLID_BREP({},#{})", pn, shell));
    const std::uint64_t origin = write_placement(w, {0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    const std::uint64_t shape = write_entity(
        w, fmt::format("ADVANCED_BREP_SHAPE_REPRESENTATION({},(#{},#{}),#{})", pn, brep, origin, context));
    const std::uint64_t product =
        write_entity(w, fmt::format("PRODUCT({0},{0},{1},(#{2}))", pn, step_string(part.name), 3));
    write_entity(w, fmt::format("PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,(#{}))", product));
    const std::uint64_t formation = write_entity(w, fmt::format("PRODUCT_DEFINITION_FORMATION('','',#{})", product));
    const std::uint64_t definition =
        write_entity(w, fmt::format("PRODUCT_DEFINITION('design','',#{},#{})", formation, 4));
    const std::uint64_t definition_shape =
        write_entity(w, fmt::format("PRODUCT_DEFINITION_SHAPE('','',#{})", definition));
    write_entity(w, fmt::format("SHAPE_DEFINITION_REPRESENTATION(#{},#{})", definition_shape, shape));

    out += w.data;
    out += "ENDSEC;\nEND-ISO-10303-21;\n";
    return {std::move(out), std::move(solid.fault)};
}

}  // namespace vessora
