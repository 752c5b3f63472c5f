#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "engine/parts.hpp"
#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/stress_case.hpp"
#include "tests/fixtures/wetted_side.hpp"

namespace vessora {
namespace {

using namespace stress_fixture;

// The 54 mm preset: both closures on radial screws, a nozzle carried in the aft one.
const CaseAnalysis& screwed_preset() { return parts_fixture::kept_template("54mm"); }

std::expected<ClosureResult, std::string> model_of(const CaseAnalysis& a, CaseEnd end) {
    return closure_model(a, end, closure_part(a, end, false), 1);
}

TEST(ClosureModel, ScrewedClosuresOfThePreset) {
    const CaseAnalysis& a = screwed_preset();
    for (CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        SCOPED_TRACE(end == CaseEnd::forward ? "forward" : "aft");
        const bool aft = end == CaseEnd::aft;
        const MadePart part = closure_part(a, end, false);
        auto r = closure_model(a, end, part, 1);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->hot_spot.field, aft ? "aft" : "fwd");
        EXPECT_TRUE(r->hot_spot.label.starts_with(part.name + ", ")) << r->hot_spot.label;
        EXPECT_EQ(r->hot_spot.note, "The tapped holes in the closure are smeared round it, not modelled one by one.");
        EXPECT_EQ(r->hot_spot.use_proof, 0);
        EXPECT_GT(r->hot_spot.s, 0);
        const ClosureGeometry& geo = (aft ? a.aft : a.forward).layout;
        const auto& place = std::get<AxiPlace>(r->field.place);
        EXPECT_EQ(place.z0, aft ? a.design.tube.length - geo.face : geo.face);
        EXPECT_EQ(place.flip, aft);
        EXPECT_EQ(r->field.key, r->hot_spot.field);
        EXPECT_EQ(r->field.name, part.name);
        EXPECT_EQ(r->field.material, (aft ? a.design.aft : a.design.forward).material);
        // The axis is not drawn: no surface edge runs along it.
        for (const auto& line : r->field.surface)
            for (std::size_t i = 0; i + 2 < line.size(); i += 2)
                EXPECT_FALSE(r->field.nodes[line[i]][0] == 0 && r->field.nodes[line[i + 2]][0] == 0);
    }
}

TEST(ClosureModel, FailuresAndTheLoadsThatNeedNoSurface) {
    // A material the library lacks fails before any meshing.
    CaseAnalysis a = screwed_preset();
    a.design.forward.material = "unobtainium";
    auto r = closure_model(a, CaseEnd::forward, MadePart{}, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unobtainium is not in the materials catalog.");

    // An aft closure with no bore for a nozzle: its nozzle thrust is zero
    // and needs no seat.
    a = screwed_preset();
    a.aft.layout.nozzle_bore.reset();
    r = model_of(a, CaseEnd::aft);
    EXPECT_TRUE(r) << r.error();

    // A thread the part has no crest for (the screwed part kept): its
    // reaction finds no surface, unless there is no pressure to react.
    a = screwed_preset();
    const MadePart screwed = closure_part(a, CaseEnd::forward, false);
    a.forward.screws.reset();
    ThreadLayout thread;
    thread.major_d = 0.05;
    thread.engagement = 0.01;
    a.forward.thread = thread;
    r = closure_model(a, CaseEnd::forward, screwed, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "A load found no surface to act on.");
    a.meop = 0;
    r = closure_model(a, CaseEnd::forward, screwed, 1);
    EXPECT_TRUE(r) << r.error();
    // The part drawn with that thread has its crest, and bears on it.
    a.meop = screwed_preset().meop;
    r = model_of(a, CaseEnd::forward);
    EXPECT_TRUE(r) << r.error();
}

TEST(ClosureModel, RetentionNotes) {
    struct Case {
        const char* what;
        void (*change)(CaseAnalysis&);
        const char* note;
    };
    const Case cases[] = {
        {"pins", [](CaseAnalysis& a) { a.forward.screws->size.pitch = 0; },
         "The pin holes in the closure are smeared round it, not modelled one by one."},
        {"bonded",
         [](CaseAnalysis& a) {
             a.forward.screws.reset();
             a.design.forward.retention = Bonded{false, "ea9394", a.forward.layout.length, 0.0002};
         },
         ""},
        {"held by nothing", [](CaseAnalysis& a) { a.forward.screws.reset(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseAnalysis a = screwed_preset();
        c.change(a);
        auto r = model_of(a, CaseEnd::forward);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->hot_spot.note, c.note);
    }
}

TEST(ClosureModel, RingHeldOneWithoutItsRingAndCornersLeftSharp) {
    CaseAnalysis a = parts_fixture::kept_template("loki-54:54/2000");
    ASSERT_TRUE(a.forward.layout.groove);
    auto r = model_of(a, CaseEnd::forward);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->hot_spot.note, "");
    // No ring chosen: the groove is taken 0.05 in deep.
    a.forward.ring.reset();
    r = model_of(a, CaseEnd::forward);
    EXPECT_TRUE(r) << r.error();

    // No default radius and no corner radii of the part's own: nothing is
    // rounded and no corner names the peak.
    a = parts_fixture::kept_template("loki-54:54/2000");
    a.design.corners.inside = 0.0;
    MadePart part = closure_part(a, CaseEnd::forward, false);
    part.arcs.clear();
    r = closure_model(a, CaseEnd::forward, part, 1);
    ASSERT_TRUE(r) << r.error();
    for (const char* word : {"inside corner", "groove root", "spigot shoulder", "nozzle seat"})
        EXPECT_FALSE(r->hot_spot.label.contains(word)) << r->hot_spot.label;
}

TEST(ClosureModel, CornersSeededAtTheirDrawnRadius) {
    // Each arc is seeded at a fifteenth of the radius it is drawn with, so a
    // corner drawn at over 1 mm carries about twenty element edges along
    // it, neither three (a default radius of 10 mm, clipped to 45 % of the
    // O-ring groove's depth, seeded at its fifteenth) nor a hundred (a 1.2 mm
    // corner of the part's own seeded at the default 0.254 mm's fifteenth).
    struct Case {
        const char* what;
        CaseEnd end;
        std::optional<double> inside;  // the design's default radius
        double own;                    // the part's own inside corners, 0: as drawn
        bool clipped;
    };
    const Case cases[] = {
        {"groove roots clipped", CaseEnd::forward, 0.01, 0, true},
        {"a corner of the part's own", CaseEnd::aft, std::nullopt, 0.0012, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseAnalysis a = parts_fixture::kept_template("loki-54:54/2000");
        a.design.corners.inside = c.inside;
        MadePart part = closure_part(a, c.end, false);
        for (CornerArc& arc : part.arcs)
            if (!arc.convex && c.own > 0) arc.r = c.own;
        auto r = closure_model(a, c.end, part, 1);
        ASSERT_TRUE(r) << r.error();

        std::vector<fem::Point> nodes;
        for (const auto& n : r->field.nodes) nodes.push_back({n[0], n[1]});
        std::vector<std::pair<std::size_t, std::size_t>> edges;
        for (const auto& line : r->field.surface)
            for (std::size_t i = 0; i + 2 < line.size(); i += 2) edges.push_back({line[i], line[i + 2]});
        std::size_t tried = 0;
        // The corners as the model rounds them.
        for (const auto& corner : stressmap::closure_outline(part, c.inside.value_or(0.000254)).corners) {
            if (corner.drawn < 0.001) continue;
            ++tried;
            EXPECT_EQ(corner.drawn < corner.asked, c.clipped);
            // The nodes went through 32-bit floats.
            const std::size_t along = edges_along(nodes, edges, corner.arc, 1e-8);
            EXPECT_GE(along, 16u);
            EXPECT_LE(along, 30u);
        }
        EXPECT_GT(tried, 0u);
    }
}

TEST(ClosureModel, OnePieceNozzle) {
    // The 29 mm preset's aft closure is its own nozzle.
    CaseAnalysis a = parts_fixture::kept_template("29mm");
    ASSERT_TRUE(a.design.nozzle.integral);
    auto r = model_of(a, CaseEnd::aft);
    ASSERT_TRUE(r) << r.error();
    EXPECT_GT(r->hot_spot.s, 0);
    // With no contour the gas-side radius is 0: the bore carries nothing,
    // the rest of the gas side still the MEOP.
    a.aft.layout.contour.clear();
    a.aft.layout.insert.reset();
    r = model_of(a, CaseEnd::aft);
    EXPECT_TRUE(r) << r.error();
}

// Every preset and the first reload of each reference case.
std::vector<std::string> every_template() {
    std::vector<std::string> out;
    for (const SizePreset& p : size_presets()) out.push_back(p.key);
    for (const ReferenceCase& r : reference_cases()) out.push_back(r.key + ":" + r.reloads.front().name);
    return out;
}

class GasSide : public ::testing::TestWithParam<std::string> {};

TEST_P(GasSide, WetsEveryEdgeOfItOnceAndPushesWithPTimesTheAreaItSees) {
    const CaseAnalysis& a = parts_fixture::kept_template(GetParam());
    for (CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        const bool aft = end == CaseEnd::aft;
        SCOPED_TRACE(aft ? "aft" : "forward");
        const MadePart part = closure_part(a, end, false);
        auto section = stressmap::closure_section(a, end, part, 1);
        ASSERT_TRUE(section) << section.error();
        fem::FeModel& model = section->model;
        const auto& nodes = model.mesh.nodes;
        const ClosureGeometry& g = (aft ? a.aft : a.forward).layout;
        const double tol = 1e-9 * std::fmax(g.length, g.plug_d / 2);

        // The gas side from the layout and the outline, against the edges
        // the model loads: the same edges, each once.
        const auto outline = stressmap::closure_outline(part, a.design.corners.inside.value_or(0.000254)).points;
        const auto side = wetted_side(a, end, outline);
        ASSERT_FALSE(side.empty());
        for (const WettedStretch& s : side) ASSERT_GE(s.path.size(), 2u);
        const auto wets = wetting_stretch(model.mesh, side, tol);
        std::vector<int> loaded(model.mesh.boundary_edges.size(), 0);
        for (const stressmap::GasEdge& e : stressmap::closure_gas_edges(model, a, end)) {
            ++loaded[e.edge];
            ASSERT_TRUE(wets[e.edge]) << e.edge;
            // An edge across a seal's plane is wetted on its inboard part.
            const EdgeWetting& w = *wets[e.edge];
            EXPECT_NEAR(e.part.from, w.from, 1e-9);
            EXPECT_NEAR(e.part.to, w.to, 1e-9);
            // The nozzle's falling pressure stays on its bore.
            if (e.load == stressmap::GasLoad::nozzle) {
                EXPECT_TRUE(side[w.stretch].nozzle) << e.edge;
            }
        }
        for (std::size_t k = 0; k < loaded.size(); ++k) {
            const auto& e = model.mesh.boundary_edges[k];
            EXPECT_EQ(loaded[k], wets[k] ? 1 : 0) << "edge from (" << nodes[e[0]].x << ", " << nodes[e[0]].y << ") to ("
                                                 << nodes[e[2]].x << ", " << nodes[e[2]].y << ")";
        }

        // The axial push of the gas (with a carried nozzle's thrust on its
        // seat) is the pressure on the disc inside the innermost O-ring's
        // groove root, whatever the path: p R² / 2 per radian toward the
        // outer face. The radial push is p ∫ r dz along the path, the groove
        // root's wetted half included. Three-point Gauss is exact on
        // straight edges.
        if (aft && a.design.nozzle.integral) continue;
        ASSERT_TRUE(stressmap::add_closure_gas_loads(model, a, end));
        double axial = 0;
        double radial = 0;
        for (const auto& load : model.loads) {
            axial += load[1];
            radial += load[0];
        }
        const double R = side.front().path.front().x;
        const double expected = -a.meop * R * R / 2;
        EXPECT_NEAR(axial / expected, 1, 1e-9);
        double along = 0;
        for (const WettedStretch& s : side)
            for (std::size_t i = 0; i + 1 < s.path.size(); ++i)
                along -= (s.path[i].x + s.path[i + 1].x) / 2 * (s.path[i + 1].y - s.path[i].y);
        EXPECT_NEAR(radial / (a.meop * along), 1, 1e-5);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTemplate, GasSide, ::testing::ValuesIn(every_template()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
}  // namespace vessora
