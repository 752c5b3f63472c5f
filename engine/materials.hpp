// The built-in material library: its records, the shared table read once
// from the compiled-in text, the lookups by key, and a material's allowables
// at a temperature.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalog.hpp"  // Source
#include "engine/record.hpp"

namespace vessora {

enum class MaterialCategory { metal, fastener, liner, nozzle, seal, composite, adhesive };

constexpr std::array<std::string_view, 7> json_names(MaterialCategory) {
    return {"metal", "fastener", "liner", "nozzle", "seal", "composite", "adhesive"};
}

// What a material is, as the page draws and lists it: aluminium and the other
// light metals, steel, a wound composite, graphite, an insulator (liners,
// phenolics, EPDM), a seal compound or an adhesive. The library text gives it
// beside each material's category; it is no member of `Material`, whose
// members are the library's published record, and the catalogs answer sends
// it last in each material.
enum class LibraryFamily { metal, steel, composite, graphite, insulation, seal, adhesive };

constexpr std::array<std::string_view, 7> json_names(LibraryFamily) {
    return {"metal", "steel", "composite", "graphite", "insulation", "seal", "adhesive"};
}

// The allowables of one further product form or thickness band of a material.
struct Form {
    static constexpr std::string_view json_name = "Form";
    std::string process{};  // "extruded", or a thickness band such as "thin"
    std::string name{};
    double ftu = 0;  // Pa
    double fty = 0;
    double fsu = 0;
    double fbru = 0;
    double fbry = 0;
    std::string basis{};
    std::vector<Source> sources{};
    std::vector<std::string> unverified{};
    std::optional<double> below_wall{};            // m: applies to a wall thinner than this
    std::vector<std::string> unverified_values{};  // member names among ftu..fbry
    bool operator==(const Form&) const = default;
};

template <class Io>
void members(Io& io, Form& f) {
    io.req("process", f.process);
    io.req("name", f.name);
    io.req("ftu", f.ftu);
    io.req("fty", f.fty);
    io.req("fsu", f.fsu);
    io.req("fbru", f.fbru);
    io.req("fbry", f.fbry);
    io.req("basis", f.basis);
    io.opt("sources", f.sources, {});
    io.opt("unverified", f.unverified, {});
    io.opt("below_wall", f.below_wall, std::nullopt);
    io.opt("unverified_values", f.unverified_values, {});
}

// Strength and modulus against temperature after `exposure_h` hours at
// temperature, in percent of the room-temperature values.
struct Derate {
    static constexpr std::string_view json_name = "Derate";
    double exposure_h = 0;
    std::vector<double> t_c{};  // ascending
    std::vector<double> ftu_pct{};
    std::vector<double> fty_pct{};
    std::vector<double> e_pct{};  // empty: the modulus is not derated
    std::string source{};         // "UNVERIFIED" in it marks an estimate
    bool operator==(const Derate&) const = default;
};

template <class Io>
void members(Io& io, Derate& d) {
    io.req("exposure_h", d.exposure_h);
    io.req("t_c", d.t_c);
    io.req("ftu_pct", d.ftu_pct);
    io.req("fty_pct", d.fty_pct);
    io.opt("e_pct", d.e_pct, {});
    io.opt("source", d.source, {});
}

// Ply properties of a filament-wound composite; Pa unless a fraction.
struct Lamina {
    static constexpr std::string_view json_name = "Lamina";
    double e1 = 0;
    double e2 = 0;
    double g12 = 0;
    double nu12 = 0;
    double xt = 0;
    double xc = 0;
    double yt = 0;
    double yc = 0;
    double s12 = 0;
    double knockdown = 0;
    double pin_bearing = 0;
    std::string pin_bearing_basis{};
    bool operator==(const Lamina&) const = default;
};

template <class Io>
void members(Io& io, Lamina& l) {
    io.req("e1", l.e1);
    io.req("e2", l.e2);
    io.req("g12", l.g12);
    io.req("nu12", l.nu12);
    io.req("xt", l.xt);
    io.req("xc", l.xc);
    io.req("yt", l.yt);
    io.req("yc", l.yc);
    io.req("s12", l.s12);
    io.req("knockdown", l.knockdown);
    io.req("pin_bearing", l.pin_bearing);
    io.opt("pin_bearing_basis", l.pin_bearing_basis, {});
}

// One material of the library. SI units, except the members ending in `_c`
// (degrees Celsius).
struct Material {
    static constexpr std::string_view json_name = "Material";
    std::string key{};
    std::string name{};
    std::optional<MaterialCategory> category{};
    double ftu = 0;  // Pa, room temperature
    double fty = 0;
    double fsu = 0;
    double fbru = 0;
    double fbry = 0;
    double e = 0;
    double nu = 0;
    double elongation = 0;  // fraction
    double density = 0;     // kg/m³
    double k = 0;           // W/(m·K)
    double cp = 0;          // J/(kg·K)
    std::string basis{};
    std::optional<double> temp_limit_c{};
    std::string temp_limit_basis{};
    std::optional<double> permanent_loss_c{};
    std::optional<double> char_temp_c{};
    std::optional<double> char_rate{};  // m/s
    std::string char_basis{};
    std::optional<Lamina> lamina{};
    std::vector<double> lap_shear_t_c{};  // ascending
    std::vector<double> lap_shear{};      // Pa
    double shear_modulus = 0;
    std::optional<double> tg_c{};
    std::vector<Derate> derate{};
    std::string notes{};
    std::vector<Source> sources{};
    std::string form{};  // product process of ftu..fbry; empty when not stated
    std::vector<Form> forms{};
    std::vector<std::string> unverified{};
    std::vector<std::array<std::string, 2>> value_reasons{};  // [member name, reason]
    bool operator==(const Material&) const = default;
};

template <class Io>
void members(Io& io, Material& m) {
    io.req("key", m.key);
    io.req("name", m.name);
    io.null("category", m.category);
    io.opt("ftu", m.ftu, 0.0);
    io.opt("fty", m.fty, 0.0);
    io.opt("fsu", m.fsu, 0.0);
    io.opt("fbru", m.fbru, 0.0);
    io.opt("fbry", m.fbry, 0.0);
    io.opt("e", m.e, 0.0);
    io.opt("nu", m.nu, 0.0);
    io.opt("elongation", m.elongation, 0.0);
    io.opt("density", m.density, 0.0);
    io.opt("k", m.k, 0.0);
    io.opt("cp", m.cp, 0.0);
    io.opt("basis", m.basis, {});
    io.opt("temp_limit_c", m.temp_limit_c, std::nullopt);
    io.opt("temp_limit_basis", m.temp_limit_basis, {});
    io.opt("permanent_loss_c", m.permanent_loss_c, std::nullopt);
    // The page's copy leaves the char members out unless the material has them.
    io.opt("char_temp_c", m.char_temp_c, std::nullopt, json::omit_if_none);
    io.opt("char_rate", m.char_rate, std::nullopt, json::omit_if_none);
    io.opt("char_basis", m.char_basis, {}, json::omit_if_empty);
    io.opt("lamina", m.lamina, std::nullopt);
    io.opt("lap_shear_t_c", m.lap_shear_t_c, {});
    io.opt("lap_shear", m.lap_shear, {});
    io.opt("shear_modulus", m.shear_modulus, 0.0);
    io.opt("tg_c", m.tg_c, std::nullopt);
    io.opt("derate", m.derate, {});
    io.opt("notes", m.notes, {});
    io.opt("sources", m.sources, {});
    io.opt("form", m.form, {});
    io.opt("forms", m.forms, {});
    io.opt("unverified", m.unverified, {});
    io.opt("value_reasons", m.value_reasons, {});
}

// The materials text. Only `materials` is kept; the header members are read
// and dropped.
struct MaterialFile {
    static constexpr std::string_view json_name = "MaterialFile";
    std::string format{};
    std::uint32_t version = 0;
    std::string checked{};
    std::vector<Material> materials{};
    bool operator==(const MaterialFile&) const = default;
};

template <class Io>
void members(Io& io, MaterialFile& f) {
    io.req("format", f.format);
    io.req("version", f.version);
    io.req("checked", f.checked);
    io.req("materials", f.materials);
}

// Reads a materials text into its list of materials, in text order, and
// derives the `unverified` list of every material that gives none: one entry
// per source whose `what` or `cite` holds "UNVERIFIED" ("{name} {what}:
// {cite}"), then one per sentence of the notes that holds it ("{name}:
// {sentence}"). The message of a failure names its line and column.
std::expected<std::vector<Material>, std::string> parse_material_library(std::string_view text);

// Reads the compiled-in materials text. The text is part of the program, so
// one that does not read ends it with "data/materials.json parses: " and the
// reader's message. Called once, by `material_table`.
std::vector<Material> load_material_table();

// The built-in library, read from the compiled-in text on first use and then
// shared read-only by every thread. A text that does not read ends the program.
const std::vector<Material>& material_table();

// The first built-in material whose key equals `key` byte for byte, or null.
const Material* material_by_key(std::string_view key);

// The same search; no match is the sentence "{key} is not in the materials
// catalog."
std::expected<std::reference_wrapper<const Material>, std::string> find_material(std::string_view key);

// A material as one compact JSON object, members in declaration order, the
// char members left out when the material has none.
void write_material_json(std::string& out, const Material& material);

// The family of each material of a materials text, by key, in text order; a
// material that gives none has none. The message of a failure names its line
// and column.
std::expected<std::vector<std::pair<std::string, std::optional<LibraryFamily>>>, std::string> parse_library_families(
    std::string_view text);

// The family the built-in library text gives the material `key`; none for a
// key that is not in it, or a material that gives none.
std::optional<LibraryFamily> library_family(std::string_view key);

// A material as write_material_json writes it, with "family" (its name, or
// null) as its last member: the page's copy in the catalogs answer.
void write_page_material_json(std::string& out, const Material& material);

// A material's allowables at a temperature after a time at temperature.
struct Allowables {
    double ftu = 0;  // Pa
    double fty = 0;
    double fsu = 0;   // follows ftu
    double fbru = 0;  // follows ftu
    double fbry = 0;  // follows fty
    double e = 0;
    double ftu_factor = 1;  // retained fraction, at most 1
    double fty_factor = 1;
    double temperature_k = 0;  // as asked
    // The derating table's last temperature, when the one asked lies more
    // than 0.5 °C past it.
    std::optional<double> past_table_c{};
    // The table is an estimate and the temperature lies more than 0.5 °C
    // above its first point.
    bool unverified = false;
    bool operator==(const Allowables&) const = default;
};

// Picks the derating table for the exposure (the shortest one that lasts at
// least `exposure_h`, else the longest), interpolates the retained fractions
// at the temperature (held flat outside the table) and scales the
// room-temperature allowables by them. A material without a table keeps its
// room-temperature values.
Allowables allowables_at(const Material& material, double temperature_k, double exposure_h);

// The ultimate and yield strengths alone, as `allowables_at` gives them, for
// a caller that asks at many temperatures: the table is picked once.
struct StrengthCurve {
    const Material* material = nullptr;  // borrowed
    const Derate* table = nullptr;       // none: the room-temperature values
};
StrengthCurve strength_curve(const Material& material, double exposure_h);
struct Strengths {
    double ftu = 0;  // Pa
    double fty = 0;
};
Strengths strengths_at(const StrengthCurve& curve, double temperature_k);

// ---------------------------------------------------------------- the tube's material for the checks

// A whole, independent copy of a library material for a check to hold.
Material material_for_checks(const Material& material);

// The tube's material as the checks use it: the library record with the
// strengths, basis, sources and notes of the product form the tube is bought
// in (the lowest of the candidate forms when that is not known), then of a
// thin-wall form when the wall is thin enough for one. A wound tube keeps
// the library record. Fails only for a material key the library lacks.
std::expected<Material, std::string> resolve_tube_material(const CaseDesign& design);

// The material's name, or the fallback when there is no material.
std::string material_name_or(const Material* material, std::string_view fallback);

// The record kit's readers and writers of these records are made once, in engine/materials.cpp.
extern template struct json::RecordCodec<Form>;
extern template struct json::RecordCodec<Derate>;
extern template struct json::RecordCodec<Lamina>;
extern template struct json::RecordCodec<Material>;
extern template struct json::RecordCodec<MaterialFile>;

}  // namespace vessora
