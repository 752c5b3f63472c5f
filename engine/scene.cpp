/*
 * Turns an analysed case, or a single made part, into outlines in the (r, z) plane and radial
 * rods, and turns those into triangles for a 3D view. scene_parts places every outline in one case
 * frame, with z = 0 at the tube's forward end, and gives each piece the id of its entry in the
 * parts list; part_solids does the same for one part in its own frame. revolve_profile then sweeps
 * the pieces about the axis, whole or cut in half, and tags each triangle with its piece's index.
 * Mesh points carry the case axis first, then the radius spread over the other two coordinates.
 * Nothing is shared between calls: each result is built from the arguments alone.
 */
#include "engine/scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include <fmt/format.h>

#include "engine/case_analysis.hpp"
#include "engine/measures.hpp"
#include "engine/parts.hpp"

namespace vessora {

namespace {

constexpr double pi = std::numbers::pi;

// Twice the signed area of a closed (r, z) polygon: positive counter-clockwise.
double shoelace(std::span<const RzPoint> p) {
    // The modulo below closes the outline, so the first point must not be repeated at the end. A
    // counter-clockwise unit square gives 2.
    double s = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const RzPoint& a = p[i];
        const RzPoint& b = p[(i + 1) % p.size()];
        s += a[0] * b[1] - b[0] * a[1];
    }
    return s;
}

// (b − a) × (c − a) in the (r, z) plane.
double cross2(const RzPoint& a, const RzPoint& b, const RzPoint& c) {
    // Positive when a, b, c turn counter-clockwise, and twice the triangle's area in size.
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Adds a triangle unless it has no area, its corners ordered so that its face
// normal points along `outward`.
void emit(std::vector<MeshTriangle>& out, std::array<Vec3, 3> v, std::array<Vec3, 3> n, const Vec3& outward,
          std::uint32_t piece, std::uint32_t group, bool cap) {
    const Vec3 face = cross(sub(v[1], v[0]), sub(v[2], v[0]));
    // The face vector is as long as twice the area, so this drops triangles whose doubled area is
    // under 1e-20. They arise where an outline touches the axis and one side of a swept quad
    // shrinks to a point.
    if (dot(face, face) < 1e-40) return;
    // Corners and normals swap together, so each normal stays with its own corner.
    if (dot(face, outward) < 0) {
        std::swap(v[1], v[2]);
        std::swap(n[1], n[2]);
    }
    out.push_back({v, n, piece, group, cap});
}

// Meshes a radial cylinder as a 16-sided prism closed at both ends: four triangles a step, 64 in
// all, which is the figure revolve_profile reserves. The side, the outer end and the inner end get
// groups 1, 2 and 3, so the rims stay sharp edges.
void revolve_rod(std::vector<MeshTriangle>& out, const SceneRod& rod, std::uint32_t piece) {
    const double c = std::cos(rod.angle);
    const double s = std::sin(rod.angle);
    const Vec3 radial{0, c, s};
    const Vec3 inward{0, -c, -s};
    // At right angles to both the rod and the case axis; with the axis it spans the rod's round
    // section.
    const Vec3 tangent{0, -s, c};
    const double half_d = rod.d / 2;
    auto centre = [&](double rho) { return Vec3{rod.z, rho * c, rho * s}; };
    auto rim_normal = [&](int k) {
        const double a = 2 * pi * k / 16;
        return Vec3{std::cos(a), std::sin(a) * tangent[1], std::sin(a) * tangent[2]};
    };
    // The rim point is the centre moved half a diameter along the normal, so the same vector
    // serves as the vertex normal and the flat sides can shade as round.
    auto rim = [&](double rho, const Vec3& n) {
        const Vec3 o = centre(rho);
        return Vec3{o[0] + half_d * n[0], o[1] + half_d * n[1], o[2] + half_d * n[2]};
    };
    const Vec3 c_in = centre(rod.r_in);
    const Vec3 c_out = centre(rod.r_out);
    for (int k = 0; k < 16; ++k) {
        const Vec3 n0 = rim_normal(k);
        const Vec3 n1 = rim_normal(k + 1);
        const Vec3 in0 = rim(rod.r_in, n0);
        const Vec3 in1 = rim(rod.r_in, n1);
        const Vec3 out0 = rim(rod.r_out, n0);
        const Vec3 out1 = rim(rod.r_out, n1);
        // Points out through the middle of the facet. Its length does not matter, since emit uses
        // only the sign of the dot product.
        const Vec3 side{n0[0] + n1[0], n0[1] + n1[1], n0[2] + n1[2]};
        emit(out, {in0, out0, out1}, {n0, n0, n1}, side, piece, 1, false);
        emit(out, {in0, out1, in1}, {n0, n1, n1}, side, piece, 1, false);
        emit(out, {c_out, out0, out1}, {radial, radial, radial}, radial, piece, 2, false);
        emit(out, {c_in, in0, in1}, {inward, inward, inward}, inward, piece, 3, false);
    }
}

// Smoothing groups of a profile's edges: a new group after every corner
// sharper than 20°, the last group joining the first when the corner at
// point 0 is smooth.
std::vector<std::uint32_t> smoothing_groups(std::span<const RzPoint> p) {
    const std::size_t n = p.size();
    std::vector<std::array<double, 2>> dir(n);
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& a = p[i];
        const RzPoint& b = p[(i + 1) % n];
        // The floor avoids dividing by zero when two neighbouring points coincide. Such an edge
        // gets direction (0, 0) and so counts as sharp at both its ends.
        const double l = std::fmax(std::hypot(b[0] - a[0], b[1] - a[1]), 1e-300);
        dir[i] = {(b[0] - a[0]) / l, (b[1] - a[1]) / l};
    }
    // The corner at point i lies between edge i - 1 and edge i; the limit is the cosine of 20°. A
    // 20-point circle turns 18° at each point, so it stays one smooth group.
    auto sharp = [&](std::size_t i) {
        const auto& in = dir[(i + n - 1) % n];
        const auto& out = dir[i];
        return in[0] * out[0] + in[1] * out[1] < 0.9396926207859084;
    };
    std::vector<std::uint32_t> group(n, 0);
    std::uint32_t g = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (sharp(i)) ++g;
        group[i] = g;
    }
    // The loop above starts at corner 1, so a smooth corner 0 has split one surface between the
    // last group and group 0; this joins them again.
    if (g > 0 && !sharp(0)) {
        for (std::uint32_t& x : group) {
            if (x == g) x = 0;
        }
    }
    return group;
}

