#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/checks.hpp"
#include "tests/fixtures/joint_case.hpp"

namespace vessora {
namespace {

// The failure table matches the rows of its runs by id, so within one run
// no two capacity rows may share an id: a later row of one mode would stand
// for an earlier one. Over every retention and every aft kind the layout makes.
TEST(CheckIds, CapacityRowsAreUniqueOverEveryKindOfEnd) {
    SnapRing ring = snap_ring("HO-275");
    ring.washer = 0.002;
    const std::map<std::string, Retention> retentions = {
        {"screws", base_design().forward.retention},
        {"pins", Screws{false, "1/4 pin", 8, 1, 2.0, 3.0, ScrewHead::dowel_pin, ShearPlane::shank, 1.5}},
        {"snap ring", ring},
        {"closure thread", thread(false)},
        {"retainer", thread(true)},
        {"bonded", bonded()},
    };
    const std::map<std::string, AftKind> afts = {
        {"carrier", AftKind::carrier},
        {"carrier with shoulder", AftKind::carrier_with_shoulder},
        {"integral with insert", AftKind::integral_with_insert},
        {"one-piece graphite", AftKind::one_piece_graphite},
    };
    for (const auto& [style, retention] : retentions) {
        for (const auto& [aft, kind] : afts) {
            SCOPED_TRACE(style + ", " + aft);
            CaseDesign d = base_design();
            d.forward.retention = retention;
            d.aft.retention = retention;
            d.forward.thrust_ring = ThrustRing{};
            d.forward.well = Well{0.01, 0.01, 0.003};
            d.aft.seal.count = 2;
            const std::vector<CheckRow> rows = checked(with_aft(d, kind));
            ASSERT_FALSE(rows.empty());
            std::map<std::string, int> seen;
            for (const CheckRow& r : rows) {
                if (r.capacity) { EXPECT_EQ(++seen[r.id], 1) << r.id; }
            }
        }
    }
}

}  // namespace
}  // namespace vessora
