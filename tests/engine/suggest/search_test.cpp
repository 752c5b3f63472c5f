// The fix search on designs that fall short of their MEOP. Every card it
// gives, read back from its JSON and analysed afresh, has the card's rating,
// comes nearer to holding the MEOP than the design and than each simpler
// change it joins, and tells every change to the design in a line with its
// whole amount; the summary names what really fails; the answer is the same
// on one thread and on eight.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/json.hpp"
#include "engine/length_texts.hpp"
#include "engine/suggest.hpp"
#include "engine/suggest/common.hpp"
#include "tests/fixtures/failing_cases.hpp"
#include "tests/fixtures/hot_cases.hpp"
#include "tests/fixtures/wound_as_page.hpp"

namespace vessora {
namespace {

using suggest_fixture::psi;
using units::inch;

struct Searched {
    CaseDesign design;
    CaseAnalysis analysis;
    FixSearch search;
    std::vector<suggest_detail::FoundFixes::Offered> offered;
    std::string json;
};

Searched searched(const CaseDesign& d, unsigned threads = 0) {
    Searched s;
    s.design = d;
    auto a = analyze_design(d, nullptr);
    EXPECT_TRUE(a) << a.error();
    if (!a) return s;
    s.analysis = *a;
    auto f = suggest_detail::search_fixes(d, nullptr, s.analysis, SearchRun{threads, nullptr});
    EXPECT_TRUE(f) << f.error();
    if (!f) return s;
    s.search = f->answer;
    s.offered = f->offered;
    s.json = fix_search_json(s.search);
    return s;
}

std::string psi_text(double p) { return fmt::format("{:.0f} psi", p / psi); }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

bool has_line(const FixSuggestion& card, const std::function<bool(const std::string&)>& is) {
    return std::ranges::any_of(card.changes, is);
}

// How near an analysed design comes to holding its MEOP.
struct Standing {
    bool meets = false;
    double rated = 0;  // counted up to the MEOP
    std::size_t failing = 0;
};

Standing standing(const CaseAnalysis& a) {
    const auto failing = std::ranges::count_if(a.checks, [](const CheckRow& r) { return !r.pass && !r.advisory; });
    return {meets_meop(a), std::fmin(a.rating.meop, a.meop), static_cast<std::size_t>(failing)};
}

// `x` holds where `y` does not, or does better on its rating or its failing
// rows and no worse on the other.
void expect_nearer(const Standing& x, const Standing& y, std::string_view than) {
    SCOPED_TRACE(than);
    EXPECT_FALSE(y.meets) << "nothing comes nearer than a design that holds";
    if (x.meets) return;
    EXPECT_GE(x.rated, y.rated * (1 - 1e-9));
    EXPECT_LE(x.failing, y.failing);
    EXPECT_TRUE(x.rated > y.rated * (1 + 1e-6) || x.failing < y.failing)
        << "rated " << x.rated / psi << " psi against " << y.rated / psi << ", " << x.failing << " rows failing against "
        << y.failing;
}

// The inch figure a line gives for a length: "… 0.125 in (3.17 mm) …" after `lead`.
double inches_after(const std::string& line, std::string_view lead) {
    const std::size_t at = line.find(lead);
    if (at == std::string::npos) return std::nan("");
    return std::stod(line.substr(at + lead.size()));
}

// Every member of the card's design that differs from the design has its
// line, with its whole amount; undone one by one, nothing else is left.
void expect_every_change_told(const CaseDesign& was, const FixSuggestion& card) {
    CaseDesign left = card.design;
    auto line_starts = [&](std::string_view head) {
        return has_line(card, [&](const std::string& l) { return l.starts_with(head); });
    };
    const bool bore_line = line_starts("The bore ");
    const Tube& now = card.design.tube;
    if (now.od != was.tube.od || now.wall != was.tube.wall) {
        EXPECT_TRUE(line_starts(fmt::format("Tube: {:.3f} × {:.3f} in {} (was {:.3f} × {:.3f} in)", now.od / inch,
                                            now.wall / inch, now.material, was.tube.od / inch, was.tube.wall / inch)));
        if (std::fabs(now.od - was.tube.od) > 1e-7) {
            EXPECT_TRUE(has_line(card, [&](const std::string& l) {
                return l.starts_with("The outside diameter ") && l.contains(" to " + inches_mm_text(now.od) + ":") &&
                       l.contains("motor mount");
            })) << "the outside diameter grows to "
                << now.od / inch << " in without a word";
        }
        left.tube.od = was.tube.od;
        left.tube.wall = was.tube.wall;
        left.tube.stock = was.tube.stock;
        left.tube.supply = was.tube.supply;
    }
    const auto longer =
        std::ranges::count_if(card.changes, [](const std::string& l) { return l.starts_with("The tube is "); });
    if (now.length != was.tube.length) {
        // One line, with the whole lengthening, in the title and the shop note too.
        EXPECT_EQ(longer, 1);
        for (const std::string& l : card.changes) {
            if (!l.starts_with("The tube is ")) continue;
            EXPECT_NEAR(inches_after(l, "The tube is "), (now.length - was.tube.length) / inch, 0.0005 + 1e-9) << l;
        }
        EXPECT_TRUE(card.title.contains("a longer tube")) << card.title;
        EXPECT_TRUE(card.note.contains("Cut the tube to " + inches_mm_text(now.length) + " long")) << card.note;
        left.tube.length = was.tube.length;
    } else {
        EXPECT_EQ(longer, 0);
    }
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        const std::string_view name = end == CaseEnd::forward ? "Forward closure: " : "Aft closure: ";
        const Closure& before = end == CaseEnd::forward ? was.forward : was.aft;
        const Closure& after = end == CaseEnd::forward ? card.design.forward : card.design.aft;
        Closure& undo = end == CaseEnd::forward ? left.forward : left.aft;
        const bool told = line_starts(name) || line_starts("Both closures: ");
        if (after.retention != before.retention) {
            EXPECT_TRUE(told) << name << "its retention changes without a word";
            undo.retention = before.retention;
            undo.length = before.length;  // sized again for the new retention
        }
        if (after.material != before.material) {
            EXPECT_TRUE(told && has_line(card, [&](const std::string& l) {
                return l.contains(after.material + " in place of " + before.material);
            }));
            undo.material = before.material;
        }
        if (bore_line) {
            // The closures, O-rings and nozzle are sized again for a new bore.
            undo.plate = before.plate;
            undo.length = before.length;
            undo.seal.dash = before.seal.dash;
        }
    }
    if (card.design.nozzle != was.nozzle) {
        const bool refit = has_line(card, [](const std::string& l) { return l == suggest_detail::NOZZLE_REFIT_LINE; });
        EXPECT_TRUE(refit || bore_line) << "the nozzle changes without a word";
        if (refit) {
            EXPECT_TRUE(card.title.contains("the nozzle fitted again")) << card.title;
        }
        left.nozzle = was.nozzle;
    }
    EXPECT_TRUE(designs_equal(left, was)) << "a change to the design has no line";
    for (std::size_t i = 0; i < card.changes.size(); ++i) {
        for (std::size_t j = i + 1; j < card.changes.size(); ++j) EXPECT_NE(card.changes[i], card.changes[j]);
    }
}

// A pattern line says what the design has now: "(was {pattern})" of the
// screws or pins the analysis of the design used at that end.
void expect_patterns_from_the_design(const CaseDesign& analysed, const FixSuggestion& card) {
    auto now = [&](CaseEnd end) {
        const Closure& c = end == CaseEnd::forward ? analysed.forward : analysed.aft;
        const auto* s = std::get_if<Screws>(&c.retention);
        if (!s) return std::string("no screws");
        const std::uint32_t rows = std::clamp(s->rows, 1u, 2u);
        return pattern_text(s->size, (s->count + rows - 1) / rows, rows, s->edge_factor);
    };
    for (const std::string& line : card.changes) {
        const std::size_t at = line.rfind(" (was ");
        if (at == std::string::npos || line.starts_with("Tube: ")) continue;
        const std::string was = line.substr(at + 6, line.size() - at - 7);
        if (!line.starts_with("Aft closure: ")) {
            EXPECT_EQ(was, now(CaseEnd::forward)) << line;
        }
        if (!line.starts_with("Forward closure: ")) {
            EXPECT_EQ(was, now(CaseEnd::aft)) << line;
        }
    }
}

// Every card's design, as the page gets it, has the card's rating and meets
// the MEOP as the card says; each comes nearer to it than the design and than
// the simpler changes it joins, and tells what it changes.
void expect_cards_hold(const Searched& s) {
    const auto answer = json::parse(s.json);
    ASSERT_TRUE(answer) << answer.error();
    const json::Value* cards = answer->find("suggestions");
    ASSERT_TRUE(cards && cards->is_array());
    ASSERT_EQ(cards->as_array().size(), s.search.suggestions.size());
    EXPECT_LE(s.search.suggestions.size(), 5u);
    const Standing design = standing(s.analysis);
    for (std::size_t i = 0; i < s.search.suggestions.size(); ++i) {
        const FixSuggestion& card = s.search.suggestions[i];
        SCOPED_TRACE(card.title);
        const json::Value* value = cards->as_array()[i].find("design");
        ASSERT_TRUE(value);
        const auto read = deserialize_case_design_file(*value);
        ASSERT_TRUE(read) << read.error();
        EXPECT_TRUE(designs_equal(*read, card.design));
        const auto fresh = analyze_design(*read, nullptr);
        ASSERT_TRUE(fresh) << fresh.error();
        EXPECT_EQ(fresh->rating.meop, card.rated);
        EXPECT_EQ(meets_meop(*fresh), card.meets);
        // Solved, every card holds but the fasteners-alone one shown last.
        const bool alone = i + 1 == s.search.suggestions.size() && card.fasteners_only &&
                           s.search.summary.find(" Changing the fasteners alone (") != std::string::npos;
        if (s.search.solved && !alone) {
            EXPECT_TRUE(card.meets);
        }

        const Standing here = standing(*fresh);
        expect_nearer(here, design, "the design");
        using Offered = suggest_detail::FoundFixes::Offered;
        const auto offered = std::ranges::find_if(
            s.offered, [&](const Offered& o) { return designs_equal(o.design, card.design); });
        if (offered != s.offered.end()) {
            for (const CaseDesign& part : offered->parts) {
                const auto simpler = analyze_design(part, nullptr);
                ASSERT_TRUE(simpler) << simpler.error();
                expect_nearer(here, standing(*simpler), "a simpler change it joins");
            }
        }
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_FALSE(designs_equal(card.design, s.search.suggestions[j].design)) << "repeats a card";
        }

        expect_every_change_told(s.design, card);
        expect_patterns_from_the_design(s.analysis.design, card);
        // The bore a thicker tube leaves is the analysis's own bore.
        for (const std::string& line : card.changes) {
            if (!line.starts_with("The bore ")) continue;
            EXPECT_NE(line.find(" to " + inches_mm_text(fresh->bore_d)), std::string::npos) << line;
        }
        // The warnings the change brings come with it.
        for (const std::string& w : fresh->warnings) {
            if (std::ranges::find(s.analysis.warnings, w) != s.analysis.warnings.end()) continue;
            EXPECT_NE(std::ranges::find(card.changes, w), card.changes.end()) << w;
        }
        // Names keep the case the catalog and the materials give them.
        EXPECT_FALSE(card.title.contains("-t6")) << card.title;
    }

