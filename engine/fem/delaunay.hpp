#pragma once
// Delaunay triangulation by a sweep over the convex hull, cut back to a region.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "engine/fem/mesh.hpp"

namespace vessora::fem {

// "No index" in the sweep's index lists.
inline constexpr std::uint64_t no_index = ~std::uint64_t{0};

// A boundary edge the triangulation must contain, as two point indices in
// either direction.
using Segment = std::array<std::uint64_t, 2>;

struct Triangulation {
    std::vector<std::array<std::uint64_t, 3>> triangles;  // counter-clockwise
    std::vector<std::uint64_t> missing_segments;          // ascending positions
    bool operator==(const Triangulation&) const = default;
};

// Working record of one triangulate call. Half-edge e belongs to slot e / 3
// and runs from triangles[e] to triangles[next(e)].
struct SweepState {
    std::vector<std::uint64_t> triangles;
    std::vector<std::uint64_t> halfedges;
    std::vector<std::uint64_t> hull_prev;
    std::vector<std::uint64_t> hull_next;
    std::vector<std::uint64_t> hull_tri;
    std::vector<std::uint64_t> hull_hash;
    std::vector<std::uint64_t> edge_stack;
    std::vector<Point> points;
    std::uint64_t hull_start = 0;
    double cx = 0;
    double cy = 0;
};

// Appends a triangle slot and links its half-edges with a, b and c; gives the
// slot's first half-edge.
std::uint64_t add_triangle(SweepState& state, std::uint64_t i0, std::uint64_t i1, std::uint64_t i2,
                           std::uint64_t a, std::uint64_t b, std::uint64_t c);

// Restores the Delaunay property around half-edge a by flips.
std::uint64_t legalize(SweepState& state, std::uint64_t a);

// Triangulates the points, keeps the triangles inside the region that are not
// nearly flat for the local size, and reports the segments that are not edges
// of a kept triangle. jitter_scale sets the size of the fixed perturbation.
std::expected<Triangulation, std::string> triangulate(const std::vector<Point>& points,
                                                      const RegionBoundary& region,
                                                      const std::vector<Segment>& segments,
                                                      const SizeField& size, double jitter_scale);
std::expected<Triangulation, std::string> triangulate(const std::vector<Point>& points,
                                                      const RegionBoundary& region,
                                                      const std::vector<Segment>& segments,
                                                      const SizeLookup& size, double jitter_scale);

// Stable sort of point indices by their keys in the total order of doubles.
void sort_by_distance(std::vector<std::uint64_t>& indices, const std::vector<double>& keys);

}  // namespace vessora::fem
