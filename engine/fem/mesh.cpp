/*
 * Turns a closed outline into a mesh of six-node triangles whose size follows a field of sources.
 * mesh_region runs the steps in order: resample the outline into a loop, scatter interior points
 * with a quadtree, triangulate while splitting loop segments that fail to appear, smooth, and
 * finally number corners and add mid-side nodes. Two search structures, built beforehand and then
 * only read, serve these steps: a SizeLookup for the wanted size at a point, and a RegionBoundary
 * for inside tests and distances. Loop points come before interior points in each triangulation,
 * so a loop position is also a point number. Failures travel up as messages in std::expected.
 */
#include "engine/fem/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "engine/fem/delaunay.hpp"
#include "engine/fem/numeric.hpp"

namespace vessora::fem {

Box bounding_box(const std::vector<Point>& points) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // fmin and fmax return the other operand when one is NaN, so the first real coordinate
    // replaces the start value and NaN coordinates are passed over. An empty list gives a box of
    // four NaNs.
    Box b{nan, nan, nan, nan};
    for (const Point& p : points) {
        b.min_x = std::fmin(b.min_x, p.x);
        b.max_x = std::fmax(b.max_x, p.x);
        b.min_y = std::fmin(b.min_y, p.y);
        b.max_y = std::fmax(b.max_y, p.y);
    }
    return b;
}
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Caps of the mesher: squares waiting in the quadtree, interior points, and
// points of the boundary loop.
constexpr std::size_t max_squares = 400000;
constexpr std::size_t max_interior_points = 400000;
constexpr std::uint64_t max_loop_points = 400000;
constexpr int max_recoveries = 6;
constexpr int smoothing_rounds = 2;
constexpr int smoothing_sweeps = 3;

const char* const too_fine = "The mesh would be too fine.";
// Refused before any work: a NaN or negative size would otherwise run the
// quadtree to its caps and end in a message about boundary edges.
const char* const bad_size = "The mesh size must be a finite number above zero.";

double distance(const Point& a, const Point& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Closest point of one edge to p, and its distance.
struct EdgeHit {
    double distance;
    Point point;
};

// Projects the point onto the edge's line and clamps the position t to the edge. For an edge from
// (0,0) to (4,0) and the point (6,3), t is 24 / 16 = 1.5, clamped to 1, so the closest point is
// (4,0). An edge of zero length keeps t = 0 and answers with its start, avoiding a division by
// zero.
EdgeHit closest_on_edge(const BoundaryEdge& e, double x, double y) {
    const double dx = e.x1 - e.x0;
    const double dy = e.y1 - e.y0;
    const double dd = dx * dx + dy * dy;
    double t = 0;
    if (dd > 0) {
        t = ((x - e.x0) * dx + (y - e.y0) * dy) / dd;
        if (t < 0) t = 0;
        if (t > 1) t = 1;
    }
    const Point q{e.x0 + t * dx, e.y0 + t * dy};
    const double qx = q.x - x;
    const double qy = q.y - y;
    return {std::sqrt(qx * qx + qy * qy), q};
}

// Distance from (x, y) to a box; 0 inside it.
double box_distance(const Box& b, double x, double y) {
    // This is a lower bound on the distance to anything inside the box, which is what allows the
    // tree searches to pass over whole subtrees.
    const double dx = x < b.min_x ? b.min_x - x : x > b.max_x ? x - b.max_x : 0.0;
    const double dy = y < b.min_y ? b.min_y - y : y > b.max_y ? y - b.max_y : 0.0;
    return std::sqrt(dx * dx + dy * dy);
}

// Pushes an inner node's two children on a search's stack, the nearer to
// (x, y) on top, so that it is searched first. A tree of 2^32 items is 64
// deep at most, and its stack never holds more than that and one.
inline void push_children(const std::vector<BoxTree::Node>& nodes, const BoxTree::Node& n, double x, double y,
                          std::uint32_t* stack, std::size_t& top) {
    // An inner node's children lie side by side at n.first and n.first + 1. Finding a close item
    // early shrinks the search limit sooner, so more of the remaining nodes can be skipped.
    if (box_distance(nodes[n.first + 1].box, x, y) < box_distance(nodes[n.first].box, x, y)) {
        stack[top++] = n.first;
        stack[top++] = n.first + 1;
    } else {
        stack[top++] = n.first + 1;
        stack[top++] = n.first;
    }
}

// The nearest edge to (x, y) among those nearer than `reach`: a search of the
// tree that passes over every node whose box lies at reach or beyond, and
// stops as soon as stop(best) holds. The nearer child is searched first; of
// edges at equal distance the first met stays.
template <class Stop>
EdgeHit nearest_edge(const RegionBoundary& index, double x, double y, double reach, Stop&& stop) {
    // The limit starts as the best distance, so a single comparison serves both the caller's reach
    // and the nearest edge found so far.
    EdgeHit best{reach, {x, y}};
    bool found = false;
    const auto& nodes = index.tree.nodes;
    if (nodes.empty() || !(box_distance(nodes[0].box, x, y) < reach)) return {infinity, {x, y}};
    std::uint32_t stack[128];
    std::size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const BoxTree::Node& n = nodes[stack[--top]];
        // Tested again on leaving the stack, because best may have shrunk since the node was
        // pushed.
        if (!(box_distance(n.box, x, y) < best.distance)) continue;
        if (n.count > 0) {
            for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
                const EdgeHit hit = closest_on_edge(index.edges[index.tree.items[i]], x, y);
                if (hit.distance < best.distance) {
                    best = hit;
                    found = true;
                    if (stop(best.distance)) return best;
                }
            }
            continue;
        }
        push_children(nodes, n, x, y, stack, top);
    }
    // Without a hit, best.distance still holds the reach itself and would pass for a real edge;
    // infinity tells callers that nothing lies within it.
    if (!found) return {infinity, {x, y}};
    return best;
}