Vec3 at_angle(const RzPoint& p, double c, double s) { return {p[1], p[0] * c, p[0] * s}; }

// Sweeps each edge of the outline into a band of quads, two triangles a step, and for a half view
// closes the two cut faces with the triangulated profile.
void revolve_outline(std::vector<MeshTriangle>& out, std::span<const RzPoint> p, bool half, std::uint32_t piece) {
    const std::size_t n = p.size();
    if (n < 3) return;
    // Lets the outline run either way round: the edge normals below are flipped for a clockwise
    // one, so they point out of the material in both cases.
    const double orient = shoelace(p) >= 0 ? 1.0 : -1.0;
    const std::vector<std::uint32_t> groups = smoothing_groups(p);
    // Both views use the same 3.75° step. The half runs from -90° to +90°, which keeps the side
    // where the second coordinate is positive.
    const int steps = half ? 48 : 96;
    const double start = half ? -pi / 2 : 0.0;
    const double range = half ? pi : 2 * pi;
    // The sines and cosines are worked out once for all edges: one more entry than steps for the
    // quad borders, one per step for the middles.
    std::vector<double> cs(steps + 1), sn(steps + 1), cm(steps), sm(steps);
    for (int k = 0; k <= steps; ++k) {
        const double t = start + k * range / steps;
        cs[k] = std::cos(t);
        sn[k] = std::sin(t);
    }
    for (int k = 0; k < steps; ++k) {
        const double ta = start + k * range / steps;
        const double tb = start + (k + 1) * range / steps;
        cm[k] = std::cos((ta + tb) / 2);
        sm[k] = std::sin((ta + tb) / 2);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& a = p[i];
        const RzPoint& b = p[(i + 1) % n];
        // An edge lying on the axis sweeps no surface.
        if (a[0] < 1e-12 && b[0] < 1e-12) continue;
        const double l = std::fmax(std::hypot(b[0] - a[0], b[1] - a[1]), 1e-300);
        // The edge direction turned a quarter clockwise, which is outward for a counter-clockwise
        // outline. An outer wall from (1, 0) to (1, 2) gives nr = 1, nz = 0, straight away from
        // the axis.
        const double nr = orient * (b[1] - a[1]) / l;
        const double nz = -orient * (b[0] - a[0]) / l;
        // Shifted by one because group 0 is kept for the cut faces.
        const std::uint32_t group = groups[i] + 1;
        for (int k = 0; k < steps; ++k) {
            // The normals follow the turn around the axis, but along the profile each keeps its
            // own edge's slope; the group number tells which edges form one smooth surface.
            const Vec3 na{nz, nr * cs[k], nr * sn[k]};
            const Vec3 nb{nz, nr * cs[k + 1], nr * sn[k + 1]};
            const Vec3 mid{nz, nr * cm[k], nr * sm[k]};
            const Vec3 a_a = at_angle(a, cs[k], sn[k]);
            const Vec3 a_b = at_angle(a, cs[k + 1], sn[k + 1]);
            const Vec3 b_a = at_angle(b, cs[k], sn[k]);
            const Vec3 b_b = at_angle(b, cs[k + 1], sn[k + 1]);
            // When a or b is on the axis, one of these two triangles has two equal corners and
            // emit drops it.
            emit(out, {a_b, b_a, b_b}, {nb, na, nb}, mid, piece, group, false);
            emit(out, {a_b, a_a, b_a}, {nb, na, na}, mid, piece, group, false);
        }
    }
    if (!half) return;
    const Vec3 down{0, -1, 0};
    const auto triangles = triangulate_profile(p);
    const double cut_c[2] = {std::cos(-pi / 2), std::cos(pi / 2)};
    const double cut_s[2] = {std::sin(-pi / 2), std::sin(pi / 2)};
    for (const auto& t : triangles) {
        for (int side = 0; side < 2; ++side) {
            const double c = cut_c[side];
            const double s = cut_s[side];
            // The two cut faces see the profile from opposite sides, so one order of corners
            // cannot suit both; emit turns whichever faces the wrong way.
            emit(out, {at_angle(p[t[0]], c, s), at_angle(p[t[1]], c, s), at_angle(p[t[2]], c, s)}, {down, down, down},
                 down, piece, 0, true);
        }
    }
}

