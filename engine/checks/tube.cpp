// The tube wall's rows, the entry of the whole check table, and the inputs
// common to the joint and gland rows.
#include "engine/marks.hpp"
#include "engine/checks.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "engine/checks/common.hpp"
#include "engine/geometry.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

using namespace checks;

// Netting theory and first-ply failure of a filament-wound wall.
void wound_wall_rows(const TubeLamina& lamina, double p, double df_u, double df_y, const std::string& temperature,
                     bool texts, std::vector<CheckRow>& rows) {
    const Winding& w = lamina.winding;
    const double theta = w.angle_deg * std::numbers::pi / 180;
    // The fibre strength comes in already derated for temperature; the knockdown is applied on top
    // of it.
    const double x = lamina.knockdown * lamina.xt;
    const double t_hel = w.helical_layers * w.helical_layer_t;
    const double t_hoop = w.hoop_layers * w.hoop_layer_t;
    const double r = lamina.mean_radius;

    // The helical fibres alone carry the axial load; the hoop load is shared
    // with the hoop layers, which take what the helicals leave (none past
    // tan²θ = 2, where the helicals alone over-carry the hoop direction).
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // From the axial balance p·r/2 = x·t_hel·cos²θ. With x = 1000 MPa, 2 mm of helicals at 55° and
    // r = 50 mm it gives 2 × 1000 × 2 × 0.329 / 50 = 26.3 MPa.
    const double axial = 2 * x * t_hel * c * c / r;
    double hoop;
    if (t_hoop > 0) {
        const double tan = std::tan(theta);
        // The share of the hoop load left to the hoop layers. Helicals that carry p·r/2 along the
        // tube carry p·r/2 · tan²θ around it. At 45° tan²θ is 1, so the hoop layers take half.
        const double d = 1 - 0.5 * tan * tan;
        // Infinity leaves the axial limit to govern in the fmin below, and avoids a zero or
        // negative divisor.
        hoop = d <= 0 ? std::numeric_limits<double>::infinity() : x * t_hoop / (d * r);
    } else {
        // With no hoop layers the helicals have to carry the whole hoop load p·r by themselves.
        hoop = x * t_hel * s * s / r;
    }
    // The wall bursts at the lower of the two limits, whichever fibre direction gives out first.
    rows.push_back(capacity_row("tube.fibre", "Tube", "Fibre burst (netting)", Quantity::pressure, p * df_u,
                                std::fmin(axial, hoop), df_u, p,
                                text_if(texts,
                                        [&] {
                                            return fmt::format("Netting theory, fibre strength {} × {} knockdown "
                                                               "at {}",
                                                               mpa_text(lamina.xt, 0), plain(lamina.knockdown),
                                                               temperature);
                                        }),
                                "help-composite"));

    // Matrix cracks weep through an unlined wall; a sealed liner holds the
    // gas, so then the row is shown but does not rate the case.
    const FirstPlyFailure fpf = first_ply_failure(lamina, w, r);
    // Rated with the yield factor, since cracking of the matrix comes before the fibres burst. The
    // reference is used again below, so no row may be added to the vector in between.
    CheckRow& weep = rows.emplace_back(capacity_row(
        "tube.weep_y", "Tube", w.sealed ? "First-ply matrix cracking (sealed liner)" : "Weep: first-ply failure",
        Quantity::pressure, p * df_y, fpf.pressure, df_y, p,
        text_if(texts,
                [&] {
                    return fmt::format("Laminate theory, Tsai-Wu: {} in the {} plies at {}{}", fpf.mode, fpf.plies,
                                       temperature,
                                       w.sealed ? "; the sealed liner keeps cracks from leaking, so this does not set "
                                                  "the rating"
                                                : "; an unlined wound wall leaks through matrix cracks");
                }),
        "help-composite"));
    // Only the capacity is cleared; applied and allowable pressure stay in the row for the reader.
    if (w.sealed) weep.capacity.reset();
}

// Burst and yield of a metal wall from ri to ro: `burst_basis` and
// `yield_basis` say where; the inputs are the wall used, the radii and the
// temperature. Without `texts` only the numbers are given.
struct MetalWall {
    // These are views, so the strings behind them must outlive the struct; check_table passes
    // literals. The texts further down are owned, because they are formatted at run time.
    std::string_view burst_id, burst_name, yield_id, yield_name;
    double ro, ri;
    // The members from here up are what the numeric rows need. Those below default to empty, so a
    // caller may list the first seven and fill in the rest when texts are wanted.
    bool texts;
    std::string burst_basis{}, yield_basis{};
    std::string wall_used{}, burst_radii{}, yield_radii{}, temperature{};
};

