#include "engine/temps.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "engine/geometry.hpp"
#include "engine/heat.hpp"
#include "engine/materials.hpp"
#include "engine/marks.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

constexpr double inch = units::inch;

// A wall peak the heat analysis worked out: none is at or below absolute
// zero, where a trace of no station starts.
bool worked_out(double k) { return k > 0; }

// The total order of doubles with every NaN above every number.
std::int64_t nan_last_key(double z) {
    return std::isnan(z) ? std::numeric_limits<std::int64_t>::max() : total_order_key(z);
}

// What a station holds while there is pressure: the hotter of the end of the
// burn and its hottest during it.
double under_pressure(const HeatStation& s) { return std::fmax(s.at_burnout, s.peak_burning); }
double under_pressure(const HeatTrace& t) { return std::fmax(t.at_burnout, t.peak_burning); }

// Which of a closure's probe readings is taken: its hottest up to burnout,
// while there is pressure, or through the soak after it too.
enum class Reading { burn, soak };

// A closure's probe reading at an end, and whether it stands for the tube
// where they meet.
struct EndProbe {
    double t;
    bool counts;
    // The tube at that end: the hotter of the station nearest it and the
    // probe, where it counts.
    double tube(double station) const { return counts ? std::fmax(station, t) : station; }
};

EndProbe end_probe(const HeatResult& heat, const CaseDesign& design, CaseEnd end, Reading reading) {
    const HeatTrace& closure = end == CaseEnd::forward ? heat.forward : heat.aft;
    const double t = reading == Reading::burn ? closure.probe_peak : closure.probe_soak_peak;
    return {t, closure_probe_counts(design, end, t)};
}

// The limit (K) of a library material's own, when it gives one.
std::optional<double> material_limit(std::string_view key) {
    const Material* m = material_by_key(key);
    if (!m || !m->temp_limit_c) return std::nullopt;
    return *m->temp_limit_c + 273.15;
}

bool bonded(const Closure& closure) { return std::holds_alternative<Bonded>(closure.retention); }

// Where a closure meets the tube: at its O-ring depth, or bonded at its bond.
std::string_view meeting_place(const Closure& closure) { return bonded(closure) ? "bond" : "O-ring depth"; }

// Each bonded end's bond at its hottest through the burn and the soak after
// it, set into `temps`, and the sentence that says so (empty without a
// bond). Heat that takes an adhesive past what its data cover leaves its
// strength unknown even once it has cooled, so the bond's rows read it
// there rather than only while there is pressure.
std::string bond_temperatures(const HeatResult& heat, const CaseDesign& design, PartTemps& temps) {
    if (!bonded(design.forward) && !bonded(design.aft)) return {};
    const PartTemps soak = soak_temperatures(heat, design);
    std::vector<std::string> each;
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        const bool fwd = end == CaseEnd::forward;
        if (!bonded(fwd ? design.forward : design.aft)) continue;
        const double t = bond_joins(soak, end);
        (fwd ? temps.bond_fwd : temps.bond_aft) = t;
        each.push_back(fmt::format("{} {}", fwd ? "forward" : "aft", celsius_text(t)));
    }
    return fmt::format(
        " A bond is taken at its hottest through the burn and the soak after it ({}): an adhesive heated past its "
        "data keeps a strength that is not known.",
        fmt::join(each, ", "));
}

}  // namespace

