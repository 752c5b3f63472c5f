// Kept digests of whole drawing sets (the PDF bytes, dated 2025-01-15): every
// size preset with inch sheets, the 54 mm preset with millimetre sheets, the
// 6 in preset with metric hardware and the 98 mm preset with the default
// EPDM liner. Work on the drawings that must not change a byte keeps them
// equal; tests/data/drawings/renew.sh stores new ones on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/drawing.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/kept_digest.hpp"

namespace vessora {
namespace {

struct KeptSet {
    std::string name;
    std::string preset;
    Hardware hardware = Hardware::imperial;
    bool metric = false;  // millimetre sheets
    bool epdm = false;

    friend void PrintTo(const KeptSet& k, std::ostream* os) { *os << k.name; }
};

std::vector<KeptSet> kept_sets() {
    std::vector<KeptSet> out;
    for (const SizePreset& p : size_presets()) out.push_back({p.key, p.key});
    out.push_back({"54mm-mm-sheets", "54mm", Hardware::imperial, true});
    out.push_back({"6in-metric", "6in", Hardware::metric, true});
    out.push_back({"98mm-epdm", "98mm", Hardware::imperial, false, true});
    return out;
}

class KeptDrawingSet : public testing::TestWithParam<KeptSet> {};

TEST_P(KeptDrawingSet, StaysByteForByte) {
    const KeptSet& k = GetParam();
    const auto analysis = parts_fixture::analysed_template(k.preset, k.hardware, k.epdm);
    ASSERT_TRUE(analysis.has_value()) << analysis.error();
    const auto pdf = build_drawing_set(*analysis, k.metric, parts_fixture::fixed_clock);
    ASSERT_TRUE(pdf.has_value()) << pdf.error();
    kept::expect_kept("tests/data/drawings/sets.txt", k.name + ".pdf",
                      std::string_view(reinterpret_cast<const char*>(pdf->data()), pdf->size()));
}

INSTANTIATE_TEST_SUITE_P(Drawings, KeptDrawingSet, testing::ValuesIn(kept_sets()), [](const auto& info) {
    std::string name = info.param.name;
    std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

}  // namespace
}  // namespace vessora