// Places a made part's profile in the case frame: its z = 0 at z0, its z
// axis aft, or forward when mirrored (the points then run the other way so
// the outline keeps its sense).
std::vector<RzPoint> placed(const MadePart& part, double z0, bool mirrored) {
    std::vector<RzPoint> out;
    out.reserve(part.profile.size());
    if (mirrored) {
        // With z0 = 0.49, a point at z = 0.02 of the part lands at 0.47.
        for (auto it = part.profile.rbegin(); it != part.profile.rend(); ++it) out.push_back({(*it)[0], z0 - (*it)[1]});
    } else {
        for (const RzPoint& q : part.profile) out.push_back({q[0], z0 + q[1]});
    }
    return out;
}

// The factor 0.97 keeps the drawn ring just clear of the surfaces its radius was fitted between,
// so they do not touch in the view.
std::vector<RzPoint> o_ring_section(double centre_r, double centre_z, double rho) {
    return circle_points(centre_r, centre_z, 0.97 * rho, 0, 20);
}

}  // namespace

// Matches words in the lower-cased key, and the first family that fits wins, so the order of the
// tests matters: a key with both "g10" and "glass" is phenolic, not composite.
MaterialFamily material_family(std::string_view key) {
    std::string k(key);
    for (char& c : k) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    auto any = [&](std::initializer_list<std::string_view> words) {
        return std::ranges::any_of(words, [&](std::string_view w) { return k.contains(w); });
    };
    if (k.size() >= 8 && k.starts_with("graphite")) return MaterialFamily::graphite;
    if (any({"phenolic", "paper", "garolite", "g10", "g-10"})) return MaterialFamily::phenolic;
    if (any({"carbon", "glass", "aramid", "kevlar"})) return MaterialFamily::composite;
    // "ss-" counts only at the start, because it also occurs inside other words, as in
    // "brass-360".
    if (k.starts_with("ss-") || any({"steel", "stainless", "4130", "1018", "17-4"})) return MaterialFamily::steel;
    return MaterialFamily::metal;
}

