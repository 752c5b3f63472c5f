/*
 * Builds a triangle mesh from a point set by growing a clockwise hull outward from a small seed
 * triangle. Points arrive in order of distance from the seed's circumcentre; each one is joined to
 * the hull edges it can see, and legalize flips edges behind it before the next triangle is added.
 * SweepState carries the half-edge arrays, the hull ring and its direction hash between these
 * steps. A last pass turns the triangles counter-clockwise, filters them by size and region, and
 * lists the wanted segments that no kept triangle has as an edge.
 */
#include "engine/fem/delaunay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/fem/numeric.hpp"

namespace vessora::fem {
namespace {

// Most edges legalize keeps waiting at once; one past the limit is not queued. triangulate
// reserves this much up front, so the stack does not reallocate during the sweep.
constexpr std::size_t stack_limit = 65536;

// Both helpers step within one slot of three and wrap: from half-edge 5 the next is 5 - 2 + 0 = 3,
// and from 3 the previous is 3 - 0 + 2 = 5.
std::uint64_t next_edge(std::uint64_t e) { return e - e % 3 + (e + 1) % 3; }
std::uint64_t prev_edge(std::uint64_t e) { return e - e % 3 + (e + 2) % 3; }

// Negative when p, a, b turn counter-clockwise: (0,0), (1,0), (0,1) gives -1. As the hull runs
// clockwise, a negative value for a hull edge a to b means that p lies outside and sees it.
double orient(const Point& p, const Point& a, const Point& b) {
    return (a.y - p.y) * (b.x - a.x) - (a.x - p.x) * (b.y - a.y);
}

struct Circle {
    double r2;
    double x;
    double y;
};

// Circle through a, b and c, computed relative to a.
Circle circumcircle(const Point& a, const Point& b, const Point& c) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double ex = c.x - a.x;
    const double ey = c.y - a.y;
    const double bl = dx * dx + dy * dy;
    const double cl = ex * ex + ey * ey;
    // Collinear points divide by zero here, so r2 comes out infinite or NaN. The seed search
    // relies on that, since neither passes its r2 < min_r2 test.
    const double d = 0.5 / (dx * ey - dy * ex);
    const double ox = (ey * bl - dy * cl) * d;
    const double oy = (dx * cl - ex * bl) * d;
    return {ox * ox + oy * oy, a.x + ox, a.y + oy};
}

// Rises with the direction's angle from 0 to 4 without trigonometry, starting at the negative x
// axis: (0,-1) gives 1, (1,0) gives 2 and (0,1) gives 3.
double pseudo_angle(double dx, double dy) {
    const double q = dx / (std::fabs(dx) + std::fabs(dy));
    return dy > 0 ? 3 - q : 1 + q;
}

std::uint64_t hash_key(const SweepState& s, const Point& p) {
    const auto size = static_cast<std::uint64_t>(s.hull_hash.size());
    const double v = std::floor(static_cast<double>(size) * (pseudo_angle(p.x - s.cx, p.y - s.cy) * 0.25));
    // The remainder also wraps a pseudo-angle of exactly 4, which would otherwise land one past
    // the last bucket.
    return to_count(v) % size;  // NaN (a point at the centre) gives bucket 0
}

// Keeps twin half-edges pointing at each other. With b as no_index, a becomes an outer edge and
// there is no twin to update.
void link(SweepState& s, std::uint64_t a, std::uint64_t b) {
    s.halfedges[a] = b;
    if (b != no_index) s.halfedges[b] = a;
}

}  // namespace

void sort_by_distance(std::vector<std::uint64_t>& indices, const std::vector<double>& keys) {
    // Comparing integer keys keeps the ordering consistent even for NaN, and stability leaves
    // equal distances in their incoming order, so the sweep is repeatable.
    std::stable_sort(indices.begin(), indices.end(), [&](std::uint64_t a, std::uint64_t b) {
        return total_order_key(keys[a]) < total_order_key(keys[b]);
    });
}

