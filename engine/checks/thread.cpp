// Thread callout texts and the rows of a closure threaded into the tube.
#include "engine/marks.hpp"
#include "engine/checks.hpp"
#include "engine/checks/common.hpp"

#include <cmath>

#include <fmt/format.h>

#include "engine/util.hpp"

namespace vessora {

std::string trimmed_decimal(double value) {
    // Trailing zeros go first, then a bare point: 1.500 becomes "1.5" and 2.000 becomes "2". The
    // point also stops the trimming, so 10.000 ends as "10" and not "1".
    std::string text = fixed(value, 3);
    while (text.ends_with('0')) text.pop_back();
    while (text.ends_with('.')) text.pop_back();
    return text;
}

// Diameter and pitch come in metres. A metric external thread of 0.05 and 0.0015 reads
// "M50x1.5-6g"; an inch internal thread of 0.0508 with 12 threads per inch reads "2-12 UN-2B".
std::string thread_designation(bool metric, double major_d, double pitch, bool external) {
    if (metric) {
        return fmt::format("M{}x{}-{}", fixed(major_d * 1000, 0), trimmed_decimal(pitch * 1e3), external ? "6g" : "6H");
    }
    // Inch threads are named by threads per inch, the inverse of the pitch. Rounding removes the
    // residue left by keeping the pitch in metres.
    return fmt::format("{}-{} UN-{}", trimmed_decimal(major_d / 0.0254), plain(std::round(0.0254 / pitch)),
                       external ? "2A" : "2B");
}

}  // namespace vessora

// ---------------------------------------------------------------- a closure threaded into the tube

namespace vessora::checks {

namespace {

// 0.9 π: the basic FED-STD-H28 shear areas less 10 %.
constexpr double shear_area_factor = 2.827433388230814;
// 0.5 + 0.57735 × 0.649519 (internal) and 0.5 + 0.57735 × √3/4 (external).
constexpr double internal_flank = 0.87499979465;
// Lower than the internal factor, so at equal diameter and engagement the external thread has 6/7
// of the internal shear area.
constexpr double external_flank = 0.7500000555499999;

}  // namespace

// The layout must have a thread, since it is dereferenced unchecked. Six rows follow, an ultimate
// and a yield one for the tube's internal thread, for the closure's external thread and for the
// wall left under the thread.
void thread_rows(const EndFrame& f, std::vector<CheckRow>& rows) {
    const ThreadLayout& th = *f.layout.thread;
    const double engaged = th.engagement;
    const double major = th.major_d;
    // The internal thread strips at the major diameter and the external one at the minor, so the
    // two areas use different diameters. With 20 mm engaged on a major diameter of 50 mm, a_int is
    // 2.827 × 0.02 × 0.05 × 0.875 = 0.00247 m².
    const double a_int = shear_area_factor * engaged * major * internal_flank;
    const double a_ext = shear_area_factor * engaged * th.minor_d * external_flank;
    // The wall under the thread starts at the major diameter, where the tube is cut deepest, and
    // ends at the least OD.
    const double ri = major / 2;
    const double ro = f.least_od / 2;
    const Allowables& tube = f.tube_allowables;
    const Allowables& closure = f.closure_allowables;
    const double p = f.pressure;
    const double df_u = f.df_ultimate;
    const double df_y = f.df_yield;
    const double load = f.end_load;
    const bool texts = f.texts();

    // `applied` already includes the design factor, which `factor` carries once more for
    // capacity_row. `end_load` marks the rows driven by the end load rather than by pressure
    // directly, and `of_tube` picks the material that the strength is credited to.
    struct Row {
        std::string_view suffix, name;
        Quantity quantity;
        double applied, allowable, factor;
        std::string basis;
        std::string_view formula;
        bool end_load;
        std::string_view what;
        double strength;
        bool of_tube;
    };
    // Shear yield is taken as 0.577 × Fty, the von Mises ratio 1/√3. `allowable` is a force or a
    // pressure to match `quantity`, while `strength` is the material stress quoted as its source.
    const Row table[] = {
        {"thread.case_u", "Case thread shear (ultimate)", Quantity::force, load * df_u, tube.fsu * a_int, df_u,
         text_if(texts, [&] { return fmt::format("{} engaged, Fsu ({})", inch_length_text(engaged, 3), celsius(tube.temperature_k)); }),
         "p = Fsu · A_int / A_load   (A_int: FED-STD-H28 internal thread shear area less 10%)", true, "Fsu", tube.fsu,
         true},
        {"thread.case_y", "Case thread shear (yield)", Quantity::force, load * df_y, 0.577 * tube.fty * a_int, df_y,
         "0.577 × Fty", "p = 0.577 · Fty · A_int / A_load", true, "0.577 × Fty", 0.577 * tube.fty, true},
        {"thread.closure_u", "Closure thread shear (ultimate)", Quantity::force, load * df_u, closure.fsu * a_ext, df_u,
         text_if(texts, [&] { return fmt::format("Fsu ({})", celsius(f.closure_temperature)); }),
         "p = Fsu · A_ext / A_load", true, "Fsu",
         closure.fsu, false},
        {"thread.closure_y", "Closure thread shear (yield)", Quantity::force, load * df_y,
         0.577 * closure.fty * a_ext, df_y, "0.577 × Fty", "p = 0.577 · Fty · A_ext / A_load", true, "0.577 × Fty",
         0.577 * closure.fty, false},
        {"thread.section_u", "Wall under the thread, burst", Quantity::pressure, p * df_u,
         barlow_pressure(tube.ftu, ro, ri), df_u,
         text_if(texts, [&] { return fmt::format("Barlow, wall {} under the thread", inch_length_text(ro - ri, 3)); }),
         "p = 2 · Ftu · t / (ri + ro)   (Barlow, wall under the thread)", false, "Ftu", tube.ftu, true},
        {"thread.section_y", "Wall under the thread, yield", Quantity::pressure, p * df_y,
         lame_yield_pressure(tube.fty, ro, ri), df_y, "Lamé, von Mises",
         "p where the von Mises stress under the thread (Lamé) reaches Fty", false, "Fty", tube.fty, true},
    };
    for (const Row& t : table) {
        CheckRow& r =
            rows.emplace_back(capacity_row(f.id(t.suffix), f.part, std::string(t.name), t.quantity, t.applied,
                                           t.allowable, t.factor, p, texts ? t.basis : std::string(), "help-thread"));
        // A row without texts stops here with its numbers. The strength source is skipped as well,
        // and with it the notes on unverified values.
        if (!texts) continue;
        with_formula(r, std::string(t.formula));
        if (t.end_load) with_input(r, "End load", f.end_load_text);
        if (t.of_tube) add_strength_source(r, f.tube_material, tube, t.what, t.strength);
        else add_strength_source(r, f.closure_material, closure, t.what, t.strength);
    }
}

}  // namespace vessora::checks
