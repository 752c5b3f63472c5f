// The failure table: at which pressure each part of the case would yield,
// break or pass its seal limit, cold and hot and with no design factor; the
// failure that sets the rating and why; and how much of each part's strength
// is used as the pressure rises. Pressures in Pa gauge, temperatures in K.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/checks.hpp"  // PartTemps
#include "engine/checks/row.hpp"
#include "engine/record.hpp"

namespace vessora {

// What the analysis hands the table.
struct FailureInputs {
    PartTemps rate_t;            // the rating temperatures: the wall limit for every part
    std::optional<PartTemps> hot;  // the heat analysis's; none when it did not run
    std::string meop_source;
    std::string governing_id;  // the row that sets the rating
    std::string hot_basis;     // how the hot temperatures were taken
    double meop = 0;
    double proof = 0;
    double rated = 0;
    double df_u = 0;
    double df_y = 0;
    bool operator==(const FailureInputs&) const = default;
};

// One material strength behind a stage, at each of the three temperatures.
struct StageStrength {
    static constexpr std::string_view json_name = "StageStrength";
    std::string what;
    std::string material;
    std::string form;
    std::string basis;
    std::string source;
    double cold = 0;
    double cold_t = 0;
    std::optional<double> hot;
    std::optional<double> hot_t;
    double rate = 0;
    double rate_t = 0;
    bool operator==(const StageStrength&) const = default;
};
template <class Io>
void members(Io& io, StageStrength& s) {
    io.req("what", s.what);
    io.req("material", s.material);
    io.req("form", s.form);
    io.req("basis", s.basis);
    io.req("source", s.source);
    io.req("cold", s.cold);
    io.req("cold_t", s.cold_t);
    io.req("hot", s.hot);
    io.req("hot_t", s.hot_t);
    io.req("rate", s.rate);
    io.req("rate_t", s.rate_t);
}

// The yield or the break stage of a mode: one check row in every run.
struct FailureStage {
    static constexpr std::string_view json_name = "FailureStage";
    std::string check_id;
    std::string check_name;
    double cold = 0;
    std::optional<double> hot;
    double at_rating_t = 0;
    double factor = 1;
    double allowable = 0;
    std::string formula;
    std::vector<CheckInput> inputs;
    std::vector<StageStrength> strengths;
    std::string basis;
    std::vector<std::string> unverified;
    bool operator==(const FailureStage&) const = default;
};
template <class Io>
void members(Io& io, FailureStage& s) {
    io.req("check_id", s.check_id);
    io.req("check_name", s.check_name);
    io.req("cold", s.cold);
    io.req("hot", s.hot);
    io.req("at_rating_t", s.at_rating_t);
    io.req("factor", s.factor);
    io.req("allowable", s.allowable);
    io.req("formula", s.formula);
    io.req("inputs", s.inputs);
    io.req("strengths", s.strengths);
    io.req("basis", s.basis);
    io.req("unverified", s.unverified);
}

// One way the case can fail.
struct FailureMode {
    static constexpr std::string_view json_name = "FailureMode";
    std::string key;  // "tube.hoop", "fwd.screw.shear", …
    std::string part;
    std::string name;
    bool leak = false;  // the break slot holds the pressure at which gas gets past
    std::optional<double> yield_cold;
    std::optional<double> yield_hot;
    std::optional<double> break_cold;
    std::optional<double> break_hot;
    std::optional<std::string> yield_id;
    std::optional<std::string> break_id;
    std::string consequence;
    std::string help;
    std::optional<FailureStage> yield_stage;
    std::optional<FailureStage> break_stage;
    std::optional<double> allowable;
    bool sets_rating = false;
    std::vector<std::string> unverified;
    bool allowable_only = false;  // the break is a maker's rated value, not a failure estimate
    bool operator==(const FailureMode&) const = default;
};
template <class Io>
void members(Io& io, FailureMode& m) {
    io.req("key", m.key);
    io.req("part", m.part);
    io.req("name", m.name);
    io.req("leak", m.leak);
    io.req("yield_cold", m.yield_cold);
    io.req("yield_hot", m.yield_hot);
    io.req("break_cold", m.break_cold);
    io.req("break_hot", m.break_hot);
    io.req("yield_id", m.yield_id);
    io.req("break_id", m.break_id);
    io.req("consequence", m.consequence);
    io.req("help", m.help);
    io.req("yield_stage", m.yield_stage);
    io.req("break_stage", m.break_stage);
    io.req("allowable", m.allowable);
    io.req("sets_rating", m.sets_rating);
    io.req("unverified", m.unverified);
    io.req("allowable_only", m.allowable_only);
}

// The lowest failure of one kind.
struct FailureExtreme {
    static constexpr std::string_view json_name = "FailureExtreme";
    double pressure = 0;
    std::string key;
    std::string part;
    std::string name;
    std::string consequence;
    bool operator==(const FailureExtreme&) const = default;
};
template <class Io>
void members(Io& io, FailureExtreme& e) {
    io.req("pressure", e.pressure);
    io.req("key", e.key);
    io.req("part", e.part);
    io.req("name", e.name);
    io.req("consequence", e.consequence);
}

// The mode and stage that set the rating, with the sentences that retrace it.
struct GoverningFailure {
    static constexpr std::string_view json_name = "GoverningFailure";
    std::string key;
    std::string check_id;
    std::string part;
    std::string name;
    std::string stage;  // "yield" or "break"
    double cold = 0;
    double at_rating_t = 0;
    double rating_t = 0;
    double factor = 0;
    double rated = 0;
    std::string why;
    bool operator==(const GoverningFailure&) const = default;
};
template <class Io>
void members(Io& io, GoverningFailure& g) {
    io.req("key", g.key);
    io.req("check_id", g.check_id);
    io.req("part", g.part);
    io.req("name", g.name);
    io.req("stage", g.stage);
    io.req("cold", g.cold);
    io.req("at_rating_t", g.at_rating_t);
    io.req("rating_t", g.rating_t);
    io.req("factor", g.factor);
    io.req("rated", g.rated);
    io.req("why", g.why);
}

// One line of the failure ramp: the share of a mode's break check used at
// each ramp pressure (1 at the break).
struct RampRow {
    static constexpr std::string_view json_name = "RampRow";
    std::string key;
    std::string name;
    bool leak = false;
    std::vector<double> used;
    bool operator==(const RampRow&) const = default;
};
template <class Io>
void members(Io& io, RampRow& r) {
    io.req("key", r.key);
    io.req("name", r.name);
    io.req("leak", r.leak);
    io.req("used", r.used);
}

struct FailureTable {
    static constexpr std::string_view json_name = "FailureTable";
    double meop = 0;
    std::string meop_source;
    double proof = 0;
    double rated = 0;
    std::optional<PartTemps> hot;
    std::string hot_basis;
    PartTemps rate_t;
    double df_u = 0;
    double df_y = 0;
    std::vector<FailureMode> modes;  // lowest cold failure first
    std::optional<FailureExtreme> burst_cold;
    std::optional<FailureExtreme> burst_hot;
    std::optional<FailureExtreme> yield_cold;
    std::optional<FailureExtreme> yield_hot;
    std::optional<FailureExtreme> leak_cold;
    std::optional<FailureExtreme> leak_hot;
    std::optional<GoverningFailure> governs;
    std::vector<std::string> rated_unverified;
    std::vector<std::string> burst_unverified;
    std::vector<double> ramp_p;
    std::vector<RampRow> ramp;
    std::vector<std::string> notes;
    bool operator==(const FailureTable&) const = default;
};
template <class Io>
void members(Io& io, FailureTable& t) {
    io.req("meop", t.meop);
    io.req("meop_source", t.meop_source);
    io.req("proof", t.proof);
    io.req("rated", t.rated);
    io.req("hot", t.hot);
    io.req("hot_basis", t.hot_basis);
    io.req("rate_t", t.rate_t);
    io.req("df_u", t.df_u);
    io.req("df_y", t.df_y);
    io.req("modes", t.modes);
    io.req("burst_cold", t.burst_cold);
    io.req("burst_hot", t.burst_hot);
    io.req("yield_cold", t.yield_cold);
    io.req("yield_hot", t.yield_hot);
    io.req("leak_cold", t.leak_cold);
    io.req("leak_hot", t.leak_hot);
    io.req("governs", t.governs);
    io.req("rated_unverified", t.rated_unverified);
    io.req("burst_unverified", t.burst_unverified);
    io.req("ramp_p", t.ramp_p);
    io.req("ramp", t.ramp);
    io.req("notes", t.notes);
}

// ---------------------------------------------------------------- the table

// The display name of the mode `key` whose row is called `row_name`.
std::string failure_mode_name(std::string_view key, std::string_view row_name);

// One run of the tube and joint checks on `design` at `pressure` with the
// part temperatures and the two design factors (ultimate, yield).
using FailureCheckRun = std::function<std::expected<std::vector<CheckRow>, std::string>(
    const CaseDesign& design, double pressure, const PartTemps& temps, double df_ultimate, double df_yield)>;

// The failure table of `design` with the checks made by `run`: the cold,
// hot (when the inputs have hot temperatures), rating-temperature and design
// runs and the 41 runs of the ramp, each on a copy of the design whose proof
// factor is 1 (the design run keeps the design's own). The ramp reads only
// the numbers of its rows: `ramp`, when given, makes its runs in place of
// `run`. The first run that fails ends it with that run's sentence.
std::expected<FailureTable, std::string> failure_table_with(const CaseDesign& design, const FailureInputs& inputs,
                                                            const FailureCheckRun& run,
                                                            const FailureCheckRun& ramp = {});

// The failure table of `design`, laid out with `forward` and `aft` as for the
// checks at the MEOP, from runs of the full tube and joint check set. The
// caller's design is not changed.
std::expected<FailureTable, std::string> failure_table(const CaseDesign& design, const ClosureLayout& forward,
                                                       const ClosureLayout& aft, const FailureInputs& inputs);

// The table as compact JSON text, for the page.
std::string failure_table_compact(const FailureTable& table);

// The record kit's readers and writers of these records are made once, in engine/failure.cpp.
extern template struct OutOfLine<FailureTable>;
extern template struct json::RecordCodec<StageStrength>;
extern template struct json::RecordCodec<FailureStage>;
extern template struct json::RecordCodec<FailureMode>;
extern template struct json::RecordCodec<FailureExtreme>;
extern template struct json::RecordCodec<GoverningFailure>;
extern template struct json::RecordCodec<RampRow>;
extern template struct json::RecordCodec<FailureTable>;

}  // namespace vessora
