// Every preset's parts package, in inches and in millimetres, read back from
// outside the way a shop reads it (tests/engine/drawing/read_sheets.py:
// pdftotext for the drawing set, Python's csv for the order sheets and the
// bill, ezdxf for the profiles): each length prints one way wherever it
// stands, no ordinate or angle comes from rounding noise, and the metric
// package leads with millimetres.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/package.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/outside_reader.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora {
namespace {

class SheetsReadBack : public TempFolder, public ::testing::WithParamInterface<std::string> {};

// The files the reader takes: not the models, nor each part's own drawing
// (the drawing set holds the same sheets).
bool read_by_the_shop(std::string_view path) {
    return !path.ends_with(".stp") && !path.ends_with(".stl") && !path.ends_with(".html") &&
           (!path.ends_with(".pdf") || path.ends_with("-drawings.pdf"));
}

TEST_P(SheetsReadBack, OneTextPerLengthNoNoiseMillimetresFirst) {
    const auto analysis = parts_fixture::analysed_read_back_preset(GetParam());
    ASSERT_TRUE(analysis) << analysis.error();
    for (const UnitSystem units : {UnitSystem::imperial, UnitSystem::si}) {
        const std::string folder = units == UnitSystem::si ? "mm" : "in";
        const PackageOptions options{1, SurfaceFinish::as_machined, units};
        auto files = write_order_package(*analysis, options, parts_fixture::fixed_clock);
        ASSERT_TRUE(files) << files.error();
        for (const PackageEntry& file : *files) {
            if (read_by_the_shop(file.path)) put(dir_ / folder / file.path, file.bytes);
        }
    }
    const Output r = run(fmt::format("/usr/bin/python3 {}/tests/engine/drawing/read_sheets.py {} {}", VESSORA_SOURCE_DIR,
                                     (dir_ / "in").string(), (dir_ / "mm").string()));
    EXPECT_EQ(r.status, 0) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Presets, SheetsReadBack, ::testing::ValuesIn(parts_fixture::read_back_presets()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vessora