// Serves both the body wall and the bored seal zone. The caller picks the radii and allowables
// that belong together: this function does not check that the temperature text matches the
// allowables.
void metal_wall_rows(const MetalWall& m, const Material& material, const Allowables& a, double p, double df_u,
                     double df_y, std::vector<CheckRow>& rows) {
    // Both rows show the same wall and temperature; the radii text is passed in because burst and
    // yield may word it differently.
    auto inputs = [&](CheckRow& r, const std::string& radii) {
        with_input(r, "Wall used", m.wall_used);
        with_input(r, "Radii", radii);
        with_input(r, "Temperature", m.temperature);
    };
    // The burst row is finished before the yield row is added, because adding a row may move the
    // vector's storage and leave this reference dangling. The Barlow limit for Ftu = 310 MPa, ro =
    // 50 mm and ri = 47 mm is 2 × 310 × 3 / 97 = 19.2 MPa.
    CheckRow& burst = rows.emplace_back(capacity_row(std::string(m.burst_id), "Tube", std::string(m.burst_name),
                                                     Quantity::pressure, p * df_u, barlow_pressure(a.ftu, m.ro, m.ri),
                                                     df_u, p, m.burst_basis, "help-tube"));
    if (m.texts) {
        with_formula(burst, "p = 2 · Ftu · t / (ri + ro)   (Barlow, mean diameter)");
        inputs(burst, m.burst_radii);
        // Besides naming the source, this puts the notes on an unverified Ftu on the row. It runs
        // only with texts, so rows of bare numbers carry none of them.
        add_strength_source(burst, material, a, "Ftu", a.ftu);
    }

    CheckRow& yield = rows.emplace_back(
        capacity_row(std::string(m.yield_id), "Tube", std::string(m.yield_name), Quantity::pressure, p * df_y,
                     lame_yield_pressure(a.fty, m.ro, m.ri), df_y, p, m.yield_basis, "help-tube"));
    if (m.texts) {
        with_formula(yield, "p where the von Mises stress at the bore (Lamé, closed ends) reaches Fty");
        inputs(yield, m.yield_radii);
        add_strength_source(yield, material, a, "Fty", a.fty);
    }
}

}  // namespace

// The materials are looked up as tube, forward, aft, and the first failure is returned, so a
// design with several unknown materials reports one at a time.
std::expected<CheckMaterials, std::string> check_materials(const CaseDesign& design) {
    auto tube_material = resolve_tube_material(design);
    if (!tube_material) return std::unexpected(std::move(tube_material.error()));
    const auto forward_material = find_material(design.forward.material);
    if (!forward_material) return std::unexpected(forward_material.error());
    const auto aft_material = find_material(design.aft.material);
    if (!aft_material) return std::unexpected(aft_material.error());
    // The tube's material is moved in as a value of its own, while the closures are held as
    // pointers to what find_material refers to. Those pointers are good only as long as that
    // storage is.
    return CheckMaterials{std::move(*tube_material), &forward_material->get(), &aft_material->get()};
}

// Nothing here depends on the pressure being checked, so one context can serve several calls of
// check_table at different pressures.
CheckContext check_context(const CaseDesign& design, const CheckMaterials& materials, const PartTemps& temps,
                           double df_ultimate, double df_yield, RowTexts texts) {
    const double exposure = design.factors.exposure_h;
    // An end without a temperature of its own takes that of the tube wall.
    const double t_fwd = temps.tube_fwd.value_or(temps.tube);
    const double t_aft = temps.tube_aft.value_or(temps.tube);
    const Material& tm = materials.tube;
    // The tube's strengths are needed at four temperatures: the wall, both ends, and the hotter
    // end for the seal zone. Exposure time is the same for all parts. The strengths and the thrust
    // factor are worked out here once, not per row.
    return CheckContext{
        .design = design,
        .tube_material = tm,
        .forward_material = *materials.forward,
        .aft_material = *materials.aft,
        .tube_wall = allowables_at(tm, temps.tube, exposure),
        .tube_forward = allowables_at(tm, t_fwd, exposure),
        .tube_aft = allowables_at(tm, t_aft, exposure),
        .tube_hotter = allowables_at(tm, std::fmax(t_fwd, t_aft), exposure),
        .forward_closure = allowables_at(*materials.forward, temps.forward, exposure),
        .aft_closure = allowables_at(*materials.aft, temps.aft, exposure),
        .temps = temps,
        .df_ultimate = df_ultimate,
        .df_yield = df_yield,
        .texts = texts,
        .thrust = thrust_per_pressure(design),
    };
}