std::uint64_t add_triangle(SweepState& s, std::uint64_t i0, std::uint64_t i1, std::uint64_t i2, std::uint64_t a,
                           std::uint64_t b, std::uint64_t c) {
    const auto t = static_cast<std::uint64_t>(s.triangles.size());
    s.triangles.push_back(i0);
    s.triangles.push_back(i1);
    s.triangles.push_back(i2);
    // The three entries must exist before link writes to them. Half-edge t runs i0 to i1, t + 1
    // runs i1 to i2, and t + 2 runs i2 to i0.
    s.halfedges.push_back(no_index);
    s.halfedges.push_back(no_index);
    s.halfedges.push_back(no_index);
    link(s, t, a);
    link(s, t + 1, b);
    link(s, t + 2, c);
    return t;
}

// Works through a stack instead of recursion. The result is the half-edge leaving p0 in the last
// triangle tested; when called on the t + 2 edge of a new triangle this is the outer edge from the
// new point to the next hull point, which triangulate stores in hull_tri.
std::uint64_t legalize(SweepState& s, std::uint64_t a) {
    s.edge_stack.clear();
    std::uint64_t ar = 0;
    for (;;) {
        const std::uint64_t b = s.halfedges[a];
        ar = prev_edge(a);
        // An outer edge has no triangle across it to flip with, so the next waiting edge is taken.
        if (b == no_index) {
            if (s.edge_stack.empty()) return ar;
            a = s.edge_stack.back();
            s.edge_stack.pop_back();
            continue;
        }
        // The shared edge runs from pr to pl; p0 is the corner facing it in a's triangle and p1
        // the corner facing it in b's.
        const std::uint64_t al = next_edge(a);
        const std::uint64_t bl = prev_edge(b);
        const std::uint64_t p0 = s.triangles[ar];
        const std::uint64_t pr = s.triangles[a];
        const std::uint64_t pl = s.triangles[al];
        const std::uint64_t p1 = s.triangles[bl];
        const Point& q1 = s.points[p1];
        const double dx = s.points[p0].x - q1.x;
        const double dy = s.points[p0].y - q1.y;
        const double ex = s.points[pr].x - q1.x;
        const double ey = s.points[pr].y - q1.y;
        const double fx = s.points[pl].x - q1.x;
        const double fy = s.points[pl].y - q1.y;
        const double ap = dx * dx + dy * dy;
        const double bp = ex * ex + ey * ey;
        const double cp = fx * fx + fy * fy;
        // In-circle determinant with p1 as origin. For clockwise triangles it is negative when p1
        // lies strictly inside the circle through p0, pr and pl; a point exactly on the circle
        // gives zero and causes no flip, so a tie cannot flip back and forth.
        const double d = dx * (ey * cp - bp * fy) - dy * (ex * cp - bp * fx) + ap * (ex * fy - ey * fx);
        if (d < 0) {
            // Replaces the diagonal pr-pl by p0-p1 without new slots: a now runs p1 to pl, and b
            // runs p0 to pr.
            s.triangles[a] = p1;
            s.triangles[b] = p0;
            const std::uint64_t hbl = s.halfedges[bl];
            if (hbl == no_index) {
                // bl was a hull edge; the hull point that pointed at it now points at a.
                std::uint64_t e = s.hull_start;
                // Follows hull_prev because the sweep may already have pointed hull_next of
                // dropped points at themselves, while the old hull_prev ring stays whole until the
                // new point is spliced in.
                do {
                    if (s.hull_tri[e] == bl) {
                        s.hull_tri[e] = a;
                        break;
                    }
                    e = s.hull_prev[e];
                } while (e != s.hull_start);
            }
            link(s, a, hbl);
            // The old twin of ar has to be read before the next line overwrites it with the new
            // diagonal.
            link(s, b, s.halfedges[ar]);
            link(s, ar, bl);
            const std::uint64_t br = next_edge(b);
            // Two outer edges now face p0 and need testing: a is tried again on the next turn, and
            // br waits on the stack.
            if (s.edge_stack.size() < stack_limit) s.edge_stack.push_back(br);
        } else {
            if (s.edge_stack.empty()) return ar;
            a = s.edge_stack.back();
            s.edge_stack.pop_back();
        }
    }
}

