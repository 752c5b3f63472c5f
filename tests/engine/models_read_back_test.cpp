// The STEP, STL and DXF files of made parts read back by outside programs:
// OpenCASCADE (tests/step_read.cpp), admesh and ezdxf. The volumes they find
// are compared with the volume worked out here from the profile and holes.
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <numbers>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/bom.hpp"
#include "engine/catalog.hpp"
#include "engine/drawing.hpp"
#include "engine/flat.hpp"
#include "engine/length_texts.hpp"
#include "engine/package.hpp"
#include "engine/parts.hpp"
#include "engine/presets.hpp"
#include "engine/step.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/outside_reader.hpp"
#include "tests/fixtures/seeded_random.hpp"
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

// Whether a part that makes no model truly cannot be made as drawn: two of
// its neighbouring holes meet, as a search finds them, or a blind row stops
// short of where its holes' sides leave the outer wall (with a model's least
// gap of 1e-7 m past it).
bool cannot_be_made(const MadePart& part) {
    return std::ranges::any_of(part.holes, [&](const PartHole& h) {
        if (solids::row_holes_meet(part, h)) return true;
        const double r = profile_extent_at(part.profile, h.z).outer, rh = h.diameter / 2;
        return h.depth && *h.depth < r - std::sqrt(r * r - rh * rh) + 1e-7;
    });
}

class HoleRowModels : public ModelsReadBack {
protected:
    std::deque<MadePart> parts_;  // the parts the models to read are of
    std::vector<StepModel> models_;

