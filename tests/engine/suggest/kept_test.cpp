// The kept fix searches: the whole answer (cards, their order, the summary)
// of the searches the benchmark times, of every template as it comes, and of
// presets asked for more than they were built for in ways that reach each
// family of changes, compared byte for byte with what the search writes now.
// Work that must only make the search cheaper keeps these equal;
// tests/data/suggest/renew.sh writes new ones on purpose.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/presets.hpp"
#include "engine/suggest.hpp"
#include "tests/fixtures/failing_cases.hpp"
#include "tests/fixtures/kept_answer.hpp"

namespace vessora {
namespace {

namespace fx = suggest_fixture;

struct Kept {
    std::string name;  // the stored file's stem, also the test's name
    std::function<CaseDesign()> make;

    friend void PrintTo(const Kept& k, std::ostream* os) { *os << k.name; }
};

// Both ends held by dowel pins: the swap goes to screws.
CaseDesign pinned_both() {
    CaseDesign d = fx::preset("54mm");
    for (Closure* c : {&d.forward, &d.aft}) {
        c->retention = Screws{true, "1/8 pin", 6, 1, 2, 3, ScrewHead::dowel_pin, ShearPlane::shank, 1.5};
    }
    return fx::falling_short(d);
}

// Closure lengths the owner fixed on a case whose tube governs.
CaseDesign fixed_lengths() {
    CaseDesign d = fx::falling_short(fx::preset("75mm"));
    const CaseAnalysis a = fx::made(analyze_design(d, nullptr));
    d.forward.length = a.forward.layout.length;
    d.aft.length = a.aft.layout.length;
    return d;
}

// Closure lengths and plates the owner fixed, as the preset was sized, on a
// case asked for more: the pattern changes lay the ends out again and say
// so, and the plates hold the ratings down.
CaseDesign fixed_ends(const CaseDesign& as_built, double factor) {
    CaseDesign d = fx::raised(as_built, factor);
    const CaseAnalysis a = fx::made(analyze_design(as_built, nullptr));
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        Closure& c = end == CaseEnd::forward ? d.forward : d.aft;
        const Closure& sized = end == CaseEnd::forward ? a.design.forward : a.design.aft;
        const ClosureLayout& layout = end == CaseEnd::forward ? a.forward : a.aft;
        c.length = layout.layout.length;
        c.plate = sized.plate;
    }
    return d;
}

// Bulkheads thinner than the sizing makes them, on a wound tube (no tube,
// ring or thread to offer) or on the 54 mm preset: stronger closures are
// the change left.
CaseDesign thin_plates(bool wound, double scale) {
    CaseDesign d = fx::preset("54mm");
    if (wound) {
        wind_carbon_tube(d);
        d.forward.thrust_ring = ThrustRing{};
    }
    const CaseAnalysis a = fx::made(analyze_design(d, nullptr));
    fx::keep_sized_retention(d, a);
    d.forward.plate = scale * a.design.forward.plate.value_or(0);
    d.aft.plate = scale * a.design.aft.plate.value_or(0);
    return d;
}

std::vector<Kept> kept_searches() {
    std::vector<Kept> out{
        {"bench-screwed54", [] { return fx::falling_short(fx::preset("54mm")); }},
        {"bench-screwed4in", [] { return fx::falling_short(fx::preset("4in")); }},
        {"bench-pinned_and_screwed", fx::pinned_and_screwed},
        {"bench-wound", fx::wound},
        {"bench-glands12in", fx::glands_only},
        {"bench-raised98mm", [] { return fx::raised(fx::preset("98mm"), 1.6); }},
        {"pinned_both", pinned_both},
        {"fixed_lengths", fixed_lengths},
        {"wound-raised", [] { return fx::raised(fx::wound(), 1.3); }},
        {"fixed_ends-54mm", [] { return fixed_ends(fx::preset("54mm"), 1.25); }},
        {"fixed_ends-98mm", [] { return fixed_ends(fx::preset("98mm"), 1.3); }},
        {"fixed_ends-6in", [] { return fixed_ends(fx::preset("6in"), 1.3); }},
        {"thin_plates-wound", [] { return thin_plates(true, 0.8); }},
        {"thin_plates-wound2", [] { return thin_plates(true, 0.6); }},
        {"thin_plates-wound-raised",
         [] {
             CaseDesign d = thin_plates(true, 0.9);
             d.loads.meop *= 1.2;  // the screws fall short too: the alloy pairs with their changes
             return d;
         }},
        {"thin_plates-54mm", [] { return thin_plates(false, 0.8); }},
    };
    for (const SizePreset& p : size_presets()) {
        const std::string key = p.key;
        out.push_back({"as-" + kept::file_stem(key), [key] { return fx::preset(key); }});
        out.push_back({"short-" + kept::file_stem(key), [key] { return fx::falling_short(fx::preset(key)); }});
        out.push_back({"raised-" + kept::file_stem(key), [key] { return fx::raised(fx::preset(key), 1.6); }});
    }
    for (const char* key : {"38mm", "75mm", "6in"}) {
        out.push_back({fmt::format("metric-short-{}", key),
                       [key] { return fx::falling_short(fx::preset(key, Hardware::metric)); }});
        out.push_back({fmt::format("metric-raised-{}", key),
                       [key] { return fx::raised(fx::preset(key, Hardware::metric), 1.6); }});
    }
    for (const ReferenceCase& r : reference_cases()) {
        for (const ReferenceReload& reload : r.reloads) {
            const std::string id = r.key + ":" + reload.name;
            out.push_back({"as-" + kept::file_stem(id), [id] { return fx::preset(id); }});
        }
    }
    return out;
}

class KeptSearch : public testing::TestWithParam<Kept> {};

TEST_P(KeptSearch, StaysByteForByte) {
    const Kept& k = GetParam();
    const CaseDesign design = k.make();
    const auto analysis = analyze_design(design, nullptr);
    ASSERT_TRUE(analysis.has_value()) << analysis.error();
    const auto search = find_fixes(design, nullptr, *analysis);
    ASSERT_TRUE(search.has_value()) << search.error();
    const std::string answer = fix_search_json(*search) + '\n';

    kept::expect_kept(answer, "suggest", k.name, "kept-search-");
}

INSTANTIATE_TEST_SUITE_P(Fixes, KeptSearch, testing::ValuesIn(kept_searches()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
}  // namespace vessora
