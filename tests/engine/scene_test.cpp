/*
 * Checks the path from an analysed case to a picture of it. scene_parts turns the analysis into
 * numbered parts and into pieces, which are outlines in radius and length, or rods for screws and
 * pins; revolve_profile sweeps the pieces into triangles, and piece_anchor and fit_view_to_box
 * give a point on a piece and the scale of a view. The placement tests work out positions from the
 * closures' layouts and compare them exactly. The mesh tests compare the enclosed volume with that
 * of the solid, which also catches triangles facing the wrong way.
 */
#include "engine/scene.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/drawing/sheet.hpp"
#include "engine/measures.hpp"
#include "engine/parts.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/layout_designs.hpp"

namespace vessora {
namespace {

using namespace parts_fixture;
namespace lf = layout_fixture;
using Points = std::vector<RzPoint>;
constexpr double kPi = std::numbers::pi;

// A gtest ASSERT returns without a value and can't be used in a function with a result, so this
// records a failure and hands back an empty analysis. The test carries on after it.
CaseAnalysis analysed(CaseDesign d) {
    auto a = analysed_design(std::move(d));
    if (!a) ADD_FAILURE() << a.error();
    return a ? *a : CaseAnalysis{};
}

const Points& outline(const ScenePiece& piece) { return std::get<Points>(piece.shape); }

// The volume a closed triangle mesh encloses, by the divergence theorem.
double mesh_volume(const std::vector<MeshTriangle>& mesh) {
    // Each term is a · (b × c), six times the signed volume of the tetrahedron between the
    // triangle and the origin. Triangles wound counter-clockwise as seen from outside add up to a
    // positive volume; a mesh turned inside out gives a negative one.
    double v = 0;
    for (const MeshTriangle& t : mesh) {
        const Vec3& a = t.v[0];
        const Vec3& b = t.v[1];
        const Vec3& c = t.v[2];
        v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return v / 6;
}

// A revolved polygon swept in n flat steps a full turn encloses its solid of
// revolution times the inscribed n-gon's share of the circle.
double polygon_share(int n) { return n * std::sin(2 * kPi / n) / (2 * kPi); }

double pappus(const Points& p) {
    // The part has a profile and nothing else, so the result is the smooth solid of revolution,
    // which the mesh falls just short of.
    MadePart part;
    part.profile = p;
    return part_volume(part);
}

std::vector<MeshTriangle> mesh_of(const Points& p, bool half) {
    const std::vector<ScenePiece> pieces{{p, 1, MaterialFamily::metal}};
    return revolve_profile(pieces, half);
}

std::set<std::uint32_t> groups_of(const std::vector<MeshTriangle>& mesh) {
    std::set<std::uint32_t> g;
    for (const MeshTriangle& t : mesh) {
        // Cut faces carry group 0 and aren't part of the swept surface, so they are left out of
        // the count.
        if (!t.cap) g.insert(t.group);
    }
    return g;
}

// ---------------------------------------------------------------- families

TEST(Scene, MaterialFamily) {
    struct Case {
        std::string_view key;
        MaterialFamily family;
    };
    // Letter case doesn't matter, and the name may stand inside a longer key, as in graphite-iso.
    // Metal is the fallback: graphit, one letter short, and an empty key both end there. Steels
    // are also known by grade, such as 4130, with no "steel" in the key.
    for (const Case& c : {Case{"graphite-iso", MaterialFamily::graphite}, Case{"GRAPHITE", MaterialFamily::graphite},
                          Case{"graphit", MaterialFamily::metal}, Case{"paper-phenolic", MaterialFamily::phenolic},
                          Case{"glass-phenolic", MaterialFamily::phenolic}, Case{"FR4 G-10", MaterialFamily::phenolic},
                          Case{"garolite", MaterialFamily::phenolic}, Case{"carbon-epoxy", MaterialFamily::composite},
                          Case{"Kevlar-49", MaterialFamily::composite}, Case{"SS-304", MaterialFamily::steel},
                          Case{"4130", MaterialFamily::steel}, Case{"17-4ph", MaterialFamily::steel},
                          Case{"alloy-steel-f835", MaterialFamily::steel}, Case{"6061-T6", MaterialFamily::metal},
                          Case{"", MaterialFamily::metal}}) {
        EXPECT_EQ(material_family(c.key), c.family) << c.key;
    }
}

TEST(Scene, CirclePoints) {
    // The last two arguments are a first step and an end step, the end left out, with 20 steps to
    // a full turn. Step 0 lies at (1 + 0.5, 2) and step 5, a quarter turn on, at (1, 2.5). Steps 3
    // to 5 therefore give two points.
    const Points p = circle_points(1, 2, 0.5, 0, 20);
    ASSERT_EQ(p.size(), 20u);
    EXPECT_EQ(p[0], (RzPoint{1.5, 2}));
    EXPECT_NEAR(p[5][0], 1, 1e-15);
    EXPECT_NEAR(p[5][1], 2.5, 1e-15);
    EXPECT_EQ(circle_points(0, 0, 1, 3, 5).size(), 2u);
}

// ---------------------------------------------------------------- the assembly

TEST(Scene, PartsPlacedInTheCaseFrame) {
    // The fixed indices used below depend on this design: leaving out an insulation or the insert
    // would shift the parts after it.
    CaseDesign d = lf::with_aft(lf::base_design(), lf::AftKind::integral_with_insert);
    d.forward.thrust_ring = ThrustRing{};
    d.forward.insulation = Insulation{"paper-phenolic", 0.003};
    d.aft.insulation = Insulation{"paper-phenolic", 0.002};
    const CaseAnalysis a = analysed(d);
    const Scene scene = scene_parts(a);
    const double length = d.tube.length;
    const ClosureGeometry& f = a.forward.layout;
    const ClosureGeometry& g = a.aft.layout;

    std::vector<std::string> names;
    for (std::size_t i = 0; i < scene.parts.size(); ++i) {
        EXPECT_EQ(scene.parts[i].id, i + 1);
        names.push_back(scene.parts[i].name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Case tube", "Forward closure", "Nozzle (aft closure)", "Throat insert",
                                               "Forward insulator disc", "Aft insulator disc", "Liner",
                                               "O-ring AS568-230, forward closure", "O-ring AS568-230, aft closure",
                                               "1/4-20 screw, forward closure", "1/4-20 screw, aft closure"}));
    for (const ScenePiece& p : scene.pieces) {
        EXPECT_GE(p.part, 1u);
        EXPECT_LE(p.part, scene.parts.size());
    }
    EXPECT_EQ(scene.od, d.tube.od);
    EXPECT_EQ(scene.parts[0].material, "6061-T6 aluminium");

    // Where each made part's z = 0 lands, and which way it points.
    struct Placed {
        // Index into both pieces and parts. The two agree for the first parts, which have one
        // piece each, but not once an item has several.
        std::size_t piece;
        double z0;
        bool mirrored;
    };
    // Forward parts are placed from the tube's forward end at 0, aft parts back from its length.
    // The aft insulator disc, for example, starts at length - face - closure length and grows
    // towards smaller z.
    for (const Placed& c : {Placed{0, 0, false}, Placed{1, f.face - f.thrust->reach, false},
                            Placed{2, length - g.face, true}, Placed{3, length - g.face - (*g.insert)[1], true},
                            Placed{4, f.face + f.length, false}, Placed{5, length - g.face - g.length, true}}) {
        SCOPED_TRACE(c.piece);
        const MadePart& part = *scene.parts[c.piece].part;
        const Points& p = outline(scene.pieces[c.piece]);
        ASSERT_EQ(p.size(), part.profile.size());
        const std::size_t n = p.size();
        for (std::size_t i = 0; i < n; ++i) {
            // Mirroring along the axis turns a counter-clockwise outline clockwise, so the
            // mirrored points are read from last to first. The comparison is exact, so these sums
            // must round as the engine's do.
            const RzPoint& q = part.profile[c.mirrored ? n - 1 - i : i];
            EXPECT_EQ(p[i], (RzPoint{q[0], c.mirrored ? c.z0 - q[1] : c.z0 + q[1]}));
        }
        EXPECT_GT(twice_area(p), 0);  // still counter-clockwise
        EXPECT_EQ(scene.pieces[c.piece].family, material_family(part.material));
    }

    // The liner runs between the closures over their spigots.
    const ScenePart& liner = scene.parts[6];
    const double ro = (d.tube.od - 2 * d.tube.wall) / 2 - d.liner.clearance / 2;
    const double ri = a.bore_d / 2;
    // The liner begins short of the closure's inner end by the first spigot number and so overlaps
    // the spigot. ua is the same at the aft end, measured back from the tube's length.
    const double va = f.face + f.length - (*f.spigot)[0];
    const double ua = length - g.face - g.length + (*g.spigot)[0];
    EXPECT_EQ(outline(scene.pieces[6]), (Points{{ri, va}, {ro, va}, {ro, ua}, {ri, ua}}));
    EXPECT_EQ(scene.pieces[6].family, MaterialFamily::liner);
    EXPECT_EQ(liner.part->key, "liner");
    EXPECT_EQ(liner.part->length, ua - va);
    EXPECT_EQ(liner.part->od, 2 * ro);
    EXPECT_EQ(liner.material, "Paper phenolic (XX)");

    // One O-ring each end: a twenty-point section seated in the groove.
    const double rb = d.tube.od / 2 - d.tube.wall;
    const ORing& ring = a.forward.gland.oring;
    const auto& [z, w, dg] = f.seals[0];
    // Half the ring's free section, or half the room between groove floor and bore if that is
    // less, so a squeezed ring is drawn smaller.
    const double rho = std::fmin(ring.cs / 2, (rb - dg / 2) / 2);
    const Points& section = outline(scene.pieces[7]);
    ASSERT_EQ(section.size(), 20u);
    // The section's centre is at dg / 2 + rho and its radius is 0.97 rho, which keeps the drawn
    // ring just clear of groove floor and bore.
    EXPECT_EQ(section[0], (RzPoint{dg / 2 + rho + 0.97 * rho, z}));
    EXPECT_EQ(scene.pieces[7].family, MaterialFamily::elastomer);
    EXPECT_EQ(outline(scene.pieces[8])[0][1], length - g.seals[0][0]);

    // A rod for every screw, from the bottom of its engagement to the tube's OD.
    std::size_t rods = 0;
    for (const ScenePiece& p : scene.pieces) {
        const SceneRod* rod = std::get_if<SceneRod>(&p.shape);
        if (!rod) continue;
        ++rods;
        EXPECT_EQ(p.family, MaterialFamily::steel);
        EXPECT_EQ(rod->r_out, d.tube.od / 2);
        EXPECT_EQ(rod->d, 0.25 * 0.0254);
    }
    // Rods are counted over both ends, while a part's quantity covers its own end.
    EXPECT_EQ(rods, 16u);
    EXPECT_EQ(scene.parts[9].quantity, 8u);
}

TEST(Scene, BoughtItems) {
    // Two seals aft, pins forward, a snap ring aft, a graphite one-piece
    // nozzle whose liner chamfer the sleeve takes.
    CaseDesign d = lf::with_aft(lf::base_design(), lf::AftKind::one_piece_graphite);
    d.aft.seal.count = 2;
    d.forward.retention = lf::screws("1/4 pin", 8, 1);
    // The head decides the word after the size, so a size of "1/4 pin" becomes the name "1/4 pin
    // pin" looked up below.
    std::get<Screws>(d.forward.retention).head = ScrewHead::dowel_pin;
    d.aft.retention = lf::snap_ring("HO-275");
    CaseAnalysis a = analysed(d);
    // The count the layout gives, whatever the tube's rows hold.
    a.forward.screws->count = 7;
    const Scene scene = scene_parts(a);
    // Gives the first part whose name starts with the prefix, or null. The pointer leads into
    // scene.parts and is good as long as scene lives.
    auto part_named = [&](std::string_view prefix) -> const ScenePart* {
        for (const ScenePart& p : scene.parts) {
            if (p.name.starts_with(prefix)) return &p;
        }
        return nullptr;
    };
    auto pieces_of = [&](const ScenePart* part) {
        std::vector<const ScenePiece*> out;
        for (const ScenePiece& p : scene.pieces) {
            if (part && p.part == part->id) out.push_back(&p);
        }
        return out;
    };
    const ScenePart* orings = part_named("O-ring AS568");
    ASSERT_TRUE(orings);
    const ScenePart* aft_rings = part_named(fmt::format("O-ring AS568{}, aft closure", a.aft.gland.oring.dash));
    ASSERT_TRUE(aft_rings);
    // Two equal seals at one end share a single part of quantity 2, while the scene holds a piece
    // for each.
    EXPECT_EQ(aft_rings->quantity, 2u);
    EXPECT_EQ(aft_rings->material, "Nitrile");
    EXPECT_FALSE(aft_rings->part);
    ASSERT_EQ(pieces_of(aft_rings).size(), 2u);
    for (const ScenePiece* p : pieces_of(aft_rings)) EXPECT_EQ(outline(*p).size(), 20u);

    const ScenePart* pins = part_named("1/4 pin pin, forward closure");
    ASSERT_TRUE(pins);
    EXPECT_EQ(pins->quantity, 7u);
    EXPECT_EQ(pins->material, "Alloy steel");
    // Quantity and drawing have separate sources: the changed count of 7 shows in the quantity,
    // while the design's 8 pins are still drawn.
    EXPECT_EQ(pieces_of(pins).size(), 8u);

    const ScenePart* ring = part_named("Retaining ring HO-275, aft closure");
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->material, "Spring steel");
    const auto [g0, w] = *a.aft.layout.groove;
    const double rb = d.tube.od / 2 - d.tube.wall;
    const double outer = a.aft.ring->groove_d / 2;
    // The ring reaches inward by its thickness but stops at half the bore's radius, so a thick
    // ring in a small tube can't reach the axis.
    const double inner = std::fmax(rb / 2, rb - a.aft.ring->thickness);
    ASSERT_EQ(pieces_of(ring).size(), 1u);
    EXPECT_EQ(outline(*pieces_of(ring)[0]), (Points{{inner, d.tube.length - g0 - w},
                                                    {outer, d.tube.length - g0 - w},
                                                    {outer, d.tube.length - g0},
                                                    {inner, d.tube.length - g0}}));

