/*
 * Turns an analysed case into an order package: a list of entries, each a path and its contents,
 * built in memory. write_order_package numbers the parts, builds the bill and the order sheets,
 * makes the STEP models and part drawings, then emits the files of each part followed by the
 * summaries. order_sheet_fields is the one table of labels and values behind both the CSV and the
 * HTML forms of a sheet. The part number ties a numbered part to its sheet and files, so the
 * stages must share one numbered list. package_models runs the same path only as far as the STEP
 * models.
 */
#include "engine/marks.hpp"
#include "engine/package.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>

#include "engine/case_analysis.hpp"
#include "engine/drawing.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/flat.hpp"
#include "engine/rating.hpp"
#include "engine/step.hpp"

namespace vessora {

namespace {

// The style sheet and brand line every page of the package shares.
constexpr std::string_view page_style =
    "body{font:14px Segoe UI,system-ui,sans-serif;margin:24px;color:#0f1b2d;max-width:1100px}h1{margin:0 0 "
    "4px}h2{margin:28px 0 6px;border-bottom:3px solid #f2551b;padding-bottom:3px}table{border-collapse:collapse;"
    "width:100%}th,td{border-bottom:1px solid #d8dde6;padding:5px 8px;text-align:left;vertical-align:top}th{"
    "background:#f3f4f6;width:190px}.w{color:#9a3412}.g{background:#fff7ed}.muted{color:#5b6b82}a{color:#0f4c81}."
    "brand{font-weight:700}.brand b{color:#f2551b}";

std::string brand_line() {
    return fmt::format("<div class=brand>KESTREL <b>FORGE</b> · Vess<b>ora</b> {}</div>", PROGRAM_VERSION);
}

// The UTF-8 byte order mark, which spreadsheet programs use to recognise the encoding. It must be
// the very first bytes of the file, so both CSV writers put it before the title.
constexpr std::string_view csv_bom = "\xEF\xBB\xBF";

std::string joined(std::span<const std::string> items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes between items only, so one item comes back unchanged and an empty
        // list gives an empty string.
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- order-sheet tables

std::vector<std::pair<std::string, std::string>> order_sheet_fields(const OrderSheet& s) {
    // The labels also act as keys: order_sheet_html_table compares them to choose a cell's form,
    // so a renamed label silently loses its formatting there. Each sheet yields the same rows in
    // the same order, which the columns of order_summary_csv depend on. Pounds are the kilograms
    // divided by 0.45359237, so 1 kg is about 2.20 lb.
    return {
        {"Part number", s.part_number},
        {"Name", s.name},
        {"Made by", std::string(made_by_label(s.made_by))},
        {"How", s.how},
        {"STEP file", s.step_file.value_or("none")},
        {"Drawing PDF", s.drawing_pdf.value_or("none")},
        {"Material", s.material},
        {"Temper", s.temper},
        {"Stock", s.stock},
        {"Stock link", s.stock_link},
        {"Quantity", fmt::format("{}", s.quantity)},
        {"Finish", s.finish},
        {"Finish note", s.finish_note},
        {"General tolerance", s.general_tolerance},
        {"Tightest tolerance", s.tightest_tolerance},
        {"Has threads", s.has_threads ? "yes" : "no"},
        {"Tapped holes", fmt::format("{}", s.tapped_holes)},
        {"Threads", joined(s.threads, "; ")},
        {"Knurl", s.knurl.empty() ? "none" : s.knurl},
        {"Critical features", joined(s.critical_features, "; ")},
        {"Inspection", joined(s.inspection, " ")},
        {"Warnings", joined(s.warnings, " ")},
        {"Envelope", s.envelope},
        {"Finished mass", fmt::format("{} kg ({} lb)", fixed(s.finished_mass, 3), fixed(s.finished_mass / 0.45359237, 2))},
    };
}

std::string order_sheet_csv(std::string_view title, const OrderSheet& sheet) {
    std::string out = fmt::format("{}{}\nField,Value\n", csv_bom, csv_title_line(title));
    for (const auto& [label, value] : order_sheet_fields(sheet)) {
        fmt::format_to(std::back_inserter(out), "{},{}\n", csv_field(label), csv_field(value));
    }
    return out;
}

std::string order_summary_csv(std::string_view title, std::span<const OrderSheet> sheets) {
    std::string out = fmt::format("{}{}\nItem,", csv_bom, csv_title_line(title));
    // The column heads come from the first sheet's labels, as the rows below have the same fields
    // in the same order. The guard is needed because front() on an empty span is undefined; with
    // no sheets the header is just the item column.
    if (!sheets.empty()) {
        const auto fields = order_sheet_fields(sheets.front());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) out += ',';
            out += csv_field(fields[i].first);
        }
    }
    out += '\n';
    for (const OrderSheet& s : sheets) {
        fmt::format_to(std::back_inserter(out), "{}", s.item);
        // Only the values are written, so a row lines up with the header purely by position.
        for (const auto& [label, value] : order_sheet_fields(s)) {
            out += ',';
            out += csv_field(value);
        }
        out += '\n';
    }
    return out;
}

// link_prefix is the way from the page holding the table back to the package root, where the file
// paths start: "../" for a page in order/, empty for the summary page. The w and g classes are
// defined in page_style, so a page needs that style sheet to show the tints.
std::string order_sheet_html_table(const OrderSheet& sheet, std::string_view link_prefix) {
    std::string out = "<table>";
    for (const auto& [label, value] : order_sheet_fields(sheet)) {
        const bool tinted = label == "Material" || label == "Quantity" || label == "Finish" ||
                            label == "Has threads" || label == "Tapped holes";
        std::string cell;
        if (label == "Threads" || label == "Critical features") {
            // These two fields hold several entries in one string, so the cell is rebuilt as a
            // bullet list. An empty list reads "none" rather than an empty box.
            const std::vector<std::string> items = html_list_items(value);
            cell = items.empty() ? "none"
                                 : fmt::format("<ul style=\"margin:0;padding-left:18px\">{}</ul>", joined(items, ""));
        } else if (label == "Warnings" || label == "Finish note") {
            // An empty value leaves the cell blank, without an empty span.
            if (!value.empty()) cell = fmt::format("<span class=w>{}</span>", html_escape(value));
        } else if (label == "Stock link" && value.starts_with("https://")) {
            // Only an https address becomes a link; other stock notes fall through to the last
            // branch and show as text.
            cell = fmt::format("<a href=\"{0}\">{0}</a>", html_escape(value));
        } else if ((label == "STEP file" || label == "Drawing PDF") && value != "none") {
            // "none" is the word order_sheet_fields writes when a sheet names no file, so the two
            // must agree or the word itself would become a link. The prefix goes into the address
            // but not into the text shown.
            cell = fmt::format("<a href=\"{}{}\">{}</a>", link_prefix, html_escape(value), html_escape(value));
        } else {
            cell = html_escape(value);
        }
        fmt::format_to(std::back_inserter(out), "<tr{}><th>{}</th><td>{}</td></tr>", tinted ? " class=g" : "",
                       html_escape(label), cell);
    }
    out += "</table>";
    return out;
}

std::string order_sheet_page(const OrderSheet& sheet, std::string_view design_name, std::uint32_t rev,
                             std::string_view today) {
    const std::string pn = html_escape(sheet.part_number);
    // The part number is used in both the title and the heading, so it is escaped once and placed
    // by index. The page itself lies in order/, hence the "../" given to the table.
    return fmt::format(
               "<!doctype html><meta charset=utf-8><title>{0} order sheet</title><style>{1}</style>{2}<h1>{0}</h1><p "
               "class=muted>{3} · {4} rev {5} · order sheet from Vessora {6}, {7}. The drawing governs: this sheet "
               "repeats what a quote form asks.</p>",
               pn, page_style, brand_line(), html_escape(sheet.name), html_escape(design_name), rev, PROGRAM_VERSION,
               today) +
           order_sheet_html_table(sheet, "../");
}

std::string parts_list_for(std::span<const OrderSheet> sheets, MadeBy made_by) {
    std::string out;
    for (const OrderSheet& s : sheets) {
        if (s.made_by != made_by) continue;
        if (!out.empty()) out += '\n';
        // The indent matches the README, where this text is set under a folder's description.
        // Lines are joined without a trailing newline because the README's template supplies it.
        fmt::format_to(std::back_inserter(out), "    {}  {}", s.part_number, s.name);
    }
    return out.empty() ? "    (none in this case)" : out;
}

// ---------------------------------------------------------------- the package

namespace {

// What a case that does not pass says first, in its README and on its page:
// how it fails, and each check that fails. Nothing for a case that passes.
struct FailingVerdict {
    // Plain text: package_page escapes it for HTML, while the README takes it as it is.
    std::string words;
    // Entries read "part: check name". The list can be empty even though the case fails.
    std::vector<std::string> checks;
};

std::optional<FailingVerdict> failing_verdict(const CaseAnalysis& a) {
    if (a.ok) return std::nullopt;
    FailingVerdict v;
    for (const CheckRow& c : a.checks) {
        // A failed advisory check is left out, so it neither appears in the list nor adds to the
        // count.
        if (!c.pass && !c.advisory) v.checks.push_back(fmt::format("{}: {}", c.part, c.name));
    }
    const std::size_t n = v.checks.size();
    // The factor leaves a relative slack of about 1e-9, so a rating of 999.9999999 against a MEOP
    // of 1000 is not called under. Negating >= instead of writing < makes a NaN count as under.
    const bool under = !(1.000000001 * a.rating.meop >= a.meop);  // as the analysis judges it
    const std::string rating = fmt::format("rating ({}) is under the motor's MEOP ({})",
                                           psi_text(a.rating.meop), psi_text(a.meop));
    if (n > 0) {
        // One failing check with a low rating reads "1 check fails, and the rating (...) is under
        // the motor's MEOP (...)."; two with enough rating read "2 checks fail."
        v.words = fmt::format("{} {} fail{}{}.", n, n == 1 ? "check" : "checks", n == 1 ? "s" : "",
                              under ? ", and the " + rating : "");
    } else {
        // The case failed without a failing check to name, so the rating is the reason if it is
        // low, and otherwise a general sentence stands in.
        v.words = under ? "The " + rating + "." : "It does not hold this motor.";
    }
    return v;
}

std::string package_page(const CaseAnalysis& a, std::span<const OrderSheet> sheets, std::uint32_t sets,
                         const PackageOptions& options, std::string_view today) {
    const std::string name = html_escape(a.design.name);
    std::string out = fmt::format(
        "<!doctype html><meta charset=utf-8><title>{0} order package</title><style>{1}</style>{2}<h1>{0} · order "
        "package</h1>",
        name, page_style, brand_line());
    // The verdict comes before the upload advice and the parts table, so a reader meets it before
    // anything that helps to order the parts.
    if (const auto v = failing_verdict(a)) {
        fmt::format_to(std::back_inserter(out), "<p class=\"w g\"><b>This case does not pass.</b> {}", html_escape(v->words));
        if (!v->checks.empty()) {
            out += " Failing:";
            for (std::size_t i = 0; i < v->checks.size(); ++i) {
                // The semicolon is written ahead of each entry after the first, and the full stop
                // follows the loop: " Failing: a; b."
                fmt::format_to(std::back_inserter(out), "{} {}", i ? ";" : "", html_escape(v->checks[i]));
            }
            out += '.';
        }
        out += "</p>";
    }
    fmt::format_to(std::back_inserter(out),
                   "<p class=muted>Revision {} · {} set{} · finish asked: {} · units {} · Vessora {}, {}. "
                   "Upload the pairs in <b>cnc/</b> to a CNC service; send <b>graphite/</b> to a graphite machinist; "
                   "<b>bought-or-cut/</b> is bought or cut by hand. See README.txt.</p>",
                   a.design.revision.value_or(0), sets, sets >= 2 ? "s" : "",
                   html_escape(finish_display_name(options.finish)),
                   options.units == UnitSystem::si ? "millimetres" : "inches", PROGRAM_VERSION, today);
    out += "<h2>Parts</h2><table><tr>";
    for (std::string_view head : {"#", "Part number", "Name", "Made by", "Material", "Qty", "Threads", "Tapped holes",
                                  "Finish"}) {
        fmt::format_to(std::back_inserter(out), "<th style=\"width:auto\">{}</th>", head);
    }
    out += "</tr>";
    for (const OrderSheet& s : sheets) {
        // The escaped part number is the link target here and the heading's id in the loop below.
        // Both must be made the same way or the links in the table lead nowhere.
        const std::string pn = html_escape(s.part_number);
        fmt::format_to(std::back_inserter(out),
                       "<tr><td>{}</td><td><a href=\"#{}\">{}</a></td><td>{}</td><td>{}</td><td>{} {}</td><td>{}</td>"
                       "<td>{}</td><td>{}</td><td>{}</td></tr>",
                       s.item, pn, pn, html_escape(s.name), made_by_label(s.made_by), html_escape(s.material),
                       html_escape(s.temper), s.quantity, s.has_threads ? "yes" : "no", s.tapped_holes,
                       html_escape(s.finish));
    }
    out += "</table>";
    for (const OrderSheet& s : sheets) {
        const std::string pn = html_escape(s.part_number);
        fmt::format_to(std::back_inserter(out), "<h2 id=\"{}\">{} · {}</h2>", pn, pn, html_escape(s.name));
        // This page lies at the package root, so its file links need no prefix.
        out += order_sheet_html_table(s, "");
    }
    fmt::format_to(std::back_inserter(out), "<p class=muted>Kestrel Forge · {}</p>", MAKER_WEB_HOST);
    return out;
}

// The README's first paragraph for a case that does not pass, or nothing.
std::string verdict_paragraph(const CaseAnalysis& a) {
    const auto v = failing_verdict(a);
    if (!v) return {};
    std::string t = fmt::format("THIS CASE DOES NOT PASS\n  {}\n", v->words);
    for (const std::string& c : v->checks) fmt::format_to(std::back_inserter(t), "    {}\n", c);
    // The extra newline leaves a blank line before the README's next heading. A passing case
    // returns an empty string, so the template shows no gap.
    return t + "\n";
}

std::string readme(const CaseAnalysis& a, std::span<const OrderSheet> sheets, std::uint32_t sets,
                   const PackageOptions& options, std::string_view stem, std::string_view today) {
    // The arguments fill the placeholders by position, and many are strings, so a swap would still
    // compile. The stem is passed six times: once for the profiles file inside the bought-or-cut
    // text, and five times for the file list after it. A line added or moved in the text needs its
    // argument moved with it.
    std::string t = fmt::format(
        "{} rev {}: order package\n"
        "Written by Vessora {} (Kestrel Forge, {}) on {}.\n"
        "Units: {}. Sets ordered: {}. Finish asked: {}.\n"
        "\n"
        "{}"
        "WHAT TO UPLOAD WHERE\n"
        "\n"
        "cnc/       Upload to a CNC service (Xometry, Protolabs, JLCCNC, PCBWay).\n"
        "           Each part is a pair: <part number>.stp (the 3-D model to quote\n"
        "           from) and <part number>.pdf (the drawing: attach it as the\n"
        "           technical drawing). Then fill the quote form from the part's\n"
        "           order sheet in order/: material and temper, quantity, finish,\n"
        "           \"has threads\" and the number of tapped holes, the tightest\n"
        "           tolerance, and the critical features.\n"
        "{}\n"
        "\n"
        "graphite/  NOT for most CNC services: PCBWay, Xometry and JLCCNC don't\n"
        "           machine graphite. Send these pairs to a graphite machinist\n"
        "           (EDM-electrode makers, graphite specialists). Graphite dust is\n"
        "           conductive and abrasive, and graphite is brittle: see the order\n"
        "           sheets.\n"
        "{}\n"
        "\n"
        "bought-or-cut/  Not CNC parts: the liner is bought and cut to length, the\n"
        "           insulator discs are cut from sheet ({}-profiles.dxf has their\n"
        "           outlines), a wound tube is wound.\n"
        "{}\n"
        "\n"
        "order/     One order sheet per part, as CSV and as a web page.\n"
        "{}-ORDER.html / .csv   The summary: every part on one page.\n"
        "stl/       STL meshes for 3-D printed fit checks only. Don't upload them for\n"
        "           a quote: the holes and threads are not in them, and a quote with\n"
        "           both an STL and a STEP of a part counts it twice.\n"
        "{}-drawings.pdf     Every sheet: the assembly, the finished parts, each part.\n"
        "{}-BOM.csv / .html  Everything to buy: screws, O-rings, rings, liner, stock.\n"
        "{}-PROOF_TEST.md    The hydrostatic proof test, before the first firing.\n"
        "{}-EPDM-LINER.md    EPDM liners only: inputs and their sources, required\n"
        "           thickness by zone, findings, placeholders and the build checklist.\n",
        a.design.name, a.design.revision.value_or(0), PROGRAM_VERSION, MAKER_WEB_HOST, today,
        options.units == UnitSystem::si ? "millimetres" : "inches", sets, finish_display_name(options.finish),
        verdict_paragraph(a), parts_list_for(sheets, MadeBy::cnc), parts_list_for(sheets, MadeBy::graphite), stem,
        parts_list_for(sheets, MadeBy::bought_or_cut), stem, stem, stem, stem, stem);
    // Only a tube made by CNC gets the section on buying tube stock; a case whose tube is made
    // another way skips it.
    const auto tube = std::ranges::find_if(sheets, [](const OrderSheet& s) {
        return s.part_number.ends_with("-TUBE") && s.made_by == MadeBy::cnc;
    });
    if (tube != sheets.end()) {
        // Keeps the stock text ahead of that phrase, as the section gives its own advice on
        // customer-supplied material. If the phrase is absent, find returns npos and substr keeps
        // the whole text.
        const std::size_t cut = tube->stock.find(". Customer-supplied");
        fmt::format_to(std::back_inserter(t),
                       "\nTHE TUBE\n"
                       "  Most CNC services don't stock motor-case tube. The tube's order sheet\n"
                       "  names the exact tube:\n"
                       "    {}\n"
                       "    {}\n"
                       "  Buy it and choose customer-supplied material in the quote, or ask the\n"
                       "  shop to source the same tube.\n",
                       std::string_view(tube->stock).substr(0, cut), tube->stock_link);
    }
    t += "\n"
         "THREADS IN THE STEP FILES\n"
         "  Threads are not modelled; see the callouts on each drawing. Tapped holes\n"
         "  are modelled at the tap-drill diameter, clearance holes at the clearance\n"
         "  diameter, internal threads at their minor diameter and external threads at\n"
         "  their major. This is what the services expect: tell the quote form the\n"
         "  part has threads, and how many tapped holes.\n"
         "\n"
         "FINISH\n"
         "  Anodise changes the size of threads, O-ring grooves and seal bores. Each\n"
         "  order sheet lists what to mask. Steel and graphite parts are not anodised.\n"
         "\n";
    // A design rated zero gets a warning in place of the proof-test instruction, since there is no
    // pressure to test it to.
    if (rated_zero(a.rating)) {
        fmt::format_to(std::back_inserter(t),
                       "This is a pressure vessel, and this design is rated {} psi: it cannot be proof\n"
                       "tested and must not be fired. {}-PROOF_TEST.md says why.\n",
                       whole_psi(a.rating.meop), stem);
    } else {
        t += "This is a pressure vessel. Proof-test the assembled case before it is fired.\n";
    }
    // Converts line ends in one pass after the whole text is put together, so everything above
    // must use a bare newline; a carriage return already there would be doubled. The reserve is an
    // estimate of one extra byte per 40 characters, and the string still grows if there are more
    // lines.
    std::string crlf;
    crlf.reserve(t.size() + t.size() / 40);
    for (char c : t) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// Copies by iterator range, so zero bytes inside a PDF or an STL are kept.
std::string bytes_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

}  // namespace

namespace {

// Each numbered part's STEP model where its order sheet names one (none
// elsewhere), or the sentence of the first part that makes no valid solid.
std::expected<std::vector<std::optional<StepFile>>, std::string> models_of(
    const CaseAnalysis& a, std::span<const NumberedPart> numbered, std::span<const OrderSheet> sheets, bool inch,
    Clock clock) {
    // Runs parallel to numbered: slot i belongs to part i and stays empty when the part has no
    // sheet or its sheet names no STEP file. Callers rely on that index.
    std::vector<std::optional<StepFile>> models(numbered.size());
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        const NumberedPart& p = numbered[i];
        const auto sheet = std::ranges::find(sheets, p.part_number, &OrderSheet::part_number);
        if (sheet == sheets.end() || !sheet->step_file) continue;
        const std::string& pn = p.part_number;
        models[i] = write_step_file(
            p.part, inch, fmt::format("{} rev {}: {} ({})", a.design.name, a.design.revision.value_or(0), p.part.name, pn),
            pn, clock);
        // The first faulty part ends the work, and the models already made are dropped with the
        // vector.
        if (models[i]->fault) return std::unexpected(unmade_part_sentence(p, *models[i]->fault));
    }
    return models;
}

// The order sheets of the package in the options' units.
std::vector<OrderSheet> package_sheets(const CaseAnalysis& a, const PackageOptions& options,
                                       std::span<const NumberedPart> numbered, std::span<const BomRow> rows) {
    const bool si = options.units == UnitSystem::si;
    // The given rows are inches first. For millimetres they are set aside and the bill is built
    // again in the options' units, so the stock texts on the sheets match the export.
    return order_sheets(a, options, numbered, si ? build_bom(a, numbered, options.units) : std::vector(rows.begin(), rows.end()));
}

}  // namespace

std::expected<std::vector<PackageEntry>, std::string> package_models(const CaseAnalysis& a,
                                                                     const PackageOptions& options, Clock clock) {
    const std::vector<NumberedPart> numbered = numbered_parts(a);
    const std::vector<OrderSheet> sheets = package_sheets(a, options, numbered, build_bom(a, numbered));
    auto models = models_of(a, numbered, sheets, options.units != UnitSystem::si, clock);
    if (!models) return std::unexpected(std::move(models.error()));
    std::vector<PackageEntry> out;
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        // A filled slot means models_of found this part's sheet with a STEP file named, so the
        // look-up and both dereferences below cannot miss.
        if (!(*models)[i]) continue;
        const auto sheet = std::ranges::find(sheets, numbered[i].part_number, &OrderSheet::part_number);
        out.push_back({*sheet->step_file, std::move((*models)[i]->text)});
    }
    return out;
}

