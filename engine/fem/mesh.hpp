#pragma once
// Region mesher: size field, boundary index, boundary seeding and resampling,
// and the six-node triangle mesh of one closed outline.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vessora::fem {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// The least and greatest coordinates of some points (NaN coordinates are
// passed over; all NaN when there are none).
struct Box {
    double min_x = 0;
    double max_x = 0;
    double min_y = 0;
    double max_y = 0;
    bool operator==(const Box&) const = default;
};
Box bounding_box(const std::vector<Point>& points);

// A point where a given element size is wanted.
struct SizeSource {
    double x = 0;
    double y = 0;
    double h = 0;
    bool operator==(const SizeSource&) const = default;
};

// Element size over the plane: the least of h_max and, over the sources,
// h + grade × distance.
struct SizeField {
    std::vector<SizeSource> sources;
    double h_max = 0;
    double grade = 0;
    bool operator==(const SizeField&) const = default;
};

// The size wanted at (x, y); terms that are not numbers are passed over.
double size_at(const SizeField& size, double x, double y);

// A tree of boxes over numbered items (points, edges): each node's box holds
// the boxes of the items below it; an inner node's two children stand at
// first and first + 1, a leaf lists at most eight items. Items whose box is
// not finite are left out.
struct BoxTree {
    struct Node {
        Box box;
        std::uint32_t first = 0;
        std::uint32_t count = 0;  // items of a leaf; 0 for an inner node
        bool operator==(const Node&) const = default;
    };
    std::vector<Node> nodes;
    std::vector<std::uint32_t> items;  // leaf by leaf
    bool operator==(const BoxTree&) const = default;
};
BoxTree build_box_tree(const std::vector<Box>& boxes);

// A size field made quick to ask, for the mesher, which asks it at every
// square, triangle and boundary step: its sources in a box tree whose nodes
// know the least size below them, so that a question looks only at the
// sources near enough to matter. The answers are size_at's, to the bit.
struct SizeLookup {
    std::vector<SizeSource> sources;  // in the tree's item order
    BoxTree tree;
    std::vector<double> least;  // the least h below each node
    double h_max = 0;
    double grade = 0;
    bool scan = false;  // a grade no bound can use: every source is asked
};
SizeLookup size_lookup(const SizeField& size);
double size_at(const SizeLookup& lookup, double x, double y);

// One straight boundary edge from (x0, y0) to (x1, y1).
struct BoundaryEdge {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    bool operator==(const BoundaryEdge&) const = default;
};

// Spatial index of a region's boundary: horizontal bands for the inside test,
// a box tree of the edges for distances. Edges along a boundary seeded
// finely near a corner and coarsely elsewhere differ in length a
// thousandfold; the tree's leaves follow them where cells of one size could
// not.
struct RegionBoundary {
    std::vector<BoundaryEdge> edges;
    std::vector<std::vector<std::uint64_t>> bands;
    double band_origin = 0;
    double band_height = 1e-300;
    BoxTree tree;
    bool operator==(const RegionBoundary&) const = default;
};

// Builds the index of the closed loops' edges.
RegionBoundary build_region_boundary(const std::vector<std::vector<Point>>& loops);

// Distance from (x, y) to the nearest edge; +∞ without edges (or when the
// point is not a number).
double distance_to_boundary(const RegionBoundary& index, double x, double y);

// The closest point of the nearest edge (the first of edges at equal
// distance met by the search); (x, y) itself without edges.
Point nearest_boundary_point(const RegionBoundary& index, double x, double y);

// Whether distance_to_boundary(index, x, y) > threshold, looking only at the
// edges within the threshold.
bool distance_exceeds(const RegionBoundary& index, double x, double y, double threshold);

// Even-odd inside test over the edges of the point's band.
bool region_contains(const RegionBoundary& index, double x, double y);

// Appends size sources along a polyline, at most 2h apart (at most 200 per
// segment), then its last point.
void seed_boundary(std::vector<SizeSource>& sources, const std::vector<Point>& polyline, double h);

// The boundary loop of a closed outline: its corners kept, the stretches
// between them spaced by the local size. Fails with "The mesh would be too
// fine." rather than build a loop of more than 400,000 points, and at once
// when h_max is not a finite number above zero.
std::expected<std::vector<Point>, std::string> resample_outline(const std::vector<Point>& outline,
                                                                const SizeField& size);
std::expected<std::vector<Point>, std::string> resample_outline(const std::vector<Point>& outline,
                                                                const SizeLookup& size);

// Six-node triangle mesh. Elements list their corners counter-clockwise, then
// the mid-side nodes of sides 1-2, 2-3 and 3-1; boundary edges run (start
// corner, mid-side node, end corner) with the region on their left.
struct Mesh {
    std::vector<Point> nodes;
    std::vector<std::array<std::uint64_t, 6>> elements;
    std::vector<std::array<std::uint64_t, 3>> boundary_edges;
    std::uint64_t corner_count = 0;
    bool operator==(const Mesh&) const = default;
};

// Meshes the region inside one closed outline (either orientation) with
// elements of about the size the field asks for.
std::expected<Mesh, std::string> mesh_region(const std::vector<Point>& outline, const SizeField& size);

// Points (cx + rho cos a_i, cy + rho sin a_i), a_i = (i × (−π)) / n + a0, for
// i = i0 … i1 inclusive; empty when i1 < i0.
std::vector<Point> circle_arc_points(double a0, std::int32_t n, double cx, double cy, double rho,
                                     std::int32_t i0, std::int32_t i1);

}  // namespace vessora::fem
