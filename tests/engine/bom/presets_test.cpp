// The bill of materials, numbered parts, order sheets and proof procedure of
// every size preset, as real analyses give them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/bom.hpp"
#include "engine/parts.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/bom_read_back.hpp"

namespace vessora {
namespace {

using ::testing::HasSubstr;

struct Analysed {
    std::string key;
    CaseAnalysis analysis;
};

// Every size preset in both hardware systems, analysed once for all tests.
const std::vector<Analysed>& analysed_presets() {
    // A function-local static is filled once, on the first call, and then shared. It is const, so
    // no test can disturb another. The first test to call it pays for the analyses and also gets
    // the failures reported while it fills.
    static const std::vector<Analysed> all = [] {
        std::vector<Analysed> out;
        for (const SizePreset& preset : size_presets()) {
            for (Hardware hw : {Hardware::imperial, Hardware::metric}) {
                // The imperial entry keeps the bare preset key, such as "54mm", and the metric one
                // gets a suffix. The proof test below looks up the bare key.
                const std::string key = preset.key + (hw == Hardware::metric ? " metric" : "");
                auto design = preset_design(preset, hw);
                if (!design) {
                    // The lambda returns a value, so a fatal assertion would not compile here. The
                    // failure is recorded and the preset skipped, which means the loops in the
                    // tests see only the presets that worked.
                    ADD_FAILURE() << key << ": " << design.error();
                    continue;
                }
                // Part numbers begin with the design's name, so each preset needs one of its own.
                design->name = "Test motor " + preset.key;
                auto a = analyze_design(*design, nullptr);
                if (!a) {
                    ADD_FAILURE() << key << ": " << a.error();
                    continue;
                }
                out.push_back({key, std::move(*a)});
            }
        }
        return out;
    }();
    return all;
}

TEST(NumberedParts, PartNumbers) {
    // Name, item, key and the number expected. Items are text so that a row fits one array of
    // strings, and are converted in the loop.
    const std::vector<std::array<std::string, 4>> cases = {
        {"Test motor 38", "3", "fwd", "Test_motor_38-03-FWD"},
        {"Test motor 38", "12", "aft_disc", "Test_motor_38-12-AFT_DISC"},
        {"Test motor 38", "100", "tube", "Test_motor_38-100-TUBE"},
        {"", "1", "tube", "case-01-TUBE"},
        {"   ", "2", "liner", "case-02-LINER"},
        {"My case: v2", "10", "nozzle", "My_case__v2-10-NOZZLE"},
    };
    for (const auto& [name, item, key, number] : cases) {
        SCOPED_TRACE(number);
        // Items are padded to two digits and may grow past them, the key is put in capitals, and
        // each space or colon turns into one underscore, so ": " gives two. A blank name becomes
        // "case".
        EXPECT_EQ(numbered_part_number(name, std::stoull(item), key), number);
    }
    // The same key twice shows that the lookup takes the first match. A key that is not found gets
    // item 00 and ASSY, built from the name passed in.
    const std::vector<NumberedPart> numbered = {{"fwd", "X-03-FWD", {}, 3}, {"fwd", "X-04-FWD", {}, 4}};
    EXPECT_EQ(part_number_for(numbered, "Mk 2", "fwd"), "X-03-FWD");  // the first
    EXPECT_EQ(part_number_for(numbered, "Mk 2", "assembly"), "Mk_2-00-ASSY");
    EXPECT_EQ(part_number_for({}, "", "parts"), "case-00-ASSY");
}

TEST(NumberedParts, EveryPresetNumbersEachPartOnce) {
    for (const auto& [key, a] : analysed_presets()) {
        SCOPED_TRACE(key);
        const auto numbered = numbered_parts(a);
        // insert() reports false for a value already present, so collecting the keys and items
        // doubles as the check that none repeats.
        std::set<std::string> keys;
        std::set<std::uint64_t> items;
        for (const NumberedPart& p : numbered) {
            EXPECT_TRUE(keys.insert(p.key).second) << p.key;
            EXPECT_TRUE(items.insert(p.item).second) << p.item;
            EXPECT_EQ(p.part_number, numbered_part_number(a.design.name, p.item, p.key));
            EXPECT_EQ(p.part.key, p.key);
        }
        // Every made part and disc, and the liner the assembly shows, with the tube first.
        for (const auto& list : {made_parts(a), insulator_discs(a)}) {
            for (const MadePart& m : list) EXPECT_TRUE(keys.contains(m.key)) << m.key;
        }
        EXPECT_TRUE(keys.contains("liner"));
        ASSERT_FALSE(numbered.empty());
        // The tube comes first and carries item 1; the assertion before it protects the indexing.
        EXPECT_EQ(numbered[0].key, "tube");
        EXPECT_EQ(numbered[0].item, 1u);
    }
}

}  // namespace



TEST_F(BomReadBack, RowsReadBackAndOnlyCheckedNumbers) {
    for (const auto& [key, a] : analysed_presets()) {
        SCOPED_TRACE(key);
        const auto numbered = numbered_parts(a);
        const auto rows = build_bom(a, numbered);
        ASSERT_GE(rows.size(), 6u);
        // Leaving out the numbering must give the same bill as passing numbered_parts in.
        EXPECT_EQ(rows, build_bom(a));
        std::set<std::string> our_numbers;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const BomRow& r = rows[i];
            SCOPED_TRACE(r.description);
            EXPECT_EQ(r.item, i + 1);
            EXPECT_TRUE(r.source == "Make" || r.source == "Buy");
            // A supplier's part number may appear only on a checked listing. The reverse is not
            // required: a verified row may lack one.
            if (r.part_number) {
                EXPECT_TRUE(r.verified);
            }
            if (r.part_no) {
                // No two rows may claim the same one of our numbers, and each must exist in the
                // numbering, or a row would point to a drawing nobody has.
                EXPECT_TRUE(our_numbers.insert(*r.part_no).second);
                EXPECT_TRUE(std::ranges::any_of(numbered, [&](const NumberedPart& p) { return p.part_number == *r.part_no; }));
            }
            EXPECT_EQ(r.description.find('\n'), std::string::npos);
        }
        // Python's csv module and html.parser read the files back, row for row.
        expect_read_back(a, rows, a.design.name);
    }
}

