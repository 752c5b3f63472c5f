/*
 * Checks the STL and DXF writers by reading their output back and comparing it with numbers worked
 * out by hand. For STL, `u32_at` decodes words out of the raw bytes and `stl_vertices` builds on
 * it to recover the stored corners. For DXF, `pairs_of` splits the text into code and value lines,
 * `entities` groups those by type, and `value` picks one field out of a group.
 */
#include "engine/flat.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/solids.hpp"

namespace vessora {
namespace {

using ::testing::ElementsAre;

// ---------------------------------------------------------------- STL

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    // Starts from the highest byte so that the lowest one ends up last, which reads the word as
    // little-endian on any host: bytes 00 08 00 00 give 2048. The buffer must reach at least to
    // `at + 3`.
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// Every vertex of every triangle, as stored.
std::vector<std::array<float, 3>> stl_vertices(const std::vector<std::uint8_t>& b) {
    std::vector<std::array<float, 3>> out;
    for (std::size_t t = 0; t < u32_at(b, 80); ++t) {
        for (std::size_t v = 0; v < 3; ++v) {
            std::array<float, 3> p{};
            // Triangles start at 84, after the 80-byte header and the 4-byte count. Each takes 50
            // bytes: a 12-byte normal, three 12-byte corners and 2 trailing bytes. The second
            // triangle's first corner is thus at 84 + 50 + 12 = 146.
            for (std::size_t c = 0; c < 3; ++c) p[c] = std::bit_cast<float>(u32_at(b, 84 + 50 * t + 12 + 12 * v + 4 * c));
            out.push_back(p);
        }
    }
    return out;
}

TEST(Stl, TrianglesAndSize) {
    const MadePart ring = solids::tube_part(0.02, 0.025, 0.1);
    const std::vector<std::uint8_t> stl = write_part_stl(ring, "Tube");
    // 84 + 50 × 2048 triangles.
    EXPECT_EQ(stl.size(), 102484u);
    EXPECT_EQ(u32_at(stl, 80), 2048u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stl.data()), 19), "Vessora 0.25.0 Tube");
    EXPECT_TRUE(std::all_of(stl.begin() + 19, stl.begin() + 80, [](std::uint8_t c) { return c == 0; }));
    // The first triangle lies on the bore's bottom face, looking down.
    EXPECT_EQ(std::bit_cast<float>(u32_at(stl, 84 + 8)), -1.0f);

    // A solid disc: one triangle a step beside each point on the axis, none along it.
    const MadePart disc = solids::named("disc", {{0, 0}, {0.03, 0}, {0.03, 0.005}, {0, 0.005}});
    const std::vector<std::uint8_t> d = write_part_stl(disc, "Disc");
    // With 256 steps round the axis, the two flat faces give one triangle per step each and the
    // rim gives two: 4 × 256 = 1024. Each flat face's triangle has one corner on the axis, hence
    // 512 below.
    EXPECT_EQ(u32_at(d, 80), 1024u);
    std::size_t on_axis = 0;
    for (const auto& p : stl_vertices(d)) {
        // Negative zero compares equal to 0 and so gets in here too; only the sign bit tells the
        // two apart.
        if (p[0] == 0 && p[1] == 0) {
            ++on_axis;
            EXPECT_FALSE(std::signbit(p[0]) || std::signbit(p[1]));
        }
    }
    EXPECT_EQ(on_axis, 512u);

    // A repeated point adds no triangles of zero area.
    MadePart repeated = ring;
    repeated.profile.insert(repeated.profile.begin() + 1, repeated.profile[1]);
    EXPECT_EQ(write_part_stl(repeated, "Tube"), stl);
}

TEST(Stl, LongNameCutToTheHeader) {
    const std::string name = std::string(64, 'x') + "\xC3\x98" + "tail";  // the cut falls inside Ø
    const std::vector<std::uint8_t> stl = write_part_stl(solids::tube_part(0.02, 0.025, 0.1), name);
    const std::string header(reinterpret_cast<const char*>(stl.data()), 80);
    // The prefix takes 15 bytes and the x's 64, so byte 79 holds the first half of Ø alone. The
    // cut counts bytes, not characters.
    EXPECT_EQ(header, ("Vessora 0.25.0 " + name).substr(0, 80));
    EXPECT_EQ(u32_at(stl, 80), 2048u);
}

// ---------------------------------------------------------------- DXF

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Needs whole pairs with every line ended by a newline, so that `at` lands exactly on the size and
// the loop ends.
Pairs pairs_of(const std::string& dxf) {
    Pairs out;
    std::size_t at = 0;
    while (at < dxf.size()) {
        const std::size_t a = dxf.find('\n', at);
        const std::size_t b = dxf.find('\n', a + 1);
        out.emplace_back(dxf.substr(at, a - at), dxf.substr(a + 1, b - a - 1));
        at = b + 1;
    }
    return out;
}

// Each entity of a type as its group values after the "0" line.
std::vector<Pairs> entities(const std::string& dxf, std::string_view type) {
    std::vector<Pairs> out;
    const Pairs all = pairs_of(dxf);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].first != "0" || all[i].second != type) continue;
        Pairs e;
        // Only the code is compared with "0", so a value that happens to be 0 does not end the
        // entity.
        for (std::size_t j = i + 1; j < all.size() && all[j].first != "0"; ++j) e.push_back(all[j]);
        out.push_back(e);
    }
    return out;
}

