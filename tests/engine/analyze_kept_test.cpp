// The kept answers: the compact analysis answer of every preset and reference
// case (inch hardware), the 98 mm preset with the default EPDM liner and two
// metric presets, compared byte for byte with what the analysis writes now.
// Each file is what `analyze_check --preset KEY` prints for its key. Work on
// the analysis that must not change a number or a text keeps these equal;
// tests/data/analysis/renew.sh writes new ones on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/kept_answer.hpp"

namespace vessora {
namespace {

struct Kept {
    std::string id;  // the template: a preset key or a reference id
    Hardware hardware = Hardware::imperial;
    bool epdm = false;  // the liner made the default EPDM liner
    std::string name;   // the stored file's stem, also the test's name

    friend void PrintTo(const Kept& k, std::ostream* os) { *os << k.name; }
};

std::vector<Kept> kept_answers() {
    std::vector<Kept> out;
    for (const SizePreset& p : size_presets()) {
        out.push_back({p.key, Hardware::imperial, false, kept::file_stem(p.key)});
    }
    for (const ReferenceCase& r : reference_cases()) {
        for (const ReferenceReload& reload : r.reloads) {
            const std::string id = r.key + ":" + reload.name;
            out.push_back({id, Hardware::imperial, false, kept::file_stem(id)});
        }
    }
    out.push_back({"98mm", Hardware::imperial, true, "98mm-epdm"});
    out.push_back({"54mm", Hardware::metric, false, "54mm-metric"});
    out.push_back({"6in", Hardware::metric, false, "6in-metric"});
    return out;
}

class KeptAnswer : public testing::TestWithParam<Kept> {};

TEST_P(KeptAnswer, StaysByteForByte) {
    const Kept& k = GetParam();
    const auto analysis = parts_fixture::analysed_template(k.id, k.hardware, k.epdm);
    ASSERT_TRUE(analysis.has_value()) << analysis.error();
    std::string answer;
    write_analysis_json(*analysis, answer);
    answer += '\n';

    kept::expect_kept(answer, "analysis", k.name, "kept-");
}

INSTANTIATE_TEST_SUITE_P(Analysis, KeptAnswer, testing::ValuesIn(kept_answers()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
}  // namespace vessora