    const ScenePart* liner = part_named("Liner");
    ASSERT_TRUE(liner);
    const double k = a.aft.layout.graphite->liner_chamfer;
    ASSERT_GT(k, 0);
    const Points& sleeve = outline(*pieces_of(liner)[0]);
    ASSERT_EQ(sleeve.size(), 5u);
    // The chamfer puts two points in place of one inner corner, which makes five; this one lies k
    // further out than the liner's inner radius.
    EXPECT_EQ(sleeve[3][0], a.bore_d / 2 + k);
    EXPECT_EQ(liner->part->profile.size(), 5u);

    // Too much clearance leaves no room for a liner; the ids stay consecutive.
    a.design.liner.clearance = 0.1;
    const Scene bare = scene_parts(a);
    for (std::size_t i = 0; i < bare.parts.size(); ++i) {
        EXPECT_NE(bare.parts[i].name, "Liner");
        EXPECT_EQ(bare.parts[i].id, i + 1);
    }
    EXPECT_EQ(bare.parts.size(), scene.parts.size() - 1);
}

// ---------------------------------------------------------------- meshes

TEST(Mesh, TriangulateProfile) {
    // Two points, or three on one line, enclose no area, so there is nothing to fill.
    EXPECT_TRUE(triangulate_profile(Points{{0, 0}, {1, 0}}).empty());
    EXPECT_TRUE(triangulate_profile(Points{{0, 0}, {1, 0}, {2, 0}}).empty());
    // Clockwise or not, the triangles come counter-clockwise and cover the outline.
    const Points square{{1, 0}, {1, 1}, {2, 1}, {2, 0}};
    const auto t = triangulate_profile(square);
    ASSERT_EQ(t.size(), 2u);
    for (const auto& tri : t) EXPECT_GT(twice_area({square[tri[0]], square[tri[1]], square[tri[2]]}), 0);
}

// The ear clipping covers every part of the templates exactly: the
// triangles' areas add up to the outline's.
TEST(Mesh, TriangulationCoversEveryPart) {
    for (const std::string_view id : {"29mm", "54mm", "6in", "loki-38:38/480"}) {
        SCOPED_TRACE(id);
        auto a = analysed_template(id);
        ASSERT_TRUE(a) << a.error();
        for (const MadePart& p : made_parts(*a)) {
            SCOPED_TRACE(p.key);
            double sum = 0;
            for (const auto& tri : triangulate_profile(p.profile)) {
                const double area = twice_area({p.profile[tri[0]], p.profile[tri[1]], p.profile[tri[2]]});
                // Areas are checked one by one, since an overlap and a flipped triangle could
                // cancel in the sum.
                EXPECT_GT(area, 0);
                sum += area;
            }
            EXPECT_NEAR(sum, twice_area(p.profile), 1e-12 * twice_area(p.profile));
        }
    }
}

// Every outline of an assembled template, full and halved, encloses the
// inscribed 96-gon's share of its solid of revolution.
TEST(Mesh, RevolvedVolumes) {
    // About 0.99929, so the mesh lies some 0.07 % below the smooth solid, far outside the 1e-9
    // tolerance if this factor were left out.
    const double share = polygon_share(96);
    for (const std::string_view id : {"29mm", "54mm", "6in", "loki-54:54/1200"}) {
        SCOPED_TRACE(id);
        auto a = analysed_template(id);
        ASSERT_TRUE(a) << a.error();
        const Scene scene = scene_parts(*a);
        std::size_t outlines = 0;
        for (const ScenePiece& piece : scene.pieces) {
            const Points* p = std::get_if<Points>(&piece.shape);
            if (!p) continue;
            ++outlines;
            const double v = pappus(*p);
            EXPECT_NEAR(mesh_volume(mesh_of(*p, false)), v * share, 1e-9 * v);
            EXPECT_NEAR(mesh_volume(mesh_of(*p, true)), v * share / 2, 1e-9 * v);
        }
        // Without a lower bound, a scene with no outlines would pass the loop untested.
        EXPECT_GE(outlines, 6u);
    }
}

// A clockwise outline gives the same closed surface, facing out; normals
// point out of the solid.
TEST(Mesh, EitherWayRound) {
    const Points ccw{{1, 0}, {2, 0}, {2, 3}, {1, 3}};
    const Points cw{{1, 3}, {2, 3}, {2, 0}, {1, 0}};
    const double v = 3 * kPi * (4 - 1) * polygon_share(96);
    for (const Points& p : {ccw, cw}) {
        const auto mesh = mesh_of(p, false);
        // Four edges, 96 steps and two triangles for each flat panel make 768.
        EXPECT_EQ(mesh.size(), 4u * 2 * 96);
        EXPECT_NEAR(mesh_volume(mesh), v, 1e-12);
        for (const MeshTriangle& t : mesh) {
            const Vec3 e1{t.v[1][0] - t.v[0][0], t.v[1][1] - t.v[0][1], t.v[1][2] - t.v[0][2]};
            const Vec3 e2{t.v[2][0] - t.v[0][0], t.v[2][1] - t.v[0][1], t.v[2][2] - t.v[0][2]};
            // The cross product of two edges points the way the winding faces. A positive dot
            // product with the vertex normals means shading and winding agree, and the positive
            // volume means that this way is out.
            const Vec3 face{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            for (const Vec3& n : t.n) {
                EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-12);
                EXPECT_GT(face[0] * n[0] + face[1] * n[1] + face[2] * n[2], 0);
            }
        }
    }
}

// An edge on the axis sweeps nothing; a half view's cut faces still close it.
TEST(Mesh, EdgeOnTheAxis) {
    const Points rod{{0, 0}, {1, 0}, {1, 2}, {0, 2}};
    const auto full = mesh_of(rod, false);
    // Round the outline: 96 for one disc, 192 for the side, 96 for the other disc, none for the
    // edge on the axis.
    EXPECT_EQ(full.size(), 96u + 2 * 96 + 96);  // the end discs lose their triangles at the axis
    EXPECT_EQ(groups_of(full), (std::set<std::uint32_t>{1, 2, 3}));
    EXPECT_NEAR(mesh_volume(full), 2 * kPi * polygon_share(96), 1e-12);
    const auto half = mesh_of(rod, true);
    EXPECT_EQ(std::ranges::count_if(half, [](const MeshTriangle& t) { return t.cap; }), 4);
    for (const MeshTriangle& t : half) {
        if (!t.cap) continue;
        EXPECT_EQ(t.group, 0u);
        // The kept half lies where y is positive, so its cut faces look towards negative y.
        for (const Vec3& n : t.n) EXPECT_EQ(n, (Vec3{0, -1, 0}));
    }
    EXPECT_NEAR(mesh_volume(half), kPi * polygon_share(96), 1e-12);
}

TEST(Mesh, SmoothingGroups) {
    // Right-angled corners separate the groups, one to an edge. The circle on the next line turns
    // just 18 degrees at a corner, so its 20 edges share one group.
    EXPECT_EQ(groups_of(mesh_of({{1, 0}, {2, 0}, {2, 1}, {1, 1}}, false)), (std::set<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(groups_of(mesh_of(circle_points(3, 0, 1, 0, 20), false)), (std::set<std::uint32_t>{1}));
    // A D shape starting halfway round its arc: the arc's two runs are one group.
    Points d;
    // The outline starts at angle 0, climbs to 90 degrees, follows the flat to -90 and comes back
    // up. The arc is met first and last, and without joining its two runs there would be three
    // groups.
    for (int k = 0; k <= 5; ++k) d.push_back({2 + std::cos(k * kPi / 10), std::sin(k * kPi / 10)});
    for (int k = -5; k < 0; ++k) d.push_back({2 + std::cos(k * kPi / 10), std::sin(k * kPi / 10)});
    EXPECT_EQ(groups_of(mesh_of(d, false)), (std::set<std::uint32_t>{1, 2}));
}

// A rod is a 16-sided prism: 64 triangles enclosing its polygon's area times its length.
TEST(Mesh, Rods) {
    const SceneRod rod{0.1, 0.7, 0.02, 0.03, 0.004};
    const std::vector<ScenePiece> pieces{{rod, 1, MaterialFamily::steel}};
    const auto mesh = revolve_profile(pieces, false);
    // Sixteen sides of two triangles make 32, and sixteen triangles at each end make another 32.
    EXPECT_EQ(mesh.size(), 64u);
    const double polygon = 16.0 / 2 * 0.002 * 0.002 * std::sin(2 * kPi / 16);
    EXPECT_NEAR(mesh_volume(mesh), polygon * 0.01, 1e-18);
    EXPECT_EQ(groups_of(mesh), (std::set<std::uint32_t>{1, 2, 3}));
    // At angle 0.7 the rod lies in the kept half, where it stays whole instead of being cut.
    EXPECT_EQ(revolve_profile(pieces, true).size(), 64u);
}

TEST(Mesh, Anchors) {
    // A rod at angle π lies in the half a cutaway removes; at 0 its anchor is its outer end.
    const ScenePiece back{SceneRod{0.1, kPi, 0.02, 0.03, 0.004}, 1, MaterialFamily::steel};
    const ScenePiece front{SceneRod{0.1, 0, 0.02, 0.03, 0.004}, 1, MaterialFamily::steel};
    EXPECT_FALSE(piece_anchor(back, true));
    EXPECT_TRUE(piece_anchor(back, false));
    // Scene coordinates are the position along the axis, then r cos and r sin of the angle: here z
    // = 0.1 at radius 0.03.
    EXPECT_EQ(piece_anchor(front, true), (Vec3{0.1, 0.03, 0}));
    // A profile's half-view anchor: the centroid of its largest triangle (the
    // later of equals) on the cut face; full view: its outermost points.
    const ScenePiece block{Points{{1, 0}, {3, 0}, {3, 1}, {1, 1}}, 1, MaterialFamily::metal};
    const auto half = piece_anchor(block, true);
    ASSERT_TRUE(half);
    // The later of the two equal triangles has corners (3, 0), (3, 1) and (1, 1), so its radius is
    // (3 + 3 + 1) / 3 = 7/3 and its z is (0 + 1 + 1) / 3 = 2/3.
    EXPECT_NEAR((*half)[0], 2.0 / 3, 1e-15);
    EXPECT_NEAR((*half)[1], 0, 1e-15);
    EXPECT_NEAR((*half)[2], 7.0 / 3, 1e-15);
    const auto full = piece_anchor(block, false);
    ASSERT_TRUE(full);
    // The outermost points have radius 3 and z of 0 and 1, averaging 0.5. The anchor is turned
    // half a radian past π / 2.
    EXPECT_NEAR((*full)[0], 0.5, 1e-15);
    EXPECT_NEAR((*full)[1], 3 * std::cos(kPi / 2 + 0.5), 1e-15);
    EXPECT_NEAR((*full)[2], 3 * std::sin(kPi / 2 + 0.5), 1e-15);
    EXPECT_FALSE(piece_anchor({Points{{0, 0}, {1, 0}, {2, 0}}, 1, MaterialFamily::metal}, true));
}

TEST(Mesh, PartSolids) {
    MadePart part;
    part.key = "tube";
    part.name = "Case tube";
    part.material = "6061-T6";
    part.profile = {{0.02, 0}, {0.025, 0}, {0.025, 0.3}, {0.02, 0.3}};
    part.od = 0.05;
    // The first row has six holes, the second a count of 0 that yields no piece, the third two;
    // with the profile that makes nine pieces.
    part.holes = {PartHole{0.01, 0.004, 6, 0.1, std::nullopt, std::nullopt, std::nullopt},
                  PartHole{0.02, 0.004, 0, 0, std::nullopt, std::nullopt, std::nullopt},
                  PartHole{0.29, 0.003, 2, 0, 0.001, std::nullopt, std::nullopt}};
    const Scene scene = part_solids(part);
    ASSERT_EQ(scene.pieces.size(), 1u + 6 + 2);
    EXPECT_EQ(outline(scene.pieces[0]), part.profile);
    EXPECT_EQ(scene.pieces[0].family, MaterialFamily::metal);
    ASSERT_EQ(scene.parts.size(), 1u);
    EXPECT_EQ(scene.parts[0].material, "6061-T6");
    EXPECT_EQ(scene.parts[0].part, part);
    EXPECT_EQ(scene.od, 0.05);
    const SceneRod& first = std::get<SceneRod>(scene.pieces[1].shape);
    EXPECT_EQ(first.z, 0.01);
    EXPECT_EQ(first.angle, 0.1);
    // The cutout stands proud of the wall by a hundred-thousandth of the radius and sinks in by
    // 0.3 of the hole's diameter, 0.0012 here, so it doesn't pass through the 0.005 wall.
    EXPECT_EQ(first.r_out, 0.025 + 0.025 * 1e-5);
    EXPECT_EQ(first.r_in, 0.025 - 0.3 * 0.004);
    EXPECT_NEAR(std::get<SceneRod>(scene.pieces[2].shape).angle, 0.1 + 2 * kPi / 6, 1e-15);
    for (std::size_t i = 1; i < scene.pieces.size(); ++i) {
        EXPECT_EQ(scene.pieces[i].family, MaterialFamily::cutout);
        EXPECT_EQ(scene.pieces[i].part, 1u);
    }
}

TEST(Mesh, FitViewToBox) {
    SceneImage view;
    view.right = {1, 0, 0};
    view.up = {0, 1, 0};
    const Box box{10, 20, 110, 120};
    // With no triangles there is nothing to measure, so the box comes back as given and the view
    // keeps its scale and offset.
    EXPECT_EQ(fit_view_to_box(view, {}, box), box);
    EXPECT_EQ(view.scale, 1);
    EXPECT_EQ(view.offset_x, 0);

    // 2 × 1 into 100 × 100: scale 50, centred top to bottom.
    const std::vector<MeshTriangle> mesh{{{Vec3{0, 0, 5}, Vec3{2, 0, 5}, Vec3{2, 1, 5}}, {}, 0, 0, false}};
    // The width allows 100 / 2 = 50 and the height 100 / 1 = 100; the smaller wins, so nothing
    // sticks out. The picture is then 50 high, and the spare 50 is split evenly: 20 + 25 = 45 to
    // 95.
    EXPECT_EQ(fit_view_to_box(view, mesh, box), (Box{10, 45, 110, 95}));
    EXPECT_EQ(view.scale, 50);
    EXPECT_EQ(view.offset_x, 10);
    EXPECT_EQ(view.offset_y, 45);

    // Seen along the x axis the triangle has no width: nothing changes.
    SceneImage end_on;
    // The corners all have 5 for this coordinate, so the width is 0 and gives no scale to divide
    // by.
    end_on.right = {0, 0, 1};
    end_on.up = {0, 1, 0};
    EXPECT_EQ(fit_view_to_box(end_on, mesh, box), box);
    EXPECT_EQ(end_on.scale, 1);
}

}  // namespace
}  // namespace vessora