    const std::string head = fmt::format("Rated {} against the {} MEOP: ", psi_text(s.analysis.rating.meop),
                                         psi_text(s.analysis.meop));
    EXPECT_TRUE(s.search.summary.starts_with(head)) << s.search.summary;
    // The summary names a check that really fails: the one that holds the
    // rating under the MEOP, or one that fails at the MEOP; it says
    // "governs" only of a rating short of the MEOP.
    const std::string summary = lower(s.search.summary);
    const bool short_of_it = s.analysis.rating.meop < s.analysis.meop;
    EXPECT_TRUE(std::ranges::any_of(s.analysis.checks, [&](const CheckRow& r) {
        const bool fails = (!r.pass && !r.advisory) || (short_of_it && r.id == s.analysis.rating.governing_id);
        return fails && summary.contains(lower(r.part + ": " + r.name));
    })) << s.search.summary;
    if (!short_of_it) {
        EXPECT_FALSE(summary.contains(" governs.")) << s.search.summary;
    }
    EXPECT_FALSE(s.search.summary.contains("o-ring")) << s.search.summary;
}

TEST(FindFixes, NothingToDoWhenTheDesignMeets) {
    SearchCounts counts;
    const CaseAnalysis& a = suggest_fixture::meeting_analysis();
    const auto f = find_fixes(a.design, nullptr, a, SearchRun{0, &counts});
    ASSERT_TRUE(f);
    EXPECT_EQ(fix_search_json(*f),
              fmt::format(R"({{"needed":false,"meop":{},"rated":{},"governing":{},"suggestions":[],"solved":false,)"
                          R"("summary":""}})",
                          json::number_text(a.meop), json::number_text(a.rating.meop),
                          json::write_compact(json::Value(a.rating.governing))));
    EXPECT_EQ(counts.calls[static_cast<std::size_t>(SearchCall::quick_rating)], 0u);
}

