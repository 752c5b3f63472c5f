/*
 * Checks the order package written for a case, from the text of a single order sheet up to the
 * files on disk. The table tests render a hand-filled sheet as fields, CSV and HTML and compare
 * exact strings. The package tests start from a kept template analysis, often change a few values,
 * and pass it on with a fixed clock so that dates in the output stay constant; find_entry then
 * picks out the file to read. The last tests use a temporary folder, for an outside Python reader
 * to open the files or for comparison with what the command-line tool writes.
 */
#include "engine/package.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/drawing.hpp"
#include "engine/parts.hpp"
#include "tests/fixtures/kept_case.hpp"
#include "tests/fixtures/outside_reader.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/run_tool.hpp"

namespace vessora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using parts_fixture::fixed_clock;

// The package of an analysis, every part of which makes a valid solid.
std::vector<PackageEntry> package_of(const CaseAnalysis& a, const PackageOptions& options) {
    // EXPECT_TRUE records a refusal but lets the test run on, so the result is tested again before
    // it is dereferenced. A refused package comes back as an empty vector. The error text is read
    // on failure alone, when there is one.
    auto entries = write_order_package(a, options, fixed_clock);
    EXPECT_TRUE(entries) << entries.error();
    return entries ? std::move(*entries) : std::vector<PackageEntry>{};
}

// The values are chosen for the rules that the table tests check: an empty critical feature, text
// with angle brackets, a comma and double quotes, a plain http link, and threads, knurl and finish
// note left unset. The expected strings below spell these values out, so a change here has to be
// carried into them.
OrderSheet sample_sheet() {
    OrderSheet s;
    s.part_number = "X-03-FWD";
    s.name = "Forward closure";
    s.made_by = MadeBy::cnc;
    s.how = "Turn";
    s.step_file = "cnc/X-03-FWD.stp";
    s.drawing_pdf = "cnc/X-03-FWD.pdf";
    s.material = "Aluminium 6061";
    s.temper = "T6";
    s.stock = "Round bar, 2 in";
    s.stock_link = "http://example.com/bar";
    s.quantity = 3;
    s.finish = "As machined";
    s.critical_features = {"a", "", "b <c>"};
    s.inspection = {"One.", "Two."};
    s.warnings = {"Careful, \"hot\"."};
    s.envelope = "Ø2 × 1";
    s.finished_mass = 1.0;
    s.item = 3;
    return s;
}

TEST(OrderSheetTables, Fields) {
    OrderSheet s = sample_sheet();
    s.step_file.reset();
    s.finish_note = "line\rend";
    const auto fields = order_sheet_fields(s);
    ASSERT_EQ(fields.size(), 24u);
    std::vector<std::string> labels;
    for (const auto& f : fields) labels.push_back(f.first);
    EXPECT_EQ(labels.front(), "Part number");
    EXPECT_EQ(labels.back(), "Finished mass");
    // A missing label gives "?" and not an empty string. Threads is expected to be empty, so an
    // empty fallback would let a lost or renamed label pass.
    const auto value = [&](std::string_view label) {
        for (const auto& [l, v] : fields) {
            if (l == label) return v;
        }
        return std::string("?");
    };
    EXPECT_EQ(value("Made by"), "CNC service");
    EXPECT_EQ(value("STEP file"), "none");
    EXPECT_EQ(value("Quantity"), "3");
    EXPECT_EQ(value("Has threads"), "no");
    EXPECT_EQ(value("Threads"), "");
    EXPECT_EQ(value("Knurl"), "none");
    EXPECT_EQ(value("Critical features"), "a; ; b <c>");
    EXPECT_EQ(value("Inspection"), "One. Two.");
    EXPECT_EQ(value("Finished mass"), "1.000 kg (2.20 lb)");

    const std::string csv = order_sheet_csv("Case rev 0: order sheet for X-03-FWD (Forward closure)", s);
    // The text opens with the UTF-8 byte order mark, then a title line starting with # and the
    // column header. The last hex escape ends where it does because the next character, #, is no
    // hex digit.
    EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF# Case rev 0: order sheet for X-03-FWD (Forward closure)\nField,Value\n"
                                "Part number,X-03-FWD\nName,Forward closure\nMade by,CNC service\n"));
    EXPECT_THAT(csv, HasSubstr("\nSTEP file,none\n"));
    EXPECT_THAT(csv, HasSubstr("\nThreads,\n"));
    EXPECT_THAT(csv, HasSubstr("\nWarnings,\"Careful, \"\"hot\"\".\"\n"));
    // A carriage return is quoted too: some readers end a row on it.
    EXPECT_THAT(csv, HasSubstr("\nFinish note,\"line\rend\"\n"));
    // 26 line feeds are the title, the header and the 24 fields. The carriage return in the finish
    // note adds none, and no value here holds a line feed.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 26);
}

