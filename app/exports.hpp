// The export commands: `export_one` saves one document of the design where
// the user says in the save dialog, `export_package` writes the parts
// package into a new folder inside the folder the user picks. Each analyses
// the design afresh in its one blocking job and writes every file through
// the atomic writer, so a file is whole or as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"
#include "engine/bom.hpp"
#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/util.hpp"

namespace vessora::app {

// `export_one` (`design`, `loads` or null, `kind`, `units`).
std::expected<Job, std::string> export_one_command(const Call& call);

// One document ready to save: the save dialog's offer and the bytes.
struct ExportDocument {
    std::string file_name;  // "{stem} drawings.pdf"
    std::string filter_name;
    std::string extension;
    std::string bytes;
};

// The document of `kind` ("pdf", "bom_csv", "bom_html", "proof_md",
// "epdm_md", exactly) of the analysed design, or the sentence why not: the
// analysis's, "Unknown export {kind}." or "The liner is not EPDM.".
std::expected<ExportDocument, std::string> build_export_document(const CaseDesign& design, const CaseLoads* loads,
                                                                 std::string_view kind, UnitSystem units);

// The job: the document first, then the save dialog, then the write. None
// when the dialog was closed without a place.
std::expected<std::optional<std::filesystem::path>, std::string> export_one_blocking(
    const Services& services, const CaseDesign& design, const CaseLoads* loads, std::string_view kind,
    UnitSystem units);

// `export_package` (`design`, `loads` or null, `units`, `quantity` or null,
// `finish` or null).
std::expected<Job, std::string> export_package_command(const Call& call);

// The rows of these commands in the command table.
CommandRows export_commands();

// The largest count of cases a package is ordered for.
inline constexpr std::uint32_t MOST_CASES_ORDERED = 10000;

// The options of the arguments: no count or 0 orders one, more than
// MOST_CASES_ORDERED orders that many; no finish is as machined.
PackageOptions package_options(std::optional<std::uint32_t> quantity, std::optional<SurfaceFinish> finish,
                               UnitSystem units);

// The job: the folder dialog first (none closes the call with nothing
// analysed), then the analysis, then every package file in order into
// "{stem}_rev{revision}" inside the chosen folder. A failure leaves the
// files written before it.
std::expected<std::optional<std::vector<std::filesystem::path>>, std::string> export_package_blocking(
    const Services& services, const CaseDesign& design, const CaseLoads* loads, const PackageOptions& options);

}  // namespace vessora::app