TEST(FindFixes, TheDesignsOwnQuickRatingFailureIsTheAnswer) {
    CaseAnalysis a = suggest_fixture::meeting_analysis();
    a.rating.meop = 0;
    CaseDesign broken = a.design;
    broken.tube.od = -1;
    const auto q = quick_rating(broken, a.meop);
    ASSERT_FALSE(q);
    const auto f = find_fixes(broken, nullptr, a);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), q.error());
}

TEST(FindFixes, ScrewedPresetShortOfItsMeop) {
    const Searched s = searched(suggest_fixture::falling_short(suggest_fixture::preset("54mm")));
    EXPECT_TRUE(s.search.needed);
    EXPECT_TRUE(s.search.solved) << s.search.summary;
    expect_cards_hold(s);
}

TEST(FindFixes, PinnedAndScrewedEnds) {
    const Searched s = searched(suggest_fixture::pinned_and_screwed());
    EXPECT_TRUE(s.search.needed);
    expect_cards_hold(s);
}

TEST(FindFixes, WoundTubeGetsNoTubeThreadOrRing) {
    const Searched s = searched(suggest_fixture::wound());
    EXPECT_TRUE(s.search.needed);
    expect_cards_hold(s);
    for (const FixSuggestion& card : s.search.suggestions) {
        EXPECT_FALSE(card.case_change) << card.title;
        EXPECT_EQ(card.title.find("Snap ring"), std::string::npos);
        EXPECT_EQ(card.title.find("Threaded retainer"), std::string::npos);
    }
}

