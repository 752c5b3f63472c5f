// The parts package of one case: every file a shop needs to quote, make
// and buy it, built in memory as a list of relative paths and bytes. The
// order sheets' tables (CSV and HTML) and the package's README and page
// are written here; the models, drawings, bill and procedure come from
// their own modules.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/bom.hpp"
#include "engine/util.hpp"

namespace vessora {

struct CaseLoads;

struct CaseAnalysis;

// ---------------------------------------------------------------- order-sheet tables

// The 24 (label, value) rows of one order sheet, always in the same order.
std::vector<std::pair<std::string, std::string>> order_sheet_fields(const OrderSheet& sheet);

// "order/{pn}.csv": a byte order mark, "# {title}", "Field,Value" and the rows.
std::string order_sheet_csv(std::string_view title, const OrderSheet& sheet);

// "{stem}-ORDER.csv": a byte order mark, "# {title}", "Item," and the
// labels, then a line per sheet.
std::string order_summary_csv(std::string_view title, std::span<const OrderSheet> sheets);

// The sheet's table; `link_prefix` goes before the STEP and PDF links.
std::string order_sheet_html_table(const OrderSheet& sheet, std::string_view link_prefix);

// "order/{pn}.html": the sheet on a page of its own.
std::string order_sheet_page(const OrderSheet& sheet, std::string_view design_name, std::uint32_t rev,
                             std::string_view today);

// The README's list of the parts made one way, a line each; "    (none in
// this case)" when there are none.
std::string parts_list_for(std::span<const OrderSheet> sheets, MadeBy made_by);

// ---------------------------------------------------------------- the package

// One file of the package: its path below the package folder ("/" between
// folder levels) and its bytes.
struct PackageEntry {
    std::string path;
    std::string bytes;
    bool operator==(const PackageEntry&) const = default;
};

// The package's STEP files alone, as it writes them: one for each part
// whose order sheet names one, in part order, or the package's sentence.
std::expected<std::vector<PackageEntry>, std::string> package_models(const CaseAnalysis& analysis,
                                                                     const PackageOptions& options,
                                                                     Clock clock = system_nanos);

// The EPDM liner's report (EPDM-LINER.md) of an analysis whose liner is
// EPDM, with what the sheet the case wall needs leaves of the bore for the
// linked motor's grain in `loads`; none for another liner.
std::optional<std::string> epdm_liner_report(const CaseAnalysis& analysis, const CaseLoads* loads);

// Every file of the package, in order: each part's STEP, PDF, STL and order
// sheet (CSV and HTML), then the order summary and page, the README, the
// drawing set, the profiles DXF, the bill of materials, the proof-test
// procedure and, for an EPDM liner, its report (which reads the linked
// motor's grain in `loads`, those the analysis had). Dated by `clock`. A
// part whose STEP model would hold no valid solid stops it with a sentence
// naming the part.
std::expected<std::vector<PackageEntry>, std::string> write_order_package(const CaseAnalysis& analysis,
                                                                          const PackageOptions& options,
                                                                          Clock clock = system_nanos,
                                                                          const CaseLoads* loads = nullptr);

}  // namespace vessora
