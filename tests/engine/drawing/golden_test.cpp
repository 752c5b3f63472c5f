// The drawings as a reader sees them: two pages of one preset's drawing set
// rendered by pdftoppm at 50 dpi and compared with stored pictures, allowing
// what another poppler version may render differently (at most 0.5 % of the
// pixels off by more than 48 levels). A failure writes the difference
// picture; tests/data/drawings/renew.sh stores new pictures on purpose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/drawing.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/pdf_pictures.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora {
namespace {

using pictures::Picture;

using parts_fixture::fixed_clock;

class DrawingGolden : public TempFolder {};

TEST_F(DrawingGolden, AssemblyAndForwardClosureOf54mm) {
    const auto a = parts_fixture::analysed_template("54mm");
    ASSERT_TRUE(a.has_value()) << a.error();
    std::vector<DrawingPage> pages = drawing_set_pages(*a, false, fixed_clock);
    std::size_t closure = 0;
    while (closure < pages.size() && pages[closure].part.key != "fwd") ++closure;
    ASSERT_LT(closure, pages.size());
    std::vector<Sheet> sheets;
    for (DrawingPage& p : pages) sheets.push_back(std::move(p.sheet));
    const std::vector<std::uint8_t> pdf = write_drawings_pdf(sheets, "54 mm case drawings");
    const std::string path = (dir_ / "set.pdf").string();
    put(path, std::string(pdf.begin(), pdf.end()));

    const bool renew = std::getenv("VESSORA_RENEW_GOLDEN") != nullptr;
    const std::filesystem::path stored = std::filesystem::path(VESSORA_SOURCE_DIR) / "tests/data/drawings";
    for (const auto& [name, page] : {std::pair{std::string("54mm-assembly"), std::size_t{1}},
                                     std::pair{std::string("54mm-forward-closure"), closure + 1}}) {
        SCOPED_TRACE(name);
        const auto rendered = pictures::render_page(path, static_cast<int>(page), 50, (dir_ / name).string());
        ASSERT_TRUE(rendered.has_value());
        const std::string file = (stored / (name + ".png")).string();
        if (renew) {
            ASSERT_TRUE(pictures::write_png(file, *rendered));
            continue;
        }
        const auto expected = pictures::read_png(file);
        ASSERT_TRUE(expected.has_value()) << file;
        ASSERT_EQ(rendered->width, expected->width);
        ASSERT_EQ(rendered->height, expected->height);
        Picture diff = *expected;
        std::size_t off = 0;
        for (std::size_t i = 0; i < diff.rgb.size(); i += 3) {
            int most = 0;
            for (std::size_t k = 0; k < 3; ++k) most = std::max(most, std::abs(rendered->rgb[i + k] - expected->rgb[i + k]));
            const bool bad = most > 48;
            off += bad;
            // Off pixels red, the rest the stored picture faded.
            for (std::size_t k = 0; k < 3; ++k) {
                diff.rgb[i + k] = bad ? (k == 0 ? 255 : 0) : static_cast<std::uint8_t>(160 + expected->rgb[i + k] * 95 / 255);
            }
        }
        const std::size_t pixels = diff.rgb.size() / 3;
        if (off * 200 > pixels) {
            const std::string out = std::filesystem::absolute("golden-" + name + "-diff.png").string();
            pictures::write_png(out, diff);
            ADD_FAILURE() << off << " of " << pixels << " pixels differ; the difference is in " << out;
        }
    }
}

}  // namespace
}  // namespace vessora
