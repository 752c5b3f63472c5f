// Measures of a made part's closed (r, z) profile: its radial extent at a
// station and its finished volume.
#pragma once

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

}  // namespace vessora
