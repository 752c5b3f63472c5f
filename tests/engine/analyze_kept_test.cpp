// The kept answers: the compact analysis answer of every preset and reference
// case (inch hardware), the 98 mm preset with the default EPDM liner and two
// metric presets, compared byte for byte with what the analysis writes now.
// Each file is what `analyze_check --preset KEY` prints for its key. Work on
// the analysis that must not change a number or a text keeps these equal;
// tests/data/analysis/renew.sh writes new ones on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/presets.hpp"
#include "tests/read_file.hpp"

namespace vessora {
namespace {

struct Kept {
    std::string id;  // the template: a preset key or a reference id
    Hardware hardware = Hardware::imperial;
    bool epdm = false;  // the liner made the default EPDM liner
    std::string name;   // the stored file's stem, also the test's name

    friend void PrintTo(const Kept& k, std::ostream* os) { *os << k.name; }
};

// A file stem from an id: "loki-38:38/980 EX" is "loki-38_38_980_EX".
std::string stem(std::string id) {
    std::replace_if(
        id.begin(), id.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '-'; }, '_');
    return id;
}

std::vector<Kept> kept_answers() {
    std::vector<Kept> out;
    for (const SizePreset& p : size_presets()) out.push_back({p.key, Hardware::imperial, false, stem(p.key)});
    for (const ReferenceCase& r : reference_cases()) {
        for (const ReferenceReload& reload : r.reloads) {
            const std::string id = r.key + ":" + reload.name;
            out.push_back({id, Hardware::imperial, false, stem(id)});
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
    auto design = template_design(k.id, k.hardware);
    ASSERT_TRUE(design.has_value()) << design.error();
    if (k.epdm) {
        design->liner.material = "epdm";
        design->liner.epdm.reset();
    }
    const auto analysis = analyze_design(*design, nullptr);
    ASSERT_TRUE(analysis.has_value()) << analysis.error();
    std::string answer;
    write_analysis_json(*analysis, answer);
    answer += '\n';

    const std::filesystem::path file =
        std::filesystem::path(VESSORA_SOURCE_DIR) / "tests/data/analysis" / (k.name + ".json");
    auto write = [&](const std::filesystem::path& path) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(answer.data(), 1, answer.size(), f);
        ASSERT_EQ(std::fclose(f), 0) << path;
    };
    if (std::getenv("VESSORA_RENEW_GOLDEN")) {
        write(file);
        return;
    }
    const auto stored = tools::read_file(file.c_str());
    ASSERT_TRUE(stored.has_value()) << stored.error();
    if (answer == *stored) return;

    // Where they part, with a little of each side, and the new answer kept
    // beside the build for a diff.
    const auto at = std::mismatch(answer.begin(), answer.end(), stored->begin(), stored->end());
    const std::size_t pos = static_cast<std::size_t>(at.first - answer.begin());
    const std::size_t from = pos < 80 ? 0 : pos - 80;
    const std::filesystem::path fresh = std::filesystem::absolute("kept-" + k.name + ".json");
    write(fresh);
    ADD_FAILURE() << "the answer differs from " << file.string() << " at byte " << pos << "\n  kept: …"
                  << stored->substr(from, 160) << "\n  now:  …" << answer.substr(from, 160) << "\nthe new answer is in "
                  << fresh.string();
}

INSTANTIATE_TEST_SUITE_P(Analysis, KeptAnswer, testing::ValuesIn(kept_answers()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
}  // namespace vessora
