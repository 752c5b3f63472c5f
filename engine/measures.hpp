// Measures of a made part's closed (r, z) profile: its radial extent at a
// station and its finished volume.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/geometry.hpp"

namespace vessora {

// The least and largest radius of a profile at one axial station.
struct RadialExtent {
    double inner = 0;
    double outer = 0;
    bool operator==(const RadialExtent&) const = default;
};

// Where the profile's edges cross the station z (ends included; edges square
// to the axis never cross): the largest crossing, never below 0, and the least,
// 0 when only one edge crosses. (0, 0) when nothing crosses. NaN crossings are
// passed over.
RadialExtent profile_extent_at(std::span<const RzPoint> profile, double z);

// The revolved profile's volume by Pappus' rule, either way round, less every
// hole row (a row without a depth goes through the wall at its station). Not
// clamped: holes larger than the body give a negative volume. m³.
double part_volume(const MadePart& part);

// The web between neighbouring blind radial holes of radius `rh`, `count`
// evenly round a row, at their bottoms `bottom_r` from the axis, where their
// axes come closest; below 0 they meet.
double radial_row_web(double bottom_r, double rh, std::uint32_t count);

// The bottom radius at which such a row's holes leave `web` between them.
double radial_row_bottom(double web, double rh, std::uint32_t count);

// What a closure's blind radial hole keeps between its bottom and a bore it
// would otherwise break into (a one-piece nozzle's contour, a carrier's lip
// hole or nozzle bore, a forward well or its ejection port): the screw
// room the layout sizes a fastener for and the depth the hole is drilled to
// both leave this much (m, 0.030 in).
inline constexpr double hole_bore_web = 7.62e-4;

// What the bottoms of neighbouring holes of one row keep between them, where
// their axes close in towards the part's, so that the drills do not meet
// (m, 0.010 in).
inline constexpr double hole_row_web = 2.54e-4;

// The least wall a shop leaves between a drilled hole and another surface.
inline constexpr double shop_least_wall = 3.81e-4;  // m, 0.015 in

// The included angle of a standard twist drill's point.
inline constexpr double drill_point_angle = 118;  // degrees

// What the point of the drill that makes a blind radial hole leaves under it.
struct DrillPointWall {
    double wall = 0;      // m: to the nearest surface but the one drilled from; below 0, how far it breaks through
    RzPoint nearest{};    // the nearest point of that surface
    bool bore = false;    // that surface is a bore (constant radius), else a face or a cone
    bool operator==(const DrillPointWall&) const = default;
};

// A blind hole row's drill, drilled to its depth at full diameter from the
// outer surface with a 118° point, against the part's profile in the plane
// of the hole's axis (where a bore of revolution comes nearest): the least
// distance from the point's cone to any edge of the profile but those of
// the outer surface and of the axis, or how far the point's tip stands
// outside the part.
// None for a hole without a depth.
std::optional<DrillPointWall> drill_point_wall(const MadePart& part, const PartHole& hole);

}  // namespace vessora
