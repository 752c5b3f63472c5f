/*
 * Works out at which pressure the parts of a case yield, break or leak, and why the rated pressure
 * sits below those failures. The strength checks are run cold, hot, at the rating's temperatures
 * and with the design factors; rows matched by id become stages, and stages with the same key
 * merge into one mode. The sorted modes give the lowest burst, yield and leak pressures, the
 * explanation of the governing check and the notes. Last, the cold checks are repeated over a ramp
 * of pressures to show how much of each break capacity is used. A failed run ends the whole table
 * with its error.
 */
#include "engine/failure.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/layout.hpp"
#include "engine/marks.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double psi = units::psi;  // Pa
constexpr double cold_k = 293.15;       // 20 °C
constexpr std::size_t ramp_steps = 40;  // the ramp has ramp_steps + 1 pressures
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// A capacity that can be a failure pressure: present, finite, not below zero.
bool usable(const std::optional<double>& capacity) {
    return capacity && std::isfinite(*capacity) && *capacity >= 0;
}

// ---------------------------------------------------------------- rows to modes

enum class Stage { yield, brk };

// What a check id says about its row: the key under which rows are merged, whether the row is the
// yield or the break of that mode, and whether reaching it is a leak.
struct RowMode {
    std::string key;
    Stage stage;
    bool leak;
};

// Whole ids are tested before the general endings. tube.weep_y shows why: the _y rule would make
// it a yield that does not leak, while here it is a leak at the break stage. fwd.screw.shear_u and
// fwd.screw.shear_y both give the key fwd.screw.shear, one as break and one as yield. An id that
// fits no rule is its own key and counts as a break.
RowMode row_mode(std::string_view id) {
    if (id.ends_with(".seal.extrusion")) return {std::string(id), Stage::brk, true};
    if (id == "tube.burst" || id == "tube.fibre") return {"tube.hoop", Stage::brk, false};
    if (id == "tube.yield") return {"tube.hoop", Stage::yield, false};
    if (id == "tube.weep_y") return {"tube.weep", Stage::brk, true};
    if (id == "tube.seal_burst") return {"tube.seal_hoop", Stage::brk, false};
    if (id == "tube.seal_yield") return {"tube.seal_hoop", Stage::yield, false};
    if (id.ends_with("_u")) return {std::string(id.substr(0, id.size() - 2)), Stage::brk, false};
    if (id.ends_with("_y")) return {std::string(id.substr(0, id.size() - 2)), Stage::yield, false};
    if (id.ends_with(".ring.groove")) return {std::string(id), Stage::yield, false};
    return {std::string(id), Stage::brk, false};
}

// The row of another run that matches the cold run's row at `position`: the
// row at the same position when it has the same id, else the first with that id.
const CheckRow* matching_row(const std::vector<CheckRow>* run, std::size_t position, std::string_view id) {
    // Null stands for a hot run that was not made. The position test saves the search when both
    // tables line up, and where an id occurs twice it pairs each copy with its own counterpart
    // instead of the first.
    if (!run) return nullptr;
    if (position < run->size() && (*run)[position].id == id) return &(*run)[position];
    for (const auto& row : *run)
        if (row.id == id) return &row;
    return nullptr;
}

const CheckInput* temperature_input(const CheckRow* row) {
    if (!row) return nullptr;
    for (const auto& input : row->inputs)
        if (input.label == "Temperature") return &input;
    return nullptr;
}

