// The STEP, STL and DXF files of made parts read back by outside programs:
// OpenCASCADE (tests/step_read.cpp), admesh and ezdxf. The volumes they find
// are compared with the volume worked out here from the profile and holes.
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <numbers>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/bom.hpp"
#include "engine/drawing.hpp"
#include "engine/flat.hpp"
#include "engine/package.hpp"
#include "engine/parts.hpp"
#include "engine/presets.hpp"
#include "engine/step.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/outside_reader.hpp"
#include "tests/fixtures/solids.hpp"
#include "tests/fixtures/step_reader.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/fixtures/wound_as_page.hpp"

namespace vessora {
namespace {

struct Model {
    std::string what;
    MadePart part;
};

// A STEP file's text and the part it models.
struct StepModel {
    std::string what;
    const MadePart* part = nullptr;
    std::string text;
};

class ModelsReadBack : public TempFolder {
protected:

    // Reads all the files with OpenCASCADE in one run and checks each one
    // solid of its part's volume.
    void expect_step_solids(const std::vector<StepModel>& models) {
        std::vector<std::string> files;
        for (std::size_t i = 0; i < models.size(); ++i) {
            files.push_back((dir_ / fmt::format("{}.stp", i)).string());
            put(files.back(), models[i].text);
        }
        const StepReading read = read_step_files(VESSORA_STEP_READ, files);
        ASSERT_EQ(read.run.status, 0) << read.run.out;
        for (std::size_t i = 0; i < models.size(); ++i) {
            SCOPED_TRACE(models[i].what);
            const double want = solids::solid_volume(*models[i].part) * 1e9;  // mm³
            const auto got = read.by_file.find(files[i]);
            ASSERT_NE(got, read.by_file.end());
            EXPECT_TRUE(one_valid_solid(got->second)) << read.run.out;
            ASSERT_TRUE(got->second.contains("volume"));
            EXPECT_NEAR(std::stod(got->second.at("volume")), want, 1e-6 * want);
        }
    }

    // Each part's STEP file in millimetres and in inches.
    void expect_step_solids(const std::vector<Model>& models) {
        std::vector<StepModel> files;
        for (const Model& m : models) {
            for (const bool inch : {false, true}) {
                StepFile step = write_step_file(m.part, inch, m.what, "P", parts_fixture::fixed_clock);
                EXPECT_EQ(step.fault, std::nullopt) << m.what;
                files.push_back({fmt::format("{} ({})", m.what, inch ? "inch" : "mm"), &m.part, std::move(step.text)});
            }
        }
        expect_step_solids(files);
    }