std::uint64_t clamp_count(double v, std::uint64_t last) { return std::min(to_count(v), last); }

// Working state of the mesher's triangulation: the boundary loop followed by
// the interior points.
struct Working {
    std::vector<Point> loop;
    std::vector<Point> interior;
};

// The loop must come first and in order: loop_segments, the recovery step and smooth all take
// point i, for i below the loop's size, to be loop point i.
std::vector<Point> all_points(const Working& w) {
    std::vector<Point> points;
    points.reserve(w.loop.size() + w.interior.size());
    points.insert(points.end(), w.loop.begin(), w.loop.end());
    points.insert(points.end(), w.interior.begin(), w.interior.end());
    return points;
}

// Segment i joins loop point i to the next one, the last closing back to point 0. A segment's
// number is therefore also the position of its first point, which triangulate_with_recovery uses
// when it inserts midpoints.
std::vector<Segment> loop_segments(std::size_t count) {
    std::vector<Segment> segments(count);
    for (std::size_t i = 0; i < count; ++i) segments[i] = {i, (i + 1) % count};
    return segments;
}

std::expected<std::vector<Point>, std::string> place_interior_points(const SizeLookup& size,
                                                                     const RegionBoundary& outline_index,
                                                                     const RegionBoundary& loop_index,
                                                                     double least_x, double least_y,
                                                                     double extent) {
    // A square of the quadtree, given by its least corner and its side. A square whose centre is
    // inside the outline is split until its side is no more than the size wanted there, then
    // offers one point near its centre. With a uniform size of 3, a side of 8 goes to 4 and then
    // to 2, so points end up about 2 apart.
    struct Square {
        double x;
        double y;
        double side;
    };
    std::vector<Point> points;
    // Slightly larger than the extent, so that the far sides of the outline fall within the root
    // square instead of on its border.
    std::vector<Square> stack{{least_x, least_y, 1.0001 * extent}};
    // The random state starts from a constant, not from a clock or a device, to keep the shifts
    // repeatable.
    std::uint64_t random = 99;
    while (!stack.empty()) {
        const Square sq = stack.back();
        stack.pop_back();
        const Point p{sq.x + sq.side / 2, sq.y + sq.side / 2};
        const double hp = size_at(size, p.x, p.y);
        bool split = false;
        if (region_contains(outline_index, p.x, p.y)) {
            if (sq.side > hp) {
                // The square is still too coarse. Otherwise a point is kept only if it clears the
                // loop by more than 0.6 of the local size, since a point close to the boundary
                // would make flat triangles against it.
                split = true;
            } else if (distance_exceeds(loop_index, p.x, p.y, 0.6 * hp)) {
                const double u1 = random_draw(random);
                const double u2 = random_draw(random);
                // Centres of equal squares form a regular grid, where four points share a circle
                // and a Delaunay triangulation has no unique answer. A small shift breaks such
                // ties: with side 2 and a draw of 0.75 the point moves by 0.25 × 0.02 × 2 = 0.01.
                points.push_back({p.x + (u1 - 0.5) * 0.02 * sq.side, p.y + (u2 - 0.5) * 0.02 * sq.side});
                if (points.size() > max_interior_points) return std::unexpected(std::string(too_fine));
            }
        } else if (!distance_exceeds(loop_index, p.x, p.y, 0.7072 * sq.side)) {
            // The centre is outside, but the square may still reach into the region. 0.7072 of the
            // side is just over half the diagonal, so if the boundary is farther away than that,
            // the square lies wholly outside and is dropped.
            split = sq.side > hp;
        }
        if (split) {
            const double half = sq.side / 2;
            stack.push_back({sq.x, sq.y, half});
            stack.push_back({sq.x + half, sq.y, half});
            stack.push_back({sq.x, sq.y + half, half});
            stack.push_back({sq.x + half, sq.y + half, half});
            if (stack.size() > max_squares) return std::unexpected(std::string(too_fine));
        }
    }
    return points;
}