// Asked half as much again, the wound fixture's nearest card is the stronger
// alloy: it names the tube the design has, not a 6061-T6 one.
TEST(FindFixes, StrongerAlloyNamesAWoundTubesMaterial) {
    CaseDesign d = suggest_fixture::wound();
    d.loads.meop *= 1.5;
    const Searched s = searched(d);
    const auto alloy = std::ranges::find_if(s.search.suggestions, [](const FixSuggestion& c) { return c.alloy; });
    ASSERT_NE(alloy, s.search.suggestions.end()) << s.search.summary;
    ASSERT_FALSE(alloy->changes.empty());
    EXPECT_EQ(alloy->changes.front(),
              "Both closures: 7075-T6 in place of 6061-T6. The tube stays Carbon/epoxy (wet filament-wound).");
}

TEST(FindFixes, OneThreadAndEightGiveTheSameAnswer) {
    const CaseDesign d = suggest_fixture::pinned_and_screwed();
    EXPECT_EQ(searched(d, 1).json, searched(d, 8).json);
}

// ---------------------------------------------------------------- parts hotter than the rating's temperature

// The failing rows' ids of an analysis.
std::vector<std::string> failing_ids(const CaseAnalysis& a) {
    std::vector<std::string> ids;
    for (const CheckRow& r : a.checks) {
        if (!r.pass && !r.advisory) ids.push_back(r.id);
    }
    return ids;
}