std::expected<std::vector<PackageEntry>, std::string> write_order_package(const CaseAnalysis& a,
                                                                          const PackageOptions& asked, Clock clock,
                                                                          const CaseLoads* loads) {
    const CaseDesign& d = a.design;
    const std::string& name = d.name;
    const std::uint32_t rev = d.revision.value_or(0);
    // Used for the output names here and for the names quoted in the README, so the two agree.
    const std::string stem = file_stem_for(name);
    const bool si = asked.units == UnitSystem::si;
    PackageOptions options = asked;
    // An order for zero sets is treated as one. From here on options carries the corrected count,
    // while asked is still read for the units, which are the same in both.
    options.quantity = std::max<std::uint32_t>(asked.quantity, 1);
    // Taken once, so the order pages, the README and the title blocks of the part drawings bear
    // the same date.
    const std::string today = today_text(clock);

    const std::vector<NumberedPart> numbered = numbered_parts(a);
    // The bill stays inches first; the order sheets write the export's units.
    const std::vector<BomRow> rows = build_bom(a, numbered);
    std::vector<OrderSheet> sheets = package_sheets(a, options, numbered, rows);

    // The models first: a part that makes no valid solid stops the package
    // before anything else is drawn.
    auto made = models_of(a, numbered, sheets, !si, clock);
    if (!made) return std::unexpected(std::move(made.error()));
    std::vector<std::optional<StepFile>>& models = *made;

    // Each part's sheets as one PDF, numbered within the part.
    std::vector<DrawingPage> pages = draw_part_sheets(a, si, numbered);
    std::vector<std::string> keys;  // in the order of their first sheets
    for (const DrawingPage& page : pages) {
        if (std::ranges::find(keys, page.part.key) == keys.end()) keys.push_back(page.part.key);
    }
    // Keyed by the part's key rather than its part number, because the drawing pages carry the
    // key.
    std::map<std::string, std::string> pdfs;
    for (const std::string& key : keys) {
        const std::string pn = part_number_for(numbered, name, key);
        // Pointers into pages, which is neither resized nor cleared until this loop has ended.
        std::vector<DrawingPage*> group;
        for (DrawingPage& page : pages) {
            if (page.part.key == key) group.push_back(&page);
        }
        std::vector<Sheet> group_sheets;
        for (std::size_t i = 0; i < group.size(); ++i) {
            DrawingPage& page = *group[i];
            // The title block must be drawn before the sheet is moved out on the next line. It
            // takes the sheet's place in the group and the group's size, so a part with three
            // sheets gets 1 of 3, 2 of 3 and 3 of 3, which is why the group is collected first.
            draw_title_block(page.sheet, a, page.part, pn, i + 1, group.size(), page.scale, si, today);
            group_sheets.push_back(std::move(page.sheet));
        }
        // Only the sheets were moved from the pages, so the part's name can still be read here.
        pdfs[key] = bytes_of(write_drawings_pdf(group_sheets, fmt::format("{} {}", pn, group.front()->part.name)));
    }
    // The sheets now live on as finished PDF bytes, so the emptied pages are let go before the
    // larger outputs are built.
    pages.clear();

    std::vector<PackageEntry> out;
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        const NumberedPart& p = numbered[i];
        const auto sheet = std::ranges::find(sheets, p.part_number, &OrderSheet::part_number);
        // A numbered part without an order sheet puts no files in the package.
        if (sheet == sheets.end()) continue;
        const std::string& pn = p.part_number;
        // models_of used this same look-up and test, so slot i is filled whenever the sheet names
        // a STEP file. The text is moved out, which empties the model for any later use.
        if (sheet->step_file) out.push_back({*sheet->step_file, std::move(models[i]->text)});
        // Needs both a finished PDF for the part and a sheet that names one; either alone adds
        // nothing.
        if (const auto pdf = pdfs.find(p.key); pdf != pdfs.end() && sheet->drawing_pdf) {
            out.push_back({*sheet->drawing_pdf, pdf->second});
        }
        if (sheet->stl_file) out.push_back({*sheet->stl_file, bytes_of(write_part_stl(p.part, p.part.name))});
        out.push_back({fmt::format("order/{}.csv", pn),
                       order_sheet_csv(fmt::format("{} rev {}: order sheet for {} ({})", name, rev, pn, p.part.name),
                                       *sheet)});
        out.push_back({fmt::format("order/{}.html", pn), order_sheet_page(*sheet, name, rev, today)});
    }
    pdfs.clear();

    // The package-wide files come after those of the parts. Their names are quoted in the README's
    // text, so a rename here must be made there too.
    out.push_back({fmt::format("{}-ORDER.csv", stem),
                   order_summary_csv(fmt::format("{} rev {}: Vessora order package", name, rev), sheets)});
    out.push_back({fmt::format("{}-ORDER.html", stem), package_page(a, sheets, options.quantity, options, today)});
    out.push_back({"README.txt", readme(a, sheets, options.quantity, options, stem, today)});
    // The full set is drawn afresh, since the part sheets were moved into their own PDFs. It takes
    // the same numbered list, so its part numbers match theirs.
    out.push_back({fmt::format("{}-drawings.pdf", stem), bytes_of(drawing_set_pdf(a, si, numbered, clock))});
    out.push_back({fmt::format("{}-profiles.dxf", stem), write_profiles_dxf(a, si)});
    out.push_back({fmt::format("{}-BOM.csv", stem),
                   bom_csv(rows, fmt::format("{} rev {} — Vessora bill of materials", name, rev))});
    out.push_back({fmt::format("{}-BOM.html", stem), bom_html(a, rows, clock)});
    out.push_back({fmt::format("{}-PROOF_TEST.md", stem), proof_test_markdown(a)});
    // The entry is left out when the case has no EPDM liner report. The loads pointer is used for
    // this report only.
    if (auto report = epdm_liner_report(a, loads)) out.push_back({fmt::format("{}-EPDM-LINER.md", stem), std::move(*report)});
    return out;
}

std::optional<std::string> epdm_liner_report(const CaseAnalysis& a, const CaseLoads* loads) {
    // Both the liner's analysis and its design must be present, as the report dereferences the
    // two. The loads are passed on unchecked to epdm_room_words.
    if (!a.epdm || !a.design.liner.epdm) return std::nullopt;
    return write_epdm_report(*a.epdm, *a.design.liner.epdm, epdm_room_words(a.design, loads, *a.epdm));
}

}  // namespace vessora
