// The end of the burn, when each station is uncovered, the rates measured in
// test firings and the rate of each zone.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/epdm/common.hpp"

namespace vessora {

using namespace epdm_detail;

namespace {

// The run whose curves the liner analysis reads: the erosive prediction when
// Granulon made one, else the first run.
const Run& exposure_run(const CaseLoads& loads) {
    // Without any runs the caller still gets a Run to read, one with no samples, so the later size
    // checks handle that case.
    if (const Run* erosive = erosive_run(loads)) return *erosive;
    return loads.runs.empty() ? empty_run() : loads.runs.front();
}

// When the pressure curve falls below its threshold for the last time, or
// none when the curve cannot tell.
std::optional<double> tail_off_time(const Run& run, double ambient, double tail_off_frac) {
    const std::size_t n = run.t.size();
    // Interpolating needs two samples and a time for each pressure.
    if (n < 2 || n != run.pressure.size()) return std::nullopt;
    double peak = -INFINITY;
    for (double p : run.pressure) peak = std::fmax(peak, p - ambient);
    // A curve that does not rise above ambient has no tail-off; the negated test also turns away
    // an infinite or NaN start.
    if (!(peak > 0)) return std::nullopt;
    const double threshold = peak * tail_off_frac;
    // Walking back from the end finds the last sample at or above the threshold, so a dip in
    // mid-burn is not taken for the tail-off. The decrement sits in the condition because the
    // index is unsigned.
    for (std::size_t i = n; i-- > 0;) {
        const double p = run.pressure[i] - ambient;
        if (!(p >= threshold)) continue;
        // The record stops before the pressure falls, so its last time is the best there is.
        if (i + 1 == n) return run.t[i];
        const double next = run.pressure[i + 1] - ambient;
        // The crossing lies between this sample and the next. With threshold 10, 14 at 5.0 s and 6
        // at 5.2 s, f is 0.5 and the crossing comes at 5.1 s.
        const double f = std::fabs(p - next) > 1e-12 ? (p - threshold) / (p - next) : 0.0;
        return run.t[i] + (run.t[i + 1] - run.t[i]) * f;
    }
    // Reached when no sample meets the threshold, as with a tail-off fraction above 1.
    return std::nullopt;
}

// One list of per-station times read at x: linear between the stations on
// either side where both have a time, else the one that has.
std::optional<double> station_time_at(const std::vector<std::optional<double>>& times, const std::vector<double>& z,
                                      double x) {
    // The list may be shorter than the stations; what is absent reads as no time.
    const auto entry = [&](std::size_t i) { return i < times.size() ? times[i] : std::nullopt; };
    // Relies on the stations running in ascending order. Beyond the last one its time is used,
    // which needs at least one station; uncover_time checks that beforehand.
    const auto it = std::ranges::find_if(z, [x](double zi) { return zi >= x; });
    if (it == z.end()) return entry(z.size() - 1);
    const auto i = static_cast<std::size_t>(it - z.begin());
    if (i == 0) return entry(0);
    const std::optional<double> a = entry(i - 1);
    const std::optional<double> b = entry(i);
    if (a && b) {
        // Stations at 0.1 and 0.2 with times 2 s and 4 s give 3 s at 0.15. The floor and clamp
        // keep f within 0…1 when two stations coincide.
        const double f = std::clamp((x - z[i - 1]) / std::fmax(z[i] - z[i - 1], 1e-12), 0.0, 1.0);
        return *a + (*b - *a) * f;
    }
    return a ? a : b;
}

// One measured rate: its zone, the rate and the mass flux at the burn's end.
struct MeasuredRate {
    EpdmZone zone;
    double rate;
    double flux;
    // Points into the liner's measurements, so the liner has to outlive this record.
    const Measurement* m;
};

std::vector<MeasuredRate> measured_rates(const EpdmLiner& liner, const ExposureContext& ctx) {
    std::vector<MeasuredRate> out;
    for (const Measurement& m : liner.measurements) {
        // An exposure entered with the measurement wins. Otherwise it runs from the uncovering to
        // the end of the burn, and stays 0 when the station is not uncovered in that time.
        double exposure = 0;
        if (m.t_exp) {
            exposure = *m.t_exp;
        } else if (const auto u = uncover_time(ctx.run, m.x, ctx.aft_face)) {
            exposure = std::fmax(ctx.t_end - *u, 0.0);
        }
        // What passes has a positive exposure and a real loss of thickness, so the rate is above
        // zero and its logarithm exists.
        if (!(exposure > 0) || !(m.post_virgin < m.pre)) continue;
        // 6.0 mm before, 4.5 mm after and 3 s of exposure make 0.5 mm/s. The fallback knows just
        // the two wall zones, so a closure measurement has to name its zone.
        out.push_back({m.zone.value_or(wall_zone_at(ctx, m.x)), (m.pre - m.post_virgin) / exposure,
                       station_mass_flux(ctx, m.x, ctx.t_end), &m});
    }
    return out;
}

// rate = coefficient · G^exponent by least squares in logarithms, with the
// scatter of ln(rate) about the line.
std::optional<std::array<double, 3>> power_law_fit(const std::vector<std::pair<double, double>>& points) {
    // The points are already logarithms, x of the flux and y of the rate, which makes the power
    // law a straight line. The caller guarantees at least three.
    const double n = static_cast<double>(points.size());
    double sx = 0, sy = 0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
    }
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        sxx += (x - mx) * (x - mx);
        sxy += (x - mx) * (y - my);
    }
    // When the fluxes are all but equal no slope can be told, so the exponent is 0 and the
    // coefficient becomes the geometric mean of the rates.
    const double b = sxx <= 1e-12 ? 0.0 : sxy / sxx;
    const double q = my - b * mx;
    double ss = 0;
    for (const auto& [x, y] : points) ss += (y - (q + b * x)) * (y - (q + b * x));
    // In order: coefficient, exponent and root-mean-square scatter. The intercept leaves its
    // logarithm here.
    return std::array<double, 3>{std::exp(q), b, std::sqrt(ss / n)};
}

}  // namespace