// The caller must have tested cold.capacity, which is read here without a check; the other three
// rows may be null. Without a usable hot capacity the hot value stays empty, whereas a missing
// rating capacity falls back to the cold one and a missing design row to a factor of 1.
FailureStage make_stage(const CheckRow& cold, const CheckRow* hot, const CheckRow* rating, const CheckRow* design) {
    FailureStage s;
    s.check_id = cold.id;
    s.check_name = cold.name;
    s.cold = *cold.capacity;
    if (hot && usable(hot->capacity)) s.hot = *hot->capacity;
    s.at_rating_t = rating && usable(rating->capacity) ? *rating->capacity : s.cold;
    s.factor = design ? design->factor : 1.0;
    // The design run's own capacity is preferred, since that run was given the design factors.
    // Otherwise the allowable is a plain quotient: 12 MPa at the rating's temperature with a
    // factor of 1.5 gives 8 MPa.
    if (design && usable(design->capacity)) {
        s.allowable = *design->capacity;
    } else {
        // A factor of zero, or one that is no number, would make the
        // allowable infinite or meaningless.
        const double divisor = s.factor >= 1e-9 ? s.factor : 1e-9;
        s.allowable = s.at_rating_t / divisor;
    }
    s.formula = cold.formula;
    s.basis = cold.basis;

    s.inputs.reserve(cold.inputs.size());
    for (const auto& input : cold.inputs) {
        if (input.label != "Temperature") {
            s.inputs.push_back(input);
            continue;
        }
        std::string value = "cold: " + input.value;
        if (const auto* h = temperature_input(hot)) value += "; hot: " + h->value;
        if (const auto* r = temperature_input(rating)) value += "; rating: " + r->value;
        s.inputs.push_back(CheckInput{"Temperatures", std::move(value)});
    }

    s.strengths.reserve(cold.strengths.size());
    for (std::size_t k = 0; k < cold.strengths.size(); ++k) {
        const auto& c = cold.strengths[k];
        // The braces fill the members by position, so their order must follow StageStrength. The
        // last two start the rating's strength and temperature at the cold values, while the hot
        // pair stays empty; both are overwritten below where the other run has a strength at the
        // same index k.
        StageStrength g{c.what, c.material, c.form, c.basis, c.source, c.value, c.t_k, {}, {}, c.value, c.t_k};
        if (hot && k < hot->strengths.size()) {
            g.hot = hot->strengths[k].value;
            g.hot_t = hot->strengths[k].t_k;
        }
        if (rating && k < rating->strengths.size()) {
            g.rate = rating->strengths[k].value;
            g.rate_t = rating->strengths[k].t_k;
        }
        s.strengths.push_back(std::move(g));
    }

    for (const CheckRow* row : {&cold, hot, rating, design})
        if (row)
            for (const auto& note : row->unverified) append_once(s.unverified, note);
    return s;
}

// The kind of a mode: its key without the end pieces ("fwd.screw.shear" →
// "screw.shear").
std::string mode_kind(std::string_view key) {
    std::string kind;
    std::size_t start = 0;
    // A piece with no dot after it runs to the end of the key; start then becomes key.size() + 1,
    // which ends the loop. For aft.ring.shearout the pieces are aft, ring and shearout, and the
    // result is ring.shearout.
    while (start <= key.size()) {
        std::size_t dot = key.find('.', start);
        if (dot == std::string_view::npos) dot = key.size();
        const auto piece = key.substr(start, dot - start);
        if (piece != "fwd" && piece != "aft") {
            if (!kind.empty()) kind += '.';
            kind += piece;
        }
        start = dot + 1;
    }
    return kind;
}