TEST(OrderSheetTables, Summary) {
    const std::vector<OrderSheet> sheets = {sample_sheet(), sample_sheet()};
    const std::string csv = order_summary_csv("Mk \"2\" rev 1: Vessora order package", sheets);
    // A double quote in the title makes the title line one quoted field.
    EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF\"# Mk \"\"2\"\" rev 1: Vessora order package\"\nItem,Part number,Name,"
                                "Made by,How,STEP file,"));
    // The header ends with the finished mass and the first row follows at once, beginning with the
    // sheet's own item number, 3, and not with its place in the list.
    EXPECT_THAT(csv, HasSubstr(",Finished mass\n3,X-03-FWD,Forward closure,CNC service,"));
    // Without sheets there are no further columns: the header shrinks to Item with its trailing
    // comma, and no row follows.
    EXPECT_EQ(order_summary_csv("T", {}), "\xEF\xBB\xBF# T\nItem,\n");
}

TEST(OrderSheetTables, HtmlTableAndPage) {
    OrderSheet s = sample_sheet();
    // The prefix goes into the link's target alone, and the shown text keeps the path from the
    // package root. A sheet's own page lies in order/, one folder down, so it needs "../" to reach
    // cnc/.
    const std::string own = order_sheet_html_table(s, "../");
    EXPECT_TRUE(own.starts_with("<table><tr><th>Part number</th><td>X-03-FWD</td></tr>"));
    EXPECT_TRUE(own.ends_with("</table>"));
    EXPECT_THAT(own, HasSubstr("<tr><th>STEP file</th><td><a href=\"../cnc/X-03-FWD.stp\">cnc/X-03-FWD.stp</a></td></tr>"));
    EXPECT_THAT(own, HasSubstr("<tr class=g><th>Material</th><td>Aluminium 6061</td></tr>"));
    EXPECT_THAT(own, HasSubstr("<tr class=g><th>Quantity</th><td>3</td></tr>"));
    EXPECT_THAT(own, HasSubstr("<tr><th>Stock link</th><td>http://example.com/bar</td></tr>"));
    // Empty threads read as "none" in the HTML, unlike the plain fields and the CSV, which leave
    // the value empty.
    EXPECT_THAT(own, HasSubstr("<tr><th>Threads</th><td>none</td></tr>"));
    EXPECT_THAT(own, HasSubstr("<tr><th>Knurl</th><td>none</td></tr>"));
    // The empty middle feature is dropped from the list, which shows two items, while the plain
    // field text keeps its place as "a; ; b <c>".
    EXPECT_THAT(own, HasSubstr("<td><ul style=\"margin:0;padding-left:18px\"><li>a</li><li>b &lt;c&gt;</li></ul></td>"));
    EXPECT_THAT(own, HasSubstr("<th>Warnings</th><td><span class=w>Careful, &quot;hot&quot;.</span></td>"));
    EXPECT_THAT(own, HasSubstr("<th>Finish note</th><td></td>"));

    s.stock_link = "https://example.com/a?b=1&c=2";
    s.drawing_pdf.reset();
    const std::string page_table = order_sheet_html_table(s, "");
    EXPECT_THAT(page_table,
                HasSubstr("<td><a href=\"https://example.com/a?b=1&amp;c=2\">https://example.com/a?b=1&amp;c=2</a></td>"));
    EXPECT_THAT(page_table, HasSubstr("<a href=\"cnc/X-03-FWD.stp\">"));
    EXPECT_THAT(page_table, HasSubstr("<tr><th>Drawing PDF</th><td>none</td></tr>"));

    const std::string page = order_sheet_page(s, "A <b>", 2, "2025-01-15");
    // Title, brand line and date are compared as literal text, so a new program version has to be
    // carried into these strings. The case title "A <b>" must come out escaped.
    EXPECT_TRUE(page.starts_with("<!doctype html><meta charset=utf-8><title>X-03-FWD order sheet</title><style>body{"));
    EXPECT_THAT(page, HasSubstr("</style><div class=brand>KESTREL <b>FORGE</b> · Vess<b>ora</b> 0.25.0</div><h1>X-03-FWD</h1>"
                                "<p class=muted>Forward closure · A &lt;b&gt; rev 2 · order sheet from Vessora 0.25.0, "
                                "2025-01-15. The drawing governs: this sheet repeats what a quote form asks.</p><table>"));
    EXPECT_THAT(page, HasSubstr("<a href=\"../cnc/X-03-FWD.stp\">"));
}

