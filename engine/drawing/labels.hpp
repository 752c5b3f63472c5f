// The features of a made part that its section view names: diameters,
// grooves and reliefs, the nozzle's throat, land, end bores and cone angles,
// threads, the knurl and the corner notes, each with a label stacked clear
// of the others; and the stations its ordinates dimension.
#pragma once

#include <string>
#include <vector>

#include "engine/geometry.hpp"

namespace vessora {

// Where a side-on view of a part lies on a sheet: station z is drawn at
// x = origin_x + (z − z_origin) × scale; radius r at axis_y ± r × scale.
struct SectionPlacement {
    double origin_x = 0;
    double axis_y = 0;
    double scale = 1;  // points per metre
    double z_origin = 0;
    double r_cut = 0;  // above 0: a partial view of the wall above this radius
    bool operator==(const SectionPlacement&) const = default;
};

struct FeatureLabel {
    std::string text;
    double r = 0;  // m: where the leader ends
    double z = 0;
    bool lower = false;  // labelled on the outside half, below the axis
    double y = 0;        // sheet y of the baseline, once stacked
    bool operator==(const FeatureLabel&) const = default;
};

// One inner cone of a nozzle part, its ends as (r, z).
struct ConeSegment {
    RzPoint small{};
    RzPoint large{};
    double half_angle = 0;  // degrees
    bool exit = false;      // on the exit side of the throat
    bool operator==(const ConeSegment&) const = default;
};

// The least difference of a profile that the drawings show as a feature: a
// tenth of the finest unit they print (0.01 mm). A taper, step or edge no
// larger is rounding noise of the part builders, not something to machine.
inline constexpr double feature_floor = 1e-6;  // m

// A closed profile without its differences below the floor: radii within
// the floor of each other become one (and stations likewise), taking the
// value most points share (the least on a tie); then repeated points and
// points within the floor of the straight line between their neighbours go.
std::vector<RzPoint> profile_without_noise(std::vector<RzPoint> profile);

// The part as the drawings dimension it: every corner arc folded back to its
// sharp corner and the profile without its differences below the floor.
MadePart part_with_sharp_corners(const MadePart& part);

// The inner cones of a part keyed "nozzle", "insert" or "aft"; none for others.
std::vector<ConeSegment> nozzle_cones(const MadePart& part);

// Labels a diameter once per side: adds "Ø{2r}{suffix}" at (r, z), or gives
// a bare label of that diameter on that side the first suffix offered.
void add_diameter_label(bool metric, const MadePart& part, std::vector<FeatureLabel>& labels, double r, double z,
                        std::string_view suffix);

// The labels of the features in the window [z_min, z_max], lower ones first
// (outermost first), then the others from the innermost, stacked 9 pt apart.
std::vector<FeatureLabel> feature_labels(const MadePart& part, const SectionPlacement& placement, double z_min,
                                         double z_max, bool metric);

// Every corner station of the sharp-cornered profile and every hole row in
// the window, ascending, none within 1e-6 m of the one before.
std::vector<double> ordinate_stations(const MadePart& part, double z_min, double z_max);

}  // namespace vessora