// Points first up to but not including end, in steps of 18°. 0 to 20 is the whole circle without
// repeating its first point; 0 to 6 is the quarter from 0° to 90°.
std::vector<RzPoint> circle_points(double centre_r, double centre_z, double radius, std::size_t first,
                                   std::size_t end) {
    std::vector<RzPoint> out;
    for (std::size_t k = first; k < end; ++k) {
        const double a = 2 * pi * static_cast<double>(k) / 20;
        out.push_back({centre_r + radius * std::cos(a), centre_z + radius * std::sin(a)});
    }
    return out;
}

// Builds the scene in the tube's frame. Each closure's layout measures from its own end of the
// tube, so forward distances are used as they stand, while aft ones are taken from the length and
// their parts mirrored.
Scene scene_parts(const CaseAnalysis& a) {
    const CaseDesign& d = a.design;
    const double length = d.tube.length;
    const ClosureGeometry& fwd = a.forward.layout;
    const ClosureGeometry& aft = a.aft.layout;
    const std::vector<MadePart> made = made_parts(a);
    const std::vector<MadePart> discs = insulator_discs(a);
    // Null when the case has no such part. The pointers lead into the two lists above, which must
    // stay unchanged while they are in use.
    auto find = [&](std::string_view key) -> const MadePart* {
        for (const std::vector<MadePart>* list : {&made, &discs}) {
            for (const MadePart& p : *list) {
                if (p.key == key) return &p;
            }
        }
        return nullptr;
    };

    Scene scene;
    auto add_part = [&](std::string name, std::string material, std::optional<MadePart> part, std::uint32_t quantity) {
        // Taken before the entry is added, so ids start at 1 and an entry's index is its id less
        // one.
        const std::uint64_t id = scene.parts.size() + 1;
        scene.parts.push_back({std::move(name), std::move(material), std::move(part), id, quantity});
        return id;
    };
    // A null part is passed over, so parts that only some cases have need no test at the call.
    auto place = [&](const MadePart* p, double z0, bool mirrored) {
        if (!p) return;
        const std::uint64_t id = add_part(p->name, material_name(p->material), *p, 1);
        scene.pieces.push_back({placed(*p, z0, mirrored), id, material_family(p->material)});
    };

    place(find("tube"), 0, false);
    place(find("fwd"), fwd.face - (fwd.thrust ? fwd.thrust->reach : 0.0), false);
    // For a 0.5 m tube and a face 0.01 m in, the closure's own zero sits at 0.49 and the part runs
    // forward from there.
    place(find("aft"), length - aft.face, true);
    if (aft.insert) place(find("insert"), length - aft.face - (*aft.insert)[1], true);
    if (aft.carried) place(find("nozzle"), length - aft.face - aft.plate + aft.carried->shoulder, true);
    // Starts at the groove's forward edge, its start plus its width in from the aft end, and runs
    // forward.
    if (aft.groove) place(find("washer"), length - (*aft.groove)[0] - (*aft.groove)[1], true);
    // Parts that carry their own position give both the offset and whether they are mirrored.
    for (const MadePart& p : made) {
        if (p.at) place(&p, p.at->first, p.at->second);
    }
    place(find("fwd_disc"), fwd.face + fwd.length, false);
    place(find("aft_disc"), length - aft.face - aft.length, true);

    // The liner sleeve, over the spigots, its aft inside edge chamfered to
    // clear a graphite closure's spigot fillet.
    const double ro = (d.tube.od - 2 * d.tube.wall) / 2 - d.liner.clearance / 2;
    // The clearance is taken on the diameter, half to each side. With tube od 0.054, wall 0.002
    // and clearance 0.0004, the bore radius is 0.025 and the liner's outside radius 0.0248.
    const double ri = a.bore_d / 2;
    if (ro > ri) {
        // The liner runs between the inner ends of the closures and laps back over each spigot by
        // the spigot's length. If no length is left between them, no liner is added.
        const double ua = length - aft.face - aft.length + (aft.spigot ? (*aft.spigot)[0] : 0.0);
        const double va = fwd.face + fwd.length - (fwd.spigot ? (*fwd.spigot)[0] : 0.0);
        if (ua > va) {
            const double n = ua - va;
            const double c = aft.graphite ? aft.graphite->liner_chamfer : 0.0;
            // Held to half the length and half the wall, so the chamfer cannot make the outline
            // cross itself. A 3 mm chamfer on a 4 mm wall becomes 2 mm.
            const double k = std::fmin(n / 2, std::fmin(c, (ro - ri) / 2));
            MadePart liner;
            liner.key = "liner";
            liner.name = "Liner";
            liner.material = d.liner.material;
            liner.length = n;
            liner.od = 2 * ro;
            std::vector<RzPoint> piece;
            if (k > 0) {
                // The same outline twice: the part's own profile starts at z = 0, the scene's
                // piece at va. A change to one must be made to the other.
                liner.profile = {{ri, 0}, {ro, 0}, {ro, n}, {ri + k, n}, {ri, n - k}};
                piece = {{ri, va}, {ro, va}, {ro, ua}, {ri + k, ua}, {ri, ua - k}};
            } else {
                liner.profile = {{ri, 0}, {ro, 0}, {ro, n}, {ri, n}};
                piece = {{ri, va}, {ro, va}, {ro, ua}, {ri, ua}};
            }
            const std::uint64_t id = add_part("Liner", material_name(d.liner.material), std::move(liner), 1);
            scene.pieces.push_back({std::move(piece), id, MaterialFamily::liner});
        }
    }

    const double rb = d.tube.od / 2 - d.tube.wall;
    for (const ClosureLayout* lay : {&a.forward, &a.aft}) {
        const ClosureGeometry& g = lay->layout;
        if (g.seals.empty()) continue;
        const bool is_fwd = lay->end == CaseEnd::forward;
        // One list entry stands for all the closure's rings, with their number as its quantity;
        // each ring is a piece with the same id.
        const std::uint64_t id = add_part(
            fmt::format("O-ring AS568{}, {}", lay->gland.oring.dash, is_fwd ? "forward closure" : "aft closure"),
            "Nitrile", std::nullopt, static_cast<std::uint32_t>(g.seals.size()));
        for (const auto& [z, w, dg] : g.seals) {
            // The ring sits on the groove floor with the smaller of its own radius and half the
            // gap to the bore. A 3 mm section in a 2.6 mm gap is drawn with a radius of 1.3 mm
            // before the final reduction, not 1.5.
            const double rho = std::fmin(lay->gland.oring.cs / 2, (rb - dg / 2) / 2);
            scene.pieces.push_back(
                {o_ring_section(dg / 2 + rho, is_fwd ? z : length - z, rho), id, MaterialFamily::elastomer});
        }
    }
    if (aft.nozzle_bore && aft.nozzle_seal && a.aft.nozzle_gland) {
        const ORing& ring = a.aft.nozzle_gland->oring;
        const auto& [zs, w, ds] = *aft.nozzle_seal;
        const std::uint64_t id = add_part(fmt::format("O-ring AS568{}, nozzle", ring.dash), "Nitrile", std::nullopt, 1);
        // As for the closure rings, with the nozzle bore as the outer surface.
        const double rho = std::fmin(ring.cs / 2, (*aft.nozzle_bore / 2 - ds / 2) / 2);
        scene.pieces.push_back({o_ring_section(ds / 2 + rho, length - zs, rho), id, MaterialFamily::elastomer});
    }
    for (const ClosureLayout* lay : {&a.forward, &a.aft}) {
        const ClosureGeometry& g = lay->layout;
        if (!lay->ring || !g.groove) continue;
        const bool is_fwd = lay->end == CaseEnd::forward;
        const std::uint64_t id =
            add_part(fmt::format("Retaining ring {}, {} closure", lay->ring->id, is_fwd ? "forward" : "aft"),
                     "Spring steel", std::nullopt, 1);
        const double outer = lay->ring->groove_d / 2;
        const double inner = std::fmax(rb / 2, rb - lay->ring->thickness);
        const auto [g0, w] = *g.groove;
        // Ordered so that za is below zb at both ends, which keeps the outline's sense the same.
        const double za = is_fwd ? g0 : length - g0 - w;
        const double zb = is_fwd ? g0 + w : length - g0;
        scene.pieces.push_back(
            {std::vector<RzPoint>{{inner, za}, {outer, za}, {outer, zb}, {inner, zb}}, id, MaterialFamily::steel});
    }
    const MadePart* tube = find("tube");
    for (const ClosureLayout* lay : {&a.forward, &a.aft}) {
        if (!lay->screws || !tube || tube->holes.empty()) continue;
        const bool is_fwd = lay->end == CaseEnd::forward;
        std::vector<const PartHole*> rows;
        for (const PartHole& h : tube->holes) {
            // The tube's holes are told apart by the half they lie in. One exactly at mid-length
            // counts as aft, so no hole is drawn for both ends.
            if (is_fwd ? h.z < length / 2 : h.z >= length / 2) rows.push_back(&h);
        }
        if (rows.empty()) continue;
        const ScrewLayout& s = *lay->screws;
        // A pitch of 0 marks a plain pin, which changes the wording. The quantity comes from the
        // screw layout, while the rods below follow the tube's holes.
        const std::uint64_t id =
            add_part(fmt::format("{} {}, {} closure", s.size.key, s.size.pitch == 0 ? "pin" : "screw",
                                 is_fwd ? "forward" : "aft"),
                     "Alloy steel", std::nullopt, s.count);
        for (const PartHole* h : rows) {
            for (std::uint32_t j = 0; j < h->count; ++j) {
                // Evenly spaced from the row's start angle: 8 holes are 45° apart. Each rod ends
                // flush with the tube's outside and reaches past the bore by the engagement.
                const double angle = h->start + 2 * pi * j / h->count;
                scene.pieces.push_back({SceneRod{h->z, angle, d.tube.od / 2 - d.tube.wall - s.engagement, d.tube.od / 2,
                                                 s.size.d},
                                        id, MaterialFamily::steel});
            }
        }
    }
    scene.od = d.tube.od;
    return scene;
}