std::string consequence(std::string_view key) {
    // The texts are looked up by the kind of the mode, so one entry serves both ends. The loss of
    // the closure is put in at {}: fwd.ring.shear reads "The snap ring shears and the closure
    // blows out." The array's size is written out, so a new entry needs the count raised to
    // compile.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 23> texts{{
        {"bond", "The bond lets go{}."},
        {"plate", "The bulkhead bends; past ultimate it cracks across."},
        {"tube.net", "The tube breaks round the row of holes."},
        {"tube.hoop", "The tube splits along its length."},
        {"tube.weep", "Gas weeps through cracks in the resin: a leak, then hot gas eats the wall."},
        {"ring.shear", "The snap ring shears{}."},
        {"ring.groove", "The groove's outboard wall bends over and the ring can roll out of it."},
        {"screw.shear", "The screws or pins shear{}."},
        {"thread.case", "The threads strip{}."},
        {"thread.closure", "The threads strip{}."},
        {"thread.retainer", "The threads strip{}."},
        {"thread.root", "The tube breaks at the thread."},
        {"thread.section", "The tube breaks at the thread."},
        {"nozzle_seat",
         "The nozzle's shoulder crushes into the carrier's ledge (or the graphite shoulder cracks); past ultimate "
         "the nozzle is pushed out through the lip."},
        {"ring.section", "The thinned wall under the groove splits round the tube."},
        {"tube.bearing", "The holes in the tube stretch into slots; past ultimate the screws tear through."},
        {"tube.tearout", "The screws tear out through the tube end{}."},
        {"ring.shearout", "The tube end shears out past the groove{}."},
        {"tube.seal_hoop",
         "The tube splits along its length at an end, where it is bored thin for the closure's O-ring."},
        {"insert_bearing",
         "The throat insert crushes its seat in the nozzle body; past ultimate it is pushed out aft."},
        {"seal.extrusion",
         "The O-ring starts to extrude into the gap behind it. Parker's limit is set for 100,000 pressure cycles, "
         "so one firing usually survives somewhat more; well past it the ring is cut and blows by."},
        {"closure.bearing", "The closure's holes crush round the screws or pins (tapped threads strip)."},
        {"closure.shearout", "The closure shears out ahead of its holes{}."},
    }};
    // Failures of the tube itself leave the closure in place.
    static constexpr std::array<std::string_view, 6> in_the_tube = {"tube.hoop",    "tube.seal_hoop", "ring.section",
                                                                   "thread.section", "thread.root",   "tube.net"};
    const std::string kind = mode_kind(key);
    std::string_view text;
    for (const auto& [k, t] : texts)
        if (k == kind) text = t;
    std::string out(text);
    if (const auto at = out.find("{}"); at != std::string::npos) {
        bool tube = false;
        for (auto piece : in_the_tube) tube = tube || key.find(piece) != std::string_view::npos;
        out.replace(at, 2, tube ? "" : " and the closure blows out");
    }
    return out;
}

// Adds one stage to its mode. The stage is moved into the mode at the end of its branch, so
// everything taken from it has to be read before that. The allowable is the least over the stages:
// a yield allowable of 9 MPa and a break allowable of 8 MPa leave 8 MPa.
void merge_stage(FailureMode& mode, FailureStage stage, Stage which, const CheckRow& row,
                 const std::string& governing_id) {
    for (const auto& note : stage.unverified) append_once(mode.unverified, note);
    mode.allowable = mode.allowable ? std::fmin(*mode.allowable, stage.allowable) : stage.allowable;
    if (row.id == governing_id) mode.sets_rating = true;
    if (which == Stage::yield) {
        mode.yield_cold = stage.cold;
        mode.yield_hot = stage.hot;
        mode.yield_id = row.id;
        mode.yield_stage = std::move(stage);
    } else {
        mode.break_cold = stage.cold;
        mode.break_hot = stage.hot;
        mode.break_id = row.id;
        mode.name = failure_mode_name(mode.key, row.name);
        mode.allowable_only = row.id.ends_with(".ring.shear");
        mode.break_stage = std::move(stage);
    }
}