TEST(OrderSheetTables, PartsLists) {
    std::vector<OrderSheet> sheets = {sample_sheet(), sample_sheet()};
    sheets[1].part_number = "X-04-AFT";
    sheets[1].name = "Aft closure";
    EXPECT_EQ(parts_list_for(sheets, MadeBy::cnc), "    X-03-FWD  Forward closure\n    X-04-AFT  Aft closure");
    EXPECT_EQ(parts_list_for(sheets, MadeBy::graphite), "    (none in this case)");
}

// ---------------------------------------------------------------- the package

std::vector<std::string> paths_of(const std::vector<PackageEntry>& entries) {
    std::vector<std::string> out;
    for (const PackageEntry& e : entries) out.push_back(e.path);
    return out;
}

// Gives a pointer into the caller's vector, or null when no entry has that path. It holds as long
// as that vector does: a call on a temporary has to use the result within the same expression.
// Code that dereferences it at once needs a path the package contains.
const PackageEntry* find_entry(const std::vector<PackageEntry>& entries, std::string_view path) {
    for (const PackageEntry& e : entries) {
        if (e.path == path) return &e;
    }
    return nullptr;
}

TEST(OrderPackage, FilesInOrder) {
    CaseAnalysis a = parts_fixture::kept_template("54mm");
    // With neither name nor revision the writer falls back to "case" as the file stem and to
    // revision 0. The README then opens with a space, where the name would stand before it.
    a.design.name = "";
    a.design.revision.reset();
    // An order for 0 sets is treated as one: the README says "Sets ordered: 1", and the sheets
    // compared below are asked for with 1.
    const std::vector<PackageEntry> entries = package_of(a, {0, SurfaceFinish::as_machined, UnitSystem::si});
    const std::vector<std::string> paths = paths_of(entries);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());

    // Each numbered part's files in turn, then the whole-case files.
    const std::vector<OrderSheet> sheets = order_sheets(a, {1, SurfaceFinish::as_machined, UnitSystem::si});
    std::vector<std::string> want;
    for (const OrderSheet& s : sheets) {
        // The order inside the braces is the order expected in the package: STEP, drawing, STL,
        // then the sheet as CSV and HTML. A part without one of the first three leaves no gap or
        // placeholder.
        for (const auto& path : {s.step_file, s.drawing_pdf, s.stl_file}) {
            if (path) want.push_back(*path);
        }
        want.push_back("order/" + s.part_number + ".csv");
        want.push_back("order/" + s.part_number + ".html");
    }
    for (std::string_view root : {"case-ORDER.csv", "case-ORDER.html", "README.txt", "case-drawings.pdf",
                                  "case-profiles.dxf", "case-BOM.csv", "case-BOM.html", "case-PROOF_TEST.md"}) {
        want.emplace_back(root);
    }
    EXPECT_EQ(paths, want);
    const auto liner = std::ranges::find_if(sheets, [](const OrderSheet& s) { return s.part_number.ends_with("-LINER"); });
    ASSERT_NE(liner, sheets.end());
    EXPECT_FALSE(liner->step_file || liner->drawing_pdf || liner->stl_file);

    const std::string& readme = find_entry(entries, "README.txt")->bytes;
    // The README uses CR LF line ends throughout. ASSERT stops at the first bare line feed, and
    // the check on i keeps the look back from running off the front.
    for (std::size_t i = 0; i < readme.size(); ++i) {
        if (readme[i] == '\n') { ASSERT_TRUE(i > 0 && readme[i - 1] == '\r') << "bare line feed at " << i; }
    }
    EXPECT_TRUE(readme.starts_with(" rev 0: order package\r\nWritten by Vessora 0.25.0 (Kestrel Forge, kestrelforge.com) "
                                   "on 2025-01-15.\r\nUnits: millimetres. Sets ordered: 1. Finish asked: As machined.\r\n"));
    std::string graphite = parts_list_for(sheets, MadeBy::graphite);
    // parts_list_for joins with bare line feeds, so a carriage return goes in before each. The
    // insertion moves the line feed one place on: found at 5, it then stands at 6, and the search
    // resumes at 7. Resuming at 6 would find the same one again without end.
    for (std::size_t at = graphite.find('\n'); at != std::string::npos; at = graphite.find('\n', at + 2)) {
        graphite.insert(at, "\r");
    }
    EXPECT_THAT(readme, HasSubstr("sheets.\r\n" + graphite + "\r\n\r\nbought-or-cut/"));
    EXPECT_THAT(readme, HasSubstr("(case-profiles.dxf has their"));
    EXPECT_TRUE(readme.ends_with("\r\n\r\nThis is a pressure vessel. Proof-test the assembled case before it is fired.\r\n"));
    EXPECT_THAT(find_entry(entries, "case-ORDER.html")->bytes, HasSubstr("<p class=muted>Revision 0 · 1 set · finish "));
    EXPECT_THAT(find_entry(entries, "case-BOM.csv")->bytes, HasSubstr(" rev 0 — Vessora bill of materials\n"));
}

