// The motor design file of Granulon: only the members a case needs are
// looked at, each loosely (a member of another kind counts as absent), since
// the file belongs to the other program and grows with it.
#include <cmath>

#include <fmt/format.h>

#include "engine/fit.hpp"
#include "engine/interop.hpp"

namespace vessora {

namespace {

constexpr std::string_view DESIGN_FORMAT = "kestrelforge.granulon.design";

std::unexpected<std::string> refuse(std::string sentence) { return std::unexpected(std::move(sentence)); }

// A length or diameter that can be used: a finite number above 0.
std::optional<double> positive_at(const json::Value* v, std::initializer_list<std::string_view> path) {
    const auto x = number_at(v, path);
    if (x && std::isfinite(*x) && *x > 0) return x;
    return std::nullopt;
}

}  // namespace

std::expected<MotorDesign, std::string> read_granulon_design(std::string_view text, const json::Value* index_entry) {
    auto parsed = json::parse(text);
    if (!parsed) return refuse(fmt::format("Not a Granulon design: {}", parsed.error()));
    const json::Value* root = &*parsed;

    if (text_at(root, {"format"}) != DESIGN_FORMAT) return refuse("This is not a Granulon design (.gmd) file.");
    const json::Value* version = root->find("version");
    if (version && !version->is_null() && !is_whole_number(version, {1}))
        return refuse(fmt::format("This Granulon design is version {}; this Vessora reads version 1. Update Vessora.",
                                  json::write_compact(*version)));

    const json::Value* motor = root->find("motor");
    const json::Value* grains = member_at(motor, {"grains"});
    if (!grains || !grains->is_array()) return refuse("The design has no grains.");

    MotorDesign m;
    const json::Array& list = grains->as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json::Value& g = list[i];
        if (!g.is_object()) continue;
        const auto od = number_at(&g, {"od"});
        const auto length = number_at(&g, {"length"});
        // A negative length would shorten the stack below its grains.
        if ((od && *od < 0) || (length && *length < 0))
            return refuse(fmt::format("Grain {} of the design has a negative diameter or length.", i + 1));
        if (od) m.grain_od = std::fmax(m.grain_od, *od);
        if (length) m.stack_length += *length;
        if (auto shape = json::read<GrainShape>(g)) m.grains.push_back(std::move(*shape));
    }
    if (!(m.grain_od > 0) || !(m.stack_length > 0)) return refuse("The design's grains have no size.");
    // The same ceiling as a case request's: no motor case is larger.
    if (!(m.grain_od < 2.0 && m.stack_length < 20.0))
        return refuse("The design's grains are larger than any motor case: at most 2 m across and 20 m long.");

    if (const auto id = text_at(motor, {"id"})) m.motor_id = std::string(*id);
    m.revision = revision_at(motor, {"revision"});
    m.name = std::string(text_at(motor, {"name"}).value_or(""));
    m.exit_d = positive_at(motor, {"nozzle", "exit_d"});
    m.div_half_angle = positive_at(motor, {"nozzle", "div_half_angle"});

    auto sizing = text_at(motor, {"nozzle", "sizing", "mode"});
    if (!sizing) sizing = text_at(motor, {"nozzle", "sizing"});
    if (sizing) m.throat_sizing = std::string(*sizing);
    const bool by_rule = sizing && *sizing != "fixed";

    const auto own_throat = positive_at(motor, {"nozzle", "throat_d"});
    if (by_rule) {
        std::optional<double> simulated = positive_at(root, {"summary", "throat_d"});
        std::string_view from = "the design file's saved simulation";
        if (!simulated) {
            simulated = positive_at(index_entry, {"throat_d"});
            from = "Granulon's motor index";
        }
        if (simulated) {
            m.throat_d = simulated;
            m.throat_source = fmt::format("{}: the throat the simulation used ({} sizing)", from, *sizing);
        } else {
            m.throat_d = own_throat;
            m.throat_source =
                "the design file's starting value: Granulon sizes this throat by a rule, and the file holds no "
                "simulated throat";
            m.throat_stale = own_throat.has_value();
        }
    } else {
        m.throat_d = own_throat;
        m.throat_source = "the design file (a fixed throat)";
    }
    return m;
}

void write_motor_design_json(const MotorDesign& motor, std::string& out) { json::append_compact(out, motor); }

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<MotorDesign>;
template struct json::RecordCodec<NozzleOption>;

}  // namespace vessora