TEST(PresetOrderSheets, OneSheetPerNumberedPart) {
    for (const auto& [key, a] : analysed_presets()) {
        SCOPED_TRACE(key);
        const auto numbered = numbered_parts(a);
        // This form numbers the parts itself. The loop relies on its sheets coming in the same
        // order as numbered_parts gives them.
        const auto sheets = order_sheets(a, {2, SurfaceFinish::anodize_black, UnitSystem::si});
        ASSERT_EQ(sheets.size(), numbered.size());
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const OrderSheet& s = sheets[i];
            SCOPED_TRACE(s.part_number);
            EXPECT_EQ(s.part_number, numbered[i].part_number);
            EXPECT_EQ(s.item, numbered[i].item);
            // Two sets, so at least two of each part; a liner can need several pieces per set,
            // hence no exact figure.
            EXPECT_GE(s.quantity, 2u);
            EXPECT_TRUE(std::isfinite(s.finished_mass));
            EXPECT_GT(s.finished_mass, 0);
            if (numbered[i].key == "liner") {
                EXPECT_EQ(s.step_file, std::nullopt);
            } else {
                EXPECT_EQ(s.step_file, fmt::format("{}/{}.stp", made_by_folder(s.made_by), s.part_number));
            }
            if (numbered[i].key == "tube") {
                EXPECT_NE(s.made_by, MadeBy::graphite);
            }
        }
    }
}