    // The design's models each whole, and those asked for kept to be read;
    // or refused with the sentence of the first part that makes none, which
    // names a part that cannot be made as drawn. With `every_export`, the
    // package and the drawings are refused with that sentence too, or made.
    // The refusal, or none.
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
                EXPECT_TRUE(cannot_be_made(p.part)) << *refusal;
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

// ---------------------------------------------------------------- corners, shallow rows, the fallback

// A template with its nozzle and aft closure made one of the four ways the
// layout knows.
enum class AftWay { carrier, shouldered, integral_with_insert, one_piece_graphite };

void make_aft(CaseDesign& d, AftWay way) {
    Nozzle& n = d.nozzle;
    n.integral = way == AftWay::integral_with_insert || way == AftWay::one_piece_graphite;
    n.insert.reset();
    n.shoulder.reset();
    switch (way) {
        case AftWay::carrier: break;
        case AftWay::shouldered: n.shoulder = 0.15 * n.length; break;
        case AftWay::integral_with_insert: {
            const double bore = d.tube.od - 2 * d.tube.wall;
            d.aft.material = "6061-T6";
            n.insert = ThroatInsert{"graphite-iso", std::fmin(2 * n.throat_d, 0.8 * bore), 1.5 * n.throat_d, std::nullopt};
            break;
        }
        case AftWay::one_piece_graphite: d.aft.material = "graphite-iso"; break;
    }
}

constexpr std::array<std::string_view, 4> aft_way_names{"carrier", "shouldered carrier", "aluminium with an insert",
                                                        "one-piece graphite"};

// Inside corners and groove roots from the bottom of validation's range to
// its top, on every outline that takes them: the carrier's corner and
// relief, the carried nozzle's fillets, an insert's seat, a one-piece
// graphite closure's roots. Two corners' arcs that take up an edge whole
// once left a sliver of it no model holds (at 0.1 in the 98 mm metric case
// was rated and then refused every export); each design rated ok now has
// every file. Where the corner cannot be made (the chamfer that clears the
// carrier's corner would take the nozzle's whole exit face) the analysis
// refuses it, naming the largest radius that fits, as a plain search over
// the radius finds it.
TEST_F(HoleRowModels, CornerRadiiAcrossTheirRange) {
    std::size_t ok = 0;
    for (const AftWay way : {AftWay::carrier, AftWay::shouldered, AftWay::integral_with_insert,
                             AftWay::one_piece_graphite}) {
        for (const double inches : {0.001, 0.0947, 0.1}) {
            CaseDesign d = preset("98mm", Hardware::metric);
            make_aft(d, way);
            d.corners.inside = inches * units::inch;
            d.corners.groove = (0.101 - inches) * units::inch;
            const std::string what = fmt::format("98 mm metric, {}, inside corners R{} in",
                                                 aft_way_names[static_cast<std::size_t>(way)], inches);
            SCOPED_TRACE(what);
            const auto a = analyze_design(d, nullptr);
            ASSERT_TRUE(a) << a.error();
            if (!a->ok) continue;
            ++ok;
            EXPECT_EQ(exports_of({what, d, {"aft", "nozzle"}}, true), std::nullopt);
        }
    }
    // The case found among them: its carrier and nozzle at the top of the range.
    EXPECT_GE(ok, 6u);

    // The 6 in case's nozzle leaves its exit face 0.100 in wide.
    CaseDesign six = preset("6in");
    make_aft(six, AftWay::carrier);
    const auto refused = [&](double r) {
        six.corners.inside = r;
        const auto a = analyze_design(six, nullptr);
        return !a && a.error().starts_with("The inside corner radius R");
    };
    double fits = 0.001 * units::inch, not_fits = 0.1 * units::inch;
    ASSERT_FALSE(refused(fits));
    ASSERT_TRUE(refused(not_fits));
    for (int k = 0; k < 40; ++k) {
        const double mid = (fits + not_fits) / 2;
        (refused(mid) ? not_fits : fits) = mid;
    }
    six.corners.inside = 0.1 * units::inch;
    const auto a = analyze_design(six, nullptr);
    ASSERT_FALSE(a);
    const double named = std::floor(fits / (0.001 * units::inch)) * 0.001 * units::inch;
    EXPECT_EQ(a.error(), fmt::format("The inside corner radius R0.100 in (2.54 mm) does not fit the nozzle's exit face: "
                                     "the 0.110 in (2.79 mm) × 45° chamfer that clears the carrier's bore-to-ledge "
                                     "corner would take the whole face, 0.100 in (2.54 mm) wide. It takes at most R{} "
                                     "there. Make it smaller (Closures → Inside corner radius), or leave it blank for "
                                     "Vessora's default.",
                                     inches_mm_text(named)));
    six.corners.inside = named;
    EXPECT_EQ(exports_of({"6 in, inside corners at the most its nozzle takes", six, {"nozzle"}}), std::nullopt);
    expect_step_solids(models_);
}

// Pins the web rule keeps too shallow to cut (33 of 5/32 in a row round a
// 54 mm wound case's forward closure, 0.0886 mm deep, less than their own
// sagitta): the writer once left both rows out and wrote the closure whole
// without them. Now every export is refused naming the part, and fewer a
// row are cut as deep as they need, each model of its holes.
TEST_F(HoleRowModels, RowsTooShallowToCutAreRefusedNeverLeftOut) {
    CaseDesign wound = preset("54mm");
    wind_as_the_page(wound);
    const HoleRows shallow{"54 mm wound, forward end two rows of 33 5/32 pins",
                           with_holes(wound, CaseEnd::forward, "5/32 pin", 2, 33)};
    EXPECT_EQ(exports_of(shallow, true),
              "Forward closure (54_mm_case-02-FWD) makes no valid STEP solid: its 0.156 in (3.97 mm) holes are 0.00349 "
              "in (0.0886 mm) deep, too shallow to enter its outside whole (they need at least 0.00350 in (0.0889 "
              "mm)): fewer or smaller screws or pins a row, or the bore or well behind them moved clear, would let "
              "them go deeper. Nothing was written; change the sizes that shape that part.");
    const HoleRows fewer{"54 mm wound, forward end two rows of 16 5/32 pins",
                         with_holes(wound, CaseEnd::forward, "5/32 pin", 2, 16), {"fwd"}};
    EXPECT_EQ(exports_of(fewer, true), std::nullopt);
    expect_step_solids(models_);
}

// Automatic sizing that finds no pattern keeps the one asked, as its
// fallback: 264 screws in three rows round a 54 mm wound tube were once
// laid out 132 a row, their holes taken off the aft closure twice over
// until its mass read -0.041 kg. The fallback holds to two rows of what
// fits round the tube; no mass is negative.
TEST(FallbackPattern, HeldToWhatFitsRoundTheTube) {
    for (const auto& [key, end] : {std::pair{"54mm", CaseEnd::aft}, {"54mm", CaseEnd::forward}, {"98mm", CaseEnd::aft}}) {
        SCOPED_TRACE(fmt::format("{} {}", key, end == CaseEnd::aft ? "aft" : "forward"));
        CaseDesign d = preset(key);
        wind_as_the_page(d);
        d.tube.winding->auto_ = false;
        Closure& c = end == CaseEnd::forward ? static_cast<Closure&>(d.forward) : static_cast<Closure&>(d.aft);
        Screws s = std::get<Screws>(c.retention);
        s.size = "3/8-24";
        s.count = 264;
        s.rows = 3;
        c.retention = s;
        const auto a = analyze_design(d, nullptr);
        ASSERT_TRUE(a) << a.error();
        const ClosureLayout& l = end == CaseEnd::forward ? a->forward : a->aft;
        ASSERT_TRUE(l.screws);
        ASSERT_TRUE(l.screws->fallback);
        // Half the wall's circumference over the wall, as validation counts what fits.
        const auto most = static_cast<std::uint32_t>(std::floor(std::numbers::pi * a->design.tube.od /
                                                                 (2 * std::fmax(a->design.tube.wall, 0.06 * units::inch))));
        EXPECT_EQ(l.screws->per_row, std::min(most, 96u));
        EXPECT_EQ(l.screws->count, 2 * l.screws->per_row);
        for (const double m : {a->mass.tube, a->mass.forward, a->mass.aft, a->mass.nozzle, a->mass.retainers,
                               a->mass.liner, a->mass.washer}) {
            EXPECT_GE(m, 0);
        }
        EXPECT_THAT(a->warnings, ::testing::Contains(::testing::HasSubstr(fmt::format(
                                     "The {} × 3/8-24 screws shown are the template's (264 asked, held to 1 to {} a row: "
                                     "what fits round the tube), left in place",
                                     l.screws->count, l.screws->per_row))));
    }
}

// ---------------------------------------------------------------- seeded designs

using fixtures::SeededRandom;

// Corner radii over validation's range: its ends, the tenth of an inch
// below its top where corners' arcs start to take up edges whole, and
// spread over the orders of magnitude between.
double corner_radius(SeededRandom& g) {
    constexpr double lo = 0.001 * units::inch, hi = 0.1 * units::inch;
    switch (g.below(4)) {
        case 0: return hi;
        case 1: return g.uniform(0.09 * units::inch, hi);
        case 2: return lo;
        default: return g.log_uniform(lo, hi);
    }
}

// The screws or pins of one end, set by hand or sized automatically, as a
// user picks them on the page: any size of the hardware's, a row or two of
// one to two past what validation takes, or an automatic pattern asked for
// up to three times that in up to six rows (which the fallback keeps when
// no pattern holds).
std::string draw_fasteners(SeededRandom& g, CaseDesign& d, Closure& c) {
    Screws s = std::holds_alternative<Screws>(c.retention) ? std::get<Screws>(c.retention)
                                                           : wound_screw_retention(d.hardware);
    const bool pins = g.chance(0.4);
    std::vector<const ScrewSize*> sizes;
    for (const ScrewSize& z : pins ? pin_table() : catalog_table().screws) {
        if (z.key.starts_with('M') == (d.hardware == Hardware::metric)) sizes.push_back(&z);
    }
    s.size = sizes[g.below(sizes.size())]->key;
    if (pins) s.head = ScrewHead::dowel_pin;
    const auto most = std::clamp(static_cast<std::uint32_t>(std::floor(std::numbers::pi * d.tube.od /
                                                                       (2 * std::fmax(d.tube.wall, 0.06 * units::inch)))),
                                 2u, 96u);
    s.auto_ = g.chance(0.5);
    if (s.auto_) {
        s.rows = static_cast<std::uint32_t>(g.between(1, 6));
        s.count = static_cast<std::uint32_t>(g.between(0, 3 * most)) * s.rows;
    } else {
        s.rows = static_cast<std::uint32_t>(g.between(1, 2));
        s.count = static_cast<std::uint32_t>(g.between(1, most + 2)) * s.rows;
    }
    c.retention = s;
    return fmt::format("{} {} in {} row{}{}", s.count, s.size, s.rows, s.rows == 1 ? "" : "s", s.auto_ ? ", sized" : "");
}

// A design drawn over the choices a user makes: any size preset in either
// hardware, its MEOP lowered, wound (its layers sized or not) or metal with
// its seal zones bored or bored out from its stock, an EPDM liner, corner
// radii across their range, the aft end made any of its four ways, a
// forward well with or without a port, and at each end the preset's
// retention, a snap ring (its groove near the end), a thread or a bond on
// metal, or screws or pins as draw_fasteners draws them.
HoleRows drawn_design(SeededRandom& g) {
    const auto& presets = size_presets();
    const SizePreset& p = presets[g.below(presets.size())];
    const Hardware hardware = g.chance(0.4) ? Hardware::metric : Hardware::imperial;
    HoleRows out{fmt::format("{}{}", p.key, hardware == Hardware::metric ? " metric" : ""), preset(p.key, hardware)};
    CaseDesign& d = out.design;
    std::string& what = out.what;
    if (g.chance(0.7)) {
        const double k = g.uniform(0.3, 1);
        d.loads.meop *= k;
        what += fmt::format(", MEOP ×{:.2f}", k);
    }
    const bool wound = g.chance(0.3);
    if (wound) {
        wind_as_the_page(d);
        d.tube.winding->auto_ = g.chance(0.5);
        what += d.tube.winding->auto_ ? ", wound" : ", wound as set";
    } else if (d.tube.supply && g.chance(0.4)) {
        // Its seal zones bored, or the tube bored out from its stock (the
        // same outside round a wider bore), or both.
        const std::size_t how = g.below(3);
        d.tube.bore_seal_zones = how != 1;
        if (how != 0) d.tube.wall *= g.uniform(0.6, 0.9);
        what += how == 0 ? ", seal zones bored" : how == 1 ? ", bored out" : ", bored out, seal zones bored";
    }
    if (g.chance(0.15)) {
        d.liner.material = "epdm";
        d.liner.epdm.reset();
        what += ", EPDM";
    }
    if (g.chance(0.6)) {
        d.corners.inside = corner_radius(g);
        what += fmt::format(", inside corners R{} m", *d.corners.inside);
    }
    if (g.chance(0.5)) {
        d.corners.groove = corner_radius(g);
        what += fmt::format(", groove roots R{} m", *d.corners.groove);
    }
    const std::size_t way = g.below(6);
    if (way < 4) {
        make_aft(d, static_cast<AftWay>(way));
        what += fmt::format(", {}", aft_way_names[way]);
    }
    if (g.chance(0.2)) {
        const double bore = d.tube.od - 2 * d.tube.wall;
        d.forward.well = Well{g.uniform(0.1, 0.5) * bore, g.uniform(0.05, 0.5) * bore, std::nullopt};
        if (g.chance(0.5)) d.forward.well->port = g.uniform(0.05, 0.9) * d.forward.well->d;
        what += fmt::format(", a well {} m across and {} m deep{}", d.forward.well->d, d.forward.well->depth,
                            d.forward.well->port ? " with a port" : "");
    }
    for (Closure* c : {static_cast<Closure*>(&d.forward), static_cast<Closure*>(&d.aft)}) {
        what += c == &d.forward ? "; forward: " : "; aft: ";
        // Graphite takes no screws: a one-piece graphite end is held by a ring or a bond.
        const bool graphite = c == &d.aft && way == static_cast<std::size_t>(AftWay::one_piece_graphite);
        std::size_t kind = g.below(20);
        if (graphite) kind = wound ? 13 : 8;
        if (kind < 8 && !graphite) {
            what += "as the preset";
        } else if (kind < 11 && !wound) {
            SnapRing r;
            r.edge = g.chance(0.3) ? g.uniform(0, 0.002) : g.uniform(0.002, 0.01);
            c->retention = r;
            what += fmt::format("snap ring {} m from the end", r.edge);
        } else if (kind < 13 && !wound) {
            Thread t;
            t.separate = true;
            c->retention = t;
            what += "thread";
        } else if (kind < 14) {
            Bonded b;
            b.adhesive = "ea9394";
            b.bondline = 0.0002;
            c->retention = b;
            what += "bonded";
        } else {
            what += draw_fasteners(g, d, *c);
        }
    }
    return out;
}

// A whole number from the environment, or the default.
std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text) return fallback;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text, text + std::strlen(text), n);
    return ec == std::errc{} && *end == 0 ? n : fallback;
}