// The labels follow the enumerator values, as the check tags do, and serve both the rows and the
// zone suffixes of messages.
std::string_view epdm_zone_label(EpdmZone zone) {
    static constexpr std::array<std::string_view, 4> labels = {"Forward closure", "Case wall", "Aft case wall",
                                                               "Aft closure / nozzle entry"};
    return labels[zone_index(zone)];
}

// Gathers what the rate and exposure look-ups need: the end of the burn, the start of the aft zone
// and, when there are loads, the run to read. With loads, the context keeps a pointer into them,
// so they have to outlive it.
ExposureContext build_exposure_context(const CaseDesign& design, const CaseLoads* loads, double length,
                                       double aft_face, double meop, const Settings& settings) {
    ExposureContext c;
    c.meop = meop;
    c.mass_flux = design.loads.mass_flux;
    c.length = length;
    c.from_loads = loads != nullptr;
    // A NaN length stands for an unknown one and leaves the aft face as given; a known length caps
    // it.
    c.aft_face = std::fmax(std::isnan(length) ? aft_face : std::fmin(aft_face, length), 0.0);
    // The aft zone reaches a set number of inner diameters forward of the aft face. Face at 1.0 m,
    // inner diameter 0.1 m and 1.5 diameters start it at 0.85 m; the tiny offset takes in a
    // station right on the border.
    c.aft_zone_start = c.aft_face - (design.tube.od - 2 * design.tube.wall) * settings.aft_zone_ids - 1e-9;
    // Without loads the typed-in burn time closes the burn, and the flux falls back on the
    // design's single figure.
    if (!loads) {
        c.t_end = design.loads.burn_time;
        c.t_end_basis = fmt::format("typed-in burn time, {} s", fixed(c.t_end, 2));
        return c;
    }
    const Run& run = exposure_run(*loads);
    c.run = &run;
    c.pressure_times = time_lookup(run.t);
    c.profile_times = time_lookup(run.profile_t);
    // A file that states its pressures as gauge already has the ambient off.
    c.ambient = gauge_offset(*loads);
    if (const auto crossing = tail_off_time(run, c.ambient, settings.tail_off_frac)) {
        // The later of the two times is taken, so a pressure that drops early cannot end the
        // exposure before the run's own burn end.
        c.t_end = std::fmax(*crossing, run.burn_end);
        c.t_end_basis = fmt::format("Granulon {} run: pressure below {}% of peak at {} s [PLACEHOLDER threshold]",
                                    run.label, plain(settings.tail_off_frac * 100), fixed(c.t_end, 2));
    } else {
        c.t_end = run.burn_end;
        c.t_end_basis =
            fmt::format("Granulon {} run's burn end, {} s (no pressure trace)", run.label, fixed(run.burn_end, 2));
    }
    return c;
}