// Triangulates loop and interior points, splitting boundary segments that do
// not come out as edges until all do, six times at most.
std::expected<Triangulation, std::string> triangulate_with_recovery(Working& w, const RegionBoundary& outline_index,
                                                                    const SizeLookup& size, double extent) {
    // Splitting happens in at most six passes, so the triangulation runs up to seven times; if the
    // seventh still lacks segments, the function gives up with their number.
    for (int recoveries = 0;; ++recoveries) {
        auto tri = triangulate(all_points(w), outline_index, loop_segments(w.loop.size()), size, extent);
        if (!tri) return std::unexpected(std::move(tri.error()));
        if (tri->missing_segments.empty()) return tri;
        if (recoveries + 1 > max_recoveries)
            return std::unexpected(
                fmt::format("The mesher could not recover {} boundary edges.", tri->missing_segments.size()));
        // Descending positions keep the positions still to be treated valid.
        const std::size_t count = w.loop.size();
        // count stays the size before any insertion. In a loop of 5 with segments 1 and 4 missing,
        // segment 4 comes first: it joins points 4 and 0, and its midpoint is appended at position
        // 5. Segment 1 then still joins points 1 and 2.
        for (auto it = tri->missing_segments.rbegin(); it != tri->missing_segments.rend(); ++it) {
            const std::uint64_t i = *it;
            const Point a = w.loop[i];
            const Point b = w.loop[(i + 1) % count];
            const Point m{(a.x + b.x) / 2, (a.y + b.y) / 2};
            const double len = distance(a, b);
            // A segment is sure to be a Delaunay edge when the circle on it as diameter holds no
            // other point. That circle has radius 0.5 × len, so clearing 0.6 × len empties it of
            // interior points with some margin, for both halves too.
            std::erase_if(w.interior, [&](const Point& p) { return distance(p, m) <= 0.6 * len; });
            // The midpoint lies on the segment it splits, so the loop keeps its shape, and the
            // caller's loop index, built before the split, still describes it up to rounding.
            w.loop.insert(w.loop.begin() + static_cast<std::ptrdiff_t>(i + 1), m);
        }
    }
}

// Moves interior points toward the mean of their neighbours, two rounds of
// three sweeps, re-triangulating after each round.
std::expected<Triangulation, std::string> smooth(Working& w, Triangulation tri, const RegionBoundary& outline_index,
                                                 const RegionBoundary& loop_index, const SizeLookup& size,
                                                 double extent) {
    const std::size_t loop_count = w.loop.size();
    for (int round = 0; round < smoothing_rounds; ++round) {
        std::vector<Point> points = all_points(w);
        // Each point's neighbours across the triangles' edges, an edge two
        // triangles share listed twice, in the order the edges come.
        std::vector<std::uint64_t> from(points.size() + 1, 0);
        // Counts are stored one place further on, so that the running sum below turns them into
        // start positions. Counts of 2 and 3 give from = 0, 2, 5: the neighbours of point i fill
        // the range from[i] up to from[i + 1].
        for (const auto& t : tri.triangles)
            for (int k = 0; k < 3; ++k) {
                ++from[t[k] + 1];
                ++from[t[(k + 1) % 3] + 1];
            }
        for (std::size_t i = 0; i < points.size(); ++i) from[i + 1] += from[i];
        std::vector<std::uint64_t> neighbours(from.back());
        {
            // A separate write cursor for each point, because from itself must stay unchanged for
            // the sweeps.
            std::vector<std::uint64_t> fill(from.begin(), from.end() - 1);
            for (const auto& t : tri.triangles)
                for (int k = 0; k < 3; ++k) {
                    const std::uint64_t a = t[k];
                    const std::uint64_t b = t[(k + 1) % 3];
                    neighbours[fill[a]++] = b;
                    neighbours[fill[b]++] = a;
                }
        }
        // Saved before each round, so that a failed triangulation can go back to the positions
        // that match the triangles still held in tri.
        const std::vector<Point> before = w.interior;
        for (int sweep = 0; sweep < smoothing_sweeps; ++sweep) {
            // All means in a sweep are taken from the positions at its start, so the result does
            // not depend on the order in which the points are visited.
            const std::vector<Point> at_start = points;
            // Starting after the loop keeps the boundary points fixed.
            for (std::size_t i = loop_count; i < points.size(); ++i) {
                // A point in no triangle has no neighbours, and its mean would be 0 / 0.
                if (from[i] == from[i + 1]) continue;
                double sx = 0;
                double sy = 0;
                for (std::uint64_t e = from[i]; e < from[i + 1]; ++e) {
                    sx += at_start[neighbours[e]].x;
                    sy += at_start[neighbours[e]].y;
                }
                const double count = static_cast<double>(from[i + 1] - from[i]);
                const Point c{sx / count, sy / count};
                // Near a hollow in the outline the mean can fall outside the region or close to
                // the boundary; the point then keeps its place for this sweep. The clearance of
                // 0.45 of the local size is looser than the 0.6 used when the points were placed.
                if (region_contains(outline_index, c.x, c.y) &&
                    distance_exceeds(loop_index, c.x, c.y, 0.45 * size_at(size, c.x, c.y)))
                    points[i] = c;
            }
        }
        // Written back before triangulating so that w and tri describe the same points once the
        // round succeeds. The caller reads the triangles' point numbers against w.
        std::copy(points.begin() + static_cast<std::ptrdiff_t>(loop_count), points.end(), w.interior.begin());
        auto next = triangulate(points, outline_index, loop_segments(loop_count), size, extent);
        if (!next) return std::unexpected(std::move(next.error()));
        if (!next->missing_segments.empty()) {
            // The kept triangles were made for the positions before this round; a
            // point moved since could fold one of them inside out.
            w.interior = before;
            break;
        }
        tri = std::move(*next);
    }
    return tri;
}

}  // namespace