// Steps 2 to 9.2: the modes of the cold run's rows, merged with the matching
// rows of the other runs, lowest cold failure first.
std::vector<FailureMode> failure_modes(const std::vector<CheckRow>& cold, const std::vector<CheckRow>* hot,
                                       const std::vector<CheckRow>& rating, const std::vector<CheckRow>& design,
                                       const std::string& governing_id) {
    std::vector<FailureMode> modes;
    for (std::size_t i = 0; i < cold.size(); ++i) {
        const CheckRow& row = cold[i];
        // The cold run decides which modes exist: a row with no usable cold capacity is dropped
        // even if the hot or rating run has one.
        if (!usable(row.capacity)) continue;
        auto [key, which, leak] = row_mode(row.id);
        FailureStage stage = make_stage(row, matching_row(hot, i, row.id), matching_row(&rating, i, row.id),
                                        matching_row(&design, i, row.id));
        // The pointer goes into modes, and emplace_back may move its elements, so it is looked up
        // anew for each row and not kept.
        FailureMode* mode = nullptr;
        for (auto& m : modes)
            if (m.key == key) mode = &m;
        if (!mode) {
            FailureMode m;
            m.name = failure_mode_name(key, row.name);
            m.consequence = consequence(key);
            m.key = std::move(key);
            m.part = row.part;
            m.help = row.help;
            m.leak = leak;
            mode = &modes.emplace_back(std::move(m));
        }
        merge_stage(*mode, std::move(stage), which, row, governing_id);
    }

    // A part that breaks before it yields shows no yield.
    for (auto& m : modes) {
        // With a yield of 14 MPa and a break of 12 MPa the yield is dropped, and take_extremes
        // then uses 12 MPa for this part. Only the number goes: yield_stage stays, so governing
        // can still find a rating set by that yield check.
        if (m.yield_cold && m.break_cold && *m.yield_cold > *m.break_cold) m.yield_cold.reset();
        if (m.yield_hot && m.break_hot && *m.yield_hot > *m.break_hot) m.yield_hot.reset();
    }
    std::vector<std::int64_t> keys;
    keys.reserve(modes.size());
    for (const auto& m : modes) keys.push_back(total_order_key(m.break_cold.value_or(m.yield_cold.value_or(infinity))));
    stable_sort_by_keys(modes, keys);
    return modes;
}

// ---------------------------------------------------------------- extremes

// The first mode with the least value among those `value` gives one for.
template <class Value>
std::optional<FailureExtreme> least_mode(const std::vector<FailureMode>& modes, Value value) {
    // The pointer doubles as the flag that a value has been found, so the starting 0 in least is
    // never compared. The strict < keeps the earlier mode on a tie, which is why the order of
    // modes matters.
    const FailureMode* best = nullptr;
    double least = 0;
    for (const auto& m : modes) {
        const std::optional<double> v = value(m);
        if (v && (!best || *v < least)) {
            best = &m;
            least = *v;
        }
    }
    if (!best) return std::nullopt;
    return FailureExtreme{least, best->key, best->part, best->name, best->consequence};
}

void take_extremes(FailureTable& t) {
    using Opt = std::optional<double>;
    t.burst_cold = least_mode(t.modes, [](const FailureMode& m) { return m.leak ? Opt{} : m.break_cold; });
    t.burst_hot = least_mode(t.modes, [](const FailureMode& m) { return m.leak ? Opt{} : m.break_hot; });
    // A part with no yield pressure takes part with its break, so one that breaks without yielding
    // first can still set the lowest yield.
    t.yield_cold = least_mode(t.modes, [](const FailureMode& m) {
        return m.leak ? Opt{} : m.yield_cold ? m.yield_cold : m.break_cold;
    });
    t.yield_hot = least_mode(t.modes, [](const FailureMode& m) {
        return m.leak ? Opt{} : m.yield_hot ? m.yield_hot : m.break_hot;
    });
    // A leak is reported only when it comes before the burst.
    t.leak_cold = least_mode(t.modes, [](const FailureMode& m) { return m.leak ? m.break_cold : Opt{}; });
    // A leak at exactly the burst pressure is dropped too; with no burst at all the leak stays.
    if (t.leak_cold && t.burst_cold && !(t.leak_cold->pressure < t.burst_cold->pressure)) t.leak_cold.reset();
    t.leak_hot = least_mode(t.modes, [](const FailureMode& m) { return m.leak ? m.break_hot : Opt{}; });
    if (t.leak_hot && t.burst_hot && !(t.leak_hot->pressure < t.burst_hot->pressure)) t.leak_hot.reset();
}

// ---------------------------------------------------------------- the rating explained

