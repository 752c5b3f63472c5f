// The aft nozzle layouts offered for a design: which cards, which is
// current, what each lists as failing, a card whose analysis fails, and the
// same answer from one thread or several.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/fit.hpp"
#include "engine/presets.hpp"

namespace vessora {
namespace {

using L = NozzleLayout;

// Gives each test its own copy to change. It returns a value, so it checks with EXPECT, as an
// ASSERT would need a void function.
CaseDesign preset(std::string_view id) {
    auto d = template_design(id, Hardware::imperial);
    EXPECT_TRUE(d.has_value()) << d.error();
    return *d;
}

// Keeps the order of the cards, so comparing the result checks their sequence as well as their
// number.
std::vector<L> layouts_of(const std::vector<NozzleOption>& cards) {
    std::vector<L> out;
    for (const NozzleOption& c : cards) out.push_back(c.layout);
    return out;
}

TEST(NozzleOptions, CardsByAftRetention) {
    const CaseDesign screws = preset("54mm");
    // The cases below are named after the retention the preset brings, so a preset changed to
    // another kind should stop the test here.
    ASSERT_TRUE(std::holds_alternative<Screws>(screws.aft.retention));
    const std::vector<L> three = {L::carrier_through, L::carrier_flush, L::insert};
    // Where the one-piece nozzle is offered it leads, and the other three keep their order behind
    // it.
    const std::vector<L> four = {L::one_piece, L::carrier_through, L::carrier_flush, L::insert};
    struct Case {
        std::string name;
        CaseDesign design;
        std::vector<L> layouts;
    };
    std::vector<Case> cases;
    cases.push_back({"screws", screws, three});
    // Having a one-piece nozzle does not bring its card: the aft retention decides which layouts
    // are offered, and screws still give three.
    CaseDesign one_piece_on_screws = screws;
    apply_one_piece_layout(one_piece_on_screws);
    cases.push_back({"screws under a one-piece nozzle", one_piece_on_screws, three});
    CaseDesign thread = screws;
    thread.aft.retention = Thread{true, 0, 0, false, std::nullopt, std::nullopt, false};
    cases.push_back({"closure thread", thread, three});
    // Differs from the thread above in the fourth value alone, and that one flag adds the
    // one-piece card. The earlier case stored a copy, so reusing the variable does not disturb it.
    thread.aft.retention = Thread{true, 0, 0, true, std::nullopt, std::nullopt, false};
    cases.push_back({"separate retainer", thread, four});
    CaseDesign bonded = screws;
    bonded.aft.retention = Bonded{true, "ea9394", 0, 0};
    cases.push_back({"bonded", bonded, three});
    const CaseDesign ring = preset("loki-38");
    ASSERT_TRUE(std::holds_alternative<SnapRing>(ring.aft.retention));
    cases.push_back({"snap ring", ring, four});

    // Indexed by the enum's value, not by the place of a card in the list: the one-piece title
    // stands last here although its card comes first. A reordered enum would need these reordered
    // too.
    const std::vector<std::string_view> titles = {
        "Graphite through a 6061 carrier", "Graphite seated flush in a 6061 carrier",
        "6061 nozzle with a graphite throat insert", "One-piece graphite nozzle"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cards = nozzle_layout_options(c.design, nullptr);
        EXPECT_EQ(layouts_of(cards), c.layouts);
        for (const NozzleOption& card : cards) {
            EXPECT_EQ(card.title, titles[static_cast<std::size_t>(card.layout)]);
            EXPECT_FALSE(card.summary.empty());
            // Only a layout the design already has is current.
            EXPECT_EQ(card.current, card.layout == current_nozzle_layout(c.design.nozzle));
        }
    }
}

TEST(NozzleOptions, CurrentLayoutByNozzle) {
    struct Case {
        std::string name;
        bool integral;
        bool insert;
        std::optional<double> shoulder;
        L current;
    };
    // An integral nozzle is told apart by its insert, and its shoulder is ignored, as the 0.003 m
    // one shows. A carried nozzle goes by its shoulder and ignores the insert: above 0 it is the
    // through carrier, otherwise the flush one. Not a number compares false with 0 and so falls to
    // flush.
    const std::vector<Case> cases = {
        {"integral with an insert", true, true, std::nullopt, L::insert},
        {"integral without", true, false, 0.003, L::one_piece},
        {"carried on a shoulder", false, false, 0.003, L::carrier_through},
        {"carried, shoulder 0", false, true, 0.0, L::carrier_flush},
        {"carried, no shoulder", false, false, std::nullopt, L::carrier_flush},
        {"carried, shoulder not a number", false, false, std::numeric_limits<double>::quiet_NaN(), L::carrier_flush},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nozzle n;
        n.integral = c.integral;
        if (c.insert) n.insert = ThroatInsert{"graphite-iso", 0.02, 0.01, std::nullopt};
        n.shoulder = c.shoulder;
        EXPECT_EQ(current_nozzle_layout(n), c.current);
    }
}

TEST(NozzleOptions, WhatEachCardSays) {
    CaseDesign d = preset("54mm");
    // The forward screws, held at their size, then govern the rating where
    // the aft end is stronger.
    std::get<Screws>(d.forward.retention).auto_ = false;
    // Three times the preset's pressure gives the 3000 psi quoted below, and puts each card's
    // rating under the MEOP so that the rating line comes into play.
    d.loads.meop *= 3;
    const auto cards = nozzle_layout_options(d, nullptr);
    ASSERT_EQ(layouts_of(cards), (std::vector<L>{L::carrier_through, L::carrier_flush, L::insert}));
    const std::string meop_text = "is under the motor's MEOP of 3000 psi (20.684 MPa) (";

    for (const NozzleOption& card : cards) {
        SCOPED_TRACE(card.title);
        ASSERT_EQ(card.error, std::nullopt);
        // The card's design is the rebuilt one; the current card's is the
        // given design, fitting as it stands.
        if (card.current) {
            EXPECT_EQ(card.design, d);
            EXPECT_TRUE(card.fits);
        }
        // Each card's figures are compared with a fresh analysis of the design the card carries,
        // so a figure taken from another layout would show.
        const auto a = analyze_design(card.design, nullptr);
        ASSERT_TRUE(a.has_value()) << a.error();
        EXPECT_EQ(card.rating, a->rating.meop);
        EXPECT_EQ(card.ok, a->ok);
        // The mass on a card covers the aft closure and the nozzle, the parts that differ between
        // layouts, and not the whole case.
        EXPECT_EQ(card.mass, a->mass.aft + a->mass.nozzle);
        EXPECT_EQ(card.aft, a->aft);
        EXPECT_EQ(card.bore_d, a->bore_d);
        // Read from the design the analysis returns, not from the card's own.
        EXPECT_EQ(card.tube_length, a->design.tube.length);
        ASSERT_FALSE(card.parts.empty());
        EXPECT_EQ(card.parts.front().key, "tube");
        // The card lists the tube and what belongs to the aft end; a part of the forward closure
        // would fail here.
        for (const MadePart& p : card.parts) {
            EXPECT_TRUE(p.key == "tube" || p.key == "aft" || p.key == "nozzle" || p.key == "insert" ||
                        p.key == "washer" || p.key.contains("retainer"))
                << p.key;
        }

        // Every failing row that counts is listed once, an advisory one never.
        std::vector<std::string> listed = card.failing;
        listed.insert(listed.end(), card.elsewhere.begin(), card.elsewhere.end());
        const bool rating_line = !card.elsewhere.empty() && card.elsewhere.front().starts_with("Rating ");
        // The rating line is not a check row, so it is taken out before counting. It leads the
        // second list and so sits right after the first: with two failing rows ahead of it, at
        // index 2.
        if (rating_line) listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(card.failing.size()));
        std::size_t counted = 0;
        bool advisory_failing = false;
        for (const CheckRow& row : a->checks) {
            if (row.pass) continue;
            const std::string text = row.part + ": " + row.name;
            const bool is_listed = std::ranges::find(listed, text) != listed.end();
            if (row.advisory) advisory_failing = true;
            if (row.advisory) EXPECT_FALSE(is_listed) << text;
            else EXPECT_TRUE(is_listed) << text;
            if (!row.advisory) ++counted;
        }
        // The loop shows that no counted row is missing; equal sizes show that no further line has
        // slipped in.
        EXPECT_EQ(listed.size(), counted);
        // Without a failing advisory row, the check that such rows are never listed would pass
        // without having tested anything.
        EXPECT_TRUE(advisory_failing);
        // The split between the two lists goes by part: rows of the aft closure go in the first,
        // and rows of other parts belong in the second.
        for (const std::string& f : card.failing) EXPECT_TRUE(f.starts_with("Aft closure: ")) << f;

        // Under its MEOP, the rating line leads `elsewhere` unless an aft-end
        // row governs.
        ASSERT_LT(card.rating, a->meop);
        const bool aft_governs = card.governing.starts_with("Aft closure");
        EXPECT_EQ(rating_line, !aft_governs) << card.governing;
        if (rating_line) {
            EXPECT_TRUE(card.elsewhere.front().contains(meop_text + card.governing + ")")) << card.elsewhere.front();
        }
    }
    // The through carrier is governed at its seat, the flush one is not.
    EXPECT_TRUE(cards[0].governing.starts_with("Aft closure")) << cards[0].governing;
    EXPECT_FALSE(cards[1].governing.starts_with("Aft closure")) << cards[1].governing;
}

TEST(NozzleOptions, CardWhoseAnalysisFails) {
    CaseDesign d = preset("54mm");
    // A burn time of 0 makes the analysis refuse the design, yet the cards are still made, each
    // with the reason.
    d.loads.burn_time = 0;
    const auto cards = nozzle_layout_options(d, nullptr);
    ASSERT_EQ(cards.size(), 3u);
    // Worked from the given design because there is no analysis to take it from. The clearance is
    // subtracted once, as a difference in diameter, while wall and liner count on both sides.
    const double bore = d.tube.od - 2 * d.tube.wall - d.liner.clearance - 2 * d.liner.thickness;
    for (const NozzleOption& card : cards) {
        SCOPED_TRACE(card.title);
        EXPECT_EQ(card.error, "Enter the motor's MEOP and burn time.");
        // The given design comes back unchanged on each card, including those of layouts it does
        // not have.
        EXPECT_EQ(card.design, d);
        EXPECT_FALSE(card.fits);
        EXPECT_FALSE(card.ok);
        EXPECT_EQ(card.aft, std::nullopt);
        EXPECT_TRUE(card.parts.empty());
        EXPECT_TRUE(card.failing.empty());
        EXPECT_TRUE(card.elsewhere.empty());
        // The figures are zero because nothing was worked out, so the error must be looked at
        // before a rating or mass is used.
        EXPECT_EQ(card.rating, 0);
        EXPECT_EQ(card.mass, 0);
        EXPECT_EQ(card.governing, "");
        EXPECT_EQ(card.bore_d, bore);
        EXPECT_EQ(card.tube_od, d.tube.od);
    }

    // The written card: twenty keys in order, null for the layout it lacks.
    std::string out;
    write_nozzle_options_json({cards[2]}, out);
    // Stops at the opening brace of the design. What the design holds is not compared here, and
    // the tail picks up at the key after it.
    const std::string head =
        R"([{"layout":"insert","title":"6061 nozzle with a graphite throat insert","summary":"The nozzle body is )"
        R"(6061, tapped for the screws or grooved for the ring. A graphite throat insert sits on a shoulder in it. )"
        R"(The exit cone past the insert is aluminium in the exhaust: for short, unaluminised burns.","design":{)";
    EXPECT_TRUE(out.starts_with(head)) << out.substr(0, head.size());
    // The sizes go through number_text so that the expected digits follow the same formatting as
    // JSON numbers elsewhere. The missing aft end is written as null and the parts as an empty
    // list.
    const std::string tail =
        R"(,"current":false,"fits":false,"failing":[],"elsewhere":[],"ok":false,"rating":0.0,"governing":"",)"
        R"("protrusion":0.0,"mass":0.0,"aft":null,"parts":[],"tube_od":)" +
        json::number_text(d.tube.od) + R"(,"tube_wall":)" + json::number_text(d.tube.wall) +
        R"(,"tube_length":)" + json::number_text(d.tube.length) + R"(,"bore_d":)" + json::number_text(bore) +
        R"(,"error":"Enter the motor's MEOP and burn time."}])";
    // Prints the end of the text on a failure. The minimum keeps the start from wrapping below
    // zero when the text is shorter than the tail.
    EXPECT_TRUE(out.ends_with(tail)) << out.substr(out.size() - std::min(out.size(), tail.size()));
}

TEST(NozzleOptions, SameAnswerOnAnyNumberOfThreads) {
    for (const std::string_view id : {"54mm", "loki-38"}) {
        SCOPED_TRACE(id);
        const CaseDesign d = preset(id);
        std::string one;
        // The run on one thread is the reference. Comparing the written text covers the order of
        // the cards along with their contents.
        write_nozzle_options_json(nozzle_layout_options(d, nullptr, 1), one);
        // Two threads are fewer than the cards of either preset. Four is one more than the three
        // cards of the 54 mm case, so a thread left without work is covered too.
        for (const unsigned threads : {2u, 4u}) {
            std::string many;
            write_nozzle_options_json(nozzle_layout_options(d, nullptr, threads), many);
            EXPECT_EQ(many, one) << threads;
        }
    }
}

}  // namespace
}  // namespace vessora