// Each source allows its own h at its place and grows by grade per unit of distance; the least of
// these and h_max wins. A source with h = 1 and grade 0.5 allows 3 at distance 4, so an h_max of 2
// would decide there. fmin passes over NaN terms.
double size_at(const SizeField& size, double x, double y) {
    double h = size.h_max;
    for (const SizeSource& s : size.sources) {
        const double dx = x - s.x;
        const double dy = y - s.y;
        h = std::fmin(h, s.h + size.grade * std::sqrt(dx * dx + dy * dy));
    }
    return h;
}

// Builds the tree as a flat array of nodes. A leaf has a count above zero and first points into
// items; an inner node has count 0 and first names the left of two adjacent children. Boxes with
// an infinite or NaN side are left out, so searches do not see them.
BoxTree build_box_tree(const std::vector<Box>& boxes) {
    constexpr std::uint32_t leaf_size = 8;
    BoxTree tree;
    std::vector<Point> centre(boxes.size());
    for (std::uint32_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        if (!(std::isfinite(b.min_x) && std::isfinite(b.max_x) && std::isfinite(b.min_y) && std::isfinite(b.max_y)))
            continue;
        tree.items.push_back(i);
        centre[i] = {(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2};
    }
    if (tree.items.empty()) return tree;
    // Nodes are split at the median centre along the longer side of their
    // centres' extent, ties broken by item number, so that the tree is the
    // same on every run.
    struct Pending {
        std::uint32_t node, first, count;
    };
    std::vector<Pending> pending{{0, 0, static_cast<std::uint32_t>(tree.items.size())}};
    tree.nodes.push_back({});
    while (!pending.empty()) {
        const Pending job = pending.back();
        pending.pop_back();
        const auto first = tree.items.begin() + job.first;
        const auto last = first + job.count;
        // Both boxes start inside out, so the first item replaces every bound.
        Box box{infinity, -infinity, infinity, -infinity};
        Box spread{infinity, -infinity, infinity, -infinity};
        for (auto it = first; it != last; ++it) {
            const Box& b = boxes[*it];
            box = {std::fmin(box.min_x, b.min_x), std::fmax(box.max_x, b.max_x), std::fmin(box.min_y, b.min_y),
                   std::fmax(box.max_y, b.max_y)};
            const Point& c = centre[*it];
            spread = {std::fmin(spread.min_x, c.x), std::fmax(spread.max_x, c.x), std::fmin(spread.min_y, c.y),
                      std::fmax(spread.max_y, c.y)};
        }
        tree.nodes[job.node].box = box;
        if (job.count <= leaf_size) {
            tree.nodes[job.node].first = job.first;
            tree.nodes[job.node].count = job.count;
            continue;
        }
        const bool along_x = spread.max_x - spread.min_x >= spread.max_y - spread.min_y;
        const std::uint32_t half = job.count / 2;
        // Only the split matters, not the full order, so nth_element is enough. A job of 20 items
        // gives halves of 10, then leaves of 5. Any job that reaches this line has more than 8
        // items, so neither half is empty.
        std::nth_element(first, first + half, last, [&](std::uint32_t a, std::uint32_t b) {
            const double ka = along_x ? centre[a].x : centre[a].y;
            const double kb = along_x ? centre[b].x : centre[b].y;
            return ka != kb ? ka < kb : a < b;
        });
        // Children are appended after their parent, which size_lookup relies on when it walks the
        // array backwards. Growing nodes can move its storage, so nodes are reached by number here
        // and not through a reference held across the push.
        const auto children = static_cast<std::uint32_t>(tree.nodes.size());
        tree.nodes[job.node].first = children;
        tree.nodes.push_back({});
        tree.nodes.push_back({});
        pending.push_back({children + 1, job.first + half, job.count - half});
        pending.push_back({children, job.first, half});
    }
    return tree;
}

// Prepares a SizeField for many queries in one of two forms: a plain list to scan, or a tree of
// sources with the least h below each node.
SizeLookup size_lookup(const SizeField& size) {
    SizeLookup out;
    out.h_max = size.h_max;
    out.grade = size.grade;
    // The bound h + grade × (distance to a box) holds only for a grade of 0
    // or more; any other grade asks every source, as size_at does.
    out.scan = !(size.grade >= 0 && std::isfinite(size.grade));
    if (out.scan) {
        out.sources = size.sources;
        return out;
    }
    // A source whose h or place is not a number never gives a term.
    std::vector<SizeSource> kept;
    std::vector<Box> boxes;
    for (const SizeSource& src : size.sources) {
        if (std::isnan(src.h) || std::isnan(src.x) || std::isnan(src.y)) continue;
        kept.push_back(src);
        // A source is a point, so its box has no width or height; a leaf's box then spans just the
        // places of its sources.
        boxes.push_back({src.x, src.x, src.y, src.y});
    }
    // Sources at infinity are asked one by one: no box holds them.
    for (const SizeSource& src : kept)
        if (!(std::isfinite(src.x) && std::isfinite(src.y))) {
            out.scan = true;
            out.sources = std::move(kept);
            return out;
        }
    out.tree = build_box_tree(boxes);
    out.sources.reserve(kept.size());
    // Copying the sources in tree order puts each leaf's sources next to each other. With items 2,
    // 0, 1 the new list is kept[2], kept[0], kept[1], and items is then reset to 0, 1, 2, so that
    // size_at can index sources directly.
    for (std::uint32_t i : out.tree.items) out.sources.push_back(kept[i]);
    for (std::uint32_t i = 0; i < out.tree.items.size(); ++i) out.tree.items[i] = i;
    // The least h below each node: children come after their parent.
    out.least.assign(out.tree.nodes.size(), infinity);
    // Going backwards handles both children before their parent, whose least value is the smaller
    // of theirs. The decrement inside the condition lets the unsigned counter stop after 0 without
    // wrapping.
    for (std::size_t n = out.tree.nodes.size(); n-- > 0;) {
        const BoxTree::Node& node = out.tree.nodes[n];
        double least = infinity;
        if (node.count > 0) {
            for (std::uint32_t i = node.first; i < node.first + node.count; ++i)
                least = std::fmin(least, out.sources[i].h);
        } else {
            least = std::fmin(out.least[node.first], out.least[node.first + 1]);
        }
        out.least[n] = least;
    }
    return out;
}

// Gives the same least term as the version that asks every source, but skips subtrees that cannot
// improve it. If the least h below a node is 2, the grade 0.5 and its box 6 away, no term there is
// under 5, so a best of 4 rules the node out.
double size_at(const SizeLookup& lookup, double x, double y) {
    double h = lookup.h_max;
    if (lookup.scan) {
        for (const SizeSource& s : lookup.sources) {
            const double dx = x - s.x;
            const double dy = y - s.y;
            h = std::fmin(h, s.h + lookup.grade * std::sqrt(dx * dx + dy * dy));
        }
        return h;
    }
    const auto& nodes = lookup.tree.nodes;
    if (nodes.empty()) return h;
    // Terms are never NaN here, so a plain comparison keeps the least; h_max
    // may be NaN, which fmin would pass over.
    double best = infinity;
    std::uint32_t stack[128];
    std::size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const std::uint32_t k = stack[--top];
        const BoxTree::Node& n = nodes[k];
        // No term below this node is less than its bound.
        if (!(lookup.least[k] + lookup.grade * box_distance(n.box, x, y) < best)) continue;
        if (n.count > 0) {
            for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
                const SizeSource& s = lookup.sources[i];
                const double dx = x - s.x;
                const double dy = y - s.y;
                const double term = s.h + lookup.grade * std::sqrt(dx * dx + dy * dy);
                if (term < best) best = term;
            }
            continue;
        }
        push_children(nodes, n, x, y, stack, top);
    }
    // h_max comes in only here, as the upper cap; if it is NaN, the best term stands alone.
    return std::fmin(h, best);
}