// Where a closure's drawing has its screws or pins cut, the bill and the
// closure's order sheet say how long, with the drawing's figure.
TEST(PresetOrderSheets, FastenersCutWhereTheDrawingAsks) {
    // Counts the closures that really need cutting. Without the final check on it, presets that
    // never need a cut would let the test pass with nothing compared.
    std::size_t cuts = 0;
    for (const auto& [key, a] : analysed_presets()) {
        SCOPED_TRACE(key);
        const std::vector<BomRow> rows = build_bom(a);
        const std::vector<OrderSheet> sheets = order_sheets(a, {});
        for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
            const ClosureLayout& lay = end == CaseEnd::forward ? a.forward : a.aft;
            const MadePart closure = closure_part(a, end, true);
            const std::optional<double> cut = fastener_cut_length(a, end);
            const auto drawing_asks = std::ranges::any_of(closure.notes, [](const std::string& n) {
                return n.starts_with("CAUTION: the screw would bottom") || n.starts_with("CAUTION: the pin would bottom");
            });
            // The drawing's caution and the computed length must agree both ways: no caution
            // without a length and no length without a caution. Only then are the bill and the
            // sheet looked at.
            EXPECT_EQ(drawing_asks, cut.has_value());
            if (!cut) continue;
            ++cuts;
            const std::string length = length_text(*cut, UnitSystem::imperial);
            EXPECT_TRUE(std::ranges::any_of(closure.notes, [&](const std::string& n) {
                // The leading "s" ends either "screws" or "pins", so one pattern serves both kinds
                // of fastener.
                return n.ends_with(fmt::format("s to {} long.", length));
            }));
            EXPECT_TRUE(std::ranges::any_of(rows, [&](const BomRow& r) {
                return r.notes.contains(fmt::format("Cut the {} for the {} closure to {} long", lay.screws->count,
                                                    end == CaseEnd::forward ? "forward" : "aft", length));
            }));
            EXPECT_TRUE(std::ranges::any_of(sheets, [&](const OrderSheet& s) {
                return s.name == closure.name && std::ranges::any_of(s.warnings, [&](const std::string& w) {
                           return w.contains(fmt::format("cut to {} long at assembly", length));
                       });
            }));
        }
    }
    EXPECT_GT(cuts, 0u);
}

// The procedure of the 54 mm preset, its numbers worked out here from the analysis.
TEST(PresetProof, ProcedureFromTheAnalysis) {
    const auto& all = analysed_presets();
    const auto it = std::ranges::find(all, std::string("54mm"), &Analysed::key);
    ASSERT_NE(it, all.end());
    const CaseAnalysis& a = it->analysis;
    const std::string md = proof_test_markdown(a);
    // Pascals per psi, written out here so that the expected figures do not lean on the engine's
    // own conversion.
    const double psi = 6894.757293168;
    const double p = a.proof.pressure;
    const auto pressure = [&](double pa) { return fmt::format("{:.0f} psi ({:.2f} MPa)", pa / psi, pa / 1e6); };
    const auto length = [](double m) { return fmt::format("{:.3f} in ({:.2f} mm)", m / 0.0254, m * 1000); };
    const double l = a.design.tube.length;
    EXPECT_THAT(md, HasSubstr(fmt::format("| **Proof pressure** | **{}** gauge (", pressure(p))));
    EXPECT_THAT(md, HasSubstr(fmt::format("| Relief valve | set to {} (proof + 5%) |", pressure(1.05 * p))));
    EXPECT_THAT(md, HasSubstr(fmt::format("| Rated MEOP | {} gauge |", pressure(a.rating.meop))));
    // The larger of 0.05% of the outside diameter and 0.0127 mm. The floor takes over below a
    // diameter of 25.4 mm, where the two are equal.
    EXPECT_THAT(md, HasSubstr(fmt::format("| Allowed permanent OD growth | {} at any station |",
                                          length(std::max(0.0005 * a.design.tube.od, 1.27e-5)))));
    EXPECT_THAT(md, HasSubstr(fmt::format("three stations: {}, {} and {} from the forward end", length(l / 4),
                                          length(l / 2), length(3 * l / 4))));
    EXPECT_THAT(md, HasSubstr(fmt::format("0–{:.0f} psi,", a.proof.gauge_range / psi)));
    // An empty list would make the loop below pass without checking a row.
    ASSERT_FALSE(a.proof.checks.empty());
    for (const CheckRow& r : a.proof.checks) {
        // A negative margin brings its own minus sign, so only the others get a plus: 0.25 gives
        // "+25%" and -0.1 gives "-10%".
        EXPECT_THAT(md, HasSubstr(fmt::format("| {}: {} | {}{:.0f}% |", r.part, r.name, r.margin < 0 ? "" : "+",
                                              r.margin * 100)));
    }
    // The warning has to be there exactly when the proof check fails, so both a missing and a
    // needless one are caught.
    EXPECT_EQ(md.find("> **Warning:**") != std::string::npos, !a.proof.ok);
}

}  // namespace vessora