TempsWithBasis part_temperatures(const HeatResult* heat, const CaseDesign& design, double t_lim) {
    if (!heat) {
        return {PartTemps{t_lim, t_lim, t_lim, std::nullopt, std::nullopt},
                fmt::format("No heat analysis: the checks at the MEOP take every part at the wall limit, {}.",
                            celsius_text(t_lim))};
    }
    PartTemps temps;
    temps.tube = design.loads.ambient_t;
    for (const HeatStation& s : heat->stations) temps.tube = std::fmax(temps.tube, under_pressure(s));
    temps.forward = under_pressure(heat->forward);
    temps.aft = under_pressure(heat->aft);

    std::string ends;
    const HeatStation* head = station_least_z(heat->stations);
    const HeatStation* tail = station_greatest_z(heat->stations);
    if (head && tail) {
        const EndProbe fwd = end_probe(*heat, design, CaseEnd::forward, Reading::burn);
        const EndProbe aft = end_probe(*heat, design, CaseEnd::aft, Reading::burn);
        temps.tube_fwd = fwd.tube(under_pressure(*head));
        temps.tube_aft = aft.tube(under_pressure(*tail));
        const bool any_bonded = bonded(design.forward) || bonded(design.aft);
        ends = fmt::format(
            "At each end's holes{} the tube is taken at the hotter of the wall at the station nearest that end ({} at "
            "{}, {} at {} from the head end) and that end's closure {}, where it meets the tube (forward {}, aft {}).",
            any_bonded ? ", groove or bond" : " or groove", celsius_text(under_pressure(*head)),
            inch_length_text(head->z, 1), celsius_text(under_pressure(*tail)), inch_length_text(tail->z, 1),
            any_bonded ? "at its O-ring depth, or a bonded closure at its bond" : "at its O-ring depth",
            end_temp_text(fwd.counts, fwd.t), end_temp_text(aft.counts, aft.t));
    } else {
        ends = "No per-end wall temperature: both ends' holes are taken at the tube's hottest.";
    }

    const std::string bonds = bond_temperatures(*heat, design, temps);

    std::string basis = fmt::format(
        "The checks at the MEOP use the hottest each part gets while the motor is under pressure (to burnout, {} s), "
        "paired with the peak pressure: conservative, since the pressure peaks earlier. Tube wall at its hottest {}. "
        "{}{} The wall's soak peak after burnout ({}, with no pressure left) is checked on its own, as heat.",
        fixed(heat->burn_end, 2), celsius_text(temps.tube), ends, bonds,
        worked_out(heat->tube_trace.peak) ? celsius_text(heat->tube_trace.peak) : "not worked out");
    return {std::move(temps), std::move(basis)};
}