// Closes each loop from its last point back to its first, then indexes the edges twice: horizontal
// bands for inside tests, which need only edges at the same height, and a box tree for distances.
RegionBoundary build_region_boundary(const std::vector<std::vector<Point>>& loops) {
    RegionBoundary index;
    for (const auto& loop : loops) {
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Point& a = loop[i];
            const Point& b = loop[(i + 1) % loop.size()];
            index.edges.push_back({a.x, a.y, b.x, b.y});
        }
    }
    double least_y = not_a_number;
    double greatest_y = not_a_number;
    std::vector<Box> boxes;
    boxes.reserve(index.edges.size());
    for (const BoundaryEdge& e : index.edges) {
        least_y = std::fmin(least_y, std::fmin(e.y0, e.y1));
        greatest_y = std::fmax(greatest_y, std::fmax(e.y0, e.y1));
        boxes.push_back({std::fmin(e.x0, e.x1), std::fmax(e.x0, e.x1), std::fmin(e.y0, e.y1), std::fmax(e.y0, e.y1)});
    }
    const double height = greatest_y - least_y;

    // About the square root of the number of edges, so 100 edges get 10 bands, with at least one
    // band even when there are no edges.
    const std::uint64_t band_count = std::clamp<std::uint64_t>(
        to_count(std::ceil(std::sqrt(static_cast<double>(index.edges.size())))), 1, 4096);
    index.band_origin = least_y;
    // The lower limit keeps the divisions below from dividing by zero when all edges lie at one
    // height; fmax also replaces the NaN height of an empty region.
    index.band_height = std::fmax(height / static_cast<double>(band_count), 1e-300);
    index.bands.resize(band_count);
    for (std::uint64_t k = 0; k < index.edges.size(); ++k) {
        const BoundaryEdge& e = index.edges[k];
        // An edge is listed in each band it touches. With bands 2 high from 0, an edge between y =
        // 3 and y = 7 goes into bands 1 to 3. The clamp puts an edge at the very top into the last
        // band instead of one past it.
        const std::uint64_t lo =
            clamp_count(std::floor((std::fmin(e.y0, e.y1) - index.band_origin) / index.band_height), band_count - 1);
        const std::uint64_t hi =
            clamp_count(std::floor((std::fmax(e.y0, e.y1) - index.band_origin) / index.band_height), band_count - 1);
        for (std::uint64_t b = lo; b <= hi; ++b) index.bands[b].push_back(k);
    }
    index.tree = build_box_tree(boxes);
    return index;
}

