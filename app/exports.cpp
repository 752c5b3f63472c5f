/*
 * Makes files from a case design and writes them where the user chooses, either one document or a
 * whole parts package. Each command reads its arguments first and returns a job that owns them;
 * the job then runs the blocking function, which analyses the design, shows the dialog and writes.
 * The single export builds its document before the dialog, while the package asks for its folder
 * before any analysis. A dialog closed without a usable choice is no error: the page gets null.
 */
#include "app/exports.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "app/args.hpp"
#include "engine/analyze.hpp"
#include "engine/drawing.hpp"
#include "engine/interop.hpp"
#include "engine/package.hpp"

namespace vessora::app {

namespace {

enum class ExportKind { pdf, bom_csv, bom_html, proof_md, epdm_md };

// One kind of single export. The kind text is compared byte for byte with what the page sends, and
// the other texts go into the suggested file name and the save dialog.
struct ExportRow {
    std::string_view kind;
    ExportKind what;
    std::string_view suffix;  // after "{stem} "
    std::string_view filter_name;
    std::string_view extension;
};

// Each suffix already ends in its row's extension, so the two must be changed together: the stem
// "M75" with the pdf row suggests "M75 drawings.pdf".
constexpr std::array<ExportRow, 5> EXPORTS = {{
    {"pdf", ExportKind::pdf, "drawings.pdf", "PDF", "pdf"},
    {"bom_csv", ExportKind::bom_csv, "BOM.csv", "CSV", "csv"},
    {"bom_html", ExportKind::bom_html, "BOM.html", "Web page", "html"},
    {"proof_md", ExportKind::proof_md, "proof test.md", "Markdown", "md"},
    {"epdm_md", ExportKind::epdm_md, "EPDM liner.md", "Markdown", "md"},
}};

// A dialog's choice that is no local file path counts as no choice.
std::optional<std::filesystem::path> chosen_path(const Services& services, const FileDialog& dialog) {
    auto path = show_file_dialog(services, dialog);
    // A relative path would be resolved against the program's working directory, not a place the
    // user picked, so it is dropped like a cancelled dialog.
    if (!path || path->empty() || !path->is_absolute()) return std::nullopt;
    return path;
}

// A path as the page reads it: UTF-8, ill-formed bytes as U+FFFD.
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace

// Analyses the design before looking up the kind, so when both are bad the analysis error is the
// answer. The loads may be null, and the units affect only the drawing set.
std::expected<ExportDocument, std::string> build_export_document(const CaseDesign& design, const CaseLoads* loads,
                                                                 std::string_view kind, UnitSystem units) {
    auto analysis = analyze_design(design, loads);
    if (!analysis) return std::unexpected(analysis.error());
    const CaseAnalysis& a = *analysis;
    // The name comes from the analysis's own design, as do the titles inside the documents, with
    // "case" as the fallback stem.
    const std::string stem = safe_file_name(a.design.name, "case");
    const ExportRow* row = nullptr;
    for (const ExportRow& r : EXPORTS) {
        if (r.kind == kind) row = &r;
    }
    if (!row) return std::unexpected(fmt::format("Unknown export {}.", text_head(kind)));

    ExportDocument doc{fmt::format("{} {}", stem, row->suffix), std::string(row->filter_name),
                       std::string(row->extension), {}};
    switch (row->what) {
        case ExportKind::pdf: {
            auto pdf = build_drawing_set(a, units == UnitSystem::si);
            if (!pdf) return std::unexpected(std::move(pdf.error()));
            doc.bytes.assign(pdf->begin(), pdf->end());
            break;
        }
        case ExportKind::bom_csv: doc.bytes = bom_csv(build_bom(a), a.design.name); break;
        case ExportKind::bom_html: doc.bytes = bom_html(a, build_bom(a)); break;
        case ExportKind::proof_md: doc.bytes = proof_test_markdown(a); break;
        case ExportKind::epdm_md: {
            // An empty report is how the engine says that the liner is of another material; it
            // becomes an error here, before any dialog is shown.
            auto report = epdm_liner_report(a, loads);
            if (!report) return std::unexpected("The liner is not EPDM.");
            doc.bytes = std::move(*report);
            break;
        }
    }
    return doc;
}

// The result has three outcomes: an error, an empty optional when no place was chosen, and the
// path once the file is written.
std::expected<std::optional<std::filesystem::path>, std::string> export_one_blocking(
    const Services& services, const CaseDesign& design, const CaseLoads* loads, std::string_view kind,
    UnitSystem units) {
    // The whole document before the dialog: nothing is asked of the user for
    // an export that cannot be made, and a slow drawing set is ready when
    // the place is chosen.
    auto doc = build_export_document(design, loads, kind, units);
    if (!doc) return std::unexpected(doc.error());
    const FileDialog dialog{FileDialog::Kind::save_file, "Save", doc->file_name, doc->filter_name, doc->extension,
                            std::nullopt};
    auto path = chosen_path(services, dialog);
    if (!path) return std::optional<std::filesystem::path>();
    if (auto written = write_file_atomic(*path, doc->bytes); !written) return std::unexpected(written.error());
    return path;
}

std::expected<Job, std::string> export_one_command(const Call& call) {
    auto read = read_args(call.args, call.command, design_arg, loads_arg, kind_arg, units_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    // The names bind by position, so they must stay in the order in which read_args is given its
    // arguments above.
    auto& [design, loads, kind, units] = *read;
    return Job([&services = call.services, design = std::move(design), loads = std::move(loads),
                kind = std::move(kind), units = units]() -> Answer {
        // The pointer refers to the loads held by the job itself, so it stays valid for the whole
        // blocking call.
        auto path = export_one_blocking(services, design, loads ? &*loads : nullptr, kind, units);
        if (!path) return std::unexpected(path.error());
        std::string out;
        // Here path is the expected and *path the optional inside it, so **path is the file's
        // path.
        if (*path) json::append_quoted(out, path_text(**path));
        else out = "null";
        return out;
    });
}

// Brings the quantity into range without an error: a missing quantity or 0 becomes 1, and one
// above MOST_CASES_ORDERED becomes that limit. A missing finish means as machined.
PackageOptions package_options(std::optional<std::uint32_t> quantity, std::optional<SurfaceFinish> finish,
                               UnitSystem units) {
    PackageOptions options;
    options.quantity = quantity.value_or(1);
    if (options.quantity == 0) options.quantity = 1;
    if (options.quantity > MOST_CASES_ORDERED) options.quantity = MOST_CASES_ORDERED;
    options.finish = finish.value_or(SurfaceFinish::as_machined);
    options.units = units;
    return options;
}

std::expected<std::optional<std::vector<std::filesystem::path>>, std::string> export_package_blocking(
    const Services& services, const CaseDesign& design, const CaseLoads* loads, const PackageOptions& options) {
    using Written = std::optional<std::vector<std::filesystem::path>>;
    const FileDialog dialog{FileDialog::Kind::folder, "Choose a folder for the parts package", {}, {}, {}, std::nullopt};
    auto chosen = chosen_path(services, dialog);
    if (!chosen) return Written();
    auto analysis = analyze_design(design, loads);
    if (!analysis) return std::unexpected(analysis.error());

    // A folder of its own for each name and revision: the stem "M75" at revision 2 gives
    // "M75_rev2", and a design without a revision gives "M75_rev0".
    const std::filesystem::path folder =
        *chosen / fmt::format("{}_rev{}", file_stem_for(analysis->design.name), analysis->design.revision.value_or(0));
    // The contents of all entries are in memory before the first write, so a failure in making the
    // package leaves no file behind.
    auto entries = write_order_package(*analysis, options, system_nanos, loads);
    if (!entries) return std::unexpected(std::move(entries.error()));
    std::vector<std::filesystem::path> written;
    for (const PackageEntry& entry : *entries) {
        std::filesystem::path target = folder;
        // Adds the entry's path one part at a time. For "parts/a.pdf" the first slash is at 5, so
        // "parts" is added and start becomes 6; no further slash is found, and substr cuts its
        // oversized count at the end of the text, giving "a.pdf".
        for (std::size_t start = 0;;) {
            const std::size_t slash = entry.path.find('/', start);
            target /= entry.path.substr(start, slash - start);
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        // The writer makes the target's missing folders, with its own sentence
        // when it cannot; files written before a failure stay.
        if (auto w = write_file_atomic(target, entry.bytes); !w) return std::unexpected(w.error());
        // Moving target is fine after the write, since the next entry starts again from a fresh
        // copy of folder.
        written.push_back(std::move(target));
    }
    return Written(std::move(written));
}

std::expected<Job, std::string> export_package_command(const Call& call) {
    auto read = read_args(call.args, call.command, design_arg, loads_arg, units_arg, quantity_arg, finish_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    auto& [design, loads, units, quantity, finish] = *read;
    return Job([&services = call.services, design = std::move(design), loads = std::move(loads),
                options = package_options(quantity, finish, units)]() -> Answer {
        auto written = export_package_blocking(services, design, loads ? &*loads : nullptr, options);
        if (!written) return std::unexpected(written.error());
        if (!*written) return std::string("null");
        std::vector<std::string> texts;
        for (const auto& path : **written) texts.push_back(path_text(path));
        return json::to_compact(texts);
    });
}

CommandRows export_commands() {
    using enum RunsAs;
    // The rows are static because the span returned only points at them. The null is the unused
    // run handler; job commands are entered through start.
    static constexpr Command rows[] = {
        {"export_one", task_with_job, nullptr, export_one_command},
        {"export_package", task_with_job, nullptr, export_package_command},
    };
    return rows;
}

}  // namespace vessora::app