void append_heat_rows(const HeatResult& heat, const CaseDesign& design, double t_lim, std::vector<CheckRow>& checks,
                      std::vector<std::string>& warnings) {
    const bool worst_known = heat.worst < heat.stations.size();
    const double worst_z = worst_known ? heat.stations[heat.worst].z : 0.0;
    const double worst_exposed = worst_known ? heat.stations[heat.worst].exposed_for : 0.0;
    const std::string_view limit_from = design.factors.wall_temp_limit ? "typed in" : "from the tube material";
    // No figure stands in for a wall temperature that was not worked out,
    // and the row fails.
    const bool known = worked_out(heat.tube_trace.peak);
    // Where a closure meets the tube it may heat the tube's end past the
    // wall's own peak, through the soak as well: the row then holds that end
    // against the limit.
    struct HeatedEnd {
        std::string_view word;
        const Closure& closure;
        double t;
    };
    std::optional<HeatedEnd> hot_end;
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        const EndProbe probe = end_probe(heat, design, end, Reading::soak);
        if (!probe.counts) continue;
        const bool fwd = end == CaseEnd::forward;
        if (probe.t > (hot_end ? hot_end->t : heat.tube_trace.peak)) {
            hot_end.emplace(HeatedEnd{fwd ? "forward" : "aft", fwd ? design.forward : design.aft, probe.t});
        }
    }
    std::string wall_text;
    double wall_t = std::numeric_limits<double>::quiet_NaN();
    if (!known) {
        wall_text = fmt::format(
            "The heat analysis has no station along the wall, so its temperature was not worked out and cannot "
            "pass; limit {}",
            limit_from);
    } else if (hot_end) {
        wall_t = hot_end->t;
        wall_text = fmt::format(
            "The {0} closure, of {1}, heats the tube at the {0} end to {2} where they meet at its {3}, at its hottest "
            "through the burn and the soak after it, hotter than the wall's worst station ({4}, {5} from the head "
            "end); limit {6}",
            hot_end->word, material_name_or(material_by_key(hot_end->closure.material), hot_end->closure.material),
            celsius_text(hot_end->t), meeting_place(hot_end->closure), celsius_text(heat.tube_trace.peak),
            inch_length_text(worst_z, 1), limit_from);
    } else {
        wall_t = heat.tube_trace.peak;
        wall_text = fmt::format("Worst station {} from the head end, after {} s exposed; limit {}",
                                inch_length_text(worst_z, 1), fixed(worst_exposed, 2), limit_from);
    }
    checks.push_back(at_most_row("heat.tube", "Heat", "Case wall peak temperature", Quantity::temperature, wall_t,
                                 t_lim, std::move(wall_text), "help-heat"));

    std::optional<std::string> nozzle_warning;
    struct End {
        std::string_view short_name;
        std::string_view name;
        const Closure& closure;
        const HeatTrace& trace;
        bool oring_row;
    };
    const End ends[] = {{"fwd", "Forward closure", design.forward, heat.forward, true},
                        {"aft", "Aft closure", design.aft, heat.aft, !design.nozzle.integral}};
    for (const End& e : ends) {
        checks.push_back(at_most_row(fmt::format("heat.{}", e.short_name), "Heat",
                                     fmt::format("{} peak temperature", e.name), Quantity::temperature, e.trace.peak,
                                     material_limit(e.closure.material).value_or(t_lim),
                                     "Bare face in the gas from ignition (plus any insulation disc)", "help-heat"));

        const Material* compound = material_by_key(e.closure.seal.compound);
        if (!compound || !compound->temp_limit_c) continue;
        const double limit = *compound->temp_limit_c + 273.15;
        // A bonded closure's probe is at its bond, not at a groove.
        const bool probed = e.trace.probe_peak > 0 && !bonded(e.closure);
        const double ring_t = probed ? e.trace.probe_peak : e.trace.peak;
        const std::string_view how = probed ? "at the nearest groove's depth behind the gas face, by 1-D conduction, "
                                              "up to burnout (the ring must seal while there is pressure; replace "
                                              "rings after every firing)"
                                            : "taken as the face temperature, which errs hot";
        if (e.oring_row) {
            checks.push_back(at_most_row(fmt::format("heat.{}.oring", e.short_name), "Heat",
                                         fmt::format("{} O-ring temperature", e.name), Quantity::temperature, ring_t,
                                         limit, fmt::format("{} service limit; {}", compound->name, how),
                                         "help-heat"));
        } else if (limit < ring_t) {
            nozzle_warning = fmt::format(
                "The nozzle body may reach {} at its O-rings by burnout (a 1-D estimate that ignores the case as a "
                "heat sink, so it errs hot). Nitrile ({}) is common on hobby graphite nozzles at short burns; for "
                "long burns use FKM (Viton, {}) rings, insulate the nozzle's forward face, or move the rings "
                "further from the hot contour.",
                celsius_text(ring_t), celsius_text(limit), celsius_value_text(204));
        }
    }
    if (nozzle_warning) warnings.push_back(std::move(*nozzle_warning));
}

PartTemps soak_temperatures(const HeatResult& heat, const CaseDesign& design) {
    PartTemps t;
    t.tube = design.loads.ambient_t;
    for (const HeatStation& s : heat.stations) t.tube = std::fmax(t.tube, s.peak);
    t.forward = heat.forward.peak;
    t.aft = heat.aft.peak;
    const HeatStation* head = station_least_z(heat.stations);
    const HeatStation* tail = station_greatest_z(heat.stations);
    if (head && tail) {
        t.tube_fwd = end_probe(heat, design, CaseEnd::forward, Reading::soak).tube(head->peak);
        t.tube_aft = end_probe(heat, design, CaseEnd::aft, Reading::soak).tube(tail->peak);
    }
    return t;
}