// Designs drawn by the generator above. Each one the analysis rates ok has
// every file (its package: the STEP models, STL meshes, drawings and
// profiles), each STEP model one valid solid of its independent volume as
// OpenCASCADE reads it; one not rated ok is written the same way, or
// refused with the sentence of a part that cannot be made as drawn. No
// mass is negative. This run takes a sample and reads the models of its
// first designs rated ok; the wide run is by hand, every model read:
//   VESSORA_SEEDED_DESIGNS=N [VESSORA_SEEDED_SEED=S] build/tests/engine_tests
//       --gtest_filter=HoleRowModels.SeededDesigns
// prints its counts (several seeds side by side take the cores).
TEST_F(HoleRowModels, SeededDesigns) {
    const std::uint64_t n = from_environment("VESSORA_SEEDED_DESIGNS", 24);
    const bool wide = std::getenv("VESSORA_SEEDED_DESIGNS") != nullptr;
    SeededRandom g(from_environment("VESSORA_SEEDED_SEED", 0x104));
    const PackageOptions mm{1, SurfaceFinish::as_machined, UnitSystem::si};
    std::size_t refused = 0, ok = 0, written = 0, read = 0, unmade = 0;
    const auto read_now = [&] {
        expect_step_solids(models_);
        read += models_.size();
        models_.clear();
        parts_.clear();
    };
    for (std::uint64_t i = 0; i < n; ++i) {
        HoleRows c = drawn_design(g);
        SCOPED_TRACE(fmt::format("design {}: {}", i, c.what));
        const auto a = analyze_design(c.design, nullptr);
        if (!a) {
            ++refused;
            EXPECT_TRUE(a.error().ends_with('.')) << a.error();
            continue;
        }
        ok += a->ok;
        for (const double m : {a->mass.tube, a->mass.forward, a->mass.aft, a->mass.nozzle, a->mass.retainers,
                               a->mass.liner, a->mass.washer}) {
            EXPECT_GE(m, 0);
        }
        const auto package = write_order_package(*a, mm, parts_fixture::fixed_clock);
        const std::vector<NumberedPart> numbered = numbered_parts(*a);
        if (!package) {
            ++unmade;
            EXPECT_FALSE(a->ok) << "rated ok, with no files: " << package.error();
            const auto part = std::ranges::find_if(numbered, [&](const NumberedPart& p) {
                return package.error().starts_with(fmt::format("{} ({}) ", p.part.name, p.part_number));
            });
            EXPECT_NE(part, numbered.end()) << package.error();
            continue;
        }
        const bool to_read = wide || (a->ok && read + models_.size() < 12);
        for (const PackageEntry& e : *package) {
            if (!e.path.ends_with(".stp")) continue;
            ++written;
            if (!to_read) continue;
            const auto p = std::ranges::find_if(numbered, [&](const NumberedPart& q) {
                return e.path.ends_with("/" + q.part_number + ".stp");
            });
            ASSERT_NE(p, numbered.end()) << e.path;
            parts_.push_back(p->part);
            models_.push_back({fmt::format("design {}: {}", i, e.path), &parts_.back(), e.bytes});
        }
        if (models_.size() >= 100) read_now();
    }
    read_now();
    fmt::print("{} designs drawn: {} refused by the analysis, {} rated ok; {} STEP models written, {} read, each one "
               "valid solid of its volume; {} packages refused (none rated ok)\n",
               n, refused, ok, written, read, unmade);
    EXPECT_GT(ok, 0u);
}

}  // namespace
}  // namespace vessora