TEST(OrderPackage, SetsTubeParagraphAndLinerReport) {
    CaseAnalysis a = parts_fixture::kept_template("75mm");
    a.design.revision = 4;
    const std::vector<PackageEntry> three =
        package_of(a, {3, SurfaceFinish::hard_anodize, UnitSystem::imperial});
    const std::string stem = file_stem_for(a.design.name);
    const std::string& readme = find_entry(three, "README.txt")->bytes;
    EXPECT_THAT(readme, HasSubstr("Units: inches. Sets ordered: 3. Finish asked: Hard anodise, Type III (MIL-A-8625 "
                                  "Type III).\r\n"));
    EXPECT_THAT(find_entry(three, stem + "-ORDER.html")->bytes,
                HasSubstr("<p class=muted>Revision 4 · 3 sets · finish asked: Hard anodise, Type III (MIL-A-8625 Type "
                          "III) · units inches · Vessora 0.25.0, 2025-01-15."));
    // This case gets no EPDM report. The README still lists its file name, marked as being for
    // EPDM liners only.
    EXPECT_EQ(find_entry(three, stem + "-EPDM-LINER.md"), nullptr);
    EXPECT_THAT(readme, HasSubstr(stem + "-EPDM-LINER.md    EPDM liners only"));

    // The tube paragraph names the tube's stock up to its customer-supplied note.
    const std::vector<OrderSheet> sheets = order_sheets(a, {3, SurfaceFinish::hard_anodize, UnitSystem::imperial});
    const auto tube = std::ranges::find_if(sheets, [](const OrderSheet& s) { return s.part_number.ends_with("-TUBE"); });
    ASSERT_NE(tube, sheets.end());
    if (tube->made_by == MadeBy::cnc) {
        // Should the customer-supplied note be absent, find gives npos and substr keeps the whole
        // stock text.
        const std::string stock = tube->stock.substr(0, tube->stock.find(". Customer-supplied"));
        EXPECT_THAT(readme, HasSubstr("\r\nTHE TUBE\r\n  Most CNC services don't stock motor-case tube. The tube's order "
                                      "sheet\r\n  names the exact tube:\r\n    " +
                                      stock + "\r\n    " + tube->stock_link + "\r\n"));
        EXPECT_THAT(readme, HasSubstr("shop to source the same tube.\r\n\r\nTHREADS IN THE STEP FILES\r\n"));
    }

    CaseDesign lined_design = a.design;
    lined_design.liner.material = "epdm";  // the default EPDM liner of that key
    lined_design.liner.epdm.reset();
    auto epdm = analyze_design(lined_design, nullptr);
    ASSERT_TRUE(epdm) << epdm.error();
    ASSERT_TRUE(epdm->epdm);
    const std::vector<PackageEntry> lined = package_of(*epdm, {});
    const PackageEntry* report = find_entry(lined, file_stem_for(epdm->design.name) + "-EPDM-LINER.md");
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->bytes.starts_with("# EPDM case-bonded liner"));
    // Compares addresses, not contents: report points into lined, so this shows that the liner
    // report is the last entry of the package.
    EXPECT_EQ(&lined.back(), report);
}