namespace {

std::string past_data_text(double read, double last) {
    return fmt::format("the checks at the MEOP read its strength at {}, past the end of its data at {}",
                       celsius_text(read), celsius_value_text(last));
}

// The row of a part whose strength is read past its data: it cannot pass,
// as its strength there is not known.
CheckRow data_row(std::string id, std::string name, std::string_view what, double read, double last) {
    return at_most_row(std::move(id), "Heat", std::move(name), Quantity::temperature, read, last + 273.15,
                       fmt::format("{}: {}, where the rows hold it at the data's last value; a strength outside its "
                                   "data is not known, so it cannot pass",
                                   what, past_data_text(read, last)),
                       "help-heat");
}

}  // namespace

void append_hot_part_rows(const HeatResult& heat, const CaseDesign& design, const ClosureLayout& forward,
                          const ClosureLayout& aft, const PartTemps& at_meop, std::vector<CheckRow>& checks) {
    const double exposure = design.factors.exposure_h;
    if (const Material* tube = material_by_key(design.tube.material)) {
        // The hottest the tube rows read it at: the wall, or an end.
        const double read = std::fmax(at_meop.tube, std::fmax(at_meop.tube_fwd.value_or(at_meop.tube),
                                                               at_meop.tube_aft.value_or(at_meop.tube)));
        if (const auto last = past_data_c(*tube, read, exposure)) {
            checks.push_back(data_row("heat.tube.data", "Tube strength data", fmt::format("{}, the tube", tube->name),
                                      read, *last));
        }
    }
    const PartTemps soak = soak_temperatures(heat, design);
    for (const ClosureLayout* layout : {&forward, &aft}) {
        const bool aft_end = layout->end == CaseEnd::aft;
        const std::string_view short_name = aft_end ? "aft" : "fwd";
        const std::string_view end_name = aft_end ? "Aft closure" : "Forward closure";
        const std::string_view closure_word = aft_end ? "aft closure" : "forward closure";
        const std::vector<EndPart> read = end_parts(design, *layout, at_meop);
        const std::vector<EndPart> hottest = end_parts(design, *layout, soak);
        for (std::size_t i = 0; i < read.size() && i < hottest.size(); ++i) {
            const EndPart& part = read[i];
            const Material& m = *part.material;
            const double peak = hottest[i].temperature;
            const std::optional<double> last = past_data_c(m, part.temperature, exposure);
            if (part.key == "closure") {
                // Its limit has a row of its own.
                if (last) {
                    checks.push_back(data_row(fmt::format("heat.{}.data", short_name),
                                              fmt::format("{} strength data", end_name),
                                              fmt::format("{}, the {}", m.name, closure_word),
                                              part.temperature, *last));
                }
                continue;
            }
            const std::string id = fmt::format("heat.{}.{}", short_name, part.key);
            const std::string name = fmt::format("{} {} temperature", end_name, part.name);
            const std::string what = fmt::format("{}, the {} of the {}, taken at {}", m.name, part.name, closure_word,
                                                 part.taken_at);
            if (m.temp_limit_c) {
                const double limit = *m.temp_limit_c + 273.15;
                CheckRow row = at_most_row(
                    id, "Heat", name, Quantity::temperature, peak, limit,
                    fmt::format("{}: {} at its hottest through the burn and the soak after it, against its service "
                                "limit of {}{}",
                                what, celsius_text(peak), celsius_text(limit),
                                last ? "; and " + past_data_text(part.temperature, *last) : std::string()),
                    "help-heat");
                if (!row.pass) {
                    checks.push_back(std::move(row));
                    continue;
                }
            }
            if (last) checks.push_back(data_row(id, name, what, part.temperature, *last));
        }
    }
}

