#include "engine/materials.hpp"

#include "engine/util.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace vessora::embedded {
extern const std::string_view materials_json;
}

namespace vessora {

namespace {

// The word that marks a value resting on no citable source; matched exactly.
constexpr std::string_view unverified_mark = "UNVERIFIED";

bool marked(std::string_view text) { return text.find(unverified_mark) != std::string_view::npos; }

// The built-in texts are part of the program: one that does not read is a
// broken build, and nothing can run without it.
[[noreturn]] void fatal(const std::string& message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

// The statements of a material that rest on no citable source: its marked
// sources first, then its marked note sentences, each in order.
std::vector<std::string> derive_unverified(const Material& m) {
    std::vector<std::string> out;
    for (const Source& s : m.sources) {
        if (marked(s.what) || marked(s.cite)) out.push_back(fmt::format("{} {}: {}", m.name, s.what, s.cite));
    }
    // Sentences end at a full stop followed by a blank; one inside a number
    // ("1.5") does not cut.
    std::string_view notes = m.notes;
    for (;;) {
        const std::size_t cut = notes.find(". ");
        std::string_view piece = notes.substr(0, cut);
        if (marked(piece)) {
            while (!piece.empty() && piece.back() == '.') piece.remove_suffix(1);
            out.push_back(fmt::format("{}: {}", m.name, piece));
        }
        if (cut == std::string_view::npos) break;
        notes.remove_prefix(cut + 2);
    }
    return out;
}

// The table for an exposure: among the tables ordered by exposure (stably),
// the first that lasts at least the exposure asked, else the last one. Picked
// without building the ordered list.
const Derate* choose_table(const std::vector<Derate>& tables, double exposure_h) {
    const Derate* shortest_fit = nullptr;
    const Derate* longest = nullptr;
    for (const Derate& d : tables) {
        const std::int64_t key = total_order_key(d.exposure_h);
        // NaN compares false: such a table never fits.
        if (d.exposure_h >= exposure_h - 1e-9 && (!shortest_fit || key < total_order_key(shortest_fit->exposure_h)))
            shortest_fit = &d;
        // Equal exposures keep file order, so the later of them is the last.
        if (!longest || key >= total_order_key(longest->exposure_h)) longest = &d;
    }
    return shortest_fit ? shortest_fit : longest;
}

// A percentage list read at temperature c over the table's temperatures:
// held at the first point below it, at the last common point above it, and
// taking the upper point where the temperatures repeat or fall. None for an
// empty list.
std::optional<double> table_value(const std::vector<double>& t, const std::vector<double>& list, double c) {
    if (list.empty() || t.empty()) return std::nullopt;
    const std::size_t n = std::min(t.size(), list.size());
    if (c <= t[0]) return list[0];
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (c <= t[i + 1]) {
            const double w = t[i + 1] > t[i] ? (c - t[i]) / (t[i + 1] - t[i]) : 1.0;
            return list[i] + (list[i + 1] - list[i]) * w;
        }
    }
    return list[n - 1];
}

// A retained fraction from a percentage, never above 1; no value keeps all.
double fraction(std::optional<double> pct) { return pct ? std::fmin(*pct / 100.0, 1.0) : 1.0; }

}  // namespace

std::expected<std::vector<Material>, std::string> parse_material_library(std::string_view text) {
    auto file = json::read_text<MaterialFile>(text);
    if (!file) return std::unexpected(std::move(file.error()));
    std::vector<Material> materials = std::move(file->materials);
    for (Material& m : materials) {
        // A list given in the text is kept exactly as given.
        if (m.unverified.empty()) m.unverified = derive_unverified(m);
    }
    return materials;
}

std::vector<Material> load_material_table() {
    auto read = parse_material_library(embedded::materials_json);
    if (!read) fatal("data/materials.json parses: " + read.error());
    return std::move(*read);
}

const std::vector<Material>& material_table() {
    // Initialised once; threads that arrive meanwhile wait for it.
    static const std::vector<Material> table = load_material_table();
    return table;
}

const Material* material_by_key(std::string_view key) {
    for (const Material& m : material_table()) {
        if (m.key == key) return &m;
    }
    return nullptr;
}

std::expected<std::reference_wrapper<const Material>, std::string> find_material(std::string_view key) {
    if (const Material* m = material_by_key(key)) return std::cref(*m);
    return std::unexpected(fmt::format("{} is not in the materials catalog.", text_head(key)));
}

void write_material_json(std::string& out, const Material& material) { json::append_compact(out, material); }

namespace {

// A material of the text as far as its family goes; every other member is
// passed over.
struct FamilyEntry {
    static constexpr std::string_view json_name = "Material";
    std::string key{};
    std::optional<LibraryFamily> family{};
};

template <class Io>
void members(Io& io, FamilyEntry& e) {
    io.req("key", e.key);
    io.opt("family", e.family, std::nullopt);
}

struct FamilyFile {
    static constexpr std::string_view json_name = "MaterialFile";
    std::vector<FamilyEntry> materials{};
};

template <class Io>
void members(Io& io, FamilyFile& f) {
    io.req("materials", f.materials);
}

}  // namespace

std::expected<std::vector<std::pair<std::string, std::optional<LibraryFamily>>>, std::string> parse_library_families(
    std::string_view text) {
    auto file = json::read_text<FamilyFile>(text);
    if (!file) return std::unexpected(std::move(file.error()));
    std::vector<std::pair<std::string, std::optional<LibraryFamily>>> out;
    out.reserve(file->materials.size());
    for (FamilyEntry& e : file->materials) out.emplace_back(std::move(e.key), e.family);
    return out;
}

std::optional<LibraryFamily> library_family(std::string_view key) {
    static const auto families = [] {
        auto read = parse_library_families(embedded::materials_json);
        if (!read) fatal("data/materials.json parses: " + read.error());
        return std::move(*read);
    }();
    for (const auto& [k, family] : families) {
        if (k == key) return family;
    }
    return std::nullopt;
}

void write_page_material_json(std::string& out, const Material& material) {
    write_material_json(out, material);
    out.pop_back();  // the object's closing brace
    out += ",\"family\":";
    json::append_compact(out, library_family(material.key));
    out += '}';
}

StrengthCurve strength_curve(const Material& material, double exposure_h) {
    const Derate* table = choose_table(material.derate, exposure_h);
    return {&material, table && !table->t_c.empty() ? table : nullptr};
}

namespace {

// The retained fractions of the ultimate and the yield at temperature c (°C).
std::pair<double, double> strength_fractions(const Derate& table, double c) {
    return {fraction(table_value(table.t_c, table.ftu_pct, c)), fraction(table_value(table.t_c, table.fty_pct, c))};
}

}  // namespace

Strengths strengths_at(const StrengthCurve& curve, double temperature_k) {
    double ftu_factor = 1, fty_factor = 1;
    if (curve.table) std::tie(ftu_factor, fty_factor) = strength_fractions(*curve.table, temperature_k - 273.15);
    return {curve.material->ftu * ftu_factor, curve.material->fty * fty_factor};
}

Allowables allowables_at(const Material& material, double temperature_k, double exposure_h) {
    Allowables a;
    a.temperature_k = temperature_k;
    double e_fraction = 1.0;
    const Derate* table = strength_curve(material, exposure_h).table;
    if (table) {
        const double c = temperature_k - 273.15;
        std::tie(a.ftu_factor, a.fty_factor) = strength_fractions(*table, c);
        e_fraction = fraction(table_value(table->t_c, table->e_pct, c));
        if (c > table->t_c.back() + 0.5) a.past_table_c = table->t_c.back();
        a.unverified = marked(table->source) && c > table->t_c.front() + 0.5;
    }
    a.ftu = material.ftu * a.ftu_factor;
    a.fty = material.fty * a.fty_factor;
    a.fsu = material.fsu * a.ftu_factor;
    a.fbru = material.fbru * a.ftu_factor;
    a.fbry = material.fbry * a.fty_factor;
    a.e = material.e * e_fraction;
    return a;
}

// ---------------------------------------------------------------- the tube's material for the checks

Material material_for_checks(const Material& material) { return material; }

namespace {

// The form's sources first, then the record's own, less its room-temperature
// allowables, which the form's values replace.
std::vector<Source> form_sources_first(const std::vector<Source>& form, const std::vector<Source>& own) {
    std::vector<Source> out = form;
    for (const Source& s : own) {
        if (!s.what.starts_with("room-temperature allowables")) out.push_back(s);
    }
    return out;
}

void take_strengths(Material& m, const Form& f) {
    m.ftu = f.ftu;
    m.fty = f.fty;
    m.fsu = f.fsu;
    m.fbru = f.fbru;
    m.fbry = f.fbry;
    m.basis = f.basis;
}

// The form's notes: a reason for each value it marks unverified, or else its
// plain note texts.
void append_form_notes(Material& m, const Form& f) {
    if (f.unverified_values.empty()) {
        m.unverified.insert(m.unverified.end(), f.unverified.begin(), f.unverified.end());
        return;
    }
    for (const std::string& value : f.unverified_values) {
        for (const std::string& reason : f.unverified) m.value_reasons.push_back({value, reason});
    }
}

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += separator;
        out += names[i];
    }
    return out;
}