// A case that does not pass says so first, README and page, with the checks
// that fail; one that passes says nothing of it.
TEST(OrderPackage, FailingCaseSaysSoFirst) {
    const CaseAnalysis passing = parts_fixture::kept_template("54mm");
    ASSERT_TRUE(passing.ok);
    const std::vector<PackageEntry> fine = package_of(passing, {});
    const std::string stem = file_stem_for(passing.design.name);
    EXPECT_THAT(find_entry(fine, "README.txt")->bytes, HasSubstr("Finish asked: As machined.\r\n\r\nWHAT TO UPLOAD WHERE\r\n"));
    EXPECT_THAT(find_entry(fine, stem + "-ORDER.html")->bytes, HasSubstr(" · order package</h1><p class=muted>Revision "));

    // Twice the MEOP the case is rated for: checks fail and the rating is under it.
    CaseDesign design = passing.design;
    design.loads.meop = 2 * passing.rating.meop;
    auto failing = analyze_design(design, nullptr);
    ASSERT_TRUE(failing) << failing.error();
    ASSERT_FALSE(failing->ok);
    std::vector<std::string> rows;
    for (const CheckRow& c : failing->checks) {
        // Advisory rows are left out, as the README and the page neither count nor list them.
        if (!c.pass && !c.advisory) rows.push_back(c.part + ": " + c.name);
    }
    // The sentence built next is written in the plural, so it needs two failing checks or more.
    ASSERT_GE(rows.size(), 2u);
    const std::string words = fmt::format("{} checks fail, and the rating ({} psi) is under the motor's MEOP ({} psi).",
                                          rows.size(), fixed(failing->rating.meop / units::psi, 0),
                                          fixed(failing->meop / units::psi, 0));
    const std::vector<PackageEntry> entries = package_of(*failing, {});
    std::string listed;
    for (const std::string& r : rows) listed += "    " + r + "\r\n";
    EXPECT_THAT(find_entry(entries, "README.txt")->bytes,
                HasSubstr("Finish asked: As machined.\r\n\r\nTHIS CASE DOES NOT PASS\r\n  " + words + "\r\n" + listed +
                          "\r\nWHAT TO UPLOAD WHERE\r\n"));
    std::string failing_list;
    // The first row follows "Failing:" after a space and the later ones after a semicolon: rows A
    // and B give " A; B". The README puts each row on a line of its own instead.
    for (std::size_t i = 0; i < rows.size(); ++i) failing_list += (i ? "; " : " ") + rows[i];
    EXPECT_THAT(find_entry(entries, stem + "-ORDER.html")->bytes,
                HasSubstr(" · order package</h1><p class=\"w g\"><b>This case does not pass.</b> " + words + " Failing:" +
                          failing_list + ".</p><p class=muted>Revision "));
}