// The rating temperature of the part a check belongs to: the hotter of the
// closure and the tube at that end for an end's check, else the tube.
double rating_temperature(std::string_view check_id, const PartTemps& t) {
    // When the end's own tube temperature is absent, the general tube temperature stands in. With
    // the forward closure at 330 K and tube_fwd at 345 K, a check of that end gets 345 K.
    if (check_id.starts_with("fwd.")) return std::fmax(t.forward, t.tube_fwd.value_or(t.tube));
    if (check_id.starts_with("aft.")) return std::fmax(t.aft, t.tube_aft.value_or(t.tube));
    return t.tube;
}

// A quotient whose divisor is at least 1 Pa.
double per(double a, double b) { return a / std::fmax(b, 1.0); }

// Finds the stage that sets the rating and puts in words how its cold failure comes down to the
// rated pressure. It gives nothing when no mode holds the governing id, as when that row had no
// usable cold capacity.
std::optional<GoverningFailure> governing(const FailureTable& t, const FailureInputs& in) {
    const FailureMode* mode = nullptr;
    for (const auto& m : t.modes)
        if (m.sets_rating) {
            mode = &m;
            break;
        }
    if (!mode) return std::nullopt;
    const FailureStage* stage = nullptr;
    bool yield = false;
    if (mode->yield_stage && mode->yield_stage->check_id == in.governing_id) {
        stage = &*mode->yield_stage;
        yield = true;
    } else if (mode->break_stage && mode->break_stage->check_id == in.governing_id) {
        stage = &*mode->break_stage;
    } else {
        return std::nullopt;
    }

    const std::string word = yield ? "yield" : "break";
    const double rating_t = rating_temperature(stage->check_id, in.rate_t);
    const std::string_view verb = yield ? "yields" : mode->leak ? "reaches its limit" : "breaks";
    const std::string_view factor_words = yield && std::fabs(stage->factor - in.df_y) < 1e-9 ? "the yield factor"
                                          : std::fabs(stage->factor - in.df_u) < 1e-9        ? "the ultimate factor"
                                                                                             : "its factor";
    std::string why = fmt::format(
        "Rated {} is set by {}: {} ({}). It {} at {} cold; at {} (the rating's temperature) at {}; ÷ {} ({}) = {}.",
        psi_text(in.rated), mode->part, mode->name, word, verb, psi_text(stage->cold), celsius_text(rating_t),
        psi_text(stage->at_rating_t), fixed(stage->factor, 2), factor_words, psi_text(stage->allowable));
    if (t.burst_cold) {
        const double burst = t.burst_cold->pressure;
        // Burst over rated splits into three ratios: the burst over the governing check's cold
        // failure, that failure over its value at the rating's temperature, and the factor. Take a
        // governing yield at 12 MPa cold and 10 MPa at the rating's temperature, with a factor of
        // 2 and so a rating of 5 MPa: a burst of 15 MPa gives 15 ÷ 5 = 3 = 1.25 × 1.2 × 2.
        const double temperature_share = per(stage->cold, stage->at_rating_t);
        if (t.burst_cold->key == mode->key && !yield) {
            why += fmt::format(" The lowest failure, {}, is the same check, cold and with no factor: {} ÷ {} = {} "
                               "(temperature {} × factor {}).",
                               psi_text(burst), psi_text(burst), psi_text(in.rated), fixed(per(burst, in.rated), 2),
                               fixed(temperature_share, 2), fixed(stage->factor, 2));
        } else {
            why += fmt::format(" The lowest failure, {} ({}: {}, break, cold, no factor), is a different check: {} ÷ "
                               "{} = {} = {} (that check's break over this one's {}, both cold) × {} ({} over {}) "
                               "× {} ({}).",
                               psi_text(burst), t.burst_cold->part, t.burst_cold->name, bare_psi_text(burst),
                               bare_psi_text(in.rated), fixed(per(burst, in.rated), 2),
                               fixed(per(burst, stage->cold), 3), word, fixed(temperature_share, 3),
                               celsius_text(293.15), celsius_text(rating_t), fixed(stage->factor, 2), factor_words);
        }
    }
    return GoverningFailure{mode->key, stage->check_id, mode->part, mode->name,       word,          stage->cold,
                            stage->at_rating_t, rating_t,  stage->factor, stage->allowable, std::move(why)};
}

