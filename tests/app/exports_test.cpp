// export_one and export_package through the dispatcher with scripted
// dialogs: what each dialog is offered, what outside readers make of the
// documents, what is refused before any dialog, and what a cancelled
// dialog or a failed write leaves on disk.
#include "app/exports.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/analyze.hpp"
#include "engine/epdm.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/package.hpp"
#include "engine/record.hpp"
#include "tests/app/backend_fixture.hpp"
#include "tests/fixtures/failing_cases.hpp"
#include "tests/fixtures/outside_reader.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/read_file.hpp"

namespace vessora {
namespace {

using suggest_fixture::preset;
using testing::design_args;
using testing::TestBackend;
namespace fs = std::filesystem;
using Kind = app::FileDialog::Kind;

std::string path_answer(const fs::path& p) { return json::to_compact(p.string()); }

CaseDesign refused_design() {
    CaseDesign bad = preset("29mm");
    bad.tube.wall = bad.tube.od;
    return bad;
}

// A design whose forward closure is shorter than its O-ring grooves: its
// outline folds over itself, and no part of it may be drawn or made.
CaseDesign unmade_design() {
    const std::string path =
        std::string(VESSORA_SOURCE_DIR) + "/tests/fixtures/hostile/closure-shorter-than-its-grooves.json";
    auto text = tools::read_file(path.c_str());
    EXPECT_TRUE(text) << text.error();
    auto design = json::read_text<CaseDesign>(text ? *text : std::string());
    EXPECT_TRUE(design) << design.error();
    return design ? *design : CaseDesign{};
}

class ExportOne : public TempFolder {};

TEST_F(ExportOne, EachDocumentAsOutsideReadersSeeIt) {
    TestBackend b;
    CaseDesign design = preset("29mm");
    design.name = "A/B: test.";
    const auto analysis = analyze_design(design, nullptr);
    ASSERT_TRUE(analysis) << analysis.error();
    const std::string python = "/usr/bin/python3 -c";
    struct Case {
        std::string kind;
        std::string units;
        std::string offered;
        std::string filter;
        std::string check;  // a reader of the file, or empty
        std::string bytes;  // the engine's document, when it carries no date
    };
    const std::vector<Case> cases = {
        {"pdf", "si", "A_B_ test drawings.pdf", "PDF", "qpdf --check {}", ""},
        {"bom_csv", "imperial", "A_B_ test BOM.csv", "CSV",
         python + " 'import csv,sys; rows=list(csv.reader(open(sys.argv[1],newline=\"\"))); assert len(rows)>3, rows' {}",
         bom_csv(build_bom(*analysis), design.name)},
        // The units go to the drawings alone.
        {"bom_csv", "si", "A_B_ test BOM.csv", "CSV", "", bom_csv(build_bom(*analysis), design.name)},
        {"bom_html", "imperial", "A_B_ test BOM.html", "Web page",
         python + " 'import html.parser,sys; p=html.parser.HTMLParser(); p.feed(open(sys.argv[1]).read()); p.close()' {}",
         ""},
        {"proof_md", "imperial", "A_B_ test proof test.md", "Markdown", "", proof_test_markdown(*analysis)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.kind + " " + c.units);
        // The chosen name is used as it is, extension or not.
        const fs::path target = dir_ / fmt::format("document {}", i);
        b.dialog_answers.push_back(target);
        const app::Answer a =
            b.call("export_one", design_args(design, fmt::format(R"("kind":"{}","units":"{}")", c.kind, c.units)));
        EXPECT_EQ(a, path_answer(target));
        ASSERT_EQ(b.dialogs.size(), i + 1);
        const app::FileDialog& d = b.dialogs.back();
        EXPECT_EQ(d, (app::FileDialog{Kind::save_file, "Save", c.offered, c.filter, fs::path(c.offered).extension().string().substr(1),
                                      std::nullopt}));
        ASSERT_TRUE(fs::exists(target));
        if (!c.bytes.empty()) {
            EXPECT_EQ(get(target), c.bytes);
        }
        if (!c.check.empty()) {
            const Output r = run(fmt::format(fmt::runtime(c.check), "'" + target.string() + "'"));
            EXPECT_EQ(r.status, 0) << r.out;
        }
    }

    // The liner report of an EPDM liner.
    CaseDesign epdm = preset("98mm");
    epdm.liner.material = "epdm";
    epdm.liner.epdm = default_epdm_liner();
    const auto liner = analyze_design(epdm, nullptr);
    ASSERT_TRUE(liner && liner->epdm) << (liner ? "no EPDM result" : liner.error());
    b.dialog_answers.push_back(dir_ / "liner.md");
    EXPECT_EQ(b.call("export_one", design_args(epdm, R"("kind":"epdm_md","units":"si")")), path_answer(dir_ / "liner.md"));
    EXPECT_EQ(b.dialogs.back().file_name, safe_file_name(epdm.name, "case") + " EPDM liner.md");
    EXPECT_EQ(get(dir_ / "liner.md"), write_epdm_report(*liner->epdm, *liner->design.liner.epdm));
}

TEST_F(ExportOne, RefusedBeforeAnyDialog) {
    TestBackend b;
    const std::string refused = analyze_design(refused_design(), nullptr).error();
    struct Case {
        CaseDesign design;
        std::string more;
        std::string error;
    };
    const std::vector<Case> cases = {
        {preset("29mm"), R"("kind":"docx","units":"si")", "Unknown export docx."},
        {preset("29mm"), R"("kind":"PDF","units":"si")", "Unknown export PDF."},
        {preset("29mm"), R"("kind":" pdf","units":"si")", "Unknown export  pdf."},
        {refused_design(), R"("kind":"docx","units":"si")", refused},
        {preset("29mm"), R"("kind":"epdm_md","units":"si")", "The liner is not EPDM."},
        {unmade_design(), R"("kind":"pdf","units":"si")",
         "Forward closure (54_mm_case,_forward_closure_shorter_than_its_grooves-02-FWD) makes no valid STEP solid: "
         "its outline touches itself. Nothing was written; change the sizes that shape that part."},
        {preset("29mm"), R"("kind":"pdf","units":"metric")",
         "invalid args `units` for command `export_one`: unknown variant `metric`, expected `imperial` or `si`"},
        {preset("29mm"), R"("units":"si")",
         "invalid args `kind` for command `export_one`: command export_one missing required key kind"},
        {preset("29mm"), R"("kind":"pdf")",
         "invalid args `units` for command `export_one`: command export_one missing required key units"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.more);
        b.dialog_answers.push_back(dir_ / "never.pdf");
        EXPECT_EQ(b.call("export_one", design_args(c.design, c.more)), std::unexpected(c.error));
        b.dialog_answers.clear();
    }
    EXPECT_TRUE(b.dialogs.empty());
    EXPECT_TRUE(names(dir_).empty());
}

TEST_F(ExportOne, CancelledOrUnwritten) {
    TestBackend b;
    const std::string args = design_args(preset("29mm"), R"("kind":"proof_md","units":"si")");
    // Closed without a choice, or a place that is no local path: null, nothing written.
    for (const std::optional<fs::path>& choice : {std::optional<fs::path>(), std::optional<fs::path>("relative.md")}) {
        b.dialog_answers.push_back(choice);
        EXPECT_EQ(b.call("export_one", args), std::string("null"));
    }
    EXPECT_TRUE(names(dir_).empty());

    // A write that fails (a folder stands under the chosen name) leaves what
    // was there as it was, and no temporary file.
    const fs::path old = dir_ / "proof test.md";
    put(old / "kept", "old");
    b.dialog_answers.push_back(old);
    const app::Answer failed = b.call("export_one", args);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not save " + old.string() + ": Is a directory");
    EXPECT_EQ(get(old / "kept"), "old");
    EXPECT_EQ(names(dir_), std::vector<std::string>{old.filename().string()});
    // A long name the folder takes is written under that name.
    const fs::path long_name = dir_ / (std::string(245, 'p') + ".md");
    b.dialog_answers.push_back(long_name);
    EXPECT_EQ(b.call("export_one", args), fmt::format("\"{}\"", long_name.string()));
    EXPECT_EQ(names(dir_), (std::vector<std::string>{long_name.filename().string(), old.filename().string()}));
}

TEST(ExportPackageOptions, CountAndFinish) {
    struct Case {
        std::optional<std::uint32_t> asked;
        std::uint32_t ordered;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, 1}, {0, 1}, {3, 3}, {10000, 10000}, {25000, 10000}}) {
        SCOPED_TRACE(c.asked.value_or(-1));
        const PackageOptions o = app::package_options(c.asked, std::nullopt, UnitSystem::si);
        EXPECT_EQ(o, (PackageOptions{c.ordered, SurfaceFinish::as_machined, UnitSystem::si}));
    }
    EXPECT_EQ(app::package_options(2, SurfaceFinish::hard_anodize, UnitSystem::imperial).finish,
              SurfaceFinish::hard_anodize);
}

