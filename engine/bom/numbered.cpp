// Item and part numbers of the made parts, shared by every document of one
// export.
#include <algorithm>

#include <fmt/format.h>

#include "engine/bom.hpp"
#include "engine/case_analysis.hpp"
#include "engine/parts.hpp"
#include "engine/scene.hpp"

namespace vessora {

namespace {

// Changes only the bytes a to z, so the result doesn't depend on the locale and the bytes of a
// multi-byte UTF-8 character pass through untouched.
std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Pads the item to at least two digits: stem "demo", item 3 and key "fwd" give "demo-03-FWD",
// while item 100 keeps its three digits.
std::string part_number_text(std::string_view stem, std::uint64_t item, std::string_view key) {
    return fmt::format("{}-{:02}-{}", stem, item, ascii_upper(key));
}

}  // namespace

// For a part without a model, sheet_for leaves the STEP, PDF and STL paths empty.
bool has_model(const MadePart& part) { return part.key != "liner"; }

std::string numbered_part_number(std::string_view case_name, std::uint64_t item, std::string_view key) {
    return part_number_text(file_stem_for(case_name), item, key);
}

std::vector<NumberedPart> numbered_parts(const CaseAnalysis& analysis) {
    const std::string stem = file_stem_for(analysis.design.name);
    std::vector<NumberedPart> out;
    const auto add = [&](const MadePart& part, std::uint64_t item) {
        out.push_back({part.key, part_number_text(stem, item, part.key), part, item});
    };
    // Searches the list as it grows, so a key that occurs twice in the second pass is still added
    // once.
    const auto numbered = [&](std::string_view key) {
        return std::ranges::any_of(out, [&](const NumberedPart& p) { return p.key == key; });
    };
    // The assembly's parts list numbers what it shows; bought items leave gaps.
    for (const ScenePart& s : scene_parts(analysis).parts) {
        if (s.part) add(*s.part, s.id);
    }
    // Parts the scene doesn't show are numbered after its greatest item: made items 1, 2 and 5
    // continue at 6. With no made part in the scene, numbering starts at 1.
    std::uint64_t next = 0;
    for (const NumberedPart& p : out) next = std::max(next, p.item);
    for (const auto& list : {made_parts(analysis), insulator_discs(analysis)}) {
        for (const MadePart& part : list) {
            if (!numbered(part.key)) add(part, ++next);
        }
    }
    return out;
}

// A key that isn't in the list gets the assembly's number, with 00 as its item.
std::string part_number_for(std::span<const NumberedPart> numbered, std::string_view case_name,
                            std::string_view key) {
    for (const NumberedPart& p : numbered) {
        if (p.key == key) return p.part_number;
    }
    return file_stem_for(case_name) + "-00-ASSY";
}

}  // namespace vessora