// Needs the modes and burst_cold to be filled in already. The rating's notes come from the stage
// with the governing id, not from the whole mode, so doubts about the other stage are not laid on
// the rating.
void unverified_lists(FailureTable& t, const std::string& governing_id) {
    for (const auto& m : t.modes) {
        if (!m.sets_rating) continue;
        for (const auto* stage : {&m.yield_stage, &m.break_stage})
            if (*stage && (*stage)->check_id == governing_id)
                t.rated_unverified.insert(t.rated_unverified.end(), (*stage)->unverified.begin(),
                                          (*stage)->unverified.end());
    }
    if (t.burst_cold)
        for (const auto& m : t.modes)
            if (m.key == t.burst_cold->key) {
                if (m.break_stage) t.burst_unverified = m.break_stage->unverified;
                break;
            }
}

std::vector<std::string> reading_notes(const FailureTable& t, const FailureInputs& in) {
    std::vector<std::string> notes{
        "No design factor: each pressure is where that part would yield, break or leak, on the handbook's minimum "
        "strengths. A typical part is somewhat stronger, so a real case usually fails a little above these.",
        fmt::format("Every verdict here is against one MEOP: {}.", in.meop_source),
        "Cold is " + celsius_text(293.15) + " (a proof test, or early in a firing). Hot: " +
            (in.hot ? in.hot_basis : std::string("no heat analysis ran, so there is no hot prediction.")),
        fmt::format("The allowable on each row is its failure at the rating's temperature ({}) divided by its design "
                    "factor ({} on ultimate, {} on yield). The rating is the least allowable, which is why it sits "
                    "below every failure.",
                    celsius_text(in.rate_t.tube), fixed(in.df_u, 2), fixed(in.df_y, 2)),
        "The holes, grooves and walls are rated by net-section and bearing hand calculations; the stress map shows "
        "where yielding starts, which comes well before a break at a notch.",
    };
    bool unverified = false, allowable_only = false, leak = false;
    for (const auto& m : t.modes) {
        unverified = unverified || !m.unverified.empty();
        allowable_only = allowable_only || m.allowable_only;
        leak = leak || m.leak;
    }
    if (unverified)
        notes.emplace_back("A row marked unverified rests on a strength with no citable source, a temperature past its "
                           "derating table, or an assumed input: its reason is in the row.");
    if (allowable_only)
        notes.emplace_back("A snap ring's \"break\" is the maker's rated thrust, which includes the maker's own safety "
                           "factor: an allowable, not a failure estimate.");
    // The 160 °F limit is turned into kelvin for fahrenheit_text: 128 ÷ 1.8 + 273.15 is about
    // 344.26 K.
    if (leak)
        notes.push_back("O-ring extrusion is Parker's limit for the gap at each pressure (O-Ring Handbook Fig. 3-2, "
                        "set for 100,000 pressure cycles at " + fahrenheit_text((160 - 32) / 1.8 + 273.15) +
                        " with no back-up ring). A single firing usually survives somewhat past it, so it is a "
                        "warning, not a predicted leak: close the fit or add a back-up ring to raise it.");
    return notes;
}

// The share of a break check used: applied over allowable for a row that
// must stay at or below its allowable; no number for any other kind of row.
double used_share(const std::vector<CheckRow>& rows, const std::string& id) {
    for (const auto& row : rows) {
        if (row.id != id) continue;
        if (!std::holds_alternative<AtMost>(row.sense)) return not_a_number;
        // An allowable of zero or below, or one that is no number, counts as used up without
        // limit, which avoids a division by zero.
        return row.allowable > 0 ? row.applied / row.allowable : infinity;
    }
    // A row missing at this pressure gives no number instead of an error, so each list of shares
    // keeps one entry per ramp pressure.
    return not_a_number;
}

}  // namespace