// Cuts ears off the outline one at a time. The triangles index the caller's points and there are
// at most n - 2, fewer when points lie on a straight line.
std::vector<std::array<std::uint64_t, 3>> triangulate_profile(std::span<const RzPoint> p) {
    std::vector<std::array<std::uint64_t, 3>> out;
    const std::size_t n = p.size();
    if (n < 3) return out;
    std::vector<std::uint64_t> ring(n);
    std::iota(ring.begin(), ring.end(), std::uint64_t{0});
    // Brought to counter-clockwise, so that a positive cross product below means a convex corner
    // whichever way the caller's outline runs.
    if (shoelace(p) < 0) std::ranges::reverse(ring);
    double e = 0;
    for (const RzPoint& q : p) e = std::fmax(e, std::fmax(std::fabs(q[0]), std::fabs(q[1])));
    e = std::fmax(e, 1e-12);
    // An area limit grows with the square of the size and a length limit with the size itself, so
    // small and large parts are judged alike.
    const double t = 1e-14 * e * e;
    const double delta = 1e-12 * e;
    auto near = [&](const RzPoint& a, const RzPoint& b) { return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) <= delta; };
    // No other ring point inside the triangle (a, b, c), a point at a or c
    // not counting.
    auto is_ear = [&](std::size_t ia, std::size_t ib, std::size_t ic) {
        const RzPoint& a = p[ring[ia]];
        const RzPoint& b = p[ring[ib]];
        const RzPoint& c = p[ring[ic]];
        for (std::size_t j = 0; j < ring.size(); ++j) {
            if (j == ia || j == ib || j == ic) continue;
            const RzPoint& x = p[ring[j]];
            // An outline may pass through the same place twice; the second copy of a triangle's
            // end point must not block the ear.
            if (near(x, a) || near(x, c)) continue;
            // The slack makes a point on the triangle's border count as inside, so a cut does not
            // run through another corner.
            if (cross2(a, b, x) >= -t && cross2(b, c, x) >= -t && cross2(c, a, x) >= -t) return false;
        }
        return true;
    };
    out.reserve(n - 2);
    // Each pass removes exactly one point, so the loop ends. The inner loop stops at the first
    // cut, as the indexes after it have shifted.
    while (ring.size() > 3) {
        const std::size_t m = ring.size();
        bool cut = false;
        std::size_t best = 0;
        double best_v = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < m && !cut; ++i) {
            const std::size_t ia = (i + m - 1) % m;
            const std::size_t ic = (i + 1) % m;
            const double v = cross2(p[ring[ia]], p[ring[i]], p[ring[ic]]);
            // A repeated point or one on a straight run is dropped without a triangle, as it adds
            // no area.
            if (std::fabs(v) <= t) {
                ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
                cut = true;
            } else if (v > 0 && is_ear(ia, i, ic)) {
                out.push_back({ring[ia], ring[i], ring[ic]});
                ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
                cut = true;
            } else if (v >= best_v) {
                best = i;
                best_v = v;
            }
        }
        if (cut) continue;
        // No corner passed as an ear, so the one with the largest cross product is cut anyway;
        // without this the loop would never end.
        out.push_back({ring[(best + m - 1) % m], ring[best], ring[(best + 1) % m]});
        ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(best));
    }
    if (std::fabs(cross2(p[ring[0]], p[ring[1]], p[ring[2]])) > t) out.push_back({ring[0], ring[1], ring[2]});
    return out;
}

