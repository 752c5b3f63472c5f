// The bill of materials as a CSV file and as one HTML page.
#include <fmt/format.h>

#include "engine/bom.hpp"
#include "engine/case_analysis.hpp"

namespace vessora {

// Turns bill-of-materials rows into two texts, a CSV and a self-contained HTML page, keeping the
// rows in the order given. Both writers build one string, a header first and then one record per
// row, and share no state. Text fields pass through csv_field or html_escape on the way out, while
// item and quantity are written as plain numbers. The HTML path also sends each row through
// supplier_cell, which asks is_web_link whether the address may become a link.
std::string bom_csv(std::span<const BomRow> rows, std::string_view title) {
    std::string out = csv_title_line(title);
    out += '\n';
    out += "Item,Our part no.,Qty,Make/Buy,Description,Material,Supplier,Part number,Verified,Link,Notes\n";
    for (const BomRow& r : rows) {
        fmt::format_to(std::back_inserter(out), "{},{},{},{},{},{},{},{},{},{},{}\n", r.item,
                       csv_field(r.part_no.value_or("")), r.qty, csv_field(r.source), csv_field(r.description),
                       csv_field(r.material), csv_field(r.supplier), csv_field(r.part_number.value_or("")),
                       r.verified ? "yes" : "no (check)", csv_field(r.url), csv_field(r.notes));
    }
    return out;
}

namespace {

// Only web addresses become links; anything else a design file carries
// (a script address, a local path) is shown as text.
bool is_web_link(std::string_view url) {
    const auto starts = [&](std::string_view scheme) {
        if (url.size() < scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != scheme[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

std::string supplier_cell(const BomRow& r) {
    // The label is escaped here, piece by piece, so the branches below insert it as it is;
    // escaping it again would show the entities as text.
    std::string label = html_escape(r.supplier);
    if (r.part_number) label += " " + html_escape(*r.part_number);
    std::string cell;
    if (is_web_link(r.url)) {
        cell = fmt::format("<a href=\"{}\">{}</a>", html_escape(r.url), label);
    } else {
        cell = r.url.empty() ? label : fmt::format("{} ({})", label, html_escape(r.url));
    }
    // Tests whether a number is present, not the verified flag. The span is added after escaping
    // because it is real markup, coloured by the .u rule in bom_html.
    if (!r.part_number) cell += " <span class=u>(no checked part number)</span>";
    return cell;
}

}  // namespace

std::string bom_html(const CaseAnalysis& analysis, std::span<const BomRow> rows, Clock clock) {
    const CaseDesign& d = analysis.design;
    // Doubled braces come out as single CSS braces. The placeholders are numbered because the name
    // is used twice and the version, {3}, appears before the date, {2}; keep the arguments in
    // step. A missing revision prints as 0.
    std::string out = fmt::format(
        "<!doctype html><meta charset=utf-8><title>{0} BOM</title><style>body{{font:14px Segoe "
        "UI,system-ui,sans-serif;margin:24px;color:#0f1b2d}}table{{border-collapse:collapse;width:100%}}th,td{{border-"
        "bottom:1px solid #d8dde6;padding:6px 8px;text-align:left;vertical-align:top}}th{{background:#f3f4f6}}.u{{"
        "color:#7a5200}}h1{{margin:0 0 4px}}</style><h1>{0}</h1><p>Revision {1} · bill of materials from Vessora {3} · "
        "{2}. Our part numbers match the STEP files, drawings and order sheets. Supplier part numbers are shown only "
        "where they were checked against the supplier's listing; other links open the supplier's page for that kind "
        "of part, with the exact size in the description.</p><table><tr><th>#</th><th>Our part no.</th><th>Qty</"
        "th><th></th><th>Description</th><th>Material</th><th>Supplier / part</th><th>Notes</th></tr>",
        html_escape(d.name), d.revision.value_or(0), today_text(clock), PROGRAM_VERSION);
    for (const BomRow& r : rows) {
        // supplier_cell returns finished HTML, so it alone among the text cells isn't escaped
        // here.
        fmt::format_to(std::back_inserter(out),
                       "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>",
                       r.item, html_escape(r.part_no.value_or("")), r.qty, html_escape(r.source),
                       html_escape(r.description), html_escape(r.material), supplier_cell(r), html_escape(r.notes));
    }
    fmt::format_to(std::back_inserter(out), "</table><p>Kestrel Forge · {}</p>", MAKER_WEB_HOST);
    return out;
}

}  // namespace vessora