std::expected<std::vector<CheckRow>, std::string> check_tube(const CaseDesign& design, const ClosureLayout& forward,
                                                             const ClosureLayout& aft, double pressure,
                                                             const PartTemps& temps, double df_ultimate,
                                                             double df_yield, RowTexts texts) {
    const auto materials = check_materials(design);
    if (!materials) return std::unexpected(materials.error());
    // The materials stay alive in this frame until check_table has returned, which matters for
    // whatever the context refers to rather than copies.
    return check_table(check_context(design, *materials, temps, df_ultimate, df_yield, texts), forward, aft, pressure);
}

// The rows come in a fixed order: tube wall, then the forward joint, then the aft one. Material
// lookups have already succeeded by now, so there is no error to return.
std::vector<CheckRow> check_table(const CheckContext& context, const ClosureLayout& forward, const ClosureLayout& aft,
                                  double pressure) {
    const CaseDesign& design = context.design;
    const PartTemps& temps = context.temps;
    const double df_ultimate = context.df_ultimate;
    const double df_yield = context.df_yield;
    std::vector<CheckRow> rows;
    // A larger table still works, but growth moves the rows and invalidates references to them.
    rows.reserve(96);  // a whole table fits (the presets make up to 79 rows): rows are large to move
    const Tube& tube = design.tube;
    const double p = pressure;
    const bool texts = context.full();
    // The same wall temperature is quoted in several texts, so it is formatted once. Without texts
    // the formatting is skipped.
    const std::string temperature = text_if(texts, [&] { return celsius(temps.tube); });
    if (const std::optional<TubeLamina> lamina = lamina_at_temperature(design, temps.tube)) {
        wound_wall_rows(*lamina, p, df_ultimate, df_yield, temperature, texts, rows);
    } else {
        // At the thinnest wall the stock's tolerances allow; a tube bored
        // out from its stock between its least OD and its largest bore.
        const double t = body_wall(tube);
        // The margin of a nanometre keeps rounding alone from labelling a nominal wall as thinner.
        const bool thinner = t < tube.wall - 1e-9;
        const bool bored = bored_out(tube);
        // A bored-out tube is taken at its least OD, others at the nominal one. The inner radius
        // follows from the wall, so the two radii differ by exactly t: a 100 mm OD with t = 2.9 mm
        // gives 50 and 47.1 mm.
        const double ro = bored ? (tube.od - od_allowance(tube)) / 2 : tube.od / 2;
        const double ri = ro - t;
        MetalWall wall{"tube.burst", "Hoop burst", "tube.yield", "Yield at the bore", ro, ri, texts};
        if (texts) {
            // A wall at nominal thickness needs no note, even when bored out. The choice for
            // `wall_used` below asks about boring first, so such a tube is still described there
            // by its boring.
            const std::string wall_note =
                !thinner ? std::string()
                : bored  ? fmt::format(", on the bored-out wall {} (nominal {})", length_text(t), length_text(tube.wall))
                         : fmt::format(", on the worst-case wall {} (nominal {})", inch_length_text(t, 4),
                                       inch_length_text(tube.wall, 4));
            wall.burst_basis = fmt::format("Barlow (mean diameter) with Ftu at {}{}", temperature, wall_note);
            wall.yield_basis = fmt::format("Lamé thick wall, von Mises, with Fty at {}{}", temperature, wall_note);
            wall.wall_used =
                bored     ? bored_out_wall_text(tube)
                : thinner ? fmt::format("worst-case wall {}: nominal {} less the stock's wall tolerance",
                                        length_text(t), length_text(tube.wall))
                          : fmt::format("nominal wall {} (no stock tolerance known)", length_text(tube.wall));
            wall.burst_radii = fmt::format("ro {} ({} OD / 2), ri {}", length_text(ro), bored ? "least" : "nominal",
                                           length_text(ri));
            wall.yield_radii = fmt::format("ro {}, ri {}", length_text(ro), length_text(ri));
            wall.temperature = fmt::format("{}, the tube wall at its hottest", temperature);
        }
        // The body wall uses the strengths at the wall temperature, the one quoted in the texts
        // above; the seal zone further down uses those of the hotter end.
        metal_wall_rows(wall, context.tube_material, context.tube_wall, p, df_ultimate, df_yield, rows);

        // Where the ends are bored for the O-rings the wall is thinner still.
        const double seal_bore = largest_seal_bore(design);
        // largest_seal_bore returns this same nominal bore when the stock is unknown or no seal
        // zones are bored, so the comparison also leaves out the seal rows in those cases. The
        // small margin absorbs rounding.
        if (seal_bore > tube.od - 2 * tube.wall + 1e-9) {
            const double t_s = least_tube_wall(tube);
            const double od = tube.od - od_allowance(tube);
            const double so = od / 2;
            // Derived from the least wall, so the radii describe the thinnest section even if the
            // seal bore's diameter gives a slightly different figure.
            const double si = so - t_s;
            MetalWall seal{"tube.seal_burst",
                           "Hoop burst at the bored seal zone",
                           "tube.seal_yield",
                           "Yield at the bored seal zone",
                           so,
                           si,
                           texts};
            if (texts) {
                // One pair of rows stands for the seal zones at both ends, so it uses the hotter
                // end, where the tube is taken to be weaker. The temperature is read from the
                // allowables themselves and therefore matches the strengths used.
                const std::string hot = celsius(context.tube_hotter.temperature_k);
                seal.burst_basis = fmt::format("Barlow, wall {} at its thinnest (OD at its least, seal bore Ø{} "
                                               "at its largest), Ftu at {}",
                                               inch_length_text(t_s, 4), inch_length_text(seal_bore, 3), hot);
                seal.yield_basis = fmt::format("Lamé thick wall, von Mises, Fty at {}", hot);
                seal.wall_used = fmt::format("bored seal-zone wall {}: OD at its least ({}) less the seal bore at "
                                             "its largest ({} + {})",
                                             length_text(t_s), inch_length_text(od, 3), inch_length_text(seal_bore, 3),
                                             inch_length_text(machined_tolerance, 3));
                seal.burst_radii = fmt::format("ro {}, ri {}", length_text(so), length_text(si));
                // Unlike the body wall, both radii texts are the same here.
                seal.yield_radii = seal.burst_radii;
                seal.temperature = fmt::format("{}, the tube wall at the hotter end", hot);
            }
            metal_wall_rows(seal, context.tube_material, context.tube_hotter, p, df_ultimate, df_yield, rows);
        }
    }

    // Both ends go through the same function and append to the same table; the layout passed in
    // tells them apart.
    check_joints(context, forward, p, rows);
    check_joints(context, aft, p, rows);
    return rows;
}

