// Corners of part profiles: rounding chosen corners with tangent arcs, the
// callouts of those arcs, putting the sharp corners back, and the clearance
// rules of a rounded, set-back corner against a fillet.
//
// A profile is a closed list of (r, z) points (the last joins the first);
// edge i runs from point i to point i + 1. Turns are measured with r as the
// first axis and z as the second: a left (counter-clockwise) turn is positive.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "engine/geometry.hpp"

namespace vessora {

// A corner to round: the corner point, the radius (m) and the label that its
// arc will carry ("fillet", "relief", "corner", ...).
struct CornerRequest {
    RzPoint at{};
    double radius = 0;
    std::string kind;
    bool operator==(const CornerRequest&) const = default;
};

// A rounded profile and its arcs, in corner order.
struct FilletedProfile {
    std::vector<RzPoint> profile;
    std::vector<CornerArc> arcs;
    bool operator==(const FilletedProfile&) const = default;
};

// The signed turn at point i from the edge arriving there to the edge
// leaving it, in (−π, π]; 0 for an index past the end.
double turn_angle(std::span<const RzPoint> profile, std::size_t i);

// Rounds the corners that the requests name with their radius and label (a
// request of radius 0 keeps its corner sharp), every other inside corner
// (turn ≤ 0) with `root_radius` labelled "root"; outside corners no request
// names stay sharp. Radii shrink to fit the edges between corners; near-
// straight and near-reversing corners stay sharp.
FilletedProfile fillet_profile(std::span<const RzPoint> profile, std::span<const CornerRequest> requests,
                               double root_radius);

// Rounds only the corners that the requests name with a positive radius,
// after tidying the profile.
FilletedProfile fillet_corners(std::span<const RzPoint> profile, std::span<const CornerRequest> requests);

// The callouts of the "fillet" and "relief" arcs at each arc's middle point;
// a relief's minimum is `relief_min`.
std::vector<PartDim> corner_dims(std::span<const CornerArc> arcs, double relief_min);

// Where an arc runs in a point list: the index of its first tangent point,
// of its second, and the arc's own index.
struct ArcSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t arc = 0;
    bool operator==(const ArcSpan&) const = default;
};

// The arcs whose two tangent points both lie in the list, in arc order.
std::vector<ArcSpan> match_edges_to_points(std::span<const CornerArc> arcs, std::span<const RzPoint> points);

// The profile with every arc found in it replaced by its sharp corner.
std::vector<RzPoint> remove_corner_arcs(std::span<const RzPoint> points, std::span<const CornerArc> arcs);

// The least distance (m) from a quarter-round fillet of radius r in the
// corner at the origin to the region X ≥ b, Y ≥ 0 whose corner is rounded
// by a relief of radius s; negative when the fillet enters the region.
double fillet_clearance(double r, double b, double s);

// The relief radius (m) that keeps a fillet of radius r at least clearance
// c away from the region set back by b.
double least_relief_radius(double r, double b, double c);

}  // namespace vessora
