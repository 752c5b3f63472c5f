// The stress map's own models solved by the sparse solver and by the plain
// skyline Cholesky, from the same matrix and loads: every preset, every model.
// The skyline takes about a second on the largest closures, so each preset is
// a test of its own.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fem/model.hpp"
#include "engine/fem/skyline.hpp"
#include "engine/materials.hpp"
#include "engine/parts.hpp"
#include "engine/presets.hpp"
#include "engine/stressmap.hpp"
#include "tests/fixtures/analysed_case.hpp"

namespace vessora {
namespace {

// Solves one finite-element system in two independent ways and compares the displacements node by
// node. For a preset key, the test analyses the template, and map_models turns the analysis into
// named models. Each model's stiffness and loads then go through the skyline factorisation, which
// serves as the reference, while solve_fe_model gets the model itself. The name goes into the
// failure trace.
struct Named {
    std::string name;
    fem::FeModel model;
};

std::vector<Named> map_models(const CaseAnalysis& a) {
    std::vector<Named> out;
    const auto material = resolve_tube_material(a.design);
    if (!material) {
        ADD_FAILURE() << material.error();
        return out;
    }
    const StrengthEntry tube = strength_entry("tube", *material, a.temps.tube, a.design.factors.exposure_h);
    // A wound tube adds neither a tube model nor hole models, so such a case yields the two
    // closures alone.
    if (!a.design.tube.winding) {
        auto t = tube_model(a, tube, 1);
        if (!t) {
            ADD_FAILURE() << t.error();
            return out;
        }
        // An end whose holes were not modelled is passed over; a modelled one is moved out of the
        // result.
        for (EndHoles& holes : t->holes)
            if (auto* m = std::get_if<HoleModelled>(&holes.outcome))
                out.push_back({holes.end == CaseEnd::forward ? "fwd-holes" : "aft-holes", std::move(m->model)});
        out.push_back({"tube", std::move(t->model)});
    }
    for (CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        auto c = closure_model(a, end, closure_part(a, end, end == CaseEnd::aft), 1);
        if (!c) {
            ADD_FAILURE() << c.error();
            // One closure that fails to build is reported, and the other end is still tried.
            continue;
        }
        out.push_back({end == CaseEnd::forward ? "fwd" : "aft", std::move(c->model)});
    }
    return out;
}

class MapModels : public ::testing::TestWithParam<std::string> {};

TEST_P(MapModels, SparseSolverAgreesWithTheSkyline) {
    const auto a = parts_fixture::analysed_template(GetParam());
    ASSERT_TRUE(a.has_value()) << a.error();
    const std::vector<Named> models = map_models(*a);
    // The tube and two closures make three; hole models come on top.
    EXPECT_GE(models.size(), 3u);
    for (const Named& m : models) {
        SCOPED_TRACE(m.name);
        const auto system = fem::fe_system(m.model);
        ASSERT_TRUE(system.has_value()) << system.error();
        auto skyline = fem::skyline_of(system->stiffness);
        ASSERT_TRUE(skyline.has_value()) << skyline.error();
        ASSERT_TRUE(fem::skyline_factor(*skyline).has_value());
        const auto reference = fem::nodal_displacements(system->dofs, fem::skyline_solve(*skyline, system->loads), 0,
                                                        m.model.mesh.nodes.size());
        const auto solved = fem::solve_fe_model(m.model);
        ASSERT_TRUE(solved.has_value()) << solved.error();
        double largest = 0, worst = 0;
        for (std::size_t v = 0; v < reference.size(); ++v)
            for (std::size_t d = 0; d < 2; ++d) {
                // The worst difference is held against the model's largest displacement, not its
                // own component, since a component close to zero has no meaningful relative error.
                // A largest of 1e-4 m allows 1e-14 m.
                largest = std::fmax(largest, std::fabs(reference[v][d]));
                worst = std::fmax(worst, std::fabs(solved->displacements[v][d] - reference[v][d]));
            }
        // Two all-zero solutions would agree trivially, so the model must move.
        EXPECT_GT(largest, 0);
        EXPECT_LE(worst, 1e-10 * largest);
    }
}

std::vector<std::string> preset_keys() {
    std::vector<std::string> keys;
    for (const SizePreset& p : size_presets()) keys.push_back(p.key);
    return keys;
}

// The key itself becomes the test's name, so keys must be unique and made of characters GoogleTest
// accepts.
INSTANTIATE_TEST_SUITE_P(EveryPreset, MapModels, ::testing::ValuesIn(preset_keys()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vessora
