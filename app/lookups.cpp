/*
 * Answers the page's quick commands at once, with no job and no folder to resolve. Two of them
 * give back a design, either a template or the caller's own with its aft end changed, and pass the
 * result or its refusal through respond_design. The others write built-in tables and the version
 * as compact JSON, building the text in place. Where the texts hold lengths or figures to be
 * marked, the work runs inside marked_work.
 */
#include "app/lookups.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "app/answers.hpp"
#include "app/args.hpp"
#include "engine/epdm.hpp"
#include "engine/json.hpp"
#include "engine/materials.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"

namespace vessora::app {

// Works on its own copy of the design, so a layout that fails halfway never reaches the caller:
// either the finished design comes back or only the sentence.
std::expected<CaseDesign, std::string> apply_aft_layout(CaseDesign design, std::string_view layout) {
    if (layout == "insert") {
        if (auto r = apply_insert_layout(design); !r) return std::unexpected(r.error());
        return design;
    }
    if (layout == "graphite") {
        apply_one_piece_layout(design);
        return design;
    }
    if (layout == "carrier") {
        static constexpr std::array<bool, 2> shoulders{true, false};
        auto fits = apply_carrier_layout(design, shoulders);
        // Two different refusals follow: an error from the engine is passed on as it is, while a
        // plain false means the layout was tried and does not fit, which is worded here with the
        // ways out.
        if (!fits) return std::unexpected(fits.error());
        if (!*fits) {
            return std::unexpected(
                "A carrier's walls do not fit round this nozzle in this tube. Choose the 6061 nozzle with a graphite "
                "throat insert, a snap ring, or a smaller exit.");
        }
        return design;
    }
    // Names are compared exactly, so "Insert" or an empty text ends here too.
    return std::unexpected(fmt::format("Unknown aft closure layout {}.", text_head(layout)));
}

Answer aft_fix_command(const Call& call) {
    auto read = read_args(call.args, call.command, design_arg, layout_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    auto& [design, layout] = *read;
    // The moved design is changed and returned; respond_design takes the whole expected and so
    // handles both outcomes.
    return respond_design(apply_aft_layout(std::move(design), layout));
}

Answer template_command(const Call& call) {
    auto read = read_args(call.args, call.command, preset_arg, hardware_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    const auto& [preset, hardware] = *read;
    return respond_design(template_design(preset, hardware));
}

Answer references_command(const Call&) {
    std::string out = "[";
    for (const ReferenceCase& reference : reference_cases()) {
        for (const ReferenceReload& reload : reference.reloads) {
            // The text starts as "[" with length 1, so a longer one means a row was written. This
            // holds across both loops, also when a reference has no reloads.
            if (out.size() > 1) out += ',';
            out += '[';
            // Joins both names, since the row stands for one reload of one reference: key A with
            // reload B gives "A:B".
            json::append_quoted(out, fmt::format("{}:{}", reference.key, reload.name));
            out += ',';
            json::append_quoted(out, fmt::format("{} {}", reference.maker, reference.size));
            out += ',';
            json::append_quoted(out, reload.name);
            out += ',';
            json::append_quoted(out, reference_line(reference, reload));
            // The line's lengths in metres, so the page words them in the units it shows.
            out += ",{\"case_length\":";
            // The table holds inches: a case length of 10 goes out as 0.254. The two diameters
            // below come from the reference and repeat for each of its reloads.
            json::append_number(out, reload.case_length * units::inch);
            out += ",\"od\":";
            json::append_number(out, reference.od * units::inch);
            out += ",\"grain_od\":";
            json::append_number(out, reference.grain_od * units::inch);
            out += ",\"propellant_length\":";
            json::append_number(out, reload.propellant_length * units::inch);
            out += ",\"rated\":";
            out += reference.rated ? "true" : "false";
            out += "}]";
        }
    }
    out += ']';
    return out;
}

Answer epdm_defaults_command(const Call&) {
    // The presets' notes write their figures marked, for the liner page.
    return marked_work([]() -> Answer {
        std::string out = "{\"liner\":";
        out += epdm_liner_compact(default_epdm_liner());
        out += ",\"presets\":[";
        // This order is the order of the rows in the answer.
        static constexpr std::array<EpdmPreset, 3> presets{EpdmPreset::kevlar_epdm, EpdmPreset::commercial_unknown,
                                                           EpdmPreset::measured};
        for (const EpdmPreset preset : presets) {
            // Compares values, not positions, so it needs each preset to be listed once.
            if (preset != presets.front()) out += ',';
            out += '[';
            // The enumerator's value is the index into the name table, so the two must keep the
            // same order, counted from zero.
            json::append_quoted(out, json_names(preset)[static_cast<std::size_t>(preset)]);
            out += ',';
            json::append_compact(out, epdm_material_preset(preset));
            out += ']';
        }
        out += "]}";
        return out;
    });
}

Answer app_version_command(const Call&) {
    std::string out;
    // The answer must be JSON, so the version goes out as a quoted string.
    json::append_quoted(out, PROGRAM_VERSION);
    return out;
}

Answer presets_command(const Call&) {
    std::string out = "[";
    for (const SizePreset& preset : size_presets()) {
        // The same length test as in references_command: no comma before the first preset.
        if (out.size() > 1) out += ',';
        write_preset_json(out, preset);
    }
    out += ']';
    return out;
}

Answer catalogs_command(const Call&) {
    // The standard sizes' descriptions carry the finished diameter as a length.
    return marked_work([] {
        return write_catalogs_answer(catalog_table(), material_table(), pin_table(), standard_tube_options());
    });
}

CommandRows lookup_commands() {
    using enum RunsAs;
    // These rows fill only the third field, the function that answers at once; a command that
    // needs file work would return a Job instead.
    static constexpr Command rows[] = {
        {"aft_fix", synchronous, aft_fix_command},
        {"presets", synchronous, presets_command},
        {"template", synchronous, template_command},
        {"catalogs", synchronous, catalogs_command},
        {"references", synchronous, references_command},
        {"app_version", synchronous, app_version_command},
        {"epdm_defaults", synchronous, epdm_defaults_command},
    };
    return rows;
}

}  // namespace vessora::app