EpdmZone wall_zone_at(const ExposureContext& ctx, double x) {
    return x >= ctx.aft_zone_start ? EpdmZone::aft_case_wall : EpdmZone::case_wall;
}

std::optional<double> uncover_time(const Run* run, double x, double aft_face) {
    // With no run or stations, or aft of the grain's face, nothing covers the liner, so it is
    // exposed from time zero.
    if (!run || x > aft_face + 1e-9 || run->z.empty()) return 0.0;
    const std::optional<double> web = station_time_at(run->exposed_at, run->z, x);
    // Burning from the web or from an end face can uncover a station, and the earlier of the two
    // counts. No time in either list means the station stays covered, and the result is empty.
    if (run->end_exposed_at.empty()) return web;
    const std::optional<double> end_face = station_time_at(run->end_exposed_at, run->z, x);
    if (web && end_face) return std::fmin(*web, *end_face);
    return web ? web : end_face;
}

namespace {

// The run's station nearest x (the first of equally near), none without
// stations.
std::optional<std::size_t> nearest_station(const ExposureContext& ctx, double x) {
    if (!ctx.run || ctx.run->z.empty()) return std::nullopt;
    const std::vector<double>& z = ctx.run->z;
    std::size_t row = 0;
    for (std::size_t i = 1; i < z.size(); ++i) {
        // The strict comparison keeps the first of two equally near stations.
        if (std::fabs(z[i] - x) < std::fabs(z[row] - x)) row = i;
    }
    return row;
}

// The mass flux at x and t, x's station already found.
double mass_flux_at(const ExposureContext& ctx, std::optional<std::size_t> row, double x, double t,
                    std::size_t* cursor = nullptr) {
    if (row) return run_curves_at(*ctx.run, ctx.profile_times, *row, t, cursor).first;
    // Without a station the design flux is scaled by the distance along the length, between a
    // quarter and the whole: 400 gives 200 at mid-length and 100 at a tenth of it.
    return ctx.mass_flux * std::fmin(1.0, std::fmax(0.25, x / std::fmax(ctx.length, 1e-9)));
}

double rate_at(const ZoneRateEntry& entry, const ExposureContext& ctx, std::optional<std::size_t> row, double x,
               double multiplier, double t, std::size_t* cursor = nullptr) {
    // The entry's plain rate holds unless there is a law with a positive reference flux to divide
    // by.
    double r = entry.rate;
    if (entry.law && entry.law->ref_flux > 0) {
        const ZoneRateEntry::Law& law = *entry.law;
        // A negative flux raised to a fractional power would be NaN.
        const double g = std::fmax(mass_flux_at(ctx, row, x, t, cursor), 0.0);
        r = law.ref_rate * std::pow(g / law.ref_flux, law.exponent);
        // The reference rate is a floor unless the law allows less. With 0.1 mm/s at flux 200 and
        // exponent 0.5, flux 800 gives 0.2 mm/s, while flux 50 gives 0.05 and is raised to 0.1.
        if (!law.allow_lower) r = std::fmax(r, law.ref_rate);
    }
    // The zone multiplier comes after the floor, so it scales the floored rate as well.
    return r * multiplier;
}

}  // namespace

double station_mass_flux(const ExposureContext& ctx, double x, double t) {
    return mass_flux_at(ctx, nearest_station(ctx, x), x, t);
}

double run_pressure_at(const ExposureContext& ctx, double t, std::size_t* cursor) {
    // Needs a context built with loads, as the run is read without a test. The pressure comes back
    // as the run states it, with the ambient not taken off.
    const Run& run = *ctx.run;
    const std::size_t n = std::min(run.t.size(), run.pressure.size());
    // NaN tells the caller there is no curve. Otherwise the first and last samples hold outside
    // the recorded times.
    if (n == 0) return NAN;
    if (t <= run.t[0]) return run.pressure[0];
    if (const std::optional<std::size_t> i = time_bracket(ctx.pressure_times, n, t, false, cursor)) {
        const double span = run.t[*i + 1] - run.t[*i];
        // Two samples at the same time give the earlier one instead of a division by zero.
        const double f = span > 0 ? (t - run.t[*i]) / span : 0.0;
        return run.pressure[*i] + (run.pressure[*i + 1] - run.pressure[*i]) * f;
    }
    return run.pressure[n - 1];
}