// Returns the first match; a code that is absent gives an empty string.
std::string value(const Pairs& e, std::string_view code) {
    for (const auto& [c, v] : e) {
        if (c == code) return v;
    }
    return "";
}

MadePart disc(std::string key, double hole_r) {
    return solids::named(std::move(key), {{hole_r, 0}, {0.02, 0}, {0.02, 0.003}, {hole_r, 0.003}});
}

TEST(Dxf, ProfilesStackedWithTheirUnits) {
    MadePart first = solids::named("tube", {{0.05, 0.1}, {0.06, 0.1}, {0.06, 0.3}, {0.05, 0.3}});
    first.name = "Forward closure \xE2\x88\x85";
    const MadePart second = solids::cone_part();
    const std::vector<MadePart> parts = {first, second};
    // The profile's z runs along X and its radius along Y: the first point (r 0.05, z 0.1) becomes
    // 100, 50 in mm, or 0.1 / 0.0254 = 3.937008 across in inches.
    for (const auto& [si, x, y, units] : {std::tuple{true, "100.000000", "50.000000", "4"},
                                          std::tuple{false, "3.937008", "1.968504", "1"}}) {
        SCOPED_TRACE(units);
        const std::string dxf = write_profiles_dxf(parts, {}, 0.04, si);
        EXPECT_TRUE(dxf.starts_with("0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n" + std::string(units) +
                                    "\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nTUBE\n10\n" + x + "\n20\n" + y +
                                    "\n30\n0.0\n"));
        EXPECT_TRUE(dxf.ends_with("0\nENDSEC\n0\nEOF\n"));
        EXPECT_TRUE(entities(dxf, "CIRCLE").empty());
    }
    const std::string dxf = write_profiles_dxf(parts, {}, 0.04, true);
    std::vector<Pairs> tube_lines;
    for (const Pairs& e : entities(dxf, "LINE")) {
        if (value(e, "8") == "TUBE") tube_lines.push_back(e);
    }
    // An assertion that stops the test, because `back()` below needs a line to exist.
    ASSERT_EQ(tube_lines.size(), 4u);
    EXPECT_EQ(value(tube_lines.back(), "11"), "100.000000");  // back to the first point
    EXPECT_EQ(value(tube_lines.back(), "21"), "50.000000");
    // The cone sits (0.9 × 120 mm + 20 mm) higher: its first point (r 0, z 0) at Y 128.
    for (const Pairs& e : entities(dxf, "LINE")) {
        if (value(e, "8") == "CONE") {
            EXPECT_EQ(value(e, "20"), "128.000000");
            break;
        }
    }
    const std::vector<Pairs> texts = entities(dxf, "TEXT");
    ASSERT_EQ(texts.size(), 2u);
    // The three bytes of ∅ become a single question mark: one per character, not per byte.
    EXPECT_EQ(value(texts[0], "1"), "Forward closure ? (half profile, axis on the centre line)");
    EXPECT_EQ(value(texts[0], "8"), "TEXT");
}

TEST(Dxf, InsulatorDiscs) {
    const std::vector<MadePart> none;
    // Bore 40 mm: R 20 mm, the discs 24 mm above the (empty) stack.
    const std::string both = write_profiles_dxf(none, std::vector{disc("fwd_disc", 0), disc("aft_disc", 0.008)}, 0.04, true);
    std::vector<std::string> circles;
    for (const Pairs& e : entities(both, "CIRCLE")) {
        circles.push_back(fmt::format("{} {} {} {}", value(e, "8"), value(e, "10"), value(e, "20"), value(e, "40")));
    }
    // The centres are 44 mm apart, one 40 mm diameter plus a 4 mm gap. A hole radius of 0 draws no
    // second circle, while the aft disc's 8 mm hole adds one on the same centre.
    EXPECT_THAT(circles, ElementsAre("DISC_FORWARD 20.000000 24.000000 20.000000",
                                     "DISC_AFT 64.000000 24.000000 20.000000", "DISC_AFT 64.000000 24.000000 8.000000"));
    std::vector<std::string> labels;
    for (const Pairs& e : entities(both, "TEXT")) labels.push_back(value(e, "1"));
    EXPECT_THAT(labels, ElementsAre("FORWARD insulator disc", "AFT insulator disc"));

    // Without a forward disc the aft one takes the first place.
    const std::string aft = write_profiles_dxf(none, std::vector{disc("aft_disc", 0.008)}, 0.04, true);
    EXPECT_EQ(value(entities(aft, "CIRCLE").front(), "10"), "20.000000");
}

TEST(Dxf, TextStaysOnItsLine) {
    std::string out;
    write_dxf_text(out, 1, 2, 0.5, "a\nb\xC3\x98");
    // A raw line break inside the label would shift every later code and value by one line, so it
    // is written as a space.
    EXPECT_EQ(out, "0\nTEXT\n8\nTEXT\n10\n1.000000\n20\n2.000000\n30\n0.0\n40\n0.500000\n1\na b?\n");
}

}  // namespace
}  // namespace vessora