std::string failure_mode_name(std::string_view key, std::string_view row_name) {
    if (key == "tube.seal_hoop") return "Tube wall at the bored seal zone, hoop";
    if (key == "tube.hoop") return "Tube wall, hoop";
    if (key == "tube.weep") return "Wound wall weeps";
    if (key.ends_with(".seal.extrusion")) return "O-ring extrusion limit";
    // The endings are tried one after the other in this order, so more than one can come off:
    // "Shell, burst (ultimate)" loses " (ultimate)", then ", burst", and leaves "Shell".
    for (std::string_view ending : {" (ultimate)", " (yield)", ", burst", ", yield"})
        if (row_name.ends_with(ending)) row_name.remove_suffix(ending.size());
    return std::string(row_name);
}

// Runs the checks through the callables it is given and puts the table together; ramp may be
// empty, and run then serves for both. The steps hang on each other: the extremes need the modes,
// and the governing text, the unverified lists and the ramp's top need burst_cold.
std::expected<FailureTable, std::string> failure_table_with(const CaseDesign& design, const FailureInputs& inputs,
                                                            const FailureCheckRun& run, const FailureCheckRun& ramp) {
    // The seal checks work at the pressure times the proof factor; at 1 their
    // capacity is where the gap reaches its limit.
    CaseDesign unit = design;
    unit.factors.proof_factor = 1;
    const double p = std::fmax(inputs.meop, 100000.0);
    const PartTemps cold_t{cold_k, cold_k, cold_k, std::nullopt, std::nullopt};

    auto cold = run(unit, p, cold_t, 1, 1);
    if (!cold) return std::unexpected(std::move(cold.error()));
    std::optional<std::vector<CheckRow>> hot;
    if (inputs.hot) {
        auto h = run(unit, p, *inputs.hot, 1, 1);
        if (!h) return std::unexpected(std::move(h.error()));
        hot = std::move(*h);
    }
    auto rating = run(unit, p, inputs.rate_t, 1, 1);
    if (!rating) return std::unexpected(std::move(rating.error()));
    // This is the one run that takes the caller's design, proof factor included, together with the
    // design factors, so its capacities serve as allowables.
    auto designed = run(design, p, inputs.rate_t, inputs.df_u, inputs.df_y);
    if (!designed) return std::unexpected(std::move(designed.error()));

    FailureTable t;
    t.meop = inputs.meop;
    t.meop_source = inputs.meop_source;
    t.proof = inputs.proof;
    t.rated = inputs.rated;
    t.hot = inputs.hot;
    t.hot_basis = inputs.hot_basis;
    t.rate_t = inputs.rate_t;
    t.df_u = inputs.df_u;
    t.df_y = inputs.df_y;
    t.modes = failure_modes(*cold, hot ? &*hot : nullptr, *rating, *designed, inputs.governing_id);
    take_extremes(t);
    t.governs = governing(t, inputs);
    unverified_lists(t, inputs.governing_id);

    // The ramp runs from zero to somewhat past the highest pressure of interest.
    const double burst = t.burst_cold ? t.burst_cold->pressure : 3 * inputs.meop;
    // With a MEOP of 5 MPa, a proof of 7.5 MPa and a burst of 12 MPa the ramp ends at 1.15 × 12 =
    // 13.8 MPa, in steps of 0.345 MPa. With no burst, three times MEOP stands in and it ends at
    // 17.25 MPa.
    const double top = 1.15 * std::fmax(std::fmax(inputs.meop, inputs.proof), burst);
    t.ramp_p.reserve(ramp_steps + 1);
    for (std::size_t i = 0; i <= ramp_steps; ++i)
        t.ramp_p.push_back(top * static_cast<double>(i) / static_cast<double>(ramp_steps));
    for (const auto& m : t.modes) {
        // Only modes with a break get a ramp row. The filling loop below applies the same test in
        // the same order, since its counter r finds the row by position; a change to one test has
        // to be made in both.
        if (!m.break_id) continue;
        RampRow row{m.key, m.name, m.leak, {}};
        row.used.reserve(ramp_steps + 1);
        t.ramp.push_back(std::move(row));
    }
    const FailureCheckRun& ramp_run = ramp ? ramp : run;
    for (double ramp_p : t.ramp_p) {
        // The checks are run at no less than 1 Pa, while the ramp's first listed pressure stays
        // zero.
        auto rows = ramp_run(unit, std::fmax(ramp_p, 1.0), cold_t, 1, 1);
        if (!rows) return std::unexpected(std::move(rows.error()));
        std::size_t r = 0;
        for (const auto& m : t.modes)
            if (m.break_id) t.ramp[r++].used.push_back(used_share(*rows, *m.break_id));
    }

    t.notes = reading_notes(t, inputs);
    return t;
}

