/*
 * Checks that asking for rows without texts changes nothing but the texts. For combinations of
 * tube, closure retention, aft kind and temperature it runs `check_tube` twice, once with texts
 * and once with RowTexts::none, and compares the rows pairwise to the bit. The full table then
 * serves as the reference for `check_pattern_rows`, whose deciding rows must match it in number,
 * order and value at either end.
 */
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/checks.hpp"
#include "engine/sizing.hpp"
#include "tests/fixtures/joint_case.hpp"
#include "tests/fixtures/wound_tube.hpp"

namespace vessora {
namespace {

// Comparing bit patterns lets a NaN margin match the same NaN, which == would reject, and tells
// -0.0 from 0.0, which == would not.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Everything but the texts, to the bit.
void expect_same_numbers(const CheckRow& lean, const CheckRow& full) {
    SCOPED_TRACE(full.id);
    EXPECT_EQ(lean.id, full.id);
    EXPECT_EQ(lean.part, full.part);
    EXPECT_EQ(lean.name, full.name);
    EXPECT_EQ(lean.help, full.help);
    EXPECT_EQ(lean.quantity, full.quantity);
    EXPECT_EQ(bits(lean.applied), bits(full.applied));
    EXPECT_EQ(bits(lean.allowable), bits(full.allowable));
    EXPECT_EQ(lean.sense, full.sense);
    EXPECT_EQ(bits(lean.margin), bits(full.margin));
    EXPECT_EQ(lean.pass, full.pass);
    EXPECT_EQ(lean.capacity.has_value(), full.capacity.has_value());
    // A capacity present in one row alone has already failed above; the guard just avoids reading
    // an empty optional.
    if (lean.capacity && full.capacity) {
        EXPECT_EQ(bits(*lean.capacity), bits(*full.capacity));
    }
    EXPECT_EQ(bits(lean.factor), bits(full.factor));
    EXPECT_EQ(lean.advisory, full.advisory);
}

// The runs that only decide (sizing trials, the failure ramp, quick ratings)
// take rows without texts: over every retention and aft kind, on a bored
// metal tube and a wound one, cold and hot, they must carry the numbers and
// verdicts of the full rows; and the rows that decide a screw pattern must
// come out of check_pattern_rows exactly as out of the whole table.
TEST(RowTexts, RunsWithoutTextsKeepEveryNumberAndVerdict) {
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
    enum class Tube { plain, bored, wound };
    const PartTemps hot{480, 430, 450, 470, 460};
    // Counts the deciding rows compared, so that the pattern comparison cannot pass by finding
    // nothing to compare.
    std::size_t deciding = 0;
    // 3 tubes × 6 retentions × 4 aft kinds × 2 sets of temperatures make 144 combinations, each
    // checked with and without texts.
    for (const Tube tube : {Tube::plain, Tube::bored, Tube::wound}) {
        for (const auto& [style, retention] : retentions) {
            for (const auto& [aft, kind] : afts) {
                CaseDesign d = tube == Tube::bored ? bored_design() : base_design();
                if (tube == Tube::wound) wind_carbon_tube(d);
                d.forward.retention = retention;
                d.aft.retention = retention;
                d.forward.thrust_ring = ThrustRing{};
                d.forward.well = Well{0.01, 0.01, 0.003};
                d.aft.seal.count = 2;
                d = with_aft(d, kind);
                // The design must be finished before this line: the layouts are made from it and
                // are then checked together with it.
                const ClosureLayout fwd = laid_out(d, 0);
                const ClosureLayout aft_layout = laid_out(d, 1);
                for (const PartTemps& temps : {room_temps(), hot}) {
                    SCOPED_TRACE(style + ", " + aft + ", tube " + std::to_string(static_cast<int>(tube)) + ", at " +
                                 std::to_string(temps.tube) + " K");
                    const auto full = check_tube(d, fwd, aft_layout, joint_pressure, temps, 1.5, 1.25);
                    const auto lean =
                        check_tube(d, fwd, aft_layout, joint_pressure, temps, 1.5, 1.25, RowTexts::none);
                    // Both results are dereferenced below and the lean one is indexed by the full
                    // one's size, so a failed run or a differing row count has to end the test
                    // here.
                    ASSERT_TRUE(full && lean);
                    ASSERT_EQ(lean->size(), full->size());
                    for (std::size_t i = 0; i < full->size(); ++i) {
                        const CheckRow& l = (*lean)[i];
                        expect_same_numbers(l, (*full)[i]);
                        // Name, part and help stay in a lean row, as compared above; basis,
                        // formula, inputs, strengths and unverified are dropped.
                        EXPECT_TRUE(l.basis.empty() && l.formula.empty() && l.inputs.empty() && l.strengths.empty() &&
                                    l.unverified.empty())
                            << l.id;
                    }

                    const auto materials = check_materials(d);
                    ASSERT_TRUE(materials);
                    // The context needs the same temperatures and factors as the full table above,
                    // since the rows are compared to the bit.
                    const CheckContext context = check_context(d, *materials, temps, 1.5, 1.25, RowTexts::none);
                    for (const ClosureLayout* layout : {&fwd, &aft_layout}) {
                        const std::string_view prefix = layout->end == CaseEnd::forward ? "fwd." : "aft.";
                        std::vector<CheckRow> rows;
                        check_pattern_rows(context, *layout, joint_pressure, rows);
                        // What comes back may include rows that do not decide the pattern, so both
                        // sides go through the same `decides_pattern` filter.
                        std::erase_if(rows, [&](const CheckRow& r) { return !decides_pattern(r.id, prefix); });
                        // Points into `full`, which outlives these pointers and is not changed
                        // meanwhile.
                        std::vector<const CheckRow*> expected;
                        for (const CheckRow& r : *full) {
                            if (decides_pattern(r.id, prefix)) expected.push_back(&r);
                        }
                        ASSERT_EQ(rows.size(), expected.size()) << prefix;
                        // Compared by position, so the deciding rows must also come in the order
                        // of the whole table.
                        for (std::size_t i = 0; i < rows.size(); ++i) expect_same_numbers(rows[i], *expected[i]);
                        deciding += rows.size();
                    }
                }
            }
        }
    }
    EXPECT_GT(deciding, 0u);
}

}  // namespace
}  // namespace vessora