// Sums up the measured rates zone by zone, in the order of the zones; a zone without usable
// measurements gets no entry, which build_zone_rates makes up for.
std::vector<RateFit> fit_measured_rates(const EpdmLiner& liner, const ExposureContext& ctx) {
    const std::vector<MeasuredRate> measured = measured_rates(liner, ctx);
    std::vector<RateFit> fits;
    for (const EpdmZone zone : zones) {
        RateFit fit;
        fit.zone = zone;
        std::vector<std::pair<double, double>> points;
        for (const MeasuredRate& r : measured) {
            if (r.zone != zone) continue;
            fit.tests.push_back(r.m->test_id);
            fit.rates.push_back(r.rate);
            // A rate without a positive flux still counts in the mean but has no logarithm to
            // plot, so there can be fewer points than rates.
            if (r.flux > 0) points.emplace_back(std::log(r.flux), std::log(r.rate));
        }
        if (fit.rates.empty()) continue;
        // Sorting has to come first, since unique drops neighbours only. Several measurements from
        // one firing then count as one test.
        std::ranges::sort(fit.tests);
        fit.tests.erase(std::unique(fit.tests.begin(), fit.tests.end()), fit.tests.end());

        const double n = static_cast<double>(fit.rates.size());
        double sum = 0;
        for (double r : fit.rates) sum += r;
        fit.mean = sum / n;
        double ss = 0;
        for (double r : fit.rates) ss += (r - fit.mean) * (r - fit.mean);
        // The sample deviation divides by n − 1, so a single rate has no spread.
        fit.sigma = fit.rates.size() > 1 ? std::sqrt(ss / (n - 1)) : 0.0;
        // The mean plus a spread needs three tests; fewer take the worst measured.
        const bool enough = fit.tests.size() >= 3;
        if (enough) {
            // Rates of 0.10, 0.12 and 0.14 have mean 0.12 and deviation 0.02, so two sigmas give
            // 0.16. The maximum keeps a negative sigma setting from going below the mean.
            fit.design = std::fmax(fit.mean + liner.settings.design_sigma * fit.sigma, fit.mean);
        } else {
            fit.design = *std::ranges::max_element(fit.rates);
        }
        // Three tests are not enough by themselves: three points with a known flux are needed too.
        if (enough && points.size() >= 3) fit.power_law = power_law_fit(points);
        fits.push_back(std::move(fit));
    }
    return fits;
}