// The stop test never holds, so the search runs to the true nearest edge. A region without edges
// gives infinity.
double distance_to_boundary(const RegionBoundary& index, double x, double y) {
    return nearest_edge(index, x, y, infinity, [](double) { return false; }).distance;
}

// With no edge to find, the query point itself comes back.
Point nearest_boundary_point(const RegionBoundary& index, double x, double y) {
    return nearest_edge(index, x, y, infinity, [](double) { return false; }).point;
}

// Cheaper than comparing distance_to_boundary with the threshold: one edge within it settles the
// answer, whether or not it is the nearest. A region without edges exceeds any finite threshold.
bool distance_exceeds(const RegionBoundary& index, double x, double y, double threshold) {
    if (!(threshold < infinity)) return false;  // NaN or +∞: nothing exceeds it
    // Edges at the threshold itself count: the search reaches just past it
    // and stops at the first edge within it.
    const double reach = std::nextafter(threshold, infinity);
    const EdgeHit hit = nearest_edge(index, x, y, reach, [&](double d) { return d <= threshold; });
    return !(hit.distance <= threshold);
}

// Counts the edges crossed by a ray toward greater x; an odd number means inside. In the square
// from (0,0) to (4,4), a ray from (1,2) crosses the side at x = 4 but not the one at x = 0, so the
// point is inside.
bool region_contains(const RegionBoundary& index, double x, double y) {
    if (index.bands.empty()) return false;
    const double t = (y - index.band_origin) / index.band_height;
    const auto band_count = static_cast<double>(index.bands.size());
    // Points above or below the region are settled at once. The small allowance admits a y that
    // rounding has put just past the top, and the min below sends it to the last band.
    if (t < 0 || t >= band_count + 1e-9) return false;
    const auto& band = index.bands[std::min<std::uint64_t>(to_count(std::floor(t)), index.bands.size() - 1)];
    bool inside = false;
    for (std::uint64_t k : band) {
        const BoundaryEdge& e = index.edges[k];
        // The half-open comparison in y counts a corner shared by a rising pair of edges once, not
        // twice. A horizontal edge fails it, so the division is not reached with e.y1 equal to
        // e.y0.
        if ((y < e.y1) != (y < e.y0) && x < (e.x1 - e.x0) * (y - e.y0) / (e.y1 - e.y0) + e.x0) inside = !inside;
    }
    return inside;
}

// Lays sources of size h along an open polyline, at most 2h apart unless a segment hits the cap of
// 200 pieces. A segment of length 10 with h = 1 gets 5 pieces, with sources at 0, 2, 4, 6 and 8.
void seed_boundary(std::vector<SizeSource>& sources, const std::vector<Point>& polyline, double h) {
    if (polyline.empty()) return;
    for (std::size_t k = 0; k + 1 < polyline.size(); ++k) {
        const Point& a = polyline[k];
        const Point& b = polyline[k + 1];
        const double len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        const std::uint64_t pieces = std::clamp<std::uint64_t>(to_count(std::ceil(len / (h + h))), 1, 200);
        const auto m = static_cast<double>(pieces);
        for (std::uint64_t i = 0; i < pieces; ++i) {
            const double f = static_cast<double>(i) / m;
            sources.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, h});
        }
    }
    // Each segment places its start but not its end, so the last point needs its own source.
    sources.push_back({polyline.back().x, polyline.back().y, h});
}

std::expected<std::vector<Point>, std::string> resample_outline(const std::vector<Point>& outline,
                                                                const SizeField& size) {
    return resample_outline(outline, size_lookup(size));
}

