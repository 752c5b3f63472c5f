/*
 * Saves cases as design files named by their id, reads them back, and keeps the folder's listing
 * and index. A save analyses the design, stamps it with id, revision and content hash, derives the
 * interface from the stamped design, writes the file and then rebuilds the index. Listings share
 * one scan, which can gather index entries in the same pass and take earlier readings from an
 * optional memo. The index file as last read is kept in that memo under its mutex, and new ids
 * draw on a process-wide atomic sequence.
 */
#include "engine/library.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <numbers>
#include <utility>

#include <fmt/format.h>
#include <sodium.h>

#include "engine/analyze.hpp"
#include "engine/caseloads.hpp"
#include "engine/geometry.hpp"
#include "engine/interop.hpp"
#include "engine/marks.hpp"
#include "engine/materials.hpp"
#include "engine/rating.hpp"
#include "engine/scene.hpp"

namespace vessora {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> refuse(std::string sentence) { return std::unexpected(std::move(sentence)); }

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    static const int ready = sodium_init();  // once; SHA-256 works either way
    (void)ready;
    std::array<unsigned char, 32> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return digest;
}

// ---------------------------------------------------------------- design file

std::expected<CaseDesign, std::string> design_from_file_value(const json::Value& v) {
    // The format is checked before the version, so a foreign JSON file is told that it is no
    // design instead of being asked to update.
    if (text_at(&v, {"format"}) != DESIGN_FORMAT) return refuse("This is not a Vessora design (.vcase) file.");
    const json::Value* version = v.find("version");
    if (!is_whole_number(version, {1}))
        return refuse(fmt::format("This file is version {}; this Vessora reads version 1. Update Vessora.",
                                  compact_or_null(version)));
    // Read where it stands: `c ? *c : json::Value()` would copy the whole case.
    const json::Value* c = v.find("case");
    // A file without a case is passed on as a null value, so the deserializer's own sentence
    // explains the refusal.
    auto design = c ? deserialize_case_design_file(*c) : deserialize_case_design_file(json::Value());
    if (!design) return refuse(fmt::format("The case in this file could not be read: {}", design.error()));
    return design;
}

std::string case_file_name(std::string_view id) { return fmt::format("{}.vcase", id); }

// The stop of a save that would write over a copy it could not compare with.
std::unexpected<std::string> copy_in_the_way(std::string_view file, std::string_view why) {
    return refuse(fmt::format("Cases/{} could not be read, so the save stopped before writing over it: {}", file, why));
}

std::unexpected<std::string> other_case_in_the_way(std::string_view file, const std::optional<std::string>& inner) {
    const std::string holds = inner ? fmt::format("the case {}, not this one", *inner) : "a case without an id";
    return refuse(fmt::format("Cases/{} holds {}, so the save stopped before writing over it.", file, holds));
}

}  // namespace

// ---------------------------------------------------------------- interface

std::string retention_text(const CaseDesign& design) {
    // The names are looked up by variant index, so the table must stay in the order of Retention's
    // alternatives. Equal ends give one name; different ends give both, forward first, joined by a
    // plus sign.
    constexpr auto& names = json::TaggedUnion<Retention>::names;
    const std::string_view fwd = names[design.forward.retention.index()];
    const std::string_view aft = names[design.aft.retention.index()];
    return fwd == aft ? std::string(fwd) : fmt::format("{}+{}", fwd, aft);
}

// Counts only proofs of the design's present revision, so raising the revision leaves earlier
// tests behind. A design without a revision is matched as revision 0. The factor 0.999 allows for
// a gauge reading a hair low: with 10 MPa required, a passed test at 9.99 MPa still counts.
bool proof_tested(const CaseDesign& design, double required_proof_pressure) {
    const std::uint32_t r = design.revision.value_or(0);
    return std::ranges::any_of(design.proofs, [&](const ProofRecord& p) {
        return p.revision == r && p.passed && p.pressure >= 0.999 * required_proof_pressure;
    });
}