std::vector<MeshTriangle> revolve_profile(std::span<const ScenePiece> pieces, bool half) {
    std::vector<MeshTriangle> out;
    std::size_t most = 0;
    for (const ScenePiece& piece : pieces) {
        const auto* p = std::get_if<std::vector<RzPoint>>(&piece.shape);
        // An upper limit, so the list need not grow: two triangles per edge and step, plus under
        // two per point for the cut faces. A 6-point outline cut in half reserves 6 × 98 = 588.
        most += p ? p->size() * (half ? 2 * 48 + 2 : 2 * 96) : 64;
    }
    out.reserve(most);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        if (const SceneRod* rod = std::get_if<SceneRod>(&pieces[i].shape)) {
            // Rods are meshed whole, whether or not the outlines are halved.
            revolve_rod(out, *rod, index);
        } else {
            revolve_outline(out, std::get<std::vector<RzPoint>>(pieces[i].shape), half, index);
        }
    }
    return out;
}

std::optional<Vec3> piece_anchor(const ScenePiece& piece, bool half) {
    if (const SceneRod* rod = std::get_if<SceneRod>(&piece.shape)) {
        const double c = std::cos(rod->angle);
        // A rod on the side cut away has no anchor. The small allowance keeps rods at exactly
        // ±90°, whose cosine can round to just below zero.
        if (half && c < -1e-6) return std::nullopt;
        return Vec3{rod->z, rod->r_out * c, rod->r_out * std::sin(rod->angle)};
    }
    const std::vector<RzPoint>& p = std::get<std::vector<RzPoint>>(piece.shape);
    // On the cut face the anchor is the centroid of the largest triangle, which lies within that
    // triangle, while the mean of a hollow outline's points could fall outside the material.
    if (half) {
        const auto triangles = triangulate_profile(p);
        if (triangles.empty()) return std::nullopt;
        const std::array<std::uint64_t, 3>* largest = &triangles.front();
        // Starts below any area, so the first triangle is taken even if its area is 0; of equal
        // ones the last wins.
        double area = -1;
        for (const auto& t : triangles) {
            const double a = std::fabs(cross2(p[t[0]], p[t[1]], p[t[2]]));
            if (a >= area) {
                area = a;
                largest = &t;
            }
        }
        const auto& t = *largest;
        const double rc = (p[t[0]][0] + p[t[1]][0] + p[t[2]][0]) / 3;
        const double zc = (p[t[0]][1] + p[t[1]][1] + p[t[2]][1]) / 3;
        return Vec3{zc, rc * std::cos(pi / 2), rc * std::sin(pi / 2)};
    }
    // Uncut, the anchor sits on the outermost surface, midway among the points at the largest
    // radius: outer corners at z = 0 and 0.5 give 0.25.
    double rmax = -std::numeric_limits<double>::infinity();
    for (const RzPoint& q : p) rmax = std::fmax(rmax, q[0]);
    double sum = 0;
    std::size_t count = 0;
    for (const RzPoint& q : p) {
        if (std::fabs(q[0] - rmax) <= 1e-9) {
            sum += q[1];
            ++count;
        }
    }
    // No point was found, as for an empty outline, and the division below would fail.
    if (count == 0) return std::nullopt;
    const double zc = sum / static_cast<double>(count);
    // The squares of the two factors add up to 1, so the anchor stays at radius rmax.
    return Vec3{zc, rmax * -0.47942553860420295, rmax * 0.8775825618903728};
}

// Shows one part in its own frame under id 1. Holes are not cut from the outline; each becomes a
// short cutout rod at the surface.
Scene part_solids(const MadePart& part) {
    Scene scene;
    scene.pieces.push_back({part.profile, 1, material_family(part.material)});
    for (const PartHole& h : part.holes) {
        const double r = profile_extent_at(part.profile, h.z).outer;
        for (std::uint32_t j = 0; j < h.count; ++j) {
            const double angle = h.start + 2 * pi * j / h.count;
            // The rod starts 0.3 of a diameter below the surface and ends a hair above it, so its
            // end does not coincide with the surface. With r = 0.025 and a 0.005 hole it runs from
            // 0.0235 to 0.02500025.
            scene.pieces.push_back({SceneRod{h.z, angle, r - 0.3 * h.diameter, r + std::fmax(r, 0.001) * 1e-5, h.diameter},
                                    1, MaterialFamily::cutout});
        }
    }
    scene.parts.push_back({part.name, part.material, part, 1, 1});
    scene.od = part.od;
    return scene;
}

}  // namespace vessora