class ExportPackage : public TempFolder {};

TEST_F(ExportPackage, RefusedBeforeTheDialog) {
    TestBackend b;
    const std::string quantity = "invalid args `quantity` for command `export_package`: ";
    struct Case {
        std::string more;
        std::string error;  // the start of the sentence
    };
    const std::vector<Case> cases = {
        {R"("units":"si","quantity":-1)", quantity},
        {R"("units":"si","quantity":2.5)", quantity},
        {R"("units":"si","quantity":"3")", quantity},
        {R"("units":"si","quantity":4294967296)", quantity},
        {R"("units":"si","finish":"matte")",
         "invalid args `finish` for command `export_package`: unknown variant `matte`, expected one of `as_machined`, "
         "`bead_blast`, `anodize_clear`, `anodize_black`, `hard_anodize`"},
        {R"("quantity":3)", "invalid args `units` for command `export_package`: command export_package missing "
                            "required key units"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.more);
        const app::Answer a = b.call("export_package", design_args(preset("29mm"), c.more));
        ASSERT_FALSE(a);
        EXPECT_TRUE(a.error().starts_with(c.error)) << a.error();
    }
    EXPECT_TRUE(b.dialogs.empty());

    // A closed folder dialog answers null before any analysis: the refused
    // design would have answered its sentence.
    EXPECT_EQ(b.call("export_package", design_args(refused_design(), R"("units":"si")")), std::string("null"));
    ASSERT_EQ(b.dialogs.size(), 1u);
    EXPECT_EQ(b.dialogs[0], (app::FileDialog{Kind::folder, "Choose a folder for the parts package", "", "", "", std::nullopt}));
    // With a folder, the analysis's sentence, and nothing made in it.
    b.dialog_answers.push_back(dir_);
    EXPECT_EQ(b.call("export_package", design_args(refused_design(), R"("units":"si")")),
              std::unexpected(analyze_design(refused_design(), nullptr).error()));
    EXPECT_TRUE(names(dir_).empty());
}