// Cuts the outline at its corners into chains and divides each chain so that its pieces take equal
// shares of the integral of 1/h. Pieces thus come out short where the size is small, and corners
// are kept exactly.
std::expected<std::vector<Point>, std::string> resample_outline(const std::vector<Point>& outline,
                                                                const SizeLookup& size) {
    if (!(std::isfinite(size.h_max) && size.h_max > 0)) return std::unexpected(std::string(bad_size));
    const std::size_t n = outline.size();
    std::vector<Point> loop;
    if (n == 0) return loop;

    // Corners: points where the outline turns by more than 25 degrees.
    std::vector<std::size_t> corners;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& prev = outline[(i + n - 1) % n];
        const Point& here = outline[i];
        const Point& next = outline[(i + 1) % n];
        const double ax = here.x - prev.x;
        const double ay = here.y - prev.y;
        const double bx = next.x - here.x;
        const double by = next.y - here.y;
        const double lengths = std::sqrt(ax * ax + ay * ay) * std::sqrt(bx * bx + by * by);
        double cosine = (ax * bx + ay * by) / std::max(lengths, 1e-300);
        // Rounding can carry the cosine just past 1 or -1, where acos would return NaN.
        if (cosine < -1) cosine = -1;
        if (cosine > 1) cosine = 1;
        // A regular 12-sided outline turns by 30 degrees at each point, so all its points are
        // corners and stay. One with 24 sides turns by 15 degrees and is treated as a smooth
        // curve.
        if (std::acos(cosine) * 57.29577951308232 > 25) corners.push_back(i);
    }
    // A smooth outline still needs a starting point; it becomes one chain that runs round from
    // point 0 back to itself.
    if (corners.empty()) corners.push_back(0);

    std::uint64_t total = 0;
    struct Entry {
        double s;
        Point p;
    };
    std::vector<Entry> table;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const std::size_t first = corners[k];
        const std::size_t last = corners[(k + 1) % corners.size()];
        // Wraps past the end of the outline: with n = 10, a chain from 8 to 2 has (2 + 10 - 8) %
        // 10 = 4 edges. A single corner is both ends of its chain, for which this formula would
        // give 0 instead of the full n.
        const std::size_t edges = corners.size() == 1 ? n : (last + n - first) % n;

        // Integral of 1/h along the chain, sampled at least five times per size.
        table.clear();
        table.push_back({0, outline[first]});
        double s = 0;
        for (std::size_t e = 0; e < edges; ++e) {
            const Point& a = outline[(first + e) % n];
            const Point& b = outline[(first + e + 1) % n];
            const double len = distance(a, b);
            const double h_edge = std::fmin(size_at(size, a.x, a.y), size_at(size, b.x, b.y));
            const std::uint64_t steps =
                std::clamp<std::uint64_t>(to_count(std::ceil(len / (0.2 * h_edge))), 1, 10000);
            const auto steps_d = static_cast<double>(steps);
            for (std::uint64_t j = 1; j <= steps; ++j) {
                const double t = static_cast<double>(j) / steps_d;
                const double tm = t - 0.5 / steps_d;
                // The midpoint rule: each step adds its length divided by the size at its middle.
                // The running s is therefore the number of elements the chain should hold up to
                // that place.
                s = s + (len / steps_d) / size_at(size, a.x + tm * (b.x - a.x), a.y + tm * (b.y - a.y));
                table.push_back({s, {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}});
            }
        }

        const double whole = table.back().s;
        // A chain worth 7.4 elements gets 7 pieces, each worth 7.4 / 7, about 1.06. At least one
        // piece is kept, so a very short chain still contributes its corner.
        const std::uint64_t pieces = std::max<std::uint64_t>(1, to_count(std::round(whole)));
        // A size far below the outline's length would ask for more loop points
        // than any mesh can hold; refuse before placing them.
        total = add_counts(total, pieces);
        if (total > max_loop_points) return std::unexpected(std::string(too_fine));

        // The chain's end is left out because the next chain starts with it, or the loop closes on
        // it.
        loop.push_back(outline[first]);
        const auto pieces_d = static_cast<double>(pieces);
        std::size_t i = 0;
        for (std::uint64_t piece = 1; piece < pieces; ++piece) {
            // Targets rise from piece to piece, so i never has to move back and the table is
            // walked once per chain. The new point is interpolated between the two entries that
            // enclose the target.
            const double target = static_cast<double>(piece) * whole / pieces_d;
            while (i + 1 < table.size() && !(target <= table[i + 1].s)) ++i;
            const std::size_t j = std::min(i + 1, table.size() - 1);
            const double f = table[j].s > table[i].s ? (target - table[i].s) / (table[j].s - table[i].s) : 0;
            const Point& pi = table[i].p;
            const Point& pj = table[j].p;
            loop.push_back({pi.x + f * (pj.x - pi.x), pi.y + f * (pj.y - pi.y)});
        }
    }
    return loop;
}