void append_wall_warnings(const HeatResult& heat, const CaseDesign& design, const Material& tube_material,
                          double t_lim, std::vector<std::string>& warnings) {
    const double peak = heat.tube_trace.peak;
    if (t_lim < peak) {
        if (heat.liner_needed) {
            warnings.push_back(fmt::format("The wall reaches {} against a {} limit. A liner {} thick would hold it.",
                                           celsius_text(peak), celsius_text(t_lim),
                                           inch_length_text(*heat.liner_needed, 3)));
        } else {
            // The thickest liner tried: 15 mm, or a fifth of a narrower bore,
            // to a tenth of a millimetre where it is not whole.
            const double most = liner_search_most(design.tube.od - 2 * design.tube.wall);
            const bool whole = std::fabs(most * 1e3 - std::round(most * 1e3)) < 1e-9;
            warnings.push_back(fmt::format(
                "The wall reaches {} against a {} limit, and no liner up to {} holds it. Shorten the exposure "
                "(core design) or raise the limit with a stronger alloy.",
                celsius_text(peak), celsius_text(t_lim), mm_length_text(most, whole ? 0 : 1)));
        }
    }
    if (tube_material.permanent_loss_c && peak > *tube_material.permanent_loss_c + 273.15) {
        warnings.push_back(fmt::format(
            "The wall is predicted to pass {}, above which {} loses strength for good. Re-proof the case after "
            "every firing, or add liner.",
            celsius_value_text(*tube_material.permanent_loss_c, 0), design.tube.material));
    }
}

std::optional<double> seal_probe_depth(const ClosureLayout& layout) {
    const ClosureGeometry& g = layout.layout;
    if (g.seals.empty()) return std::nullopt;
    double least = std::numeric_limits<double>::infinity();
    for (const auto& [z, w, groove_d] : g.seals) {
        const double x = z - g.face;
        double depth = g.length - x - w / 2;  // closure material behind the groove's inner edge
        if (!g.contour.empty()) {
            const double radial = groove_d / 2 - max_radius_between(layout, x - w / 2, x + w / 2);
            if (!std::isnan(radial)) depth = std::fmin(depth, radial);
        }
        least = std::fmin(least, depth);
    }
    return std::fmax(0.0, least);
}

std::optional<double> end_probe_depth(const CaseDesign& design, const ClosureLayout& layout) {
    if (auto grooves = seal_probe_depth(layout)) return grooves;
    const Closure& closure = layout.end == CaseEnd::aft ? design.aft : design.forward;
    const auto* bond = std::get_if<Bonded>(&closure.retention);
    if (!bond) return std::nullopt;
    // Where a bonded closure meets the tube is its bond, which runs from the
    // tube end into the bore, the closure's gas face at the far end of its
    // length. The tube is taken at the bond's end nearest the gas, its hottest:
    // along the rest of the bond that errs hot, where no probe at all would
    // leave the tube at the wall's temperature under a hot closure.
    const ClosureGeometry& g = layout.layout;
    return std::fmax(0.0, g.face + g.length - bond->length);
}

std::optional<std::size_t> last_peak_index(std::span<const HeatStation> stations) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        if (!best || nan_last_key(stations[i].peak) >= nan_last_key(stations[*best].peak)) best = i;
    }
    return best;
}

const HeatStation* station_least_z(std::span<const HeatStation> stations) {
    const HeatStation* best = nullptr;
    for (const HeatStation& s : stations) {
        if (!best || nan_last_key(s.z) < nan_last_key(best->z)) best = &s;
    }
    return best;
}

const HeatStation* station_greatest_z(std::span<const HeatStation> stations) {
    const HeatStation* best = nullptr;
    for (const HeatStation& s : stations) {
        if (!best || nan_last_key(s.z) >= nan_last_key(best->z)) best = &s;
    }
    return best;
}

bool closure_probe_counts(const CaseDesign& design, CaseEnd end, double temperature) {
    // Any closure the heat analysis conducts heat through heats the tube where
    // they meet, a graphite or phenolic one as a metal one does.
    const Closure& closure = end == CaseEnd::forward ? design.forward : design.aft;
    return material_by_key(closure.material) && temperature > 0;
}

std::string end_temp_text(bool counts, double temperature) { return counts ? celsius_text(temperature) : "not used"; }

}  // namespace vessora