namespace {

// The ramp's runs: one design, one set of temperatures and factors, many
// pressures. The materials and their strengths are worked out once for the
// first run and serve every run that asks for the same.
class RampRuns {
public:
    RampRuns(const ClosureLayout& forward, const ClosureLayout& aft) : forward_(forward), aft_(aft) {}

    std::expected<std::vector<CheckRow>, std::string> operator()(const CaseDesign& d, double p, const PartTemps& t,
                                                                 double du, double dy) {
        // The design is compared by address, not by content, so the caller has to keep the same
        // object, unchanged, through the ramp. failure_table_with does so with its copy, at fixed
        // temperatures and factors, so only the first pressure builds the materials and the
        // context.
        if (!context_ || design_ != &d || !(temps_ == t) || du_ != du || dy_ != dy) {
            auto materials = check_materials(d);
            if (!materials) return std::unexpected(std::move(materials.error()));
            // The context was built from the old materials, so it goes before they are replaced.
            // The new materials exist by now, so a failure above leaves the earlier context and
            // its remembered arguments in step.
            context_.reset();
            materials_ = std::move(*materials);
            // The row texts are left out because the ramp reads only a row's id, sense, applied
            // and allowable values.
            context_.emplace(check_context(d, *materials_, t, du, dy, RowTexts::none));
            design_ = &d;
            temps_ = t;
            du_ = du;
            dy_ = dy;
        }
        return check_table(*context_, forward_, aft_, p);
    }

private:
    const ClosureLayout& forward_;
    const ClosureLayout& aft_;
    const CaseDesign* design_ = nullptr;
    PartTemps temps_;
    double du_ = 0;
    double dy_ = 0;
    std::optional<CheckMaterials> materials_;
    std::optional<CheckContext> context_;
};

}  // namespace

std::expected<FailureTable, std::string> failure_table(const CaseDesign& design, const ClosureLayout& forward,
                                                       const ClosureLayout& aft, const FailureInputs& inputs) {
    // Passed on by std::ref, not copied, so what the first ramp run works out is kept in this
    // local object, which lives until failure_table_with returns.
    RampRuns ramp(forward, aft);
    return failure_table_with(
        design, inputs,
        [&](const CaseDesign& d, double p, const PartTemps& t, double du, double dy) {
            return check_tube(d, forward, aft, p, t, du, dy);
        },
        std::ref(ramp));
}

std::string failure_table_compact(const FailureTable& table) { return json::to_compact(table); }

// Made here once; the header declares them for every file that uses them.
template struct OutOfLine<FailureTable>;
template struct json::RecordCodec<StageStrength>;
template struct json::RecordCodec<FailureStage>;
template struct json::RecordCodec<FailureMode>;
template struct json::RecordCodec<FailureExtreme>;
template struct json::RecordCodec<GoverningFailure>;
template struct json::RecordCodec<RampRow>;
template struct json::RecordCodec<FailureTable>;

}  // namespace vessora
