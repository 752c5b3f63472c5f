// The planar conduction against its straightforward form (heat_reference):
// seeded setups across the ranges the inputs allow must give every field of
// the result to the bit.
#include "tests/engine/heat_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/bracket.hpp"
#include "engine/design.hpp"
#include "engine/heat.hpp"
#include "engine/heat/common.hpp"
#include "engine/materials.hpp"
#include "tests/fixtures/heat_design.hpp"
#include "tests/fixtures/seeded_random.hpp"

namespace vessora {
namespace {

using fixtures::SeededRandom;

// ---------------------------------------------------------------- comparing to the bit

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

std::string number(double x) { return fmt::format("{} ({:#018x})", x, std::bit_cast<std::uint64_t>(x)); }

// The first place where two results differ in a bit, or nothing: NaN equals
// NaN of the same bits, and 0 differs from −0.
std::string first_difference(const ConductionResult& fast, const ConductionResult& reference) {
    const std::pair<const char*, double(ConductionResult::*)> scalars[] = {
        {"peak_bond", &ConductionResult::peak_bond},
        {"t_peak", &ConductionResult::t_peak},
        {"peak_wall_mean", &ConductionResult::peak_wall_mean},
        {"peak_bond_in_burn", &ConductionResult::peak_bond_in_burn},
        {"bond_at_burn_end", &ConductionResult::bond_at_burn_end},
        {"peak_outer", &ConductionResult::peak_outer},
        {"probe_peak", &ConductionResult::probe_peak},
        {"probe_soak_peak", &ConductionResult::probe_soak_peak},
    };
    for (const auto& [name, member] : scalars) {
        if (!same_bits(fast.*member, reference.*member))
            return fmt::format("{}: {} against {}", name, number(fast.*member), number(reference.*member));
    }
    if (fast.burned_through != reference.burned_through) return "burned_through";
    if (fast.stopped != reference.stopped) return "stopped";
    if (fast.past_burn != reference.past_burn) return "past_burn";
    if (fast.unfinished != reference.unfinished) return "unfinished";
    if (fast.held_below != reference.held_below) return "held_below";
    if (fast.least_margin.has_value() != reference.least_margin.has_value()) return "least_margin present";
    if (fast.least_margin) {
        if (!same_bits(fast.least_margin->first, reference.least_margin->first))
            return fmt::format("least margin: {} against {}", number(fast.least_margin->first),
                               number(reference.least_margin->first));
        if (!same_bits(fast.least_margin->second, reference.least_margin->second))
            return fmt::format("least margin's time: {} against {}", number(fast.least_margin->second),
                               number(reference.least_margin->second));
    }
    if (fast.trace.has_value() != reference.trace.has_value()) return "trace present";
    if (!fast.trace) return {};
    const std::pair<const char*, std::vector<double> ConductionTrace::*> series[] = {
        {"t", &ConductionTrace::t},         {"bond", &ConductionTrace::bond},
        {"wall", &ConductionTrace::wall},   {"wall_mean", &ConductionTrace::wall_mean},
        {"outer", &ConductionTrace::outer}, {"front", &ConductionTrace::front},
    };
    for (const auto& [name, member] : series) {
        const std::vector<double>& f = (*fast.trace).*member;
        const std::vector<double>& r = (*reference.trace).*member;
        if (f.size() != r.size()) return fmt::format("trace {}: {} entries against {}", name, f.size(), r.size());
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (!same_bits(f[i], r[i]))
                return fmt::format("trace {}[{}]: {} against {}", name, i, number(f[i]), number(r[i]));
        }
    }
    return {};
}

// ---------------------------------------------------------------- setups

// A setup and how it was made, for the message of a case that differs.
struct Generated {
    std::string what;
    ConductionSetup setup;
};

std::string describe(const ConductionSetup& s) {
    std::string out;
    for (const ConductionLayer& l : s.layers) {
        fmt::format_to(std::back_inserter(out), "[k {} rho {} cp {} L {} cells {}{}] ", l.k, l.density, l.cp,
                       l.thickness, l.cells, l.ablating ? " ablating" : "");
    }
    fmt::format_to(std::back_inserter(out),
                   "T0 {} char {} t {}..{} soak {} outer h {} T {} emissivity {} probe {} burn-end stop {} trace {} "
                   "after peak {} bares {} burn step {} fine {} stop (past burn {}, above {}, margin below {})",
                   s.initial_t, s.char_t, s.t_start, s.t_end, s.soak, s.outer_h, s.outer_t, s.emissivity,
                   s.probe_depth ? fmt::format("{}", *s.probe_depth) : "none", s.stop_at_burn_end, s.keep_trace,
                   s.end_after_peak, s.bares_when_through, s.burn_step ? fmt::format("{}", *s.burn_step) : "own",
                   s.fine_cool_down, s.stop.past_burn, s.stop.above ? fmt::format("{}", *s.stop.above) : "none",
                   s.stop.margin_below ? fmt::format("{}", *s.stop.margin_below) : "none");
    return out;
}

// The front's rate over time: none, still, steady, wavering, stepping, or
// one that dips below zero (held at 0); often near `through`, the rate that
// eats the ablating layers by the end.
std::pair<std::string, std::function<double(double)>> recession(SeededRandom& rng, double t_end, double through) {
    double r = rng.chance(0.2) ? rng.uniform(0, 0.005) : rng.log_uniform(1e-6, 0.005);
    if (rng.chance(0.4)) r = std::fmin(through * rng.uniform(1, 3), 0.005);
    const double w = rng.uniform(0.1, 10);
    const double t1 = rng.uniform(0, t_end);
    switch (rng.below(6)) {
        case 0:
            return {"rate none", {}};
        case 1:
            return {"rate 0", [](double) { return 0.0; }};
        case 2:
            return {fmt::format("rate {}", r), [r](double) { return r; }};
        case 3:
            return {fmt::format("rate {} wavering at {}", r, w),
                    [r, w](double t) { return r * (1 + 0.5 * std::sin(w * t)); }};
        case 4: {
            const double r2 = rng.uniform(0, 0.005);
            return {fmt::format("rate {} then {} from {}", r, r2, t1),
                    [r, r2, t1](double t) { return t < t1 ? r : r2; }};
        }
        default:
            return {fmt::format("rate {} sin {}", r, w), [r, w](double t) { return r * std::sin(w * t); }};
    }
}

GasBoundary steady(GasFilm film) {
    return [film](double) { return std::optional<GasFilm>(film); };
}

// The gas side: none, a steady film, one that changes, one that switches off
// (or to no heat) for a while or for good.
std::pair<std::string, GasBoundary> gas_side(SeededRandom& rng, double t_end) {
    const GasFilm film{rng.log_uniform(10, 20000), rng.uniform(800, 3800)};
    const double t1 = rng.uniform(0, t_end), t2 = rng.uniform(0, t_end * 1.2);
    const double w = rng.uniform(0.2, 20);
    const std::string base = fmt::format("gas h {} T {}", film.h, film.gas_t);
    switch (rng.below(6)) {
        case 0:
            return {"gas none", {}};
        case 1:
            return {base, steady(film)};
        case 2:
            return {base + fmt::format(" wavering at {}", w), [film, w](double t) {
                        return std::optional<GasFilm>(
                            GasFilm{film.h * (1 + 0.8 * std::sin(w * t)), film.gas_t * (1 - 0.1 * std::cos(w * t))});
                    }};
        case 3:
            return {base + fmt::format(" off from {}", t1),
                    [film, t1](double t) { return t > t1 ? std::nullopt : std::optional<GasFilm>(film); }};
        case 4:
            return {base + fmt::format(" from {} to {}", std::fmin(t1, t2), std::fmax(t1, t2)),
                    [film, a = std::fmin(t1, t2), b = std::fmax(t1, t2)](double t) {
                        return t < a || t > b ? std::nullopt : std::optional<GasFilm>(film);
                    }};
        default:
            return {base + fmt::format(" no heat from {} to {}", std::fmin(t1, t2), std::fmax(t1, t2)),
                    [film, a = std::fmin(t1, t2), b = std::fmax(t1, t2)](double t) {
                        return std::optional<GasFilm>(GasFilm{t < a || t > b ? film.h : 0.0, film.gas_t});
                    }};
    }
}

// The wall's margin: none, or one that falls with temperature and time and
// is missing above a temperature.
std::pair<std::string, std::function<std::optional<double>(double, double)>> margin(SeededRandom& rng,
                                                                                    double initial_t) {
    if (rng.chance(0.4)) return {"no margin", {}};
    const double at_start = rng.uniform(-0.2, 1.5), per_k = rng.log_uniform(1e-4, 0.05), per_s = rng.uniform(0, 0.01);
    const double missing_above =
        rng.chance(0.3) ? initial_t + rng.uniform(0, 300) : std::numeric_limits<double>::infinity();
    return {fmt::format("margin {} - {}/K - {}/s, missing above {}", at_start, per_k, per_s, missing_above),
            [=](double t, double bond) -> std::optional<double> {
                if (bond > missing_above) return std::nullopt;
                return at_start - per_k * (bond - initial_t) - per_s * t;
            }};
}

ConductionLayer layer(SeededRandom& rng, bool ablating, double thickness) {
    ConductionLayer l;
    l.ablating = ablating;
    l.thickness = thickness;
    if (ablating) {
        l.k = rng.log_uniform(0.01, 10);
        l.density = rng.uniform(100, 5000);
        l.cp = rng.uniform(100, 10000);
    } else {
        l.k = rng.log_uniform(0.01, 400);
        l.density = rng.uniform(100, 9000);
        l.cp = rng.uniform(100, 10000);
    }
    switch (rng.below(5)) {
        case 0:
            l.cells = rng.below(4);
            break;  // 0 counts as 1
        case 1:
            l.cells = 8;
            break;
        case 2:
            l.cells = static_cast<std::uint64_t>(rng.between(4, 60));
            break;
        case 3:
            l.cells = static_cast<std::uint64_t>(rng.between(60, 400));
            break;
        default:
            l.cells = std::min<std::uint64_t>(ablating_cells(thickness), 600);
            break;
    }
    return l;
}

std::uint64_t cells_of(const ConductionSetup& s) {
    std::uint64_t cells = 0;
    for (const ConductionLayer& l : s.layers) cells += l.thickness > 0 ? std::max<std::uint64_t>(l.cells, 1) : 0;
    return cells;
}

Generated random_setup(SeededRandom& rng) {
    Generated g;
    ConductionSetup& s = g.setup;
    const std::size_t layers = 1 + rng.below(rng.chance(0.7) ? 2 : 4);
    for (std::size_t i = 0; i < layers; ++i) {
        // Mostly a liner or two in front of the wall; sometimes ablating
        // material behind the wall, or none at all.
        const bool ablating = layers == 1 ? rng.chance(0.7) : (i + 1 < layers ? rng.chance(0.8) : rng.chance(0.3));
        // A wall in front of ablating material is thin enough, now and
        // then, for the front to reach what lies behind it.
        const bool thin = !ablating && i + 1 < layers && rng.chance(0.5);
        double thickness = thin ? rng.log_uniform(0.0005, 0.002) : rng.log_uniform(0.0005, 0.1);
        if (rng.chance(0.03)) thickness = rng.chance(0.5) ? 0.0 : -0.001;  // left out
        s.layers.push_back(layer(rng, ablating, thickness));
    }
    s.initial_t = rng.uniform(200, 350);
    s.char_t = rng.uniform(273.15, 2273.15);
    s.t_end = rng.log_uniform(0.05, 30);
    s.t_start = rng.chance(0.6) ? 0.0 : rng.uniform(0, 1.1 * s.t_end);
    const double soaks[] = {0, 0, rng.uniform(0, 5), rng.uniform(0, 60), rng.uniform(0, 600), 600};
    s.soak = soaks[rng.below(std::size(soaks))];
    s.outer_h = rng.chance(0.4) ? 0.0 : rng.log_uniform(1, 200);
    s.outer_t = rng.uniform(250, 320);
    s.emissivity = rng.chance(0.2) ? 0.0 : rng.uniform(0, 0.6);
    if (rng.chance(0.5)) s.probe_depth = rng.uniform(-0.001, 0.12);
    s.stop_at_burn_end = rng.chance(0.15);
    s.keep_trace = rng.chance(0.6);
    s.end_after_peak = rng.chance(0.5);
    s.bares_when_through = rng.chance(0.4);
    if (rng.chance(0.3)) s.burn_step = rng.log_uniform(1e-4, 0.05);
    s.fine_cool_down = rng.chance(0.3);
    s.follows_outer = rng.chance(0.6);
    s.follows_wall_mean = rng.chance(0.6);
    switch (rng.below(5)) {
        case 0:
            break;
        case 1:
            s.stop.past_burn = true;
            break;
        case 2:
            s.stop.above = s.initial_t + rng.uniform(0, 200);
            break;
        case 3:
            s.stop.margin_below = rng.chance(0.5) ? -1e-9 : rng.uniform(-0.5, 1);
            break;
        default:
            s.stop.past_burn = rng.chance(0.5);
            s.stop.above = s.initial_t + rng.uniform(0, 400);
            s.stop.margin_below = rng.uniform(-0.5, 0.5);
            break;
    }
    double ablating_total = 0;
    for (const ConductionLayer& l : s.layers) ablating_total += l.ablating && l.thickness > 0 ? l.thickness : 0;
    auto [rate_what, rate] = recession(rng, s.t_end, ablating_total / std::fmax(s.t_end - s.t_start, 0.01));
    auto [gas_what, gas] = gas_side(rng, s.t_end);
    auto [margin_what, strength] = margin(rng, s.initial_t);
    s.recession_rate = std::move(rate);
    s.gas_side = std::move(gas);
    s.strength_margin = std::move(strength);

    // A stack cooling through its film is followed until it has cooled
    // enough to show its peaks: a film that cools it within some 2,000 s
    // keeps the whole quick.
    // A film that cools the stack within some 2,000 s, through layers each
    // of which settles within about as long, keeps the whole quick.
    if (s.outer_h > 0) {
        double heat_cap = 0;
        for (ConductionLayer& l : s.layers) {
            if (!(l.thickness > 0)) continue;
            l.thickness = std::fmin(l.thickness, std::sqrt(2000 * l.k / (l.density * l.cp)));
            heat_cap += l.density * l.cp * l.thickness;
        }
        s.outer_h = std::fmax(s.outer_h, heat_cap / 2000);
    }
    // Each run within a budget of cell-steps, so that the whole stays quick:
    // the stack's cells come down first, then the soak.
    constexpr std::uint64_t budget = 1'500'000;
    while (conduction_work(cells_of(s), s.t_start, s.t_end, s.soak, s.burn_step) > budget) {
        auto most = std::ranges::max_element(s.layers, {},
                                             [](const ConductionLayer& l) { return l.thickness > 0 ? l.cells : 0; });
        if (most->cells > 8) {
            most->cells /= 2;
        } else if (s.burn_step && *s.burn_step < 0.02) {
            *s.burn_step *= 2;
        } else if (s.soak > 1) {
            s.soak /= 2;
        } else {
            s.t_end = s.t_start + (s.t_end - s.t_start) / 2;
        }
    }
    g.what = fmt::format("{}; {}; {}; {}", describe(s), rate_what, gas_what, margin_what);
    return g;
}

// Hand-made setups for branches the random ones seldom reach.
std::vector<Generated> edge_setups() {
    std::vector<Generated> out;
    auto add = [&](std::string what, auto change) {
        Generated g;
        g.what = std::move(what);
        ConductionSetup& s = g.setup;
        s.layers = {{0.2, 1200, 1700, 0.003, 30, true}, {160, 2700, 900, 0.004, 8, false}};
        s.recession_rate = [](double) { return 0.0004; };
        s.initial_t = s.outer_t = 294;
        s.char_t = 900;
        s.t_end = 4;
        s.soak = 20;
        s.keep_trace = true;
        s.strength_margin = [](double t, double bond) {
            return std::optional<double>(1 - (bond - 294) / 200 - t / 100);
        };
        change(s);
        out.push_back(std::move(g));
    };
    add("the front still, no gas", [](ConductionSetup&) {});
    add("gas side heating a liner to its char", [](ConductionSetup& s) {
        s.gas_side = steady({3000, 3200});
        s.emissivity = 0.4;
        s.outer_h = 10;
    });
    add("every cell ablating: the front burns through", [](ConductionSetup& s) {
        s.layers = {{0.2, 1200, 1700, 0.001, 20, true}};
        s.recession_rate = [](double) { return 0.005; };
        s.stop.margin_below = -1e-9;
    });
    add("a burn through the liner into the wall, gas side, insulated", [](ConductionSetup& s) {
        s.layers[0].thickness = 0.0005;
        s.recession_rate = [](double) { return 0.003; };
        s.gas_side = steady({5000, 3000});
        s.end_after_peak = true;
    });
    add("a disc burned through leaves the wall bare to the gas", [](ConductionSetup& s) {
        s.layers[0].thickness = 0.0005;
        s.recession_rate = [](double) { return 0.003; };
        s.gas_side = steady({5000, 3000});
        s.emissivity = 0.4;
        s.outer_h = 5;
        s.probe_depth = 0.0005;
        s.bares_when_through = true;
        s.burn_step = 0.001;
        s.fine_cool_down = true;
    });
    add("a disc the gas cannot hold at its char on its last cell", [](ConductionSetup& s) {
        s.layers[0].thickness = 0.0005;
        s.recession_rate = [](double) { return 0.003; };
        s.gas_side = steady({50, 900});
        s.char_t = 850;
        s.outer_h = 5;
        s.bares_when_through = true;
    });
    // The front's depth counts ablating material only, but the cells it
    // passes are found by their depth from the hot face: here it reaches
    // into the liner behind the wall, whose cells go while the wall's stay.
    add("ablating material behind the wall, reached by the front", [](ConductionSetup& s) {
        s.layers = {{160, 2700, 900, 0.002, 8, false}, {0.2, 1200, 1700, 0.003, 30, true}};
        s.recession_rate = [](double) { return 0.001; };
    });
    add("the same with a gas side, a margin stop and an outer film", [](ConductionSetup& s) {
        s.layers = {{160, 2700, 900, 0.001, 4, false}, {0.2, 1200, 1700, 0.003, 30, true}};
        s.recession_rate = [](double t) { return 0.0005 + 0.0005 * std::sin(t); };
        s.gas_side = steady({4000, 3000});
        s.outer_h = 15;
        s.stop.margin_below = -0.5;
    });
    add("initial temperature infinite: the surface's row is not finite", [](ConductionSetup& s) {
        s.initial_t = std::numeric_limits<double>::infinity();
        s.recession_rate = [](double) { return 0.001; };
    });
    add("a liner of infinite heat capacity", [](ConductionSetup& s) {
        s.layers[0].density = std::numeric_limits<double>::infinity();
        s.recession_rate = [](double) { return 0.001; };
    });
    add("initial temperature not a number", [](ConductionSetup& s) {
        s.initial_t = std::nan("");
        s.recession_rate = [](double) { return 0.001; };
    });
    add("a liner of no heat capacity that conducts nothing", [](ConductionSetup& s) {
        s.layers[0].k = 0;
        s.layers[0].density = 0;
        s.recession_rate = [](double) { return 0.001; };
    });
    add("wall between two liners", [](ConductionSetup& s) {
        s.layers = {
            {0.2, 1200, 1700, 0.002, 20, true}, {50, 7800, 500, 0.003, 12, false}, {0.3, 1100, 1500, 0.002, 20, true}};
        s.recession_rate = [](double) { return 0.004; };
        s.gas_side = steady({2000, 2800});
    });
    add("a layer too thin to move the centres: they no longer rise", [](ConductionSetup& s) {
        s.layers = {
            {0.2, 1200, 1700, 0.003, 30, true}, {0.2, 1200, 1700, 1e-19, 2, true}, {160, 2700, 900, 0.004, 8, false}};
        s.recession_rate = [](double) { return 0.002; };
    });
    add("char temperature 0: the solve runs from the first row", [](ConductionSetup& s) {
        s.char_t = 0;
        s.recession_rate = [](double) { return 0.002; };
    });
    add("char temperature not a number", [](ConductionSetup& s) {
        s.char_t = std::nan("");
        s.recession_rate = [](double) { return 0.002; };
    });
    add("one cell of each", [](ConductionSetup& s) {
        s.layers = {{0.2, 1200, 1700, 0.003, 1, true}, {160, 2700, 900, 0.004, 0, false}};
        s.gas_side = steady({3000, 3200});
    });
    add("a single wall cell, no liner", [](ConductionSetup& s) {
        s.layers = {{160, 2700, 900, 0.004, 1, false}};
        s.gas_side = steady({300, 2000});
        s.outer_h = 20;
    });
    add("more cells than any stack: not run", [](ConductionSetup& s) { s.layers[0].cells = 2'000'000; });
    add("too long a burn: not run", [](ConductionSetup& s) {
        s.layers[0].cells = 400;
        s.t_end = 1e5;
    });
    add("start after the end", [](ConductionSetup& s) { s.t_start = 5; });
    add("soak not finite", [](ConductionSetup& s) { s.soak = std::numeric_limits<double>::infinity(); });
    add("a soak of 600 s with a stop past the burn", [](ConductionSetup& s) {
        s.soak = 600;
        s.stop.past_burn = true;
    });
    add("a soak of 600 s to the peak", [](ConductionSetup& s) {
        s.soak = 600;
        s.end_after_peak = true;
        s.gas_side = steady({1500, 2500});
    });
    add("a stop above the bond line's start", [](ConductionSetup& s) { s.stop.above = 300; });
    add("a rate that is not a number",
        [](ConductionSetup& s) { s.recession_rate = [](double t) { return t > 1 ? std::nan("") : 0.001; }; });
    return out;
}

std::vector<Generated> all_setups() {
    std::vector<Generated> out = edge_setups();
    SeededRandom rng(0x5eedc0d);
    for (int i = 0; i < 1200; ++i) {
        Generated g = random_setup(rng);
        g.what = fmt::format("random {}: {}", i, g.what);
        out.push_back(std::move(g));
    }
    return out;
}

// ---------------------------------------------------------------- the comparisons

TEST(ConductionReference, EveryRunGivesTheReferenceBits) {
    const std::vector<Generated> setups = all_setups();
    std::size_t traced = 0, stopped = 0, burned = 0, margins = 0, settled = 0;
    for (const Generated& g : setups) {
        const ConductionResult reference = heat_reference::conduct_1d(g.setup);
        traced += reference.trace && !reference.trace->t.empty();
        stopped += reference.stopped;
        burned += reference.burned_through;
        margins += reference.least_margin.has_value();
        settled += std::isinf(reference.t_peak);
        const std::string d = first_difference(conduct_1d(g.setup), reference);
        EXPECT_EQ(d, "") << g.what;
    }
    // The cases reach what they are meant to.
    EXPECT_GT(traced, 200u);
    EXPECT_GT(stopped, 100u);
    EXPECT_GT(burned, 30u);
    EXPECT_GT(margins, 200u);
    EXPECT_GT(settled, 100u);
}

// Runs side by side give each setup the bits its own run gives: the
// interleaved solves take each system's rows in its own order. Every setup
// at once (eight lanes, refilled as runs end at different steps, some not
// run at all), and a few small groups.
TEST(ConductionReference, RunsSideBySideGiveEachItsOwnBits) {
    const std::vector<Generated> setups = all_setups();
    std::vector<ConductionSetup> all;
    std::vector<ConductionResult> alone;
    for (const Generated& g : setups) {
        all.push_back(g.setup);
        alone.push_back(conduct_1d(g.setup));
    }
    const std::vector<ConductionResult> each = conduct_1d_each(all);
    ASSERT_EQ(each.size(), setups.size());
    for (std::size_t i = 0; i < setups.size(); ++i) EXPECT_EQ(first_difference(each[i], alone[i]), "") << setups[i].what;
    for (const std::size_t count : {1, 2, 3, 9}) {
        SCOPED_TRACE(count);
        const std::vector<ConductionResult> few = conduct_1d_each(std::span(all).subspan(40, count));
        ASSERT_EQ(few.size(), count);
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(first_difference(few[i], alone[40 + i]), "");
    }
    EXPECT_TRUE(conduct_1d_each({}).empty());
}

// The right side's products two at a time: every product the bits of the
// plain one, on seeded lengths and offsets (odd ones leave a last product
// alone) and on values of every kind a stack can hold (subnormal, infinite,
// not a number, of either sign).
TEST(ConductionReference, ProductsTwoAtATimeGiveThePlainBits) {
    std::mt19937_64 rng(20261228);
    const double odd[] = {0.0, -0.0, std::numeric_limits<double>::denorm_min(), -1e-310,
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max()};
    auto draw = [&] {
        const std::uint64_t pick = rng() % 16;
        if (pick < std::size(odd)) return odd[pick];
        return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng), static_cast<int>(rng() % 80) - 40);
    };
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t n = rng() % 70, from = rng() % 3;
        std::vector<double> a(n + from), b(n + from), out(n + from, 7.0);
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] = draw();
            b[i] = draw();
        }
        heat_detail::scaled(a.data() + from, b.data() + from, out.data() + from, n);
        for (std::size_t i = 0; i < from; ++i) EXPECT_EQ(out[i], 7.0);
        for (std::size_t i = from; i < a.size(); ++i) {
            const double plain = a[i] * b[i];
            ASSERT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(plain))
                << "trial " << trial << ", product " << i << ": " << a[i] << " × " << b[i];
        }
    }
}