// The product form the tube is bought in: the supply's process, else the
// catalog stock's; empty when neither is known.
std::string product_form(const Tube& tube) {
    if (tube.supply && !tube.supply->process.empty()) return tube.supply->process;
    if (tube.stock) {
        if (const TubeStock* row = find_tube_stock(*tube.stock)) return row->process;
    }
    return {};
}

}  // namespace

std::expected<Material, std::string> resolve_tube_material(const CaseDesign& design) {
    const Tube& tube = design.tube;
    auto found = find_material(tube.material);
    if (!found) return std::unexpected(std::move(found.error()));
    Material m = material_for_checks(*found);
    if (tube.winding) return m;

    const std::string form = product_form(tube);
    if (!m.forms.empty() && form != m.form) {
        const Form* match = nullptr;
        bool any_without_wall = false;
        for (const Form& f : m.forms) {
            if (f.below_wall) continue;
            any_without_wall = true;
            if (!match && f.process == form) match = &f;
        }
        if (match) {
            m.name = fmt::format("{} ({})", m.name, match->name);
            take_strengths(m, *match);
            m.form = match->process;
            m.sources = form_sources_first(match->sources, m.sources);
            m.unverified.clear();
            m.value_reasons.clear();
            append_form_notes(m, *match);
        } else if (any_without_wall) {
            // Not known: each strength is the lowest over the candidate forms.
            std::vector<std::string> names = {m.form};
            for (const Form& f : m.forms) {
                if (f.below_wall) continue;
                m.ftu = std::fmin(m.ftu, f.ftu);
                m.fty = std::fmin(m.fty, f.fty);
                m.fsu = std::fmin(m.fsu, f.fsu);
                m.fbru = std::fmin(m.fbru, f.fbru);
                m.fbry = std::fmin(m.fbry, f.fbry);
                append_form_notes(m, f);
                names.push_back(f.process);
            }
            m.basis = fmt::format("the lower of the {} values", joined(names, " and "));
            m.unverified.insert(m.unverified.begin(),
                                fmt::format("The tube's product form ({}) is not known: each strength is the lower of "
                                            "the {} values.",
                                            joined(names, " or "), joined(names, " and ")));
        }
    }

    // A thin-wall form: the one with the least wall limit above this wall.
    const Form* thin = nullptr;
    for (const Form& f : m.forms) {
        if (f.below_wall && *f.below_wall > tube.wall + 1e-9 && (!thin || *f.below_wall < *thin->below_wall)) thin = &f;
    }
    if (thin) {
        m.name = fmt::format("{} ({})", m.name, thin->name);
        take_strengths(m, *thin);
        if (!thin->sources.empty()) m.sources = form_sources_first(thin->sources, m.sources);
        append_form_notes(m, *thin);
    }
    return m;
}

std::string material_name_or(const Material* material, std::string_view fallback) {
    return material ? material->name : std::string(fallback);
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<Form>;
template struct json::RecordCodec<Derate>;
template struct json::RecordCodec<Lamina>;
template struct json::RecordCodec<Material>;
template struct json::RecordCodec<MaterialFile>;

}  // namespace vessora