// Takes its figures from the analysis as it stands and calculates no loads again. The scene pieces
// serve only the positions at the end, so the caller decides which parts count towards length and
// balance.
CaseInterface case_interface(const CaseAnalysis& a, std::span<const MassPiece> scene) {
    const CaseDesign& d = a.design;
    CaseInterface c;
    c.case_od = d.tube.od;
    c.case_id = d.tube.od - 2 * d.tube.wall;
    c.liner_thickness = d.liner.thickness;
    const Material* liner = material_by_key(d.liner.material);
    // A liner key that is not in the library is shown as it was typed.
    c.liner_material = liner ? liner->name : d.liner.material;
    c.liner_case_bonded = d.liner.material == "epdm" || d.liner.material.starts_with("epdm-liner");
    c.bore_d = a.bore_d;
    c.grain_length = a.grain_length >= 0 ? a.grain_length : 0.0;  // NaN gives 0 as well
    c.meop = a.rating.meop;
    c.meop_basis = a.rating.basis;
    c.meop_provenance = d.reference && !d.reference->rated ? "assumed" : "calculated";
    // The pressures follow from the one rated pressure: at 5 MPa with a proof factor of 1.5, the
    // proof pressure is 7.5 MPa.
    c.design_pressure = c.meop * d.factors.df_ultimate;
    c.proof_pressure = c.meop * d.factors.proof_factor;
    c.burst_pressure = a.rating.burst_rt;
    c.df_ultimate = d.factors.df_ultimate;
    c.df_yield = d.factors.df_yield;
    c.proof_factor = d.factors.proof_factor;
    c.wall_temp_limit = a.rating.temperature;
    // The limit itself is the rating's temperature; only the words for its origin are chosen here.
    // A typed limit goes before the tube material's, and with neither the basis keeps its default.
    if (d.factors.wall_temp_limit) {
        c.wall_temp_basis = "typed in by the user";
    } else if (const Material* tube = material_by_key(d.tube.material)) {
        // The library's own words, read whole.
        c.wall_temp_basis = formula_text(tube->temp_limit_basis, UnitSystem::si);
    }
    const ClosureGeometry& aft = a.aft.layout;
    c.nozzle_throat_max_d = aft.lip_hole;
    // Without a lip hole in the aft layout, a one-piece nozzle with an insert is bounded by the
    // insert's outer diameter instead.
    if (d.nozzle.integral && d.nozzle.insert && !aft.lip_hole) c.nozzle_throat_max_d = d.nozzle.insert->outer_d;
    c.material = d.tube.winding ? tube_material_text(d.tube) : d.tube.material;
    c.construction = d.tube.winding ? "filament_wound" : "metal";
    c.retention = retention_text(d);
    // A case rated 0 has no proof pressure: a test "passed" at it proves nothing.
    c.proof_tested = !rated_zero(a.rating) && proof_tested(d, a.proof.pressure);
    c.proof_provenance = c.proof_tested ? "measured" : "none";
    const MassBreakdown& m = a.mass;
    c.hardware_mass = m.tube + m.forward + m.aft + m.nozzle + m.retainers + m.liner + m.washer;
    // A missing, zero, negative or non-finite exit diameter leaves the field at its default.
    if (std::isfinite(d.nozzle.exit_d) && d.nozzle.exit_d > 0) c.nozzle_exit_d = d.nozzle.exit_d;
    // The exit plane is taken from the nozzle piece when the aft layout has `carried` set,
    // otherwise from the aft closure. The grain's aft end is the tube length less the closure's
    // face and length: a 1.0 m tube with 0.02 m and 0.08 m gives z = 0.90 m.
    const ScenePositions at = scene_positions(scene, aft.carried ? "nozzle" : "aft",
                                              d.tube.length - (aft.face + aft.length), d.reference.has_value());
    c.overall_length = at.overall_length;
    c.hardware_cg_from_aft = at.hardware_cg_from_aft;
    c.aft_overhang = at.aft_overhang;
    c.grain_aft_from_exit = at.grain_aft_from_exit;
    return c;
}

// Builds the scene again from the analysis and keeps the pieces drawn as an r-z profile that
// belong to a made part. Bought items therefore count neither in the balance point nor in the
// overall length, while `hardware_mass` comes from the analysis's own mass breakdown.
CaseInterface build_case_interface(const CaseAnalysis& a) {
    const Scene scene = scene_parts(a);
    std::vector<MassPiece> pieces;
    for (const ScenePiece& piece : scene.pieces) {
        const auto* profile = std::get_if<std::vector<RzPoint>>(&piece.shape);
        // Part numbers count from 1, so 0 and numbers past the end are skipped before the index is
        // lowered by one.
        if (!profile || piece.part < 1 || piece.part > scene.parts.size()) continue;
        const std::optional<MadePart>& made = scene.parts[piece.part - 1].part;
        if (!made) continue;  // bought items: O-rings, rings, screws
        if (auto p = mass_piece(made->key, made->material, *profile)) pieces.push_back(std::move(*p));
    }
    return case_interface(a, pieces);
}

// Sums over the edges of the closed section to get the integrals of r and of r times z over its
// area. The volume is then 2 pi times the first, and the centroid's z is the second over the
// first. A solid cylinder of radius 1 from z = 0 to 2 gives a1 = 1 and b = 1: volume 2 pi,
// centroid at z = 1.
std::optional<MassPiece> mass_piece(std::string key, std::string material, std::span<const std::array<double, 2>> profile) {
    if (profile.size() < 3) return std::nullopt;
    // First and second moments of the closed section about the axis.
    double a1 = 0, b = 0;
    // fmin and fmax pass over a NaN operand, so the first point sets both ends of the range.
    double z_min = NAN, z_max = NAN;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const auto [r0, z0] = profile[i];
        // The last point joins back to the first, so the profile need not repeat its starting
        // point.
        const auto [r1, z1] = profile[(i + 1) % profile.size()];
        const double c = r0 * z1 - r1 * z0;
        a1 += (r0 + r1) * c / 6;
        b += c * (2 * r0 * z0 + r0 * z1 + r1 * z0 + 2 * r1 * z1) / 24;
        z_min = std::fmin(z_min, z0);
        z_max = std::fmax(z_max, z0);
    }
    // Written as a negated comparison so that a NaN moment is refused along with a section of
    // almost no area.
    if (!(std::fabs(a1) > 1e-18)) return std::nullopt;
    const Material* m = material_by_key(material);
    // An unknown material gets a stand-by density of 2700 kg/m3 so that the piece still has a
    // mass. The last field records this, and scene_positions then withholds the balance point.
    const double density = m ? m->density : 2700.0;
    // The sign of a1 depends on which way round the profile runs, so the volume needs its size.
    // The centroid needs no such step, because b changes sign along with a1.
    const double volume = 2 * std::numbers::pi * std::fabs(a1);
    return MassPiece{std::move(key), std::move(material), volume * density, b / a1, z_min, z_max, m != nullptr};
}