TEST_F(ExportPackage, TheFolderAndEveryFileInOrder) {
    TestBackend b;
    CaseDesign design = preset("29mm");
    design.name = "Demo case 2";
    design.revision = 3;
    const auto analysis = analyze_design(design, nullptr);
    ASSERT_TRUE(analysis) << analysis.error();
    const auto package = write_order_package(*analysis, PackageOptions{10000, SurfaceFinish::bead_blast, UnitSystem::imperial});
    ASSERT_TRUE(package) << package.error();
    const std::vector<PackageEntry>& entries = *package;
    ASSERT_GT(entries.size(), 5u);
    const fs::path folder = dir_ / "Demo_case_2_rev3";
    auto target = [&](std::size_t i) { return folder / entries[i].path; };
    const std::string args = design_args(design, R"("units":"imperial","quantity":25000,"finish":"bead_blast")");

    // A file of an earlier export that this one does not name stays.
    put(folder / "notes.txt", "mine");
    b.dialog_answers.push_back(dir_);
    const app::Answer written = b.call("export_package", args);
    ASSERT_TRUE(written) << written.error();
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < entries.size(); ++i) expected.push_back(target(i).string());
    EXPECT_EQ(*written, json::to_compact(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(fs::is_regular_file(target(i))) << entries[i].path;
    EXPECT_EQ(get(folder / "notes.txt"), "mine");
    // The count above the cap is ordered at the cap: one tube a case.
    bool tube_sheet = false;
    for (const PackageEntry& e : entries) {
        if (e.path.starts_with("order/") && e.path.ends_with("-TUBE.csv")) {
            tube_sheet = true;
            EXPECT_TRUE(get(folder / e.path).contains("Quantity,10000")) << get(folder / e.path);
        }
    }
    EXPECT_TRUE(tube_sheet);

    // A failure on the fifth file leaves the four before it and answers its
    // sentence alone.
    fs::remove_all(folder);
    fs::create_directories(target(4));
    b.dialog_answers.push_back(dir_);
    EXPECT_EQ(b.call("export_package", args),
              std::unexpected(fmt::format("Could not save {}: Is a directory", target(4).string())));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 4) {
            EXPECT_EQ(fs::exists(target(i)), i < 4) << entries[i].path;
        }
    }
}

}  // namespace
}  // namespace vessora
