// The scene of a case: every part placed in one axial frame, the bought
// items beside the made ones, and the triangle meshes that the drawings
// shade. The parts to make themselves are built in engine/parts.hpp.
//
// Case frame: z along the axis from the tube's forward end, growing aft; r
// the radius; metres, angles in radians. Mesh frame: x along the motor axis
// (the case frame's z), y = r cos θ, z = r sin θ, θ the angle round the axis.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/geometry.hpp"

namespace vessora {

struct CaseAnalysis;

using Vec3 = std::array<double, 3>;

inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// How the drawings render a piece: picked from its material or its role.
enum class MaterialFamily : std::uint8_t {
    metal = 0,      // any material not matched below, e.g. aluminium alloys
    steel = 1,      // steels; retaining rings, screws and pins
    graphite = 2,
    phenolic = 3,   // phenolic, paper and glass-epoxy laminates
    liner = 4,
    elastomer = 5,  // O-rings
    composite = 6,  // carbon, glass and aramid fibre
    cutout = 7,     // the cut-outs that show drilled holes
};

// One triangle of a piece's surface.
struct MeshTriangle {
    std::array<Vec3, 3> v{};  // vertices
    std::array<Vec3, 3> n{};  // vertex normals
    std::uint32_t piece = 0;  // index of the scene piece it came from
    std::uint32_t group = 0;  // smoothing group within the piece; 0 on cut faces
    bool cap = false;         // lies on a cut face of a half view
    bool operator==(const MeshTriangle&) const = default;
};

// A radial cylinder (a screw, a pin, a hole's cut-out) at station `z` and
// angle `angle` round the axis, from radius `r_in` to `r_out`, of diameter `d`.
struct SceneRod {
    double z = 0;
    double angle = 0;
    double r_in = 0;
    double r_out = 0;
    double d = 0;
    bool operator==(const SceneRod&) const = default;
};

// A drawable piece: a closed (r, z) profile in the case frame to revolve
// about the axis, or a rod.
struct ScenePiece {
    std::variant<std::vector<RzPoint>, SceneRod> shape;
    std::uint64_t part = 0;  // the `id` of its scene part
    MaterialFamily family = MaterialFamily::metal;
    bool operator==(const ScenePiece&) const = default;
};

// One line of the assembly's parts list.
struct ScenePart {
    std::string name;
    std::string material;           // display name
    std::optional<MadePart> part;   // in its own frame; none for bought items
    std::uint64_t id = 0;           // position in the list, from 1
    std::uint32_t quantity = 0;
    bool operator==(const ScenePart&) const = default;
};

struct Scene {
    std::vector<ScenePiece> pieces;  // in the order built
    std::vector<ScenePart> parts;
    double od = 0;  // the tube's, or the one part's
    bool operator==(const Scene&) const = default;
};

// The assembled case: the made parts and insulator discs where they sit, the
// liner, O-rings, retaining rings and screws or pins. Never fails.
Scene scene_parts(const CaseAnalysis& analysis);

// The family of a material key, matched without regard to ASCII case.
MaterialFamily material_family(std::string_view key);

// Points k = first .. end − 1 of a circle of twenty points a full turn.
std::vector<RzPoint> circle_points(double centre_r, double centre_z, double radius, std::size_t first,
                                   std::size_t end);

// Ear-clipped triangles of a simple polygon, as index triples into its
// points, counter-clockwise. Fewer than three points give none.
std::vector<std::array<std::uint64_t, 3>> triangulate_profile(std::span<const RzPoint> points);

// The pieces' surfaces: profiles swept 96 steps about the axis (a full view),
// or 48 steps over the half y ≥ 0 with both cut faces closed (a half view);
// rods as 16-sided cylinders. Normals point out of the solid.
std::vector<MeshTriangle> revolve_profile(std::span<const ScenePiece> pieces, bool half);

// Where a piece's label leader starts; none for a piece that a half view
// leaves out or that has no area.
std::optional<Vec3> piece_anchor(const ScenePiece& piece, bool half);

// The scene of one part on its own sheet, in its own frame: its body and a
// cut-out for every hole.
Scene part_solids(const MadePart& part);

}  // namespace vessora