std::expected<Mesh, std::string> mesh_region(const std::vector<Point>& outline, const SizeField& field) {
    if (outline.size() < 3) return std::unexpected(std::string("Nothing to mesh."));
    const SizeLookup size = size_lookup(field);

    Working w;
    {
        auto loop = resample_outline(outline, size);
        if (!loop) return std::unexpected(std::move(loop.error()));
        w.loop = std::move(*loop);
    }

    const Box box = bounding_box(outline);
    const double least_x = box.min_x;
    const double least_y = box.min_y;
    const double extent = std::fmax(box.max_x - box.min_x, box.max_y - box.min_y);

    // The two indexes answer different questions. The outline's decides what is inside and where
    // curved edges belong, while the loop's measures clearance from the segments that the
    // triangles will actually use.
    const RegionBoundary outline_index = build_region_boundary({outline});
    const RegionBoundary loop_index = build_region_boundary({w.loop});

    {
        auto interior = place_interior_points(size, outline_index, loop_index, least_x, least_y, extent);
        if (!interior) return std::unexpected(std::move(interior.error()));
        w.interior = std::move(*interior);
    }

    auto tri = triangulate_with_recovery(w, outline_index, size, extent);
    if (!tri) return std::unexpected(std::move(tri.error()));
    tri = smooth(w, std::move(*tri), outline_index, loop_index, size, extent);
    if (!tri) return std::unexpected(std::move(tri.error()));
    // Taken after smoothing, because both recovery and smoothing change w; the triangles number
    // the points of this final state.
    const std::vector<Point> points = all_points(w);

    Mesh mesh;
    // Corner nodes in order of first use; points in no triangle are left out.
    std::vector<std::uint64_t> node_of(points.size(), no_index);
    for (const auto& t : tri->triangles) {
        for (std::uint64_t p : t) {
            if (node_of[p] != no_index) continue;
            node_of[p] = mesh.nodes.size();
            mesh.nodes.push_back(points[p]);
        }
    }
    mesh.corner_count = mesh.nodes.size();

    // Each element edge, found among the edges that start at its lesser
    // corner (a handful each): its mid-side node, made at its first use, and
    // how many elements use it.
    struct EdgeInfo {
        std::uint64_t other = 0;
        std::uint64_t mid = 0;
        std::uint32_t uses = 0;
    };
    const std::uint64_t corners = mesh.corner_count;
    // Sides are counted under their lesser corner to reserve room in edges. A side shared by two
    // triangles is counted twice but stored once, so the room always suffices and filled marks how
    // much of it is in use.
    std::vector<std::uint64_t> from(corners + 1, 0);
    for (const auto& t : tri->triangles)
        for (int k = 0; k < 3; ++k) ++from[std::min(node_of[t[k]], node_of[t[(k + 1) % 3]]) + 1];
    for (std::uint64_t i = 0; i < corners; ++i) from[i + 1] += from[i];
    std::vector<std::uint64_t> filled(from.begin(), from.end() - 1);
    std::vector<EdgeInfo> edges(from[corners]);
    std::vector<std::uint64_t> edge_of;  // per element side, its edge
    edge_of.reserve(3 * tri->triangles.size());
    mesh.elements.reserve(tri->triangles.size());
    for (const auto& t : tri->triangles) {
        const std::array<std::uint64_t, 3> c{node_of[t[0]], node_of[t[1]], node_of[t[2]]};
        std::array<std::uint64_t, 6> element{c[0], c[1], c[2], 0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t a = c[k];
            const std::uint64_t b = c[(k + 1) % 3];
            const std::uint64_t lo = std::min(a, b);
            const std::uint64_t hi = std::max(a, b);
            std::uint64_t e = from[lo];
            while (e < filled[lo] && edges[e].other != hi) ++e;
            if (e == filled[lo]) {
                const Point& pa = mesh.nodes[a];
                const Point& pb = mesh.nodes[b];
                // When the search fails, e equals filled[lo], so after this line it refers to the
                // new entry. mid is the number of the node pushed next, which is why the entry is
                // written before the push.
                edges[filled[lo]++] = {hi, mesh.nodes.size(), 0};
                mesh.nodes.push_back({(pa.x + pb.x) / 2, (pa.y + pb.y) / 2});
            }
            ++edges[e].uses;
            edge_of.push_back(e);
            // The node between corners k and k + 1 takes place 3 + k, the order shape_functions
            // expects.
            element[3 + k] = edges[e].mid;
        }
        mesh.elements.push_back(element);
    }
    // A side used by a single element lies on the boundary. This needs a second pass, since a
    // count is final only after all elements have been entered.
    for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
        const auto& el = mesh.elements[i];
        for (int k = 0; k < 3; ++k)
            if (edges[edge_of[3 * i + k]].uses == 1) mesh.boundary_edges.push_back({el[k], el[3 + k], el[(k + 1) % 3]});
    }

    // Mid-side nodes of boundary edges go back onto the outline where it runs
    // close to them, so that curved outlines stay curved.
    for (const auto& be : mesh.boundary_edges) {
        Point& mid = mesh.nodes[be[1]];
        const Point q = nearest_boundary_point(outline_index, mid.x, mid.y);
        // A midpoint moves only if the outline is nearer than a fifth of the edge's length, so
        // under 2 for an edge of 10. A larger move would bend the element strongly. The node
        // belongs to one element alone, so no neighbour is distorted.
        if (distance(mid, q) < 0.2 * distance(mesh.nodes[be[0]], mesh.nodes[be[2]])) mid = q;
    }
    return mesh;
}

// Points i0 to i1, both included, on a circle where n steps make half a turn and rising i lowers
// the angle. With a0 = 0, n = 4 and i = 2 the angle is -π/2, giving (cx, cy - rho). An empty range
// gives no points.
std::vector<Point> circle_arc_points(double a0, std::int32_t n, double cx, double cy, double rho, std::int32_t i0,
                                     std::int32_t i1) {
    std::vector<Point> points;
    if (i1 < i0) return points;
    points.reserve(static_cast<std::size_t>(std::int64_t{i1} - i0 + 1));
    // The 64-bit counter can step past i1 even when i1 is the largest 32-bit value, where a 32-bit
    // one would overflow.
    for (std::int64_t i = i0; i <= i1; ++i) {
        const double a = (static_cast<double>(i) * -std::numbers::pi) / static_cast<double>(n) + a0;
        points.push_back({cx + rho * std::cos(a), cy + rho * std::sin(a)});
    }
    return points;
}

}  // namespace vessora::fem