// Adds the four inputs in one fixed order, so that joint rows read alike. The strings are taken by
// value and moved on, and the row is returned for chaining.
CheckRow& with_joint_inputs(CheckRow& row, std::string wall_used, std::string temperature, std::string fasteners,
                            std::string end_load) {
    with_input(row, "Wall used", std::move(wall_used));
    with_input(row, "Temperature", std::move(temperature));
    with_input(row, "Fasteners", std::move(fasteners));
    return with_input(row, "End load", std::move(end_load));
}

// True when neither the seal zones nor the whole tube is bored. The nominal bore then comes
// straight from the stock, and the gland rows inform without deciding.
bool gland_rows_advisory(const CaseDesign& design) {
    // Only a bore machined from stock of known tolerance is worth a decision.
    return !seal_zones_bored(design.tube) && !bored_out(design.tube);
}

CheckRow& with_gland_inputs(CheckRow& row, std::string bore_range, std::string gland, bool stock_tolerance_known,
                            const CaseDesign& design) {
    with_input(row, "Bore range", std::move(bore_range));
    with_input(row, "Gland", std::move(gland));
    // The flag is only ever raised here. A row that was advisory before stays so, even for a tube
    // with a machined bore.
    if (gland_rows_advisory(design)) row.advisory = true;
    constexpr std::string_view note = "no stock tolerance is known for this tube: the bore range is only its nominal ID";
    // Independent of the advisory flag: a row can be advisory, unverified, both or neither. The
    // note goes in through append_once, as the row may have collected notes already.
    if (!stock_tolerance_known) append_once(row.unverified, std::string(note));
    return row;
}

}  // namespace vessora