// A case that holds its MEOP with every part at the rating's temperature but
// does not read ok, because parts get hotter than that, is never one that
// needs nothing: its cards put a disc on the hot ends or make their closures
// of another metal (with a thicker liner where the wall still runs hot),
// never change the burn, and each, analysed afresh, fails fewer rows and
// none that passed. The summary names the hot parts.
TEST(FindFixes, AHotCaseThatHoldsItsRatingGetsChangesAimedAtItsHotParts) {
    struct Case {
        std::string name;
        CaseDesign design;
        std::string_view names;  // what the summary must say of the hot parts
        bool clears;             // some card passes every check
    };
    const std::vector<Case> cases = {
        {"a tube end soaked past its limit", hot_cases::screwed_forward(3),
         "1 check fails past its temperature limit: case wall peak temperature 78 °C against 67 °C.",
         true},
        {"screws past their limit", hot_cases::hot_aft_screws(),
         "aft closure screws temperature 373 °C against 250 °C", true},
        {"screws failing in shear hot", hot_cases::hot_closures(),
         "1 check fails with parts hotter than the rating's 150 °C: Aft closure: Screw shear (ultimate) (1% short) at "
         "387 °C, and 1 check fails past its temperature limit: aft closure screws temperature 387 °C against 250 °C.",
         true},
        // The tube's end station itself runs past the adhesive's 40 °C: a
        // disc takes the closure off it, no more, and with a thicker liner
        // clears the wall too.
        {"an adhesive past its limit", hot_cases::bonded_forward(),
         "forward closure adhesive temperature 368 °C against 40 °C. 2 changes to the case; choose one to apply (Undo "
         "takes it back). The first brings the hot parts of the forward closure within their limits; the other brings "
         "them nearer",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Searched s = searched(c.design);
        EXPECT_FALSE(s.analysis.ok);
        EXPECT_TRUE(meets_meop(s.analysis));
        EXPECT_TRUE(fix_needed(s.analysis));
        EXPECT_TRUE(s.search.needed);
        EXPECT_TRUE(s.search.solved) << s.search.summary;
        EXPECT_TRUE(s.search.summary.contains(c.names)) << s.search.summary;
        const std::vector<std::string> was = failing_ids(s.analysis);
        bool any_ok = false;
        for (const FixSuggestion& card : s.search.suggestions) {
            SCOPED_TRACE(card.title);
            // Only the closures' discs or metals change, and the liner with
            // them; the loads stay.
            CaseDesign same = card.design;
            same.liner = c.design.liner;
            same.nozzle = c.design.nozzle;
            for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
                suggest_detail::closure_of(same, end).insulation = suggest_detail::closure_of(c.design, end).insulation;
                suggest_detail::closure_of(same, end).material = suggest_detail::closure_of(c.design, end).material;
            }
            EXPECT_TRUE(designs_equal(same, c.design));
            const CaseAnalysis fresh = *analyze_design(card.design, nullptr);
            const std::vector<std::string> now = failing_ids(fresh);
            EXPECT_LT(now.size(), was.size());
            for (const std::string& id : now) EXPECT_NE(std::ranges::find(was, id), was.end()) << id;
            EXPECT_EQ(fresh.ok, card.ok);
            any_ok = any_ok || card.ok;
        }
        EXPECT_EQ(any_ok, c.clears);
    }
}