// Gives every zone an entry or returns the reason there is no rate. The measured preset goes by
// the fits alone; otherwise the material's rate model decides. The entry's last field says whether
// the zone has measurements of its own, which zone_multiplier relies on.
std::expected<ZoneRates, std::string> build_zone_rates(const EpdmLiner& liner, std::span<const RateFit> fits) {
    const EpdmMaterial& m = liner.material;
    ZoneRates out;
    const auto every_zone = [&](const ZoneRateEntry& e) {
        out.fill(e);
        return out;
    };

    if (m.preset == EpdmPreset::measured) {
        if (fits.empty()) {
            return std::unexpected(std::string(
                "No usable Quellbank measurements yet: enter pre- and post-fire thicknesses (after char removal) to "
                "get a measured rate."));
        }
        const RateFit* worst = &fits.front();
        for (const RateFit& f : fits) {
            if (later_wins(f.design, worst->design)) worst = &f;
        }
        for (const EpdmZone zone : zones) {
            const auto own = std::ranges::find(fits, zone, &RateFit::zone);
            // A zone without tests borrows the fit with the highest design rate. It is marked as
            // not its own, so the zone multiplier still applies.
            const RateFit& fit = own != fits.end() ? *own : *worst;
            out[zone_index(zone)] = {provenance::Measured{fit.tests}, fit.design, std::nullopt, own != fits.end()};
        }
        return out;
    }

    if (std::holds_alternative<rate_model::None>(m.rate)) {
        if (!m.stand_in) {
            return std::unexpected(std::string(
                "No affected rate: commercial EPDM sheet has no solid-motor data. Enter a rate, link Quellbank "
                "measurements, or opt in to the stand-in rate."));
        }
        const double factor = liner.settings.stand_in_factor;
        // The placeholder provenance carries through to provenance_safety_factor, which then picks
        // the placeholder factor.
        return every_zone(
            {provenance::Placeholder{fmt::format(
                 "stand-in: {} × the Kevlar-EPDM rate (S4); no solid-motor data for this sheet", plain(factor))},
             factor * kevlar_epdm_rate, std::nullopt, false});
    }
    if (const auto* c = std::get_if<rate_model::Constant>(&m.rate)) {
        return every_zone({c->rate.provenance, c->rate.value, std::nullopt, false});
    }
    if (const auto* by_zone = std::get_if<rate_model::ByZone>(&m.rate)) {
        if (by_zone->rates.empty()) return std::unexpected(std::string("No zone rates entered."));
        const ZoneRate* greatest = &by_zone->rates.front();
        for (const ZoneRate& r : by_zone->rates) {
            if (later_wins(r.rate.value, greatest->rate.value)) greatest = &r;
        }
        for (const EpdmZone zone : zones) {
            const auto listed = std::ranges::find(by_zone->rates, zone, &ZoneRate::zone);
            if (listed != by_zone->rates.end()) {
                // A rate listed for the zone counts as its own just when it was measured; one from
                // another source is still multiplied in the aft zones.
                const bool measured = std::holds_alternative<provenance::Measured>(listed->rate.provenance);
                out[zone_index(zone)] = {listed->rate.provenance, listed->rate.value, std::nullopt, measured};
            } else {
                // A zone left out of the list takes the highest listed rate along with its
                // provenance.
                out[zone_index(zone)] = {greatest->rate.provenance, greatest->rate.value, std::nullopt, false};
            }
        }
        return out;
    }
    // The other models have returned by now. A new alternative in the variant needs its own branch
    // above, or this get throws.
    const auto& law = std::get<rate_model::MassFluxPowerLaw>(m.rate);
    if (!std::holds_alternative<provenance::Measured>(law.provenance)) {
        return std::unexpected(std::string(
            "The mass-flux power law is for measured data with known reference conditions only (§4.2): mark its "
            "provenance as measured, with the test ids."));
    }
    // The reference rate is also stored as the plain rate, which rate_at falls back on when the
    // reference flux is not positive.
    return every_zone({law.provenance, law.ref_rate,
                       ZoneRateEntry::Law{law.ref_rate, law.ref_flux, law.exponent.value, law.allow_lower}, false});
}

double ablation_rate_at(const ZoneRateEntry& entry, const ExposureContext& ctx, double x, double multiplier,
                        double t) {
    return rate_at(entry, ctx, nearest_station(ctx, x), x, multiplier, t);
}

std::function<double(double)> ablation_rate_over_time(const ZoneRateEntry& entry, const ExposureContext& ctx, double x,
                                                      double multiplier) {
    // The station is looked up once here, not at each time step. The returned function holds entry
    // and ctx by reference, so both have to outlive it.
    const std::optional<std::size_t> row = nearest_station(ctx, x);
    // Each copy keeps its own place in the run's times.
    return [&entry, &ctx, row, x, multiplier, cursor = std::size_t{0}](double t) mutable {
        return rate_at(entry, ctx, row, x, multiplier, t, &cursor);
    };
}

double zone_multiplier(const ZoneRateEntry& entry, EpdmZone zone, const Settings& settings) {
    // A rate measured in the zone already contains its harsher conditions, and multiplying would
    // count them twice.
    if (entry.own) return 1;
    switch (zone) {
        case EpdmZone::aft_case_wall: return settings.mult_aft_wall;
        case EpdmZone::aft_closure_nozzle_entry: return settings.mult_aft_closure;
        default: return 1;
    }
}

double provenance_safety_factor(const Provenance& provenance, const Settings& settings) {
    if (std::holds_alternative<provenance::Measured>(provenance)) return settings.sf_measured;
    if (std::holds_alternative<provenance::Literature>(provenance)) return settings.sf_literature;
    // Any provenance other than measured or literature ends here, so a new kind gets the
    // placeholder factor until it has a line of its own.
    return settings.sf_placeholder;
}

std::string zone_suffix(std::optional<EpdmZone> zone, std::string_view fallback) {
    // The fallback is used as it stands, while a zone brings its own comma: ", Case wall".
    if (!zone) return std::string(fallback);
    return fmt::format(", {}", epdm_zone_label(*zone));
}

}  // namespace vessora
