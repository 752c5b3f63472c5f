// The scene of a case: its pieces in one axial frame and the triangle meshes
// that the drawings shade.
//
// Mesh frame: x along the motor axis (the case frame's z), y = r cos θ,
// z = r sin θ, θ the angle round the axis; metres.
#pragma once

#include <array>
#include <cstdint>

namespace vessora {

using Vec3 = std::array<double, 3>;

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

}  // namespace vessora