// Measures from the exit plane, the greatest z of the first piece with `exit_key`; without that
// piece every position keeps its default. For pieces from z = 0 to 1.25 m and an exit at 1.20 m,
// the overall length is 1.20 m and the overhang 0.05 m.
ScenePositions scene_positions(std::span<const MassPiece> pieces, std::string_view exit_key, double grain_aft_z,
                               bool reference) {
    ScenePositions out;
    const auto exit = std::ranges::find(pieces, exit_key, &MassPiece::key);
    if (exit == pieces.end()) return out;
    const double z_exit = exit->z_max;
    double z_min = NAN, z_max = NAN, mass = 0, moment = 0;
    bool all_known = true;
    for (const MassPiece& p : pieces) {
        z_min = std::fmin(z_min, p.z_min);
        z_max = std::fmax(z_max, p.z_max);
        mass += p.mass;
        moment += p.mass * p.centroid_z;
        all_known = all_known && p.material_known;
    }
    if (std::isfinite(z_min) && z_exit > z_min) out.overall_length = z_exit - z_min;
    if (std::isfinite(z_max)) {
        const double over = z_max - z_exit;
        out.aft_overhang = over > 0 ? over : 0.0;  // NaN gives 0 as well
    }
    // A reference design gets its length and overhang only; its balance point and grain position
    // stay at their defaults.
    if (reference) return out;
    const double z_cg = moment / mass;
    // One piece of unknown material is enough to withhold the balance point, since its mass is
    // only a guess. The mass test also covers an empty or massless set, where the division above
    // gives NaN.
    if (all_known && mass > 0 && std::isfinite(z_cg)) out.hardware_cg_from_aft = z_exit - z_cg;
    const double grain = z_exit - grain_aft_z;
    // A grain end behind the exit plane gives no figure. Negative zero compares equal to zero, so
    // it is written as plain 0.
    if (std::isfinite(grain) && grain >= 0) out.grain_aft_from_exit = grain == 0 ? 0.0 : grain;
    return out;
}

// ---------------------------------------------------------------- hash and ids