    // admesh on each part's STL: one closed, consistent mesh of the
    // revolved polygon's volume.
    void expect_stl_meshes(const std::vector<Model>& models) {
        constexpr double n = 256;
        for (std::size_t i = 0; i < models.size(); ++i) {
            SCOPED_TRACE(models[i].what);
            const std::vector<std::uint8_t> stl = write_part_stl(models[i].part, models[i].what);
            const auto file = dir_ / fmt::format("{}.stl", i);
            put(file, std::string_view(reinterpret_cast<const char*>(stl.data()), stl.size()));
            const Output r = run("admesh " + file.string());
            ASSERT_EQ(r.status, 0) << r.out;
            // "Name : value" pairs, two to a line in places; the first value counts.
            const auto value = [&](std::string_view name) {
                const std::size_t at = r.out.find(name);
                if (at == std::string::npos) return -1.0;
                return std::strtod(r.out.c_str() + r.out.find(':', at) + 1, nullptr);
            };
            for (const char* zero : {"Total disconnected facets", "Degenerate facets", "Edges fixed", "Facets removed",
                                     "Facets added", "Facets reversed", "Backwards edges", "Normals fixed"}) {
                EXPECT_EQ(value(zero), 0) << zero << "\n" << r.out;
            }
            EXPECT_EQ(value("Number of parts"), 1) << r.out;
            MadePart plain = models[i].part;
            plain.arcs.clear();
            const double want = solids::swept_volume(plain) * 1e9 * (n / (2 * std::numbers::pi)) *
                                std::sin(2 * std::numbers::pi / n);
            // admesh sums in single precision: its error follows the size of
            // the terms it sums, the part's envelope, not the net volume of a
            // thin tube.
            double r_max = 0, z_min = 0, z_max = 0;
            for (const RzPoint& q : plain.profile) {
                r_max = std::fmax(r_max, q[0]);
                z_min = std::fmin(z_min, q[1]);
                z_max = std::fmax(z_max, q[1]);
            }
            const double envelope = std::numbers::pi * r_max * r_max * (z_max - z_min) * 1e9;
            EXPECT_NEAR(value("Volume"), want, 1e-4 * envelope) << r.out;
        }
    }
};

std::vector<Model> fixture_models() {
    using namespace solids;
    std::vector<Model> out;
    MadePart rows = tube_part(0.016, 0.019, 0.1);
    rows.holes = {hole(0.03, 0.004, 6), hole(0.07, 0.005, 4, 0.002)};  // through and blind, a hole at 0°
    out.push_back({"tube with through and blind rows at 0°", rows});
    MadePart nine = tube_part(0.016, 0.019, 0.1);
    nine.holes = {hole(0.05, 0.00635, 9)};
    nine.holes[0].start = std::numbers::pi / 18;
    out.push_back({"nine holes across the seam", nine});
    MadePart cup = cup_part();
    cup.holes = {hole(0.03, 0.004, 3)};
    out.push_back({"cup with a fillet and a row", cup});
    out.push_back({"cone to a point", cone_part()});
    out.push_back({"dome to the axis", dome_part()});
    // An arc centred off the axis that ends on it sweeps a spindle torus.
    MadePart spindle = named("spindle", {{0, 0}, {0.02, 0}});
    const double apex = 0.03 + std::sqrt(0.015 * 0.015 - 0.005 * 0.005);
    add_arc(spindle, {0.005, 0.03}, {0.02, 0.03}, std::atan2(apex - 0.03, -0.005), {0, apex});
    out.push_back({"arc off the axis ending on it", spindle});
    MadePart repeated = tube_part(0.02, 0.025, 0.1);
    repeated.profile.insert(repeated.profile.begin() + 2, repeated.profile[2]);
    out.push_back({"repeated point", repeated});
    out.push_back({"solid disc", named("disc", {{0, 0}, {0.03, 0}, {0.03, 0.005}, {0, 0.005}})});
    // Two staggered rows whose holes leave no line along the part clear of
    // them: the walls they cut are split between the rows, each band with
    // its seam between its own holes. On the tube the outer wall ends in a
    // chamfer whose seam is the part's own, so its first circle has two.
    MadePart staggered = named("tube", {{0.02, 0}, {0.025, 0}, {0.025, 0.09}, {0.024, 0.1}, {0.02, 0.1}});
    staggered.holes = {hole(0.04, 0.007, 12), hole(0.05, 0.007, 12, std::nullopt, std::numbers::pi / 12)};
    out.push_back({"staggered rows round every angle", staggered});
    MadePart bulkhead = named("fwd", {{0, 0}, {0.02, 0}, {0.02, 0.03}, {0, 0.03}});
    bulkhead.holes = {hole(0.008, 0.007, 12, 0.003), hole(0.02, 0.007, 12, 0.003, std::numbers::pi / 12)};
    out.push_back({"staggered blind rows round every angle", bulkhead});
    return out;
}

TEST_F(ModelsReadBack, FixtureSolids) { expect_step_solids(fixture_models()); }
TEST_F(ModelsReadBack, FixtureMeshes) { expect_stl_meshes(fixture_models()); }

// Every made part and insulator disc of every size preset.
class PresetModels : public ModelsReadBack, public ::testing::WithParamInterface<std::string> {};

TEST_P(PresetModels, ReadBack) {
    const auto analysis = parts_fixture::analysed_read_back_preset(GetParam());
    ASSERT_TRUE(analysis) << analysis.error();
    std::vector<Model> models;
    for (MadePart& p : made_parts(*analysis)) models.push_back({p.name, std::move(p)});
    for (MadePart& p : insulator_discs(*analysis)) models.push_back({p.name, std::move(p)});
    // Every STEP file of the package in both units, each a solid of its part.
    const std::vector<NumberedPart> numbered = numbered_parts(*analysis);
    std::vector<StepModel> files;
    for (const UnitSystem units : {UnitSystem::si, UnitSystem::imperial}) {
        auto package = package_models(*analysis, {1, SurfaceFinish::as_machined, units}, parts_fixture::fixed_clock);
        ASSERT_TRUE(package) << package.error();
        EXPECT_EQ(package->size(), models.size()) << "a made part without its model";
        for (PackageEntry& e : *package) {
            const auto p = std::ranges::find_if(numbered, [&](const NumberedPart& n) {
                return e.path.ends_with("/" + n.part_number + ".stp");
            });
            ASSERT_NE(p, numbered.end()) << e.path;
            files.push_back({e.path, &p->part, std::move(e.bytes)});
        }
    }
    expect_step_solids(files);
    expect_stl_meshes(models);

    // The profiles DXF in both units.
    for (const bool si : {true, false}) {
        SCOPED_TRACE(si ? "millimetres" : "inches");
        const double s = si ? 1000.0 : 39.37007874015748;
        std::map<std::string, double> areas;
        for (const MadePart& p : made_parts(*analysis)) {
            std::string layer = p.key;
            for (char& c : layer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            areas[layer] = std::fabs(parts_fixture::twice_area(p.profile)) / 2 * s * s;
        }
        std::map<std::string, std::vector<double>> circles;
        for (const MadePart& d : insulator_discs(*analysis)) {
            double hole = d.od / 2;
            for (const RzPoint& q : d.profile) hole = std::fmin(hole, q[0]);
            auto& radii = circles[d.key == "fwd_disc" ? "DISC_FORWARD" : "DISC_AFT"];
            radii.push_back(analysis->bore_d / 2 * s);
            if (d.key == "aft_disc" && hole > 0) radii.push_back(hole * s);
        }
        put(dir_ / "profiles.dxf", write_profiles_dxf(*analysis, si));
        std::string want = fmt::format(R"({{"units":{},"areas":{{)", si ? 4 : 1);
        for (const auto& [layer, area] : areas) fmt::format_to(std::back_inserter(want), R"("{}":{},)", layer, area);
        if (want.back() == ',') want.pop_back();
        want += R"(},"circles":{)";
        for (const auto& [layer, radii] : circles) {
            fmt::format_to(std::back_inserter(want), R"("{}":[{}],)", layer, fmt::join(radii, ","));
        }
        if (want.back() == ',') want.pop_back();
        want += "}}";
        put(dir_ / "want.json", want);
        const Output r = run(fmt::format("/usr/bin/python3 {}/tests/engine/read_dxf.py {} {}", VESSORA_SOURCE_DIR,
                                         (dir_ / "profiles.dxf").string(), (dir_ / "want.json").string()));
        EXPECT_EQ(r.status, 0) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetModels, ::testing::ValuesIn(parts_fixture::read_back_presets()),
                         [](const auto& info) { return info.param; });

// ---------------------------------------------------------------- hole rows

// A design whose end is held by `per_row` fasteners of `size` (a screw size
// or a pin) in each of `rows` rows, set by hand.
CaseDesign with_holes(CaseDesign d, CaseEnd end, const std::string& size, std::uint32_t rows, std::uint32_t per_row) {
    Closure& c = end == CaseEnd::forward ? static_cast<Closure&>(d.forward) : static_cast<Closure&>(d.aft);
    Screws s = std::holds_alternative<Screws>(c.retention) ? std::get<Screws>(c.retention)
                                                           : wound_screw_retention(d.hardware);
    s.auto_ = false;
    s.size = size;
    s.rows = rows;
    s.count = rows * per_row;
    c.retention = s;
    return d;
}

CaseDesign preset(std::string_view key, Hardware hardware = Hardware::imperial) {
    auto d = template_design(key, hardware);
    EXPECT_TRUE(d) << d.error();
    return d.value_or(CaseDesign{});
}

struct HoleRows {
    std::string what;
    CaseDesign design;
    // The keys of the parts whose models OpenCASCADE reads ("" every part's);
    // none read when empty.
    std::vector<std::string> read = {};
};

class HoleRowModels : public ModelsReadBack {
protected:
    std::deque<MadePart> parts_;  // the parts the models to read are of
    std::vector<StepModel> models_;

    // The design's models each whole, and those asked for kept to be read;
    // or refused with the sentence of the first part that makes none, which
    // names a part two of whose neighbouring holes a search finds meeting.
    // With `every_export`, the package and the drawings are refused with
    // that sentence too, or made. The refusal, or none.
    std::optional<std::string> exports_of(const HoleRows& c, bool every_export = false) {
        const auto a = analyze_design(c.design, nullptr);
        EXPECT_TRUE(a) << a.error();
        if (!a) return std::nullopt;
        const std::vector<NumberedPart> numbered = numbered_parts(*a);
        std::optional<std::string> refusal;
        std::vector<std::pair<const NumberedPart*, StepFile>> steps;
        for (const NumberedPart& p : numbered) {
            if (!has_model(p.part)) continue;
            StepFile step = write_step_file(p.part, false, c.what, p.part_number, parts_fixture::fixed_clock);
            if (step.fault) {
                refusal = unmade_part_sentence(p, *step.fault);
                EXPECT_TRUE(std::ranges::any_of(p.part.holes,
                                                [&](const PartHole& h) { return solids::row_holes_meet(p.part, h); }))
                    << *refusal;
                break;
            }
            steps.emplace_back(&p, std::move(step));
        }
        if (every_export) {
            const PackageOptions mm{1, SurfaceFinish::as_machined, UnitSystem::si};
            const auto package = write_order_package(*a, mm, parts_fixture::fixed_clock);
            const auto models = package_models(*a, mm, parts_fixture::fixed_clock);
            const auto drawings = build_drawing_set(*a, true, parts_fixture::fixed_clock);
            EXPECT_EQ(package ? "" : package.error(), refusal.value_or(""));
            EXPECT_EQ(models ? "" : models.error(), refusal.value_or(""));
            EXPECT_EQ(drawings ? "" : drawings.error(), refusal.value_or(""));
        }
        if (refusal) return refusal;
        for (auto& [p, step] : steps) {
            if (std::ranges::find(c.read, p->part.key) == c.read.end() && std::ranges::find(c.read, "") == c.read.end())
                continue;
            parts_.push_back(p->part);
            models_.push_back({fmt::format("{}: {}", c.what, p->part_number), &parts_.back(), std::move(step.text)});
        }
        return std::nullopt;
    }
};

// The designs whose models OpenCASCADE found no solid in, or one turned
// inside out, or one short of a row; each now one valid solid of its
// volume, or refused where its holes meet.
TEST_F(HoleRowModels, DesignsOnceWithoutASolid) {
    struct Case {
        HoleRows rows;
        std::optional<std::string> refusal = std::nullopt;
    };
    const std::vector<Case> cases = {
        // Two staggered rows of 30 cover every angle round the tube's bore:
        // once no solid at all. 24 a row left a seam.
        {{"75 mm, aft end two rows of 30 8-32", with_holes(preset("75mm"), CaseEnd::aft, "8-32", 2, 30), {"tube"}}},
        {{"75 mm, aft end two rows of 24 8-32", with_holes(preset("75mm"), CaseEnd::aft, "8-32", 2, 24)}},
        // Once an invalid tube, and closures whose 12 holes a row ran into
        // one another near the axis, read inside out.
        {{"29 mm, both ends two rows of 12 6-32",
          with_holes(with_holes(preset("29mm"), CaseEnd::forward, "6-32", 2, 12), CaseEnd::aft, "6-32", 2, 12),
          {""}}},
        {{"29 mm, both ends two rows of 8 6-32",
          with_holes(with_holes(preset("29mm"), CaseEnd::forward, "6-32", 2, 8), CaseEnd::aft, "6-32", 2, 8)}},
        // A 3.75 m tube of 12 in with a 5 mm wall: its forward closure once
        // held no solid. (Its models, 418 holes, take the reader longer than
        // the rest together; the 75 mm case and the table read their kinds.)
        {{"12 in, 3.75 m long, forward end two rows of 96 3/8-16", [] {
              CaseDesign d = with_holes(preset("12in"), CaseEnd::forward, "3/8-16", 2, 96);
              d.tube.length = 3.75;
              d.tube.wall = 0.005;
              return d;
          }()}},
        // Thirty 12 mm holes round a 92 mm bore meet: once the row was left
        // out of the tube, and the closure's read inside out.
        {{"98 mm, forward end one row of 30 M10", with_holes(preset("98mm", Hardware::metric), CaseEnd::forward,
                                                             "M10x1.5", 1, 30)},
         "Case tube (98_mm_case-01-TUBE) makes no valid STEP solid: its 0.472 in (12.00 mm) holes, 30 a row, meet "
         "one another at the bore: fewer or smaller screws or pins a row would part them. Nothing was written; "
         "change the sizes that shape that part."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.what);
        EXPECT_EQ(exports_of(c.rows, true), c.refusal);
    }
    expect_step_solids(models_);
}

// The forward closure's well turned on as the page turns it on, with an
// ejection port on the axis, and a well as deep as the closure holds beside
// the hole row: its holes once ran into the port, so that no export was
// written. They now stop 0.030 in short of the bore they stand over, each
// closure a solid.
TEST_F(HoleRowModels, ForwardHolesClearTheWell) {
    const auto forward_of = [](const CaseDesign& d) -> std::optional<MadePart> {
        const auto a = analyze_design(d, nullptr);
        EXPECT_TRUE(a) << a.error();
        if (!a) return std::nullopt;
        for (MadePart& p : made_parts(*a)) {
            if (p.key == "fwd") return std::move(p);
        }
        return std::nullopt;
    };
    CaseDesign d = preset("29mm");
    const double bore = d.tube.od - 2 * d.tube.wall;
    d.forward.well = Well{std::fmin(0.5 * units::inch, 0.3 * bore), 0.5 * units::inch, 0.125 * units::inch};
    for (const bool deep : {false, true}) {
        if (deep) {
            // 0.2 in of closure left under the well, which reaches past the row.
            const std::optional<MadePart> fwd = forward_of(d);
            ASSERT_TRUE(fwd);
            double length = 0;
            for (const RzPoint& q : fwd->profile) length = std::fmax(length, q[1]);
            d.forward.well->depth = length - 0.2 * units::inch;
        }
        const std::string what = deep ? "29 mm, forward well beside the row" : "29 mm, forward well with a 1/8 in port";
        SCOPED_TRACE(what);
        EXPECT_EQ(exports_of({what, d, {"fwd"}}, true), std::nullopt);
        const std::optional<MadePart> fwd = forward_of(d);
        ASSERT_TRUE(fwd);
        ASSERT_FALSE(fwd->holes.empty());
        for (const PartHole& h : fwd->holes) {
            const RadialExtent at = profile_extent_at(fwd->profile, h.z);
            EXPECT_NEAR(at.inner, deep ? d.forward.well->d / 2 : 0.0625 * units::inch, 1e-12);
            EXPECT_GE(at.outer - *h.depth - at.inner, 0.030 * units::inch - 1e-12) << h.z;
        }
    }
    expect_step_solids(models_);
}

// Rows on the 29 mm preset's aft end, every other count from one to the
// most validation takes, in one row and two, of screws and of pins, in its
// aluminium tube and wound as the page winds it. Each is written, every
// model whole, or refused where a search finds its holes meeting. The
// reader takes one hole in one row, the most of two rows that are written,
// and two rows of screws from where their holes first leave no line along
// the bore clear of them, where the tube once held no solid.
TEST_F(HoleRowModels, AftEndFromOneToTheMost) {
    std::size_t written = 0, refused = 0;
    for (const bool wound : {false, true}) {
        for (const std::string size : {"6-32", "1/8 pin"}) {
            for (const std::uint32_t rows : {1u, 2u}) {
                const auto design_of = [&](std::uint32_t per_row) {
                    CaseDesign d = preset("29mm");
                    if (wound) wind_as_the_page(d);
                    return with_holes(d, CaseEnd::aft, size, rows, per_row);
                };
                // As many a row as validation takes round the tube: half its
                // circumference over its wall (at least 0.06 in), 2 to 96.
                const Tube tube = design_of(1).tube;
                const auto most = std::clamp(static_cast<std::uint32_t>(std::floor(
                                                 std::numbers::pi * tube.od / (2 * std::fmax(tube.wall, 0.06 * units::inch)))),
                                             2u, 96u);
                EXPECT_FALSE(analyze_design(design_of(most + 1), nullptr));
                std::vector<std::uint32_t> counts;
                for (std::uint32_t n = 1; n < most; n += 2) counts.push_back(n);
                counts.push_back(most);
                std::vector<std::uint32_t> made;
                for (const std::uint32_t n : counts) {
                    const std::string what =
                        fmt::format("{}{} in {} row{} of {}", wound ? "wound, " : "", size, rows, rows == 2 ? "s" : "", n);
                    SCOPED_TRACE(what);
                    if (exports_of({what, design_of(n)})) {
                        ++refused;
                    } else {
                        ++written;
                        made.push_back(n);
                    }
                }
                ASSERT_FALSE(made.empty());
                std::vector<std::uint32_t> read;
                if (rows == 1) read.push_back(made.front());
                if (rows == 2) read.push_back(made.back());
                if (!wound && rows == 2 && size == "6-32") {
                    // Each hole wider round the bore than half the gap its row's
                    // neighbours leave: the rows together cover it.
                    const MadePart part = made_parts(*analyze_design(design_of(1), nullptr)).front();
                    const PartHole& h = part.holes.back();
                    const double r = profile_extent_at(part.profile, h.z).inner;
                    read.push_back(static_cast<std::uint32_t>(
                        std::ceil(std::numbers::pi / (2 * std::asin(h.diameter / 2 / r)))));
                }
                for (const std::uint32_t k : read) {
                    exports_of({fmt::format("{}{} in {} rows of {}, read", wound ? "wound, " : "", size, rows, k),
                                design_of(k), {"tube", "aft"}});
                }
            }
        }
    }
    EXPECT_GT(written, 0u);
    EXPECT_GT(refused, 0u);
    expect_step_solids(models_);
}

}  // namespace
}  // namespace vessora
