#include "engine/materials.hpp"

#include "engine/util.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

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
    return std::unexpected(fmt::format("{} is not in the materials catalog.", key));
}

void write_material_json(std::string& out, const Material& material) { json::append_compact(out, material); }

Allowables allowables_at(const Material& material, double temperature_k, double exposure_h) {
    Allowables a;
    a.temperature_k = temperature_k;
    double e_fraction = 1.0;
    const Derate* table = choose_table(material.derate, exposure_h);
    if (table && !table->t_c.empty()) {
        const double c = temperature_k - 273.15;
        a.ftu_factor = fraction(table_value(table->t_c, table->ftu_pct, c));
        a.fty_factor = fraction(table_value(table->t_c, table->fty_pct, c));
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

}  // namespace vessora