// The bonded case with its own card's disc alone on: its adhesive, no longer
// under a closure hotter than the rating's temperature, is still past its
// own limit, and the summary says just that; the wall, well within its
// limit, is not blamed.
TEST(FindFixes, APartPastItsOwnLimitIsNotTheWalls) {
    const Searched first = searched(hot_cases::bonded_forward());
    const auto disc = std::ranges::find(first.search.suggestions, "An insulator disc on the forward closure",
                                        &FixSuggestion::title);
    ASSERT_NE(disc, first.search.suggestions.end());
    const Searched s = searched(disc->design);
    EXPECT_FALSE(s.analysis.ok);
    EXPECT_TRUE(s.search.summary.contains(
        "but 1 check fails past its temperature limit: forward closure adhesive temperature 54 °C against 40 °C."))
        << s.search.summary;
    EXPECT_FALSE(s.search.summary.contains("hotter than the rating's")) << s.search.summary;
    EXPECT_FALSE(s.search.summary.contains("The wall itself")) << s.search.summary;
}

// A bare closure whose disc of 1/16 in is enough gets that one, the
// thinnest the search cuts; where it is not, the next that is. The 75 mm
// case bonded to a 4130 forward closure on a 3 s burn: 1/16 in takes its
// adhesive from 236 to 40.3 °C, the rest coming through the tube, and with
// a thicker liner below 40 °C. The 98 mm wound case with a 304 forward
// closure on an 8 s burn: 1/16 in leaves the closure at 202 °C, where its
// bulkhead does not hold, and 1/8 in clears it.
TEST(FindFixes, ABareClosureGetsTheThinnestDiscThatIsEnough) {
    struct Case {
        std::string name;
        CaseDesign design;
        double disc;  // m, on the forward closure of the first card with a disc
        bool ok;      // that card passes every check
    };
    CaseDesign bonded = suggest_fixture::preset("75mm");
    bonded.loads.meop *= 0.9;
    bonded.forward.material = "steel-4130";
    bonded.forward.retention = Bonded{false, "ea9394", 0.08, 0.0005};
    bonded.forward.insulation.reset();
    bonded.loads.burn_time = 3;
    CaseDesign wound = suggest_fixture::preset("98mm");
    wind_as_the_page(wound);
    wound.forward.material = "ss-304";
    wound.forward.insulation.reset();
    wound.loads.burn_time = 8;
    const std::vector<Case> cases = {{"bonded 4130, 3 s", bonded, 0.0015875, true},
                                     {"wound, 304, 8 s", wound, 0.003175, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Searched s = searched(c.design);
        const auto card = std::ranges::find_if(s.search.suggestions, [](const FixSuggestion& k) {
            return k.design.forward.insulation.has_value();
        });
        ASSERT_NE(card, s.search.suggestions.end()) << s.search.summary;
        EXPECT_DOUBLE_EQ(card->design.forward.insulation->thickness, c.disc);
        EXPECT_EQ(card->ok, c.ok);
        EXPECT_EQ(card->design.forward.insulation->material, "paper-phenolic");
        if (c.disc > 0.002) {
            CaseDesign thinner = card->design;
            thinner.forward.insulation->thickness = 0.0015875;
            EXPECT_FALSE(analyze_design(thinner, nullptr)->ok);
        }
    }
}

// Where the wall itself runs past its limit no change of the closures
// helps, and a thicker liner does: 1.5 mm of paper phenolic in place of
// 0.5 mm, the nozzle fitted again to its bore.
TEST(FindFixes, AWallTooHotGetsAThickerLiner) {
    CaseDesign d = suggest_fixture::preset("54mm");
    d.liner.auto_ = false;
    d.liner.thickness = 0.0005;
    d.loads.burn_time = d.loads.liner_exposure = 6;
    const Searched s = searched(d);
    EXPECT_TRUE(meets_meop(s.analysis));
    EXPECT_TRUE(s.search.needed);
    EXPECT_TRUE(s.search.solved);
    ASSERT_EQ(s.search.suggestions.size(), 1u) << s.search.summary;
    const FixSuggestion& card = s.search.suggestions.front();
    EXPECT_EQ(card.title, "A thicker liner, with the nozzle fitted again");
    EXPECT_TRUE(card.ok);
    EXPECT_DOUBLE_EQ(card.design.liner.thickness, 0.0015);
    for (const std::string_view says :
         {"case wall peak temperature 450 °C against 150 °C",
          "1 change to the case that brings the hot parts of both closures and the wall within their limits"}) {
        EXPECT_TRUE(s.search.summary.contains(says)) << s.search.summary;
    }
}

// Failing designs as owners bring them: presets as they come, presets asked
// for more pressure than they were built for, reference cases.
struct Failing {
    const char* name;
    const char* key;
    double factor;     // 0: as it comes; else the MEOP raised, the retention kept as sized
    const char* says;  // what the summary must say, if anything
    CaseDesign (*make)() = nullptr;  // in place of the key: a design of its own
};

void PrintTo(const Failing& f, std::ostream* os) { *os << f.name; }

class FailingDesign : public testing::TestWithParam<Failing> {};

TEST_P(FailingDesign, EveryCardComesNearerAndTellsItsWholeChange) {
    const Failing& f = GetParam();
    CaseDesign d = f.make ? f.make() : suggest_fixture::preset(f.key);
    if (f.factor > 0) d = suggest_fixture::raised(d, f.factor);
    const Searched s = searched(d);
    ASSERT_TRUE(s.search.needed);
    expect_cards_hold(s);
    if (f.says) {
        EXPECT_TRUE(s.search.summary.contains(f.says)) << s.search.summary;
    }
}

// Only O-ring glands fail while the rating holds: the summary says so, and
// that the search changes strength, not glands.
constexpr const char* GLANDS =
    ": the rating holds, but 2 checks fail: Forward closure: Closure O-ring -450 squeeze (123% short); Aft closure: "
    "Closure O-ring -450 squeeze (123% short). Those are O-ring gland sizes, not strength, and the fix search changes "
    "strength (the screws or pins, the wall, the retention, the closure alloy), not glands.";
// Short of its MEOP with screws past their limit as well: the cards raise the
// rating, and the summary names the hot part left for a search of its own.
constexpr const char* HOT_PARTS = "The heat checks still fail with each of them (aft closure screws temperature): once "
                                  "the rating holds, the search aims at the hot parts with an insulator disc or another "
                                  "closure metal.";
// A stronger alloy leaves a groove in the tube as it was: no card.
constexpr const char* NOTHING_NEARER = "brings it to the MEOP or any nearer to it. Lower the pressure in Granulon";

INSTANTIATE_TEST_SUITE_P(Fixes, FailingDesign,
                         testing::Values(Failing{"preset75mm", "75mm", 0, nullptr},
                                         Failing{"preset4in", "4in", 0, nullptr},
                                         Failing{"glands12in", "12in", 0, GLANDS, suggest_fixture::glands_only},
                                         Failing{"preset38mmUp10", "38mm", 1.1, nullptr},
                                         Failing{"preset54mmUp60", "54mm", 1.6, nullptr},
                                         Failing{"preset98mmUp60", "98mm", 1.6, nullptr},
                                         Failing{"preset12inUp60", "12in", 1.6, nullptr},
                                         Failing{"amw75", "amw-75:75-3500", 0, NOTHING_NEARER},
                                         Failing{"amw54", "amw-54:54-1400", 0, NOTHING_NEARER},
                                         Failing{"hotAftScrewsUp20", "", 1.2, HOT_PARTS, hot_cases::hot_aft_screws}),
                         [](const testing::TestParamInfo<Failing>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessora
