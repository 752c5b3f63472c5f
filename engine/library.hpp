// The case library: the design file (".vcase"), the identity stamp of a
// saved case, the case interface the siblings read, the library index and
// the library listing.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/design.hpp"
#include "engine/json.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"

namespace vessora {

struct CaseAnalysis;
struct CaseLoads;

inline constexpr std::string_view DESIGN_FORMAT = "kestrelforge.vessora.design";
inline constexpr std::string_view CASE_INDEX_FORMAT = "kestrelforge.case-index";
// The largest design file and library index read. A design file is tens of
// kilobytes; one of many megabytes is no design, and every listing would read it.
inline constexpr std::size_t DESIGN_FILE_LIMIT = std::size_t{4} << 20;
inline constexpr std::size_t CASE_INDEX_LIMIT = std::size_t{64} << 20;

// A file (or folder) that a listing could not use, with one sentence.
struct UnreadableFile {
    static constexpr std::string_view json_name = "UnreadableFile";
    std::string file;  // the name, not the path
    std::string problem;
    bool operator==(const UnreadableFile&) const = default;
};
template <class Io>
void members(Io& io, UnreadableFile& u) {
    io.req("file", u.file);
    io.req("problem", u.problem);
}

// ---------------------------------------------------------------- the case interface

// The summary of a case that the sibling programs read. SI units, pressures
// gauge. In the design file its keys are sorted; `grain_aft_from_exit` is left
// out when not known, the other unknown numbers are written null.
struct CaseInterface {
    static constexpr std::string_view json_name = "CaseInterface";
    std::string pressure_basis = "gauge";
    double case_od = 0;
    double case_id = 0;  // the inner diameter, not an id
    double liner_thickness = 0;
    std::string liner_material;
    bool liner_case_bonded = false;
    double bore_d = 0;
    double grain_length = 0;
    double meop = 0;
    std::string meop_basis;
    std::string meop_provenance;  // "calculated" or "assumed"
    double design_pressure = 0;
    double proof_pressure = 0;
    double burst_pressure = 0;
    double df_ultimate = 0;
    double df_yield = 0;
    double proof_factor = 0;
    double wall_temp_limit = 0;  // K
    std::string wall_temp_basis;
    std::optional<double> nozzle_throat_max_d;
    std::string material;
    std::string construction;  // "metal" or "filament_wound"
    std::string retention;     // "screws", or "screws+thread" when the ends differ
    bool proof_tested = false;
    std::string proof_provenance;  // "measured" or "none"
    std::optional<double> hardware_mass;  // kg
    std::optional<double> overall_length;
    std::optional<double> hardware_cg_from_aft;
    std::optional<double> nozzle_exit_d;
    std::optional<double> aft_overhang;
    std::optional<double> grain_aft_from_exit;
    bool operator==(const CaseInterface&) const = default;
};
template <class Io>
void members(Io& io, CaseInterface& c) {
    io.req("pressure_basis", c.pressure_basis);
    io.req("case_od", c.case_od);
    io.req("case_id", c.case_id);
    io.req("liner_thickness", c.liner_thickness);
    io.req("liner_material", c.liner_material);
    io.req("liner_case_bonded", c.liner_case_bonded);
    io.req("bore_d", c.bore_d);
    io.req("grain_length", c.grain_length);
    io.req("meop", c.meop);
    io.req("meop_basis", c.meop_basis);
    io.req("meop_provenance", c.meop_provenance);
    io.req("design_pressure", c.design_pressure);
    io.req("proof_pressure", c.proof_pressure);
    io.req("burst_pressure", c.burst_pressure);
    io.req("df_ultimate", c.df_ultimate);
    io.req("df_yield", c.df_yield);
    io.req("proof_factor", c.proof_factor);
    io.req("wall_temp_limit", c.wall_temp_limit);
    io.req("wall_temp_basis", c.wall_temp_basis);
    io.null("nozzle_throat_max_d", c.nozzle_throat_max_d);
    io.req("material", c.material);
    io.req("construction", c.construction);
    io.req("retention", c.retention);
    io.req("proof_tested", c.proof_tested);
    io.req("proof_provenance", c.proof_provenance);
    io.null("hardware_mass", c.hardware_mass);
    io.null("overall_length", c.overall_length);
    io.null("hardware_cg_from_aft", c.hardware_cg_from_aft);
    io.null("nozzle_exit_d", c.nozzle_exit_d);
    io.null("aft_overhang", c.aft_overhang);
    io.null("grain_aft_from_exit", c.grain_aft_from_exit, json::omit_if_none);
}

// "screws" when both ends hold alike, else "{forward}+{aft}".
std::string retention_text(const CaseDesign& design);
// A passed proof of the design's own revision (0 without one) that reached
// 0.999 of the required proof pressure.
bool proof_tested(const CaseDesign& design, double required_proof_pressure);

// One body of revolution of the scene: its mass and where it lies along z.
struct MassPiece {
    std::string key;       // the made part's key
    std::string material;  // its material key
    double mass = 0;       // kg
    double centroid_z = 0;
    double z_min = 0;
    double z_max = 0;
    bool material_known = false;  // else 2700 kg/m³ stood in
    bool operator==(const MassPiece&) const = default;
};
// From a closed (r, z) profile in the case frame; none when its section
// encloses no area.
std::optional<MassPiece> mass_piece(std::string key, std::string material, std::span<const std::array<double, 2>> profile);

struct ScenePositions {
    std::optional<double> overall_length;
    std::optional<double> hardware_cg_from_aft;
    std::optional<double> aft_overhang;
    std::optional<double> grain_aft_from_exit;
    bool operator==(const ScenePositions&) const = default;
};
// `exit_key` names the part whose aft end is the nozzle exit ("nozzle" for a
// carried nozzle, else "aft"); `grain_aft_z` is where the grain column ends.
// A copy of an outside maker's case (`reference`) has stand-in parts, so it
// gives no centre of gravity and no grain position.
ScenePositions scene_positions(std::span<const MassPiece> pieces, std::string_view exit_key, double grain_aft_z,
                               bool reference);

// The interface of an analysed case (its `design` as it will be saved, whose
// revision decides the proof state), with `scene` the mass pieces of the
// design's scene in scene order.
CaseInterface case_interface(const CaseAnalysis& analysis, std::span<const MassPiece> scene);
// The same with the mass pieces taken from the case's own scene: each body of
// revolution of a made part. Never fails.
CaseInterface build_case_interface(const CaseAnalysis& analysis);

// ---------------------------------------------------------------- the design file

// The content hash: SHA-256 of the compact, key-sorted form of tube, liner,
// closures, nozzle, factors, screw material and hardware, less the automatic
// choice flags and the tube supply's purchase details.
std::string design_hash(const CaseDesign& design);
// Two lower-case hexadecimal digits per byte.
std::string digest_hex(std::span<const unsigned char> bytes);

// Shared by new case ids and the suggestion ids: taking it gives its value
// and adds 0x9E3779B9 (wrapping).
extern std::atomic<std::uint64_t> ID_SEQUENCE;
std::uint64_t take_id_sequence();
// "vsc_" and the first 12 bytes of SHA-256 over the clock's time now (16 bytes,
// little-endian), seq ^ (pid << 32) ^ t1 (8 bytes) and pid (4 bytes).
std::string new_case_id(std::uint64_t t1, std::uint32_t pid, std::uint64_t seq, Clock clock = system_nanos);

// A design file's text to its design: the JSON, then its format, version and
// "case" member, each failure one sentence.
std::expected<CaseDesign, std::string> read_case_file(std::string_view text);

// The design file's text, pretty with sorted keys. Refuses a design holding a
// number that is not finite (it would be written null and not read back),
// naming the member: "tube.wall".
std::expected<std::string, std::string> case_file_text(const CaseDesign& design, const CaseInterface& interface,
                                                       std::string_view generator, std::string_view saved_utc);

// The result of a save, and the save command's answer.
struct SavedCase {
    static constexpr std::string_view json_name = "SavedCase";
    CaseDesign design;
    CaseInterface interface;
    std::string path;  // as display text
    bool operator==(const SavedCase&) const = default;
};
template <class Io>
void members(Io& io, SavedCase& s) {
    io.req("design", s.design);
    io.req("interface", s.interface);
    io.req("path", s.path);
}

// The save's steps after the analysis, on the analysed design:
//
// `stamp_case` gives it its id, revision and content hash. A new id when asked
// for, or when the design has no valid one; else the library copy of that id
// is the previous version (the design stands in for a copy that is not
// there) and the revision rises when the content differs. A copy that cannot
// be read, or holds another case, stops the save: writing over it would lose it.
std::expected<CaseDesign, std::string> stamp_case(const std::filesystem::path& cases, CaseDesign design, bool as_new,
                                                  Clock clock = system_nanos);
// `write_case_file` writes the stamped design with its interface as
// "Cases/{id}.vcase", then refreshes the library index.
std::expected<SavedCase, std::string> write_case_file(const std::filesystem::path& cases, const CaseDesign& stamped,
                                                      const CaseInterface& interface, std::string_view generator,
                                                      Clock clock = system_nanos);
// The whole save: the analysis of the design with its loads (none: the typed
// ones), then the stamp of the design as analysed, its interface, the file
// and the index. The first step that fails gives its sentence.
std::expected<SavedCase, std::string> save_case_file(const std::filesystem::path& cases, const CaseDesign& design,
                                                     const CaseLoads* loads, bool as_new, std::string_view generator,
                                                     Clock clock = system_nanos);

// ---------------------------------------------------------------- the index

// Rewrites Cases/index.json from the design files, only when its content
// (apart from "written_utc" and "generator") would change. Never fails.
void write_case_index(const std::filesystem::path& cases, std::string_view generator, Clock clock = system_nanos);

// ---------------------------------------------------------------- the library

// One saved case as the page lists it.
struct LibraryEntry {
    static constexpr std::string_view json_name = "LibraryEntry";
    std::string file;  // the name in the folder
    std::string path;  // as display text
    std::string name;
    std::optional<std::string> id;
    std::optional<std::uint32_t> revision;
    double od = 0;  // m
    // From the interface saved with it.
    std::string retention;
    std::optional<double> meop;  // Pa gauge
    std::string meop_provenance;
    bool proof_tested = false;
    std::uint64_t proofs = 0;  // how many proof records
    bool has_notes = false;
    std::uint64_t modified = 0;  // seconds since 1970
    std::optional<MotorLink> motor;
    // The linked motor's loads as Granulon has them now.
    std::optional<double> motor_peak;  // Pa gauge
    std::optional<std::uint32_t> motor_revision_now;
    bool under_rated = false;  // a calculated MEOP below the motor's present peak
    bool operator==(const LibraryEntry&) const = default;
};
template <class Io>
void members(Io& io, LibraryEntry& e) {
    io.req("file", e.file);
    io.req("path", e.path);
    io.req("name", e.name);
    io.null("id", e.id);
    io.null("revision", e.revision);
    io.req("od", e.od);
    io.req("retention", e.retention);
    io.null("meop", e.meop);
    io.req("meop_provenance", e.meop_provenance);
    io.req("proof_tested", e.proof_tested);
    io.req("proofs", e.proofs);
    io.req("has_notes", e.has_notes);
    io.req("modified", e.modified);
    io.null("motor", e.motor);
    io.null("motor_peak", e.motor_peak);
    io.null("motor_revision_now", e.motor_revision_now);
    io.req("under_rated", e.under_rated);
}

// What the library's listings read from each design file, kept from one
// listing to the next while the file is unchanged (see FileMemo).
struct LibraryMemo;
std::shared_ptr<LibraryMemo> new_library_memo();

struct LibraryScan {
    std::vector<LibraryEntry> entries;  // by name in lower case, then file
    std::vector<UnreadableFile> unreadable;  // in listing order
    bool operator==(const LibraryScan&) const = default;
};

// The case of one id from the `Cases` folder; the id is tested first.
std::expected<CaseDesign, std::string> read_library_case(const std::filesystem::path& cases, std::string_view id);
// Every design file of the `Cases` folder, with each linked motor's loads
// read from the `CaseLoads` folder at most once (never kept in the memo).
// With a memo, an unchanged file is not read again; the clock says when.
LibraryScan scan_case_library(const std::filesystem::path& cases, const std::filesystem::path& case_loads,
                              LibraryMemo* memo = nullptr, Clock clock = system_nanos);
// The same, and the library index rewritten (as write_case_index does) from
// that one reading of the files.
LibraryScan list_case_library(const std::filesystem::path& cases, const std::filesystem::path& case_loads,
                              std::string_view generator, Clock clock = system_nanos, LibraryMemo* memo = nullptr);
// The entries of the scan that link one of `motors`, in the scan's order; the
// other files are not read as designs.
std::vector<LibraryEntry> library_cases_of_motors(const std::filesystem::path& cases,
                                                  const std::filesystem::path& case_loads,
                                                  const std::unordered_set<std::string>& motors,
                                                  LibraryMemo* memo = nullptr, Clock clock = system_nanos);

// The library's cases grouped by the id of the motor they link, each group in
// the library's order: a list that shows each motor's cases looks them up
// here, so it grows with the library and the motors, not with their product.
struct LibraryByMotor {
    std::span<const LibraryEntry> entries;  // kept alive by the caller
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
};
LibraryByMotor library_by_motor(std::span<const LibraryEntry> entries);
// Copies of the cases linking `motor_id`, byte for byte, in the library's order.
std::vector<LibraryEntry> cases_of_motor(const LibraryByMotor& library, std::string_view motor_id);

// The record kit's readers and writers of these records are made once, in engine/library.cpp.
extern template struct json::RecordCodec<UnreadableFile>;
extern template struct json::RecordCodec<CaseInterface>;
extern template struct json::RecordCodec<SavedCase>;
extern template struct json::RecordCodec<LibraryEntry>;

}  // namespace vessora