// A closure behind a charring disc, as the heat along the case runs one:
// with its outside film, the run ends once no later step can lift the bond
// line, the wall, the outer face or the probe past their peaks, so plain
// stepping on for an hour finds the very same peaks. Discs thin and thick
// (some charring through) on aluminium and steel, probed near the disc and
// deep, through short and long burns.
TEST(ConductionReference, AClosureEndsWithThePeaksPlainSteppingFinds) {
    struct Case {
        const char* name;
        double k, density, cp;  // the metal's
        double metal, disc, depth, burn;
    };
    const Case cases[] = {
        {"aluminium, 1/16 in disc, 3 s", 167, 2700, 896, 0.0127, 0.0015875, 0.004, 3},
        {"aluminium, 1/8 in disc, deep, 12 s", 167, 2700, 896, 0.0254, 0.003175, 0.02, 12},
        {"steel, 1/16 in disc charred through, 12 s", 42.7, 7850, 477, 0.0254, 0.0015875, 0.006, 12},
        {"steel, 1/4 in disc, deep, 20 s", 42.7, 7850, 477, 0.0381, 0.00635, 0.03, 20},
        {"steel 6 in, deep", 42.7, 7850, 477, 0.1524, 0.0015875, 0.14, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConductionSetup s;
        s.layers = {{0.29, 1360, 1470, c.disc, ablating_cells(c.disc), true}, {c.k, c.density, c.cp, c.metal, 8, false}};
        s.recession_rate = [](double) { return 0.0002; };
        s.initial_t = s.outer_t = 298.15;
        s.char_t = 723.15;
        s.t_end = c.burn;
        s.outer_h = 5;
        s.gas_side = [](double) { return std::optional<GasFilm>(GasFilm{900, 2900}); };
        s.emissivity = 0.3;
        s.keep_trace = true;
        s.probe_depth = c.disc + c.depth;
        const ConductionResult fast = conduct_1d(s);
        const ConductionResult plain = heat_reference::conduct_plainly(s, 3600);
        EXPECT_FALSE(fast.unfinished);
        EXPECT_GT(plain.probe_soak_peak, fast.probe_peak);  // the soak heats the probe past its burn
        EXPECT_EQ(fast.peak_bond, plain.peak_bond);
        EXPECT_EQ(fast.peak_outer, plain.peak_outer);
        EXPECT_EQ(fast.peak_wall_mean, plain.peak_wall_mean);
        EXPECT_EQ(fast.probe_soak_peak, plain.probe_soak_peak);
    }
}


// ---------------------------------------------------------------- charring stacks against plain stepping

// The gas of the heat along the case: its film from `from` to the burn's end.
GasBoundary steady_from(GasFilm film, double from, double burn) {
    return [film, from, burn](double t) -> std::optional<GasFilm> {
        if (t < from || t > burn + 1e-9) return std::nullopt;
        return film;
    };
}

// A charring layer in front of `metal`, heated by `gas` from `t_start` to the
// burn's end and cooling to still air through `h_outer`: the stack the heat
// along the case runs for a station behind a charring liner and for a
// closure behind a charring disc.
ConductionSetup charring_stack(const Material& charring, double thickness, std::vector<ConductionLayer> metal,
                               const CaseDesign& d, double t_start, GasBoundary gas, double h_outer) {
    ConductionSetup s;
    s.layers = {{charring.k, charring.density, charring.cp, thickness, ablating_cells(thickness), true}};
    s.layers.insert(s.layers.end(), metal.begin(), metal.end());
    const double rate = *charring.char_rate;
    s.recession_rate = [rate](double) { return rate; };
    s.initial_t = s.outer_t = d.loads.ambient_t;
    s.char_t = *charring.char_temp_c + 273.15;
    s.t_start = t_start;
    s.t_end = d.loads.burn_time;
    s.outer_h = h_outer;
    s.gas_side = std::move(gas);
    s.emissivity = gas_emissivity(gas_props(d, nullptr));
    return s;
}

// A closure's disc stack: its metal in cells by the depth the burn's heat
// reaches, stepped finer where the front can come near the metal, as the
// heat along the case cuts it.
ConductionSetup disc_stack(const CaseDesign& d, const Closure& closure, double length, double groove, double g) {
    const Material& disc = *material_by_key(closure.insulation->material);
    const Material& metal = *material_by_key(closure.material);
    const double burn = d.loads.burn_time;
    const double d_liner = d.tube.od - 2 * d.tube.wall - d.liner.clearance - 2 * d.liner.thickness;
    const GasFilm film{gas_film_coefficient(gas_props(d, nullptr), g, d_liner), d.loads.gas_t};
    const double emissivity = gas_emissivity(gas_props(d, nullptr));
    const double rho_cp = metal.density * metal.cp;
    const double rise = heat_detail::face_rise_bound(film.h, film.gas_t, emissivity, d.loads.ambient_t, burn, length,
                                                     metal.k, rho_cp);
    std::vector<ConductionLayer> cells;
    const double radiating = 4 * emissivity * STEFAN_BOLTZMANN * film.gas_t * film.gas_t * film.gas_t;
    for (const heat_detail::CellRun& run : heat_detail::cells_by_depth(
             length, metal.k, rho_cp, burn, heat_detail::cells_per_depth(rise), film.h + radiating)) {
        cells.push_back({metal.k, metal.density, metal.cp, run.width * static_cast<double>(run.count), run.count, false});
    }
    const double t = closure.insulation->thickness;
    ConductionSetup s = charring_stack(disc, t, cells, d, 0, steady_from(film, 0, burn), 5);
    s.probe_depth = t + groove;
    s.bares_when_through = true;
    if (*disc.char_rate * burn > t - 0.0003) {
        s.burn_step = heat_detail::burn_step_for(burn, rise);
        s.fine_cool_down = true;
    }
    return s;
}

// What the guard found: its counts and the largest differences, the
// analysis less plain stepping.
struct CharringGuard {
    int designs = 0, stations = 0, closures = 0, liners = 0, no_liner = 0, charred_discs = 0, late_peaks = 0;
    double latest = 0;  // s after the burn, the latest plain peak
    double station_low = 0, station_high = 0;  // K
    double liner_low = 0, liner_high = 0;      // m
    double closure_low = 0, closure_high = 0;  // K, its face and its probe
    void take(double& low, double& high, double diff) {
        low = std::fmin(low, diff);
        high = std::fmax(high, diff);
    }
};

// Plain 2 s steps far past where any run of the analysis ends: over three
// times as long as the latest peak any of these stacks reaches.
constexpr double plain_past = 6000;

// Charring liners of 10 to 15 mm (every charring material) on metal and
// wound walls of 2 to 60 mm, closures of four metals behind charring discs
// of 1/16 to 1/2 in, burns of 3 to 40 s: each station's and each closure's
// peak from the heat along the case, and the liner it suggests for a limit
// drawn about the wall's peak, against the same stacks stepped plainly for
// 6,000 s past the burn (the liner by the same bisection on the plain peaks,
// which jump by fractions of a kelvin as the front's steps fall differently:
// a thinner liner than the one found may hold).
CharringGuard charring_guard(int count, std::uint64_t seed) {
    CharringGuard out;
    SeededRandom rng(seed);
    const char* charring[] = {"paper", "paper-phenolic", "linen-phenolic", "silica-phenolic"};
    const char* walls[] = {"6061-T6", "7075-T6", "steel-4130", "ss-304", "gf-wet", "cf-wet"};
    const char* metals[] = {"6061-T6", "7075-T6", "steel-4130", "ss-304"};
    const double discs[] = {0.0015875, 0.003175, 0.00635, 0.009525, 0.0127};
    for (int i = 0; i < count; ++i) {
        CaseDesign d = heat_design(rng.uniform(3, 40));
        d.tube.material = walls[rng.below(6)];
        d.tube.wall = rng.log_uniform(0.002, 0.06);
        if (d.tube.material.ends_with("wet")) d.tube.winding = Winding{54.7, 3, 0.0005, 2, 0.0004, 125, "epoxy", false, false};
        d.liner.material = charring[rng.below(4)];
        d.liner.thickness = rng.uniform(0.010, 0.015);
        // A bore of 50 mm at least inside the liner.
        d.tube.od = std::fmax(rng.uniform(0.1, 0.3), 2 * (d.tube.wall + d.liner.thickness) + 0.05);
        d.loads.liner_exposure = d.loads.burn_time * rng.uniform(0.5, 1);
        d.loads.mass_flux = rng.uniform(100, 600);
        const double lengths[] = {rng.uniform(0.01, 0.06), rng.uniform(0.01, 0.06)};
        const double grooves[] = {rng.uniform(0.002, 0.008), rng.uniform(0.002, 0.008)};
        for (Closure* c : {&d.forward, &d.aft}) {
            c->material = metals[rng.below(4)];
            c->insulation = Insulation{charring[rng.below(4)], discs[rng.below(5)]};
        }
        const std::string what = fmt::format(
            "design {}: {} s, {} mm of {} on {} mm of {}, discs {} mm of {} on {} and {} mm of {} on {}", i,
            d.loads.burn_time, d.liner.thickness * 1e3, d.liner.material, d.tube.wall * 1e3, d.tube.material,
            d.forward.insulation->thickness * 1e3, d.forward.insulation->material, d.forward.material,
            d.aft.insulation->thickness * 1e3, d.aft.insulation->material, d.aft.material);
        SCOPED_TRACE(what);
        auto heat = [&] { return heat_along_case(d, nullptr, lengths[0], lengths[1], grooves[0], grooves[1]); };
        d.factors.wall_temp_limit = 5000;
        const auto first = heat();
        if (!first) {
            ADD_FAILURE() << first.error();
            continue;
        }
        ++out.designs;
        // A reading that never gets a thousandth of a kelvin above the air
        // is taken as at the air once nothing left can lift it past that;
        // any other is never read below its plain peak (but for rounding).
        const auto at_air = [&](double reference) { return reference <= d.loads.ambient_t + 1e-3; };
        const auto below = [&](double reference) { return at_air(reference) ? 1e-3 : 1e-9; };
        const Material& liner = *material_by_key(d.liner.material);
        const Material& tube = *material_by_key(d.tube.material);
        const double burn = d.loads.burn_time;
        auto station = [&](const HeatStation& st, double thickness) {
            ConductionSetup s = charring_stack(liner, thickness,
                                               {{tube.k, tube.density, tube.cp, d.tube.wall, 8, false}}, d,
                                               burn - st.exposed_for,
                                               steady_from(GasFilm{st.h_end, d.loads.gas_t}, burn - st.exposed_for, burn), 10);
            return heat_reference::conduct_plainly(s, plain_past);
        };
        // The head-end station (the least flux), the worst, and one between.
        const std::size_t n = first->stations.size();
        for (const std::size_t k : {std::size_t{0}, first->worst, 4 + rng.below(n - 5)}) {
            const HeatStation& st = first->stations[k];
            const ConductionResult plain = station(st, d.liner.thickness);
            ++out.stations;
            const double reference = plain.peak_bond;
            if (!at_air(reference)) {
                out.late_peaks += plain.t_peak > burn + 900;
                out.latest = std::fmax(out.latest, plain.t_peak - burn);
                EXPECT_LT(plain.t_peak, burn + plain_past / 2);  // the plain run saw its peak pass
            }
            const double diff = st.peak - reference;
            out.take(out.station_low, out.station_high, diff);
            EXPECT_GE(diff, -below(reference)) << "station " << k;
            EXPECT_LE(diff, 0.01) << "station " << k;
        }
        // Both closures: the metal's face and the probe.
        const double g_aft = d.loads.mass_flux;
        const std::pair<const Closure*, const HeatTrace*> ends[] = {{&d.forward, &first->forward},
                                                                    {&d.aft, &first->aft}};
        for (std::size_t k = 0; k < 2; ++k) {
            const auto& [closure, trace] = ends[k];
            const ConductionResult plain = heat_reference::conduct_plainly(
                disc_stack(d, *closure, lengths[k], grooves[k], k == 0 ? 0.25 * g_aft : g_aft), plain_past);
            ++out.closures;
            out.charred_discs += plain.burned_through;
            for (const auto& [engine, reference] : {std::pair{trace->peak, plain.peak_bond},
                                                    std::pair{trace->probe_soak_peak, plain.probe_soak_peak}}) {
                out.take(out.closure_low, out.closure_high, engine - reference);
                EXPECT_GE(engine - reference, -below(reference)) << "closure " << k;
                EXPECT_LE(engine - reference, 0.01) << "closure " << k;
            }
        }
        // The liner for a limit about the worst station's peak.
        const HeatStation& worst = first->stations[first->worst];
        d.factors.wall_temp_limit = worst.peak + 2 + rng.uniform(-4, 4);
        const auto searched = heat();
        if (!searched) {
            ADD_FAILURE() << searched.error();
            continue;
        }
        const double target = *d.factors.wall_temp_limit - 2;
        const double hi = std::fmin(0.2 * (d.tube.od - 2 * d.tube.wall), 0.015);
        auto holds = [&](double thickness) {
            const ConductionResult r = station(worst, thickness);
            return !r.burned_through && r.peak_bond <= target;
        };
        if (!holds(hi)) {
            ++out.no_liner;
            EXPECT_FALSE(searched->liner_needed);
            continue;
        }
        if (!searched->liner_needed) {
            ADD_FAILURE() << "no liner suggested where " << hi * 1e3 << " mm holds plainly";
            continue;
        }
        ++out.liners;
        const double plain = halvings(0, hi, 17, holds).second;
        const double diff = *searched->liner_needed - plain;
        out.take(out.liner_low, out.liner_high, diff);
        EXPECT_GE(diff, -hi / (1 << 17)) << "liner";
        EXPECT_LE(diff, 1e-5) << "liner";
    }
    return out;
}

std::string guard_text(const CharringGuard& g) {
    return fmt::format(
        "{} designs: {} stations, {} closures ({} discs charred through), {} liners found, {} with none; {} peaks "
        "past 900 s after the burn, the latest {:.0f} s. Analysis less plain: stations {:.2e} to {:.2e} K, closures {:.2e} to {:.2e} K, "
        "liners {:.2e} to {:.2e} mm",
        g.designs, g.stations, g.closures, g.charred_discs, g.liners, g.no_liner, g.late_peaks, g.latest, g.station_low,
        g.station_high, g.closure_low, g.closure_high, g.liner_low * 1e3, g.liner_high * 1e3);
}

TEST(CharringGuard, PeaksAndLinersAreThosePlainSteppingFinds) {
    const CharringGuard g = charring_guard(20, 0xc4a2);
    SCOPED_TRACE(guard_text(g));
    EXPECT_EQ(g.designs, 20);
    EXPECT_GT(g.liners, 8);
    EXPECT_GT(g.charred_discs, 2);
    EXPECT_GT(g.late_peaks, 4);
}

// By hand, over many more designs:
//   engine_tests --gtest_also_run_disabled_tests --gtest_filter=CharringGuard.DISABLED_Hundreds
TEST(CharringGuard, DISABLED_Hundreds) {
    const CharringGuard g = charring_guard(400, 0x5eed100);
    fmt::print("{}\n", guard_text(g));
}

}  // namespace
}  // namespace vessora