std::string digest_hex(std::span<const unsigned char> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        constexpr std::string_view digits = "0123456789abcdef";
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Hashes the file form of the sections that say what is made. Name, revision and linked motor are
// left out, so editing those does not raise the revision in stamp_case. Changing the section list
// or the dropped leaves can give an unchanged design another hash, which then no longer matches
// the `content_sha256` already stored in its file.
std::string design_hash(const CaseDesign& design) {
    json::Value all = design_file_value(design);
    json::Object content;
    for (std::string_view key : {"tube", "liner", "forward", "aft", "nozzle", "factors", "screw_material", "hardware"}) {
        auto it = all.as_object().find(key);
        // The section can be moved out because `all` is not used again. A section the file form
        // lacks is simply left out of the hash.
        if (it != all.as_object().end()) content.emplace(std::string(key), std::move(it->second));
    }
    // Leaves that do not change what is made: the automatic-choice flags and
    // where the tube is bought. Steps through objects only.
    static constexpr std::array<std::array<std::string_view, 3>, 10> dropped = {{
        {"liner", "auto"},
        {"tube", "winding", "auto"},
        {"forward", "retention", "auto"},
        {"aft", "retention", "auto"},
        {"forward", "thrust_ring", "auto"},
        {"tube", "supply", "supplier"},
        {"tube", "supply", "part_number"},
        {"tube", "supply", "url"},
        {"tube", "supply", "price"},
        {"tube", "supply", "checked"},
    }};
    for (const auto& path : dropped) {
        json::Object* at = &content;
        // `depth` is the position of the leaf in the path. For liner/auto it is 1: step into
        // liner, erase auto. For tube/winding/auto it is 2: step into tube and winding, then erase
        // auto. A step that is absent or is no object makes `at` null, and nothing is erased.
        std::size_t depth = path[2].empty() ? 1 : 2;
        for (std::size_t i = 0; i < depth && at; ++i) {
            auto it = at->find(path[i]);
            at = it != at->end() && it->second.is_object() ? &it->second.as_object() : nullptr;
        }
        if (at) at->erase(std::string(path[depth]));
    }
    const auto digest = sha256(json::write_compact(json::Value(std::move(content))));
    return digest_hex(digest);
}

std::atomic<std::uint64_t> ID_SEQUENCE{0};

// fetch_add returns the value before the step in one atomic operation, so saves running at once in
// this process get different numbers. The step is odd, so the 64-bit counter passes through all
// its values before one comes back.
std::uint64_t take_id_sequence() { return ID_SEQUENCE.fetch_add(0x9E3779B9u); }

// The id is "vsc_" and the first 12 bytes of a SHA-256 digest in hex, 28 characters in all. Two
// ids made by one process at the same clock reading still differ in their message, because the
// sequence number goes into it.
std::string new_case_id(std::uint64_t t1, std::uint32_t pid, std::uint64_t seq, Clock clock) {
    // The time now as 16 bytes: the clock's 64 bits, then zeros.
    const std::uint64_t t2 = clock();
    const std::uint64_t mix = seq ^ (std::uint64_t{pid} << 32) ^ t1;
    // Bytes 0 to 7 hold the second clock reading, 8 to 15 stay zero, 16 to 23 hold the mix and 24
    // to 27 the process id. The shifts put the low byte first whatever the machine's byte order.
    std::string message(28, '\0');
    for (int i = 0; i < 8; ++i) {
        message[static_cast<std::size_t>(i)] = static_cast<char>(t2 >> (8 * i));
        message[static_cast<std::size_t>(16 + i)] = static_cast<char>(mix >> (8 * i));
    }
    for (int i = 0; i < 4; ++i) message[static_cast<std::size_t>(24 + i)] = static_cast<char>(pid >> (8 * i));
    const auto digest = sha256(message);
    return "vsc_" + digest_hex(std::span(digest).first(12));
}

// ---------------------------------------------------------------- design file

std::expected<CaseDesign, std::string> read_case_file(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return refuse(fmt::format("Not a Vessora file: {}", v.error()));
    return design_from_file_value(*v);
}

// Wraps the case with its format, version, generator, time and interface. The interface is there
// for listings and the index; reading a design back takes only the case, so editing the interface
// in a file does not alter the design.
std::expected<std::string, std::string> case_file_text(const CaseDesign& design, const CaseInterface& interface,
                                                       std::string_view generator, std::string_view saved_utc) {
    json::Value case_value = design_file_value(design);
    // JSON has no way to write NaN or infinity, so the first such number stops the save and is
    // named by its path.
    if (auto path = json::find_non_finite(case_value))
        return refuse(
            fmt::format("The case was not saved: {} is not a finite number, and the file could not hold it.", *path));
    json::Object top;
    top.emplace("case", std::move(case_value));
    top.emplace("format", DESIGN_FORMAT);
    top.emplace("generator", generator);
    top.emplace("interface", json::to_value(interface));
    top.emplace("saved_utc", fmt::format("{}Z", saved_utc));
    // This must stay a version that design_from_file_value accepts, or a saved file could not be
    // opened again.
    top.emplace("version", 1u);
    return json::write_pretty(json::Value(std::move(top)));
}

// Decides between a new case and a further revision of a known one. A save as new, or a design
// without a valid id, gets a fresh id and revision 1. Otherwise the library copy is compared by
// hash: the same content keeps the revision, changed content raises it. Nothing is written here;
// the stamped design is returned for write_case_file.
std::expected<CaseDesign, std::string> stamp_case(const fs::path& cases, CaseDesign design, bool as_new, Clock clock) {
    // The previous version: the library copy under the design's own id.
    std::optional<CaseDesign> copy;
    bool stands_in = false;
    if (!as_new && design.id && is_case_id(*design.id)) {
        const std::string file = case_file_name(*design.id);
        auto text = read_shared_text(cases / file, DESIGN_FILE_LIMIT);
        if (!text) {
            // Only a missing copy lets the save go on, with the design standing in as its own
            // previous version so that it keeps its id. Any other problem stops the save, because
            // the file would be replaced without a comparison.
            if (text.error().kind != FileProblem::Kind::missing) return copy_in_the_way(file, text.error().text);
            stands_in = true;
        } else {
            auto read = read_case_file(*text);
            if (!read) return copy_in_the_way(file, read.error());
            // A file renamed or copied by hand may hold another case under this name, and saving
            // would destroy that case.
            if (read->id != design.id) return other_case_in_the_way(file, read->id);
            copy = std::move(*read);
        }
    }
    const std::uint64_t t1 = clock();
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const std::uint64_t seq = take_id_sequence();
    // The hash does not cover id or revision, so it can be taken before they are stamped.
    std::string hash = design_hash(design);
    if (copy || stands_in) {
        const CaseDesign& previous = copy ? *copy : design;
        // Never below the design's own revision, whatever the copy says.
        const std::uint32_t r = std::max(previous.revision.value_or(1), design.revision.value_or(0));
        const bool same = !copy || design_hash(*copy) == hash;
        // With the copy at revision 3 and the design at 2, r is 3: changed content is saved as 4,
        // unchanged content as 3. A revision of 0 is lifted to 1 for unchanged content, and the
        // largest value stays where it is instead of wrapping round to 0.
        design.revision = same ? std::max(r, 1u) : (r == UINT32_MAX ? r : r + 1);
    } else {
        design.id = new_case_id(t1, pid, seq, clock);
        design.revision = 1;
    }
    design.content_sha256 = std::move(hash);
    return design;
}

std::expected<SavedCase, std::string> write_case_file(const fs::path& cases, const CaseDesign& stamped,
                                                      const CaseInterface& interface, std::string_view generator,
                                                      Clock clock) {
    // The id names the file.
    if (!stamped.id || !is_case_id(*stamped.id)) return refuse("That is not a case id.");
    auto text = case_file_text(stamped, interface, generator, utc_now_text(clock));
    if (!text) return std::unexpected(text.error());
    const std::string name = case_file_name(*stamped.id);
    // A file past what the library reads could be written, but never opened again.
    if (text->size() > DESIGN_FILE_LIMIT)
        return refuse(fmt::format("The case was not saved: its file would be over {} MiB, more than Vessora reads back.",
                                  DESIGN_FILE_LIMIT >> 20));
    // The folder is opened, and made if need be, only after the text is complete and within the
    // size limit, so a refused save leaves no empty folder behind.
    auto folder = open_shared_folder(cases, 1, IfMissing::make);
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (auto w = write_file_in(*folder, name, *text); !w) return std::unexpected(w.error());
    // Runs after the file is in place so that the index includes it. It reports no result, so a
    // failed index write does not turn a finished save into an error.
    write_case_index(cases, generator, clock);
    return SavedCase{stamped, interface, utf8_lossy((cases / name).string())};
}

std::expected<SavedCase, std::string> save_case_file(const fs::path& cases, const CaseDesign& design,
                                                     const CaseLoads* loads, bool as_new, std::string_view generator,
                                                     Clock clock) {
    auto analysis = analyze_design(design, loads);
    if (!analysis) return std::unexpected(analysis.error());
    // What is saved is the design the analysis returns, not the caller's argument. It is moved out
    // here, so `analysis->design` must not be read until the stamped design is put back below.
    auto stamped = stamp_case(cases, std::move(analysis->design), as_new, clock);
    if (!stamped) return std::unexpected(stamped.error());
    // The interface after the stamp: its proof state counts only the proofs
    // of the revision being written.
    analysis->design = std::move(*stamped);
    return write_case_file(cases, analysis->design, build_case_interface(*analysis), generator, clock);
}

// ---------------------------------------------------------------- the index

namespace {

// One case's line for the index, with what is needed to choose between files that carry the same
// id: `revision` is 0 when the file gives none, and `canonical` is set when the file is named by
// its id.
struct IndexEntry {
    std::string id;
    json::Object value;
    std::uint64_t revision = 0;
    bool canonical = false;
};

// The index's entry of one design file, from its parsed text.
std::optional<IndexEntry> index_entry(const ListedFile& f, const json::Value& v) {
    // Files of another format or version, and cases without a valid id, give no entry and so stay
    // out of the index.
    if (text_at(&v, {"format"}) != DESIGN_FORMAT || !is_whole_number(v.find("version"), {1})) return std::nullopt;
    const json::Value* c = v.find("case");
    const json::Value* id = member_at(c, {"id"});
    if (!id || !id->is_string() || !is_case_id(id->as_string())) return std::nullopt;
    const json::Value* interface = v.find("interface");
    IndexEntry e;
    e.id = id->as_string();
    // An absent member is written as null, so these keys stand in each entry. The motor below is
    // different: its key appears only when the file links one.
    auto copy = [&](const json::Value* from, std::string_view key) {
        const json::Value* x = member_at(from, {key});
        e.value.emplace(std::string(key), x ? *x : json::Value());
    };
    for (std::string_view key : {"bore_d", "case_id", "case_od", "construction", "grain_length", "hardware_cg_from_aft",
                                 "hardware_mass", "material", "meop", "meop_provenance", "nozzle_exit_d",
                                 "nozzle_throat_max_d", "overall_length", "proof_pressure", "proof_tested", "retention",
                                 "wall_temp_limit"})
        copy(interface, key);
    for (std::string_view key : {"id", "name", "revision"}) copy(c, key);
    if (const json::Value* motor = member_at(c, {"motor"}); motor && motor->is_object()) e.value.emplace("motor", *motor);
    e.value.emplace("file", f.name);
    e.value.emplace("modified_utc", fmt::format("{}Z", utc_text(f.modified)));
    const json::Value* revision = member_at(c, {"revision"});
    e.revision = revision && revision->is_uint() ? revision->as_uint() : 0;
    e.canonical = f.name == case_file_name(id->as_string());
    return e;
}

// The index as compared: the time and the generator of a write do not count.
std::optional<json::Value> index_for_comparison(json::Value v) {
    if (!v.is_object()) return std::nullopt;
    // Set to null, not erased, because write_index builds its side of the comparison with nulls in
    // the same two places. An old index that is no object gives none and is therefore replaced.
    v.as_object().insert_or_assign("written_utc", json::Value());
    v.as_object().insert_or_assign("generator", json::Value());
    return v;
}

}  // namespace

// What a listing takes from one design file that it could read; each part
// once a listing asked for it. The linked motor's loads are not part of it:
// they are read again by every listing.
struct LibraryFileRead {
    std::optional<std::string> motor;  // "case"."motor"."id", when a text
    // The outer optional says whether a listing has asked for the index entry, the inner one
    // whether the file yields one. Keeping them apart saves reading a file again just to learn
    // once more that it has no entry.
    std::optional<std::optional<IndexEntry>> index;
    std::optional<std::expected<LibraryEntry, std::string>> entry;  // the entry, or why the file is no design
};

struct LibraryMemo : FileMemo<LibraryFileRead> {
    // The index file as last read, in the form it is compared in: a listing
    // of an unchanged library reads and parses it again only once it changes.
    struct KeptIndex {
        // `comparable` is used only while the index file still has this stamp.
        FileStamp stamp;
        json::Value comparable;
    };
    std::optional<KeptIndex> index;  // under `mutex`
};

namespace {

// Writes the index of these entries (in listing order) unless only its time
// and generator would change.
void write_index(const fs::path& cases, std::vector<IndexEntry> listed, std::string_view generator, Clock clock,
                 LibraryMemo* memo = nullptr) {
    // One entry per case id (kept in id order): the higher revision, then the
    // file named by its id, then the first listed.
    std::map<std::string, IndexEntry, std::less<>> by_id;
    for (IndexEntry& e : listed) {
        // try_emplace leaves its argument unmoved when the id is already present, so `e` can still
        // be compared and moved in below.
        auto [it, added] = by_id.try_emplace(e.id, std::move(e));
        if (added) continue;
        const IndexEntry& fresh = e;
        if (fresh.revision > it->second.revision ||
            (fresh.revision == it->second.revision && fresh.canonical && !it->second.canonical))
            it->second = std::move(e);
    }
    json::Array entries;
    std::vector<std::string> keys;
    entries.reserve(by_id.size());
    keys.reserve(by_id.size());
    for (auto& [id, e] : by_id) {
        const auto name = e.value.find("name");
        // A missing name, or one that is not text, sorts as an empty one.
        keys.push_back(name != e.value.end() && name->second.is_string() ? unicode_lower(name->second.as_string()) : "");
        entries.emplace_back(std::move(e.value));
    }
    // The entries arrive in id order and the sort is stable, so cases of the same name stay in id
    // order. The same library thus gives the same index, whatever order the folder was listed in,
    // and is not rewritten for nothing.
    stable_sort_by_keys(entries, keys);

    // Built in its compared form first, the time and generator filled in
    // only for a write.
    json::Object top;
    top.emplace("cases", std::move(entries));
    top.emplace("format", CASE_INDEX_FORMAT);
    top.emplace("generator", json::Value());
    top.emplace("version", 1u);
    top.emplace("written_utc", json::Value());
    json::Value index(std::move(top));

    const fs::path path = cases / "index.json";
    std::unique_lock<std::mutex> lock;
    // Held until the function returns, so listings that share a memo compare and write the index
    // one at a time. Without a memo the lock stays empty.
    if (memo) lock = std::unique_lock(memo->mutex);
    // Taken before the read: a change after it gives another stamp.
    const std::optional<FileStamp> stamp = memo ? file_stamp(path) : std::nullopt;
    const json::Value* was = nullptr;
    std::optional<json::Value> read;
    if (memo && stamp && memo->index && memo->index->stamp == *stamp) {
        was = &memo->index->comparable;
    } else {
        // The kept form belongs to another stamp, so it is dropped even if the new reading fails.
        if (memo) memo->index.reset();
        if (auto old = read_shared_file(path, CASE_INDEX_LIMIT)) {
            if (auto parsed = json::parse(*old)) read = index_for_comparison(std::move(*parsed));
        }
        if (read) {
            was = &*read;
            if (memo && stamp && settled_stamp(*stamp, clock())) {
                memo->index = LibraryMemo::KeptIndex{*stamp, std::move(*read)};
                // The value has just been moved into the memo, so the pointer must follow it
                // there.
                was = &memo->index->comparable;
            }
        }
    }
    if (was && *was == index) return;
    // Reached when the cases differ or no old index could be read. The memo is not given the new
    // text; a later listing reads the file again once its stamp differs.
    index.as_object().insert_or_assign("generator", json::Value(generator));
    index.as_object().insert_or_assign("written_utc", json::Value(fmt::format("{}Z", utc_now_text(clock))));
    // A failed write leaves the old index; the next listing tries again.
    auto folder = open_shared_folder(cases, 1, IfMissing::make);
    if (folder) (void)write_file_in(*folder, "index.json", json::write_pretty(index));
}

// What one reading of the library gathers. `motors`, when given, are the
// motors whose cases are wanted: the others' files are not read as designs
// and give no entry (nor a line of `unreadable`). `index`, when given,
// receives each file's index entry from the same reading.
struct ScanWants {
    const std::unordered_set<std::string>* motors = nullptr;
    std::vector<IndexEntry>* index = nullptr;
    LibraryMemo* memo = nullptr;
    Clock clock = system_nanos;
};

// The names in a folder, for looking up many names with one listing; an
// empty set when the folder is not there, none when it cannot be listed.
std::optional<std::unordered_set<std::string>> names_in(const fs::path& folder) {
    std::unordered_set<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // The two outcomes mean different things to scan_files: an empty set says that no motor has
    // loads, while none says that it must try each motor's file.
    if (ec) return ec == std::errc::no_such_file_or_directory ? std::optional(std::move(names)) : std::nullopt;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.insert(it->path().filename().string());
    // A listing broken off halfway is discarded, since the names not reached would look like
    // absent files.
    if (ec) return std::nullopt;
    return names;
}

}  // namespace

std::shared_ptr<LibraryMemo> new_library_memo() { return std::make_shared<LibraryMemo>(); }

namespace {

// The library entry of a readable design file, less the linked motor's loads.
LibraryEntry entry_of_file(const ListedFile& f, const CaseDesign& design, const json::Value& file) {
    // Rated pressure, retention and proof state come from the interface stored at the last save,
    // so a listing needs no analysis. Name, tube diameter, proofs and motor come from the case
    // itself.
    const json::Value* interface = file.find("interface");
    const auto retention = text_at(interface, {"retention"});
    const auto provenance = text_at(interface, {"meop_provenance"});
    const json::Value* tested = member_at(interface, {"proof_tested"});
    LibraryEntry e;
    e.file = f.name;
    e.path = utf8_lossy(f.path.string());
    e.name = design.name;
    e.id = design.id;
    e.revision = design.revision;
    e.od = design.tube.od;
    e.retention = retention ? *retention : "";
    e.meop = number_at(interface, {"meop"});
    // A file that does not say counts as calculated, which keeps it within the under-rated check
    // of scan_files.
    e.meop_provenance = provenance ? *provenance : "calculated";
    e.proof_tested = tested && tested->is_bool() && tested->as_bool();
    e.proofs = design.proofs.size();
    e.has_notes = !trim_white_space(design.notes).empty();
    e.modified = f.modified;
    e.motor = design.motor;
    return e;
}

// Reads one design file for a listing that wants what `wants` asks.
std::expected<LibraryFileRead, std::string> read_library_file(const ListedFile& f, const ScanWants& wants,
                                                              std::string& buffer) {
    // The buffer belongs to the caller and is used again for the next file. Text taken from it is
    // copied into the result before this returns.
    auto text = read_shared_text(f.path, DESIGN_FILE_LIMIT, buffer);
    if (!text) return std::unexpected(fmt::format("Could not read it: {}", text.error().text));
    auto value = json::parse(*text);
    LibraryFileRead read;
    if (value) {
        if (const auto motor = text_at(&*value, {"case", "motor", "id"})) read.motor = std::string(*motor);
    }
    // Set even when the text is not JSON: the outer optional then holds an empty inner one, which
    // records that the question was answered.
    if (wants.index) read.index = value ? index_entry(f, *value) : std::nullopt;
    // For a motor that is not wanted, the costlier reading as a design is skipped and `entry`
    // stays unset. A later listing that needs it reads the file again.
    if (wants.motors && (!read.motor || !wants.motors->contains(*read.motor))) return read;
    // If parsing failed, read_case_file parses the same text again to give its full sentence. The
    // design is then an error as well, so `*value` below is reached only when there is a value.
    auto design = value ? design_from_file_value(*value) : read_case_file(*text);
    if (!design) read.entry = std::unexpected(std::move(design.error()));
    else read.entry = entry_of_file(f, *design, *value);
    return read;
}

// Takes each design file through a name check, the memo or a fresh reading, the index, the motor
// filter and finally the linked motor's present loads. A file that fails is reported and passed
// over without ending the scan, though a scan limited to certain motors does not report it.
LibraryScan scan_files(const fs::path& cases, const fs::path& case_loads, const ScanWants& wants) {
    struct MotorNow {
        double peak = 0;
        std::uint32_t revision = 0;
    };
    std::unordered_map<std::string, std::optional<MotorNow>> motors;  // read once per scan
    // Most motors of a large library have no loads: they cost no failed open each.
    const auto loads_files = names_in(case_loads);
    LibraryScan scan;
    MemoListing<LibraryFileRead> memo(wants.memo, wants.memo ? wants.clock() : 0);
    std::string buffer;  // one for every file read
    for (const ListedFile& f : list_files_with_extension(cases, "vcase")) {
        // Neither the page nor a sibling could find it again by its name.
        if (const auto bad_name = name_problem(f)) {
            if (!wants.motors) scan.unreadable.push_back({f.name, std::string(*bad_name)});
            continue;
        }
        LibraryFileRead* read = memo.find(f);
        // A part this listing needs that the kept reading did not take.
        const bool wanted = !wants.motors || (read && read->motor && wants.motors->contains(*read->motor));
        // A kept reading may come from a listing that asked for less. If it lacks the index entry
        // or the library entry needed now, the file is read afresh. From here on, the parts this
        // scan uses are set.
        if (read && ((wants.index && !read->index) || (wanted && !read->entry))) read = nullptr;
        LibraryFileRead fresh;
        if (!read) {
            auto got = read_library_file(f, wants, buffer);
            if (!got) {
                if (!wants.motors) scan.unreadable.push_back({f.name, std::move(got.error())});
                continue;
            }
            fresh = std::move(*got);
            read = memo.keep(f, fresh);
            // When the memo does not keep the reading, the local copy serves for the rest of this
            // pass.
            if (!read) read = &fresh;
        }
        // Done before the motor filter and the design check, so a file whose case cannot be
        // deserialized can still be indexed. write_case_index behaves the same way, as it does not
        // deserialize the case either.
        if (wants.index && *read->index) wants.index->push_back(**read->index);
        if (wants.motors && (!read->motor || !wants.motors->contains(*read->motor))) continue;
        if (!*read->entry) {
            if (!wants.motors) scan.unreadable.push_back({f.name, read->entry->error()});
            continue;
        }
        // A copy, because the loads filled in below are of this moment and must not enter the kept
        // entry.
        LibraryEntry e = **read->entry;
        if (e.motor) {
            auto it = motors.find(e.motor->id);
            if (it == motors.end()) {
                std::optional<MotorNow> now;
                if (!loads_files || loads_files->contains(fmt::format("{}.json", e.motor->id))) {
                    auto loads = read_case_loads(case_loads, e.motor->id);
                    if (loads) now = MotorNow{peak_gauge_pressure(*loads), loads->motor.revision};
                }
                // Stored even when the loads are missing or unreadable, so other cases of the same
                // motor do not try again.
                it = motors.emplace(e.motor->id, now).first;
            }
            if (it->second) {
                e.motor_peak = it->second->peak;
                e.motor_revision_now = it->second->revision;
            }
        }
        // Only a calculated rating is judged, and the factor keeps rounding from raising the flag.
        // Against a rating of 5000000, a peak of 5000000.001 is scaled to 4999999.996 and passes;
        // 5000001 becomes 5000000.995 and is flagged.
        e.under_rated = e.meop && e.meop_provenance == "calculated" && e.motor_peak &&
                        *e.motor_peak * 0.999999999 > *e.meop;
        scan.entries.push_back(std::move(e));
    }
    std::vector<std::pair<std::string, std::string>> keys;
    keys.reserve(scan.entries.size());
    // The file name settles ties between equal names, so the order does not depend on how the
    // folder was listed.
    for (const auto& e : scan.entries) keys.emplace_back(unicode_lower(e.name), e.file);
    stable_sort_by_keys(scan.entries, keys);
    return scan;
}

}  // namespace

// Used after a save: reads the whole folder without a memo and without the motors' loads. Files
// with a bad name, or that cannot be read or parsed, are left out silently; a listing is what
// reports them.
void write_case_index(const fs::path& cases, std::string_view generator, Clock clock) {
    std::vector<IndexEntry> listed;
    for (const ListedFile& f : list_files_with_extension(cases, "vcase")) {
        if (name_problem(f)) continue;
        auto text = read_shared_text(f.path, DESIGN_FILE_LIMIT);
        if (!text) continue;
        auto v = json::parse(*text);
        if (!v) continue;
        if (auto e = index_entry(f, *v)) listed.push_back(std::move(*e));
    }
    write_index(cases, std::move(listed), generator, clock);
}

// ---------------------------------------------------------------- the library

std::expected<CaseDesign, std::string> read_library_case(const fs::path& cases, std::string_view id) {
    // The id becomes a file name, so other text is refused before a path is built from it.
    if (!is_case_id(id)) return refuse("That is not a case id.");
    auto text = read_shared_text(cases / case_file_name(id), DESIGN_FILE_LIMIT);
    if (!text) return refuse(fmt::format("Could not read that case: {}", text.error().text));
    return read_case_file(*text);
}

// Reads only: unlike list_case_library, it leaves the index file alone.
LibraryScan scan_case_library(const fs::path& cases, const fs::path& case_loads, LibraryMemo* memo, Clock clock) {
    return scan_files(cases, case_loads, {.memo = memo, .clock = clock});
}

LibraryScan list_case_library(const fs::path& cases, const fs::path& case_loads, std::string_view generator,
                              Clock clock, LibraryMemo* memo) {
    std::vector<IndexEntry> index;
    // The index entries are gathered in the same pass as the listing, so each file is read at most
    // once for both.
    LibraryScan scan = scan_files(cases, case_loads, {.index = &index, .memo = memo, .clock = clock});
    write_index(cases, std::move(index), generator, clock, memo);
    return scan;
}

std::vector<LibraryEntry> library_cases_of_motors(const fs::path& cases, const fs::path& case_loads,
                                                  const std::unordered_set<std::string>& motors, LibraryMemo* memo,
                                                  Clock clock) {
    // With no motors wanted, the folders are not touched at all.
    if (motors.empty()) return {};
    return scan_files(cases, case_loads, {.motors = &motors, .memo = memo, .clock = clock}).entries;
}

// The groups hold positions in `entries`, not copies, so they fit only that sequence in that
// order. Cases without a linked motor are in no group.
LibraryByMotor library_by_motor(std::span<const LibraryEntry> entries) {
    LibraryByMotor by{entries, {}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].motor) by.groups[entries[i].motor->id].push_back(i);
    }
    return by;
}

// Copies the entries out in the order of the listing; a motor without cases gives an empty list.
std::vector<LibraryEntry> cases_of_motor(const LibraryByMotor& library, std::string_view motor_id) {
    std::vector<LibraryEntry> out;
    const auto it = library.groups.find(std::string(motor_id));
    if (it == library.groups.end()) return out;
    out.reserve(it->second.size());
    for (std::size_t i : it->second) out.push_back(library.entries[i]);
    return out;
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<UnreadableFile>;
template struct json::RecordCodec<CaseInterface>;
template struct json::RecordCodec<SavedCase>;
template struct json::RecordCodec<LibraryEntry>;

}  // namespace vessora