// A part whose model would be no solid stops the package with a sentence
// naming it; a case rated 0 psi says in its README that it cannot be proof
// tested.
TEST(OrderPackage, RefusedModelAndACaseRatedZero) {
    CaseAnalysis a = parts_fixture::kept_template("54mm");
    const std::string ends = "\r\nThis is a pressure vessel. Proof-test the assembled case before it is fired.\r\n";
    EXPECT_TRUE(find_entry(package_of(a, {}), "README.txt")->bytes.ends_with(ends));
    // Changing the stored rating is enough, as the package writer takes it from the analysis it is
    // given and doesn't work it out again. The package is still written, with other closing words.
    a.rating.meop = 0;
    EXPECT_TRUE(find_entry(package_of(a, {}), "README.txt")
                    ->bytes.ends_with("\r\nThis is a pressure vessel, and this design is rated 0 psi: it cannot be "
                                      "proof\r\ntested and must not be fired. 54_mm_case-PROOF_TEST.md says why.\r\n"));

    CaseAnalysis folded = parts_fixture::kept_template("54mm");
    folded.forward.layout.length = 0.01;  // shorter than its O-ring grooves
    const auto refused = write_order_package(folded, {}, fixed_clock);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Forward closure (54_mm_case-02-FWD) makes no valid STEP solid: its outline touches itself. Nothing was "
              "written; change the sizes that shape that part.");
    // The models alone and the drawing set refuse with the very same sentence, so a user meets one
    // explanation whichever output was asked for.
    EXPECT_EQ(package_models(folded, {}, fixed_clock).error(), refused.error());
    EXPECT_EQ(build_drawing_set(folded, false, fixed_clock).error(), refused.error());

    // A hole row that cannot be cut (here a screw row past the tube's end)
    // stops them too: no model is written without it.
    CaseAnalysis past = parts_fixture::kept_template("54mm");
    ASSERT_FALSE(past.forward.layout.rows.empty());
    // The row is added to the closure's layout, yet the refusal names the tube: the tube's holes
    // are taken from the same rows, measured in metres from its end.
    past.forward.layout.rows.push_back(1.0);
    const auto short_of_a_row = write_order_package(past, {}, fixed_clock);
    ASSERT_FALSE(short_of_a_row);
    EXPECT_THAT(short_of_a_row.error(), StartsWith("Case tube (54_mm_case-01-TUBE) makes no valid STEP solid: its "));
    EXPECT_THAT(short_of_a_row.error(), HasSubstr(" do not lie whole on one face of its outside: "));
    EXPECT_EQ(package_models(past, {}, fixed_clock).error(), short_of_a_row.error());
    EXPECT_EQ(build_drawing_set(past, false, fixed_clock).error(), short_of_a_row.error());
}

class PackageReadBack : public TempFolder {};

TEST_F(PackageReadBack, OutsideReaders) {
    for (const auto& [key, units] : {std::pair{"38mm", UnitSystem::imperial}, {"98mm", UnitSystem::si}}) {
        SCOPED_TRACE(key);
        const CaseAnalysis& a = parts_fixture::kept_template(key);
        const auto folder = dir_ / key;
        for (const PackageEntry& e : package_of(a, {2, SurfaceFinish::anodize_clear, units})) {
            put(folder / e.path, e.bytes);
        }
        const Output r = run(fmt::format("/usr/bin/python3 {}/tests/engine/read_package.py {}", VESSORA_SOURCE_DIR,
                                         folder.string()));
        EXPECT_EQ(r.status, 0) << r.out;
    }
}

// The hand tool writes the package's files as they are, and its models alone.
TEST_F(PackageReadBack, HandTool) {
    // These options have to match the tool's command line and defaults: one set, as machined,
    // metric. The files are compared byte for byte, so the tool must also stamp the same date as
    // the fixed clock.
    const std::vector<PackageEntry> entries = package_of(parts_fixture::kept_template("29mm"), {1, SurfaceFinish::as_machined, UnitSystem::si});
    const auto package = dir_ / "package";
    const auto r = tools::run_tool(VESSORA_EXPORT_CHECK, {"package", "--preset", "29mm", "--metric", package.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    std::size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(package)) files += e.is_regular_file();
    // An equal count together with the comparison of every entry rules out both a missing and an
    // extra file. Folders add 0 to the count.
    EXPECT_EQ(files, entries.size());
    for (const PackageEntry& e : entries) EXPECT_EQ(get(package / e.path), e.bytes) << e.path;

    const auto models = dir_ / "models";
    for (const char* kind : {"step", "stl", "dxf"}) {
        ASSERT_EQ(tools::run_tool(VESSORA_EXPORT_CHECK, {kind, "--preset", "29mm", "--metric", models.string()}).status, 0);
    }
    std::vector<std::string> want;
    for (const PackageEntry& e : entries) {
        // The tool writes models side by side without the package's folders, so the file name
        // alone is compared. Model names have to be unique across the folders for that to work.
        const std::string name = std::filesystem::path(e.path).filename().string();
        if (name.ends_with(".stp") || name.ends_with(".stl") || name.ends_with("-profiles.dxf")) {
            want.push_back(name);
            EXPECT_EQ(get(models / name), e.bytes) << name;
        }
    }
    std::ranges::sort(want);
    EXPECT_EQ(names(models), want);
}

}  // namespace
}  // namespace vessora