std::expected<Triangulation, std::string> triangulate(const std::vector<Point>& input,
                                                      const RegionBoundary& region,
                                                      const std::vector<Segment>& segments,
                                                      const SizeField& size, double jitter_scale) {
    return triangulate(input, region, segments, size_lookup(size), jitter_scale);
}

std::expected<Triangulation, std::string> triangulate(const std::vector<Point>& input,
                                                      const RegionBoundary& region,
                                                      const std::vector<Segment>& segments,
                                                      const SizeLookup& size, double jitter_scale) {
    const std::size_t n = input.size();
    if (n < 3) return std::unexpected(std::string("Fewer than three points to triangulate."));

    SweepState s;
    // A tiny fixed perturbation breaks the ties of grid-like points (four on one
    // circle, three on one line) the same way on every run.
    s.points.reserve(n);
    {
        // The fixed start value and the order of draws, x then y for each point, determine the
        // mesh. With a jitter_scale of 1, a draw of 0.75 moves a coordinate by 0.25e-10.
        std::uint64_t state = 12345;
        const double amount = jitter_scale * 1e-10;
        for (const Point& p : input) {
            const double ux = random_draw(state);
            const double x = p.x + (ux - 0.5) * amount;
            const double uy = random_draw(state);
            const double y = p.y + (uy - 0.5) * amount;
            s.points.push_back({x, y});
        }
    }
    const std::vector<Point>& pts = s.points;

    // Seed triangle near the middle of the points.
    const Box box = bounding_box(pts);
    const double mid_x = (box.min_x + box.max_x) / 2;
    const double mid_y = (box.min_y + box.max_y) / 2;

    // Ties keep the lowest index because only a strictly smaller key replaces the best. Passing
    // no_index as skip excludes nothing.
    auto nearest = [&](double x, double y, std::uint64_t skip) {
        std::uint64_t best = no_index;
        std::int64_t best_key = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            if (i == skip) continue;
            const double dx = pts[i].x - x;
            const double dy = pts[i].y - y;
            const std::int64_t key = total_order_key(dx * dx + dy * dy);
            if (best == no_index || key < best_key) {
                best = i;
                best_key = key;
            }
        }
        return best;
    };
    const std::uint64_t i0 = nearest(mid_x, mid_y, no_index);
    std::uint64_t i1 = nearest(pts[i0].x, pts[i0].y, i0);
    std::uint64_t i2 = no_index;
    // The third seed point is the one giving the smallest circumcircle with the first two.
    double min_r2 = std::numeric_limits<double>::infinity();
    for (std::uint64_t i = 0; i < n; ++i) {
        if (i == i0 || i == i1) continue;
        const double r2 = circumcircle(pts[i0], pts[i1], pts[i]).r2;
        if (r2 < min_r2) {
            i2 = i;
            min_r2 = r2;
        }
    }
    if (i2 == no_index) return std::unexpected(std::string("The points are collinear."));
    {
        const Point& a = pts[i0];
        const Point& b = pts[i1];
        const Point& c = pts[i2];
        // A counter-clockwise seed is reversed, because the visibility and in-circle tests both
        // assume clockwise triangles.
        if ((b.x - a.x) * (c.y - b.y) > (b.y - a.y) * (c.x - b.x)) std::swap(i1, i2);
    }
    const Circle centre = circumcircle(pts[i0], pts[i1], pts[i2]);
    s.cx = centre.x;
    s.cy = centre.y;

    // Points by distance from the seed's circumcentre, ties in index order.
    std::vector<std::uint64_t> ids(n);
    std::vector<double> keys(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        ids[i] = i;
        const double dx = pts[i].x - s.cx;
        const double dy = pts[i].y - s.cy;
        keys[i] = dx * dx + dy * dy;
    }
    // Taking points outward means a new point does not fall strictly inside the hull built so far,
    // so joining it to visible hull edges is enough.
    sort_by_distance(ids, keys);

    // Hull ring. A point off the ring points to itself in hull_next, which also
    // ends every walk that starts from it.
    const std::uint64_t hash_size =
        std::max<std::uint64_t>(1, to_count(std::ceil(std::sqrt(static_cast<double>(n)))));
    // About the square root of n buckets, so 10 points get 4.
    s.hull_hash.assign(hash_size, no_index);
    s.hull_prev.resize(n);
    s.hull_next.resize(n);
    s.hull_tri.assign(n, 0);
    for (std::uint64_t i = 0; i < n; ++i) s.hull_prev[i] = s.hull_next[i] = i;
    // A triangulation of n points has fewer than 2n triangles, with three entries each.
    s.triangles.reserve(6 * n);
    s.halfedges.reserve(6 * n);
    s.edge_stack.reserve(stack_limit);

    s.hull_next[i0] = i1;
    s.hull_prev[i2] = i1;
    s.hull_next[i1] = i2;
    s.hull_prev[i0] = i2;
    s.hull_next[i2] = i0;
    s.hull_prev[i1] = i0;
    // hull_tri holds, for each hull point, the half-edge leaving it along the hull. These values
    // presume that the seed takes slot 0, so it must be the first triangle added.
    s.hull_tri[i0] = 0;
    s.hull_tri[i1] = 1;
    s.hull_tri[i2] = 2;
    s.hull_hash[hash_key(s, pts[i0])] = i0;
    s.hull_hash[hash_key(s, pts[i1])] = i1;
    s.hull_hash[hash_key(s, pts[i2])] = i2;
    add_triangle(s, i0, i1, i2, no_index, no_index, no_index);
    s.hull_start = i0;

    double xp = 0;
    double yp = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::uint64_t i = ids[k];
        const Point p = pts[i];
        // Drops a point that coincides with the one before it, within a tolerance that grows with
        // the coordinate. The k > 0 test keeps a first point at the origin from matching the
        // initial zeros.
        if (k > 0 && std::fabs(p.x - xp) <= (std::fabs(p.x) + 1) * 0x1.0p-52 &&
            std::fabs(p.y - yp) <= (std::fabs(p.y) + 1) * 0x1.0p-52)
            continue;
        // Updated before the seed points are skipped, so that a copy following a seed point is
        // recognised too.
        xp = p.x;
        yp = p.y;
        if (i == i0 || i == i1 || i == i2) continue;

        // A visible hull edge, found from the bucket of the point's direction.
        std::uint64_t start = 0;
        const std::uint64_t key = hash_key(s, p);
        for (std::uint64_t j = 0; j < hash_size; ++j) {
            const std::uint64_t h = s.hull_hash[(key + j) % hash_size];
            // Buckets may still name points that have left the hull; these point to themselves in
            // hull_next and are passed over.
            if (h != no_index && s.hull_next[h] != h) {
                start = h;
                break;
            }
        }
        start = s.hull_prev[start];
        std::uint64_t e = start;
        bool sees_edge = true;
        for (;;) {
            const std::uint64_t q = s.hull_next[e];
            if (orient(p, pts[e], pts[q]) < 0) break;
            e = q;
            // Back at the start without a visible edge, the point is left out of the mesh.
            if (e == start) {
                sees_edge = false;
                break;
            }
        }
        if (!sees_edge) continue;

        // The third edge of the new triangle is the old hull edge reversed, so it is linked to
        // that edge's half-edge and is the one to legalize.
        std::uint64_t t = add_triangle(s, e, i, s.hull_next[e], no_index, no_index, s.hull_tri[e]);
        s.hull_tri[i] = legalize(s, t + 2);
        s.hull_tri[e] = t;

        std::uint64_t nx = s.hull_next[e];
        // Further visible edges ahead are covered in turn, and each point between two of them
        // leaves the hull.
        for (;;) {
            const std::uint64_t q = s.hull_next[nx];
            if (!(orient(p, pts[nx], pts[q]) < 0)) break;
            t = add_triangle(s, nx, i, q, s.hull_tri[i], no_index, s.hull_tri[nx]);
            s.hull_tri[i] = legalize(s, t + 2);
            s.hull_next[nx] = nx;
            nx = q;
        }
        // Walking backward is needed only if the very first edge tried was visible; otherwise the
        // search has already found the edge before e hidden.
        if (e == start) {
            for (;;) {
                const std::uint64_t q = s.hull_prev[e];
                if (!(orient(p, pts[q], pts[e]) < 0)) break;
                t = add_triangle(s, q, i, e, no_index, s.hull_tri[e], s.hull_tri[q]);
                // The result is not needed: the edge leaving the new point was settled by the
                // forward steps, and here only q gets a new outgoing edge.
                legalize(s, t + 2);
                s.hull_tri[q] = t;
                s.hull_next[e] = e;
                e = q;
            }
        }
        // e is certain to remain on the hull, whereas the former start may just have been covered.
        s.hull_start = e;
        s.hull_prev[i] = e;
        s.hull_next[e] = i;
        s.hull_prev[nx] = i;
        s.hull_next[i] = nx;
        s.hull_hash[hash_key(s, p)] = i;
        s.hull_hash[hash_key(s, pts[e])] = e;
    }

    // Counter-clockwise triangles, cut back to the region and cleared of slivers.
    Triangulation out;
    const std::size_t slots = s.triangles.size() / 3;
    out.triangles.reserve(slots);
    for (std::size_t t = 0; t < slots; ++t) {
        std::uint64_t a = s.triangles[3 * t];
        std::uint64_t b = s.triangles[3 * t + 1];
        std::uint64_t c = s.triangles[3 * t + 2];
        {
            const Point& pa = pts[a];
            const Point& pb = pts[b];
            const Point& pc = pts[c];
            if ((pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x) < 0) std::swap(b, c);
        }
        // Size and region are judged on the unperturbed points, so a triangle that owes its area
        // only to the jitter comes out flat or negative and is dropped.
        const Point& pa = input[a];
        const Point& pb = input[b];
        const Point& pc = input[c];
        const double mx = (pa.x + pb.x + pc.x) / 3;
        const double my = (pa.y + pb.y + pc.y) / 3;
        const double area = ((pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x)) * 0.5;
        const double h = size_at(size, mx, my);
        // The area limit scales with the square of the local size: for h = 2 a triangle must
        // exceed 0.0004.
        if (area > h * 0.0001 * h && region_contains(region, mx, my)) out.triangles.push_back({a, b, c});
    }

    // The segments by their lesser point, so that each kept triangle's edge
    // looks only at the few segments that start where it does.
    std::vector<std::uint64_t> from(n + 1, 0);
    // Counts shifted by one become start offsets once summed. With n = 4 and segments {2,1},
    // {1,3}, {0,2}, from ends as 0, 1, 3, 3, 3, so point 1 owns places 1 and 2 of by_point.
    for (const auto& [a, b] : segments)
        if (a < n && b < n) ++from[std::min(a, b) + 1];
    for (std::uint64_t i = 0; i < n; ++i) from[i + 1] += from[i];
    std::vector<std::uint64_t> by_point(from[n]);
    {
        // A separate copy serves as write positions, since from is still needed for the lookup
        // below.
        std::vector<std::uint64_t> fill(from.begin(), from.end() - 1);
        for (std::uint64_t k = 0; k < segments.size(); ++k) {
            const auto [a, b] = segments[k];
            // Must apply the same index test as the count above, or the offsets would not match.
            // Segments with an index out of range are never marked present and are reported as
            // missing.
            if (a < n && b < n) by_point[fill[std::min(a, b)]++] = k;
        }
    }
    std::vector<bool> present(segments.size(), false);
    for (const auto& tri : out.triangles) {
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t lo = std::min(tri[k], tri[(k + 1) % 3]);
            const std::uint64_t hi = std::max(tri[k], tri[(k + 1) % 3]);
            // The scan does not stop at a match, so repeated segments and those given in the
            // opposite direction are all marked.
            for (std::uint64_t j = from[lo]; j < from[lo + 1]; ++j) {
                const auto [a, b] = segments[by_point[j]];
                if (std::max(a, b) == hi) present[by_point[j]] = true;
            }
        }
    }
    for (std::uint64_t k = 0; k < segments.size(); ++k)
        if (!present[k]) out.missing_segments.push_back(k);
    return out;
}

}  // namespace vessora::fem
