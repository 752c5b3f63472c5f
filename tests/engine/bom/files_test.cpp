/*
 * Checks how a bill of materials is written as CSV and as an HTML page, mostly against exact text.
 * The first two tests build their rows by hand with row() and look at quoting, escaping, links and
 * what an empty field turns into. The last one goes the whole way instead: awkward texts are put
 * into a design, build_bom makes rows of them, and expect_read_back checks those rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bom.hpp"
#include "tests/fixtures/bom_case.hpp"
#include "tests/fixtures/bom_read_back.hpp"

namespace vessora {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Passed to bom_html as its clock, so the date on the page does not depend on the day of the run.
// The value is in nanoseconds since the Unix epoch, and the first factor is made 64 bits wide so
// that the product is too.
std::uint64_t noon_2025_03_07() { return std::uint64_t{1741348800} * 1'000'000'000; }

BomRow row(std::uint32_t item, std::optional<std::string> part_no, std::string description,
           std::optional<std::string> part_number, std::string url, std::string notes) {
    BomRow r;
    r.item = item;
    r.part_no = std::move(part_no);
    r.qty = 2;
    r.source = "Buy";
    r.description = std::move(description);
    r.material = "6061-T6";
    r.supplier = "McMaster-Carr";
    // A row counts as verified exactly when it has a part number, so no test here can make one
    // without the other.
    r.verified = part_number.has_value();
    r.part_number = std::move(part_number);
    r.url = std::move(url);
    r.notes = std::move(notes);
    return r;
}

TEST(BomFiles, Csv) {
    const std::vector<BomRow> rows = {
        row(1, "Mk_2-01-TUBE", "Tube, 6061-T6", "91251A585", "https://x/", "say \"cut\" twice"),
        row(2, std::nullopt, "two\nlines", std::nullopt, "", "plain"),
    };
    // Commas, quotes and line breaks put a field in quotes, with inner quotes doubled. Missing
    // part numbers leave their fields empty, and the Verified column then says "no (check)".
    EXPECT_EQ(bom_csv(rows, "Mk 2"),
              "# Mk 2\n"
              "Item,Our part no.,Qty,Make/Buy,Description,Material,Supplier,Part number,Verified,Link,Notes\n"
              "1,Mk_2-01-TUBE,2,Buy,\"Tube, 6061-T6\",6061-T6,McMaster-Carr,91251A585,yes,https://x/,"
              "\"say \"\"cut\"\" twice\"\n"
              "2,,2,Buy,\"two\nlines\",6061-T6,McMaster-Carr,,no (check),,plain\n");
    // No rows: the title and the header only. A title keeps to its one line.
    EXPECT_EQ(bom_csv({}, "a\r\nb, c"),
              "# a  b, c\nItem,Our part no.,Qty,Make/Buy,Description,Material,Supplier,Part number,Verified,Link,Notes\n");
    // A quote in the title puts the whole line in quotes, the # included, while the comma alone in
    // the title above did not.
    EXPECT_THAT(bom_csv({}, "a,\"b"), StartsWith("\"# a,\"\"b\"\nItem,"));
}

TEST(BomFiles, Html) {
    CaseAnalysis a = bom_fixture::analysis();
    a.design.name = "A&B <1>";
    // One row for each kind of link cell: address and part number, address only, neither, and a
    // part number with an address that is not http or https.
    const std::vector<BomRow> rows = {
        row(1, "A_B__1_-01-TUBE", "Tube <2 in>", "91251A585", "https://www.mcmaster.com/91251A585/", "n&b"),
        row(2, std::nullopt, "Ring", std::nullopt, "http://rings.example/?a=1&b=\"2\"", ""),
        row(3, std::nullopt, "Glue", std::nullopt, "", ""),
        row(4, std::nullopt, "Tube", "X-1", "javascript:alert(1)", ""),
    };
    const std::string page = bom_html(a, rows, noon_2025_03_07);
    EXPECT_THAT(page, StartsWith("<!doctype html><meta charset=utf-8><title>A&amp;B &lt;1&gt; BOM</title><style>body{font:"
                                 "14px Segoe UI,system-ui,sans-serif;margin:24px;color:#0f1b2d}"));
    EXPECT_THAT(page, HasSubstr("</style><h1>A&amp;B &lt;1&gt;</h1><p>Revision 0 · bill of materials from Vessora 0.25.0 · "
                                "2025-03-07. Our part numbers match"));
    EXPECT_THAT(page, HasSubstr("<th>Qty</th><th></th><th>Description</th>"));
    EXPECT_THAT(page, HasSubstr("<tr><td>1</td><td>A_B__1_-01-TUBE</td><td>2</td><td>Buy</td><td>Tube &lt;2 in&gt;</td>"
                                "<td>6061-T6</td><td><a href=\"https://www.mcmaster.com/91251A585/\">McMaster-Carr "
                                "91251A585</a></td><td>n&amp;b</td></tr>"));
    // The address sits in a double-quoted attribute, so its quotes must be escaped or they would
    // end it early.
    EXPECT_THAT(page, HasSubstr("<td><a href=\"http://rings.example/?a=1&amp;b=&quot;2&quot;\">McMaster-Carr</a> <span "
                                "class=u>(no checked part number)</span></td>"));
    // Only web addresses become links.
    EXPECT_THAT(page, HasSubstr("<td>McMaster-Carr <span class=u>(no checked part number)</span></td>"));
    // The address that is not for the web is still shown, but as plain text after the part number.
    EXPECT_THAT(page, HasSubstr("<td>McMaster-Carr X-1 (javascript:alert(1))</td>"));
    EXPECT_THAT(page, EndsWith("</td></tr></table><p>Kestrel Forge · kestrelforge.com</p>"));

    a.design.revision = 7;
    EXPECT_THAT(bom_html(a, {}, noon_2025_03_07),
                HasSubstr("<p>Revision 7 · bill of materials from Vessora 0.25.0 · 2025-03-07."));
    // Without rows the table closes right after its header.
    EXPECT_THAT(bom_html(a, {}, noon_2025_03_07), EndsWith("<th>Notes</th></tr></table><p>Kestrel Forge · kestrelforge.com</p>"));
}

}  // namespace

TEST_F(BomReadBack, HostileTextsStayInTheirFields) {
    CaseAnalysis a = bom_fixture::analysis();
    a.design.name = "Mk 2\r\n<script>alert(1)</script>, \"x\"\r=1";
    a.design.tube.stock = "om-6061-2x0.125";
    a.design.tube.supply = TubeSupply{};
    TubeSupply& s = *a.design.tube.supply;
    // The stock matches the tube's own OD.
    s.stock_od = a.design.tube.od;
    s.supplier = "=cmd|' /C calc'!A0\rx";
    s.price = "=HYPERLINK(\"http://evil.example\",\"x\")";
    s.url = "javascript:alert(1)";
    s.part_number = "-2+3";
    s.process = "@drawn\rtube";
    s.spec = "\tB210";
    // Called after all the texts are set, because the rows are built from the design as it stands
    // at this moment.
    const auto rows = build_bom(a, bom_fixture::numbered({"tube", "fwd", "aft"}));
    // build_bom hands the address on unchanged, so dealing with it is left to the code that writes
    // the files.
    EXPECT_EQ(rows[0].url, "javascript:alert(1)");
    expect_read_back(a, rows, a.design.name);
}

}  // namespace vessora
