/*
 * Builds starting case designs, from a preset size or a maker's published case, and shapes the aft
 * closure and nozzle of a design handed to it. template_design reads the id; preset_design picks a
 * tube and fills in liner, closures, nozzle, factors and loads, and lay_out_template_aft then fits
 * the nozzle. For a maker's case, rework_for_reference puts the published tube, snap rings and
 * liner over that result. The aft layouts change the design in place and size by trial, laying the
 * closure out again after each change, so tube, liner, seal, loads and factors must be set before
 * they run. Designs hold metres; the reference table holds inches, converted as it is read.
 */
#include "engine/marks.hpp"
#include "engine/presets.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "engine/catalog.hpp"
#include "engine/geometry.hpp"
#include "engine/heat.hpp"
#include "engine/layout.hpp"
#include "engine/length_texts.hpp"
#include "engine/materials.hpp"
#include "engine/oring.hpp"
#include "engine/util.hpp"
#include "engine/validate.hpp"

namespace vessora {

namespace {

using units::inch;
using units::psi;

// Where the Loki Research cases' sources are published. A setting: the
// address may move.
constexpr std::string_view LOKI_TECH_INFO = "https://www.lokiresearch.com/";
// The research note on the Animal Motor Works cases.
constexpr std::string_view AMW_NOTE = "docs/research/amw_cases.md";

std::unexpected<std::string> refuse(std::string sentence) { return std::unexpected(std::move(sentence)); }

// Rounded up to a whole step, an exact multiple staying as it is.
double step_up(double x, double step) { return std::ceil(x / step - 1e-9) * step; }

// The hardware steps of sizes the engine chooses.
double size_step(const CaseDesign& d) { return d.hardware == Hardware::metric ? 0.0005 : 0.00079375; }
// An insert steps by 1/64 in, half the 1/32 in of size_step; in metric both step by 0.5 mm.
double insert_step(const CaseDesign& d) { return d.hardware == Hardware::metric ? 0.0005 : 0.000396875; }

// The tube's standard screw: small cases take 8-32 (M4), larger 1/4-20 (M6).
std::string standard_screw(const CaseDesign& d) {
    // The limit is 2.5 in of outer diameter; a tube of exactly 2.5 in takes the larger screw.
    const bool small = d.tube.od < 0.0635;
    if (d.hardware == Hardware::metric) return small ? "M4x0.7" : "M6x1.0";
    return small ? "8-32" : "1/4-20";
}

// The prefix alone is not enough: a graphite key that the material library lacks fails here, so
// choose_graphite_grade moves on to its next candidate.
bool library_graphite(std::string_view key) { return key.starts_with("graphite") && material_by_key(key); }

// The pressure the aft end is sized at: the MEOP, or a higher rating asked for.
double sizing_pressure(const CaseDesign& d) { return std::fmax(d.loads.meop, d.loads.rate_to.value_or(0)); }

double tan_deg(double deg) { return std::tan(deg * std::numbers::pi / 180); }

// The cone of a nozzle, as the layouts size it.
struct Cone {
    double r_t = 0;    // throat radius
    double l_div = 0;  // diverging length
    double tan_c = 0;  // converging half-angle's tangent, at least 1e-6
};
// An exit no wider than the throat gives a diverging length of 0, and the floors on both tangents
// keep the divisions finite at a half-angle of 0. Example: an exit 2.2 times the throat at 15°
// gives 0.6 / 0.268, a cone about 2.24 throat diameters long.
Cone cone_of(const Nozzle& n) {
    Cone c;
    c.r_t = n.throat_d / 2;
    c.l_div = std::fmax((n.exit_d - n.throat_d) / 2, 0) / std::fmax(tan_deg(n.div_half_angle), 1e-6);
    c.tan_c = std::fmax(tan_deg(n.conv_half_angle), 1e-6);
    return c;
}

// A dash number set on the aft seal is passed on as the ring to use; with none set, oring_for_seal
// has just the bore to go by. The bore is the bare tube's, without the liner.
std::expected<GlandCheck, std::string> aft_bore_oring(const CaseDesign& d) {
    const double bore = d.tube.od - 2 * d.tube.wall;
    const auto& dash = d.aft.seal.dash;
    return oring_for_seal(bore, dash ? std::optional<std::string_view>(*dash) : std::nullopt);
}

// The plate thickness comes first because the layout is built around it; end 1 is the aft one. An
// error from either step is handed back as it is.
std::expected<ClosureLayout, std::string> lay_out_aft(const CaseDesign& d, double pressure, double temperature) {
    auto plate = bulkhead_plate(d, 1, pressure, temperature);
    if (!plate) return std::unexpected(plate.error());
    return layout_closure(d, 1, *plate);
}

// ---------------------------------------------------------------- carrier tests

constexpr double WALL_3_32 = 0.0023812489999999998;  // 3/32 in less 1e-9
// These limits, like the one above, sit 1e-9 m below their inch fraction, so that a size landing
// exactly on the fraction passes in spite of rounding.
constexpr double CONTACT_5_64 = 0.001984374;
constexpr double FILLET_0_010 = 0.000253999;
constexpr double WALL_1_16 = 0.001587499;
constexpr double WALL_1_8 = 0.003174999;

// An unknown material gives infinity, so that the smaller of two strengths is then the known one.
// If neither is known, the bearing test in ledge_passes does not limit the design.
double fbru_or_infinite(std::string_view key, double temperature, double exposure_h) {
    const Material* m = material_by_key(key);
    return m ? allowables_at(*m, temperature, exposure_h).fbru : std::numeric_limits<double>::infinity();
}

// Whether the ledge that carries the nozzle is wide and strong enough. Without graphite data it is
// a plain width test, 3/32 in on the radius; with it, the contact width, the fillet under a
// shoulder and the bearing stress must all hold.
bool ledge_passes(const CaseDesign& d, const ClosureGeometry& g, bool shouldered, double p, double temperature) {
    if (!g.graphite) return (g.nozzle_bore.value_or(0) - g.lip_hole.value_or(0)) / 2 >= WALL_3_32;
    const auto [inner, outer] = g.graphite->contact;
    // Written as a negated >= so that a NaN width fails instead of slipping through.
    if (!(outer - inner >= CONTACT_5_64)) return false;
    if (shouldered && !(g.graphite->fillet_r >= FILLET_0_010)) return false;
    if (!g.nozzle_bore || !g.lip_hole) return true;
    const double o = d.nozzle.outer_d;
    // The contact pair holds radii, doubled here to diameters for the area of the ring.
    const double contact = std::numbers::pi / 4 * ((2 * outer) * (2 * outer) - (2 * inner) * (2 * inner));
    const double fbru = std::fmin(fbru_or_infinite(d.nozzle.material, temperature, d.factors.exposure_h),
                                  fbru_or_infinite(d.aft.material, temperature, d.factors.exposure_h));
    // Chamber pressure is taken over the nozzle's whole outer diameter and raised by the ultimate
    // factor. The floor keeps the next division finite when the pressure is 0.
    const double load = std::fmax(std::numbers::pi / 4 * p * o * o * d.factors.df_ultimate, 1e-12);
    // Asks for a 3 % margin: a factored load of 10 kN needs contact area times bearing strength of
    // at least 10.3 kN. The weaker of nozzle and closure sets the strength.
    return contact * fbru / load - 1 >= 0.03;
}

// Finds the carrier's thinnest wall outside the nozzle bore: under the O-ring gland, and at each
// seal, whose third value is a diameter. Example: a 50 mm plug, a 40 mm bore and a 2.2 mm gland
// leave 5 - 2.2 = 2.8 mm, above the 2.38 mm limit.
bool carrier_wall_passes(const ClosureLayout& aft) {
    const ClosureGeometry& g = aft.layout;
    if (!g.nozzle_bore) return false;
    double wall = (g.plug_d - *g.nozzle_bore) / 2 - aft.gland.depth;
    for (const auto& seal : g.seals) wall = std::fmin(wall, (seal[2] - *g.nozzle_bore) / 2);
    return wall >= WALL_3_32;
}

// A layout with no carried nozzle passes, as there is no separate wall to test. With one, the wall
// along the length is tested first, and then again where the O-ring groove lies.
bool nozzle_walls_pass(const ClosureGeometry& g) {
    if (!g.carried) return true;
    // When no least wall can be given, this test is passed over and the groove test still runs.
    if (auto least = least_wall_over_length(*g.carried); least && !(*least >= WALL_1_16)) return false;
    if (!g.nozzle_seal) return true;
    const auto [z, w, d] = *g.nozzle_seal;
    return least_wall_in_window(*g.carried, g.face, g.plate, z, w, d) >= WALL_1_16;
}

// How much longer the nozzle must be so its O-ring groove keeps its setbacks
// (graphite) or lies behind the carrier's seat.
double nozzle_shortfall(const ClosureGeometry& g) {
    if (g.graphite && !g.graphite->setbacks.empty() && g.nozzle_seal) {
        const auto [before, after] = g.graphite->setbacks.front();
        const double least = g.graphite->setback_min;
        // Each side's lack is added separately, so spare room on one side does not pay for the
        // other. With a least setback of 3 mm, 2.5 mm before and 4 mm after give 0.5 mm.
        return std::fmax(least - after, 0) + std::fmax(least - before, 0);
    }
    if (g.nozzle_seal && g.carried) {
        const auto [z, w, d] = *g.nozzle_seal;
        // The groove's far edge is its centre plus half its width; 1/16 in more must fit on the
        // nozzle behind its shoulder. Example: a shoulder at 10 mm, a length of 30 mm and an edge,
        // margin included, 22 mm past the plate give 10 - 30 + 22 = 2 mm to add.
        return std::fmax(g.carried->shoulder - g.carried->length + (z + w / 2 + 0.0015875 - (g.face + g.plate)), 0);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- size presets

const std::vector<SizePreset>& size_presets() {
    // The inch sizes are the products, as the page receives them: 6 in is
    // 0.15239999999999998 m, not the double nearest 0.1524.
    static const std::vector<SizePreset> TABLE = {
        {"29mm", "29 mm", 0.029},     {"38mm", "38 mm", 0.038},       {"54mm", "54 mm", 0.054},
        {"75mm", "75 mm", 0.075},     {"98mm", "98 mm", 0.098},       {"4in", "4 in", 4 * inch},
        {"5in", "5 in", 5 * inch},    {"6in", "6 in", 6 * inch},      {"8in", "8 in", 8 * inch},
        {"10in", "10 in", 10 * inch}, {"12in", "12 in", 12 * inch},
    };
    return TABLE;
}

// Appends to `out` without clearing it, through the codec instantiated at the end of this
// namespace.
void write_preset_json(std::string& out, const SizePreset& preset) { json::append_compact(out, preset); }

// ---------------------------------------------------------------- reference cases

const std::vector<ReferenceCase>& reference_cases() {
    using G = std::array<double, 2>;
    // Each row gives the groove's width and depth (or none, for a catalog ring), then names and
    // notes, then reloads as name, case length and propellant length, then tube OD, wall, groove
    // offset, grain OD and whether it is rated. Lengths are in inches. The row key and reload name
    // together form the id that template_design looks up, and the preset key must be one from
    // size_presets, or the template is refused.
    static const std::vector<ReferenceCase> TABLE = {
        {G{0.056, 0.04}, "loki-38", "Loki Research", "38 mm", "-215", "38mm",
         "Published: tube 1.500 OD × 0.083 wall, 6061-T6; snap-ring groove 0.056 wide × 0.040 deep, 0.150 in from "
         "each end (the maker's case drawing); bulkhead diameter 1.320; AS568-215 O-rings; 1.212 in casting tube; case "
         "and propellant lengths (Tech_Info and store pages). Not published: the snap ring itself (rated as the Rotor "
         "Clip ring nearest the bore, the groove capacity scaled to the drawn depth) and the bulkhead fit (0.014 in, "
         "from the drawing).",
         {{"38/120", 4.81, 2.4},
          {"38/240", 7, 4.6},
          {"38/480", 11.5, 9.1},
          {"38/740", 16, 13.6},
          {"38/980 EX", 20.5, 18.1},
          {"38/1200", 24.625, 21.75}},
         1.5, 0.083, 0.15, 1.212, true},
        {std::nullopt, "loki-54", "Loki Research", "54 mm", "-223", "54mm",
         "Published: tube 2.127 OD × 1.939 ID × 0.094 wall, snap-ring groove 0.200 in from each end, AS568-223 "
         "O-rings, 1.755 in casting tube, case and propellant lengths (Tech_Info and store pages). ASSUMED (Loki "
         "publishes no 54 mm drawing): the groove is the Rotor Clip ring nearest the bore in a half-wall groove (the "
         "shop standard), and a 0.002 in closure fit.",
         {{"54/950 EX", 9.85, 6.8},
          {"54/1200", 12.875, 9.81},
          {"54/1600 EX", 15.875, 12.81},
          {"54/2000", 19.375, 16.25},
          {"54/2800", 28.525, 25.48},
          {"54/4000", 43.75, 41.92}},
         2.127, 0.094, 0.2, 1.755, true},
        {G{0.11, 0.06}, "loki-76", "Loki Research", "76 mm", "-230", "75mm",
         "Published: tube 2.985 OD × 0.116 wall (the current spec); snap-ring groove 0.11 wide × 0.06 deep, 0.300 in "
         "from each end, from a 2005 drawing read at medium confidence that shows the older 0.125 wall; AS568-230 "
         "O-rings; 2.551 in casting tube; case and propellant lengths (Tech_Info and store pages). ASSUMED: a 0.002 in "
         "closure fit.",
         {{"76/2400 EX", 14.5, 10.7},
          {"76/3600", 19.625, 15.75},
          {"76/4800 EX", 25, 21.2},
          {"76/6000", 30.875, 26.05},
          {"76/8000", 40.875, 36.05},
          {"76/13000", 57, 51.95}},
         2.985, 0.116, 0.3, 2.551, true},
        {std::nullopt, "loki-98", "Loki Research", "98 mm (3.500 ID, legacy)", "-236", "98mm",
         "Published: tube 3.875 OD × 3.500 ID × 0.188 wall, AS568-236 O-rings, 3.225 in casting tube, case and "
         "propellant lengths (Tech_Info; Loki no longer makes this hardware). ASSUMED (no drawing): the Rotor Clip ring "
         "nearest the bore in a half-wall groove, 10% of the OD from each end (the shop rules), and a 0.002 in closure "
         "fit.",
         {{"98/5000", 18, 12},
          {"98/7500", 24, 18},
          {"98/10000", 30, 24},
          {"98/12500", 40, 34.625},
          {"98/16000", 47.875, 42.625}},
         3.875, 0.188, 0.3875, 3.225, true},
        {std::nullopt, "amw-54", "Animal Motor Works", "54 mm", "-223", "54mm",
         "Published: the case lengths (the maker's 2007 price list) and each reload's grains. NOT RATED: the maker never "
         "published the OD, wall or groove, so the tube is the Loki Research 54 mm tube with the shop-rule groove. Use "
         "it for the propellant space, not the pressure. Research note: docs/research/amw_cases.md.",
         {{"54-1050", 12.85, 9.45}, {"54-1400", 16.35, 12.6}, {"54-1750", 19.35, 15.75}, {"54-2550", 28.66, 24.9}},
         2.127, 0.094, 0.2, 1.755, false},
        {std::nullopt, "amw-75", "Animal Motor Works", "75 mm", "-230", "75mm",
         "Published: the case lengths (the maker's 2007 price list) and each reload's grains. NOT RATED: the maker never "
         "published the OD, wall or groove, so the tube is the Loki Research 76 mm tube with the shop-rule groove. The "
         "O-rings are AS568-230, Loki's ring for this bore, because a -229 stretches too far on it. The 75-1700 length "
         "differs between two of the maker's publications (12.18 in and 9.60 in). Research note: "
         "docs/research/amw_cases.md.",
         {{"75-1700", 12.18, 7.11},
          {"75-2500", 14.5, 9.5},
          {"75-3500", 19.6, 14.25},
          {"75-6000", 30.9, 23.75},
          {"75-7600", 40.9, 33.5}},
         2.985, 0.116, 0.3, 2.551, false},
        {std::nullopt, "amw-98", "Animal Motor Works", "98 mm", "-236", "98mm",
         "Published: the case lengths (the maker's 2007 price list) and each reload's grains. NOT RATED: the maker never "
         "published the OD, wall or groove, so the tube is an assumed 3.875 in OD with the shop-rule groove. Use it for "
         "the propellant space, not the pressure. Research note: docs/research/amw_cases.md.",
         {{"98-11000", 34.25, 27.2}, {"98-17500", 47.75, 40.8}},
         3.875, 0.1625, 0.3875, 3.225, false},
    };
    return TABLE;
}

// Returns null for an unknown key. The pointer is into the static table, so it stays valid for the
// life of the program.
const ReferenceCase* find_reference_case(std::string_view key) {
    for (const ReferenceCase& r : reference_cases()) {
        if (r.key == key) return &r;
    }
    return nullptr;
}

// The reload must come from the same reference; nothing here checks that. An unrated case gets a
// closing sentence to say its geometry is assumed.
std::string reference_line(const ReferenceCase& reference, const ReferenceReload& reload) {
    return fmt::format("{} in long, {} in OD; grains up to {} in OD and {} in of propellant.{}", plain(reload.case_length),
                       fixed(reference.od, 3), fixed(reference.grain_od, 3), plain(reload.propellant_length),
                       reference.rated ? "" : " Not rated: geometry assumed.");
}

// ---------------------------------------------------------------- template designs

namespace {

// The catalog's 6061-T6 tube (not pipe, not a special order) nearest the
// size with a wall near 3.5 % of its diameter; the first of equals.
const TubeStock* best_catalog_tube(double od) {
    const TubeStock* best = nullptr;
    double best_score = 0;
    for (const TubeStock& t : catalog_table().tubes) {
        if (t.pipe || t.special_order) continue;
        bool aluminium = false;
        for (const std::string& m : t.materials) aluminium = aluminium || m == "6061-T6";
        if (!aluminium) continue;
        // Scores the wall ratio against the diameter, lower being better: a wall ratio 0.005 off
        // costs 0.1, about as much as a diameter 1 % off. The logarithm makes a tube twice the
        // size cost the same as one half the size.
        const double score = 20 * std::fabs(t.wall / t.od - 0.035) + 10 * std::fabs(std::log(t.od / od));
        if (!best || total_order_key(score) < total_order_key(best_score)) {
            best = &t;
            best_score = score;
        }
    }
    return best;
}

const SizePreset* preset_by_key(std::string_view key) {
    for (const SizePreset& p : size_presets()) {
        if (p.key == key) return &p;
    }
    return nullptr;
}

// Tubes are matched by label, and the 4 in preset needs its own case because the standard list
// writes it "4.0 in". Null sends preset_design to the nearest catalog tube.
const StandardTube* standard_tube_for(const SizePreset& preset) {
    for (const StandardTube& s : standard_tubes()) {
        if (s.label == preset.label || (preset.key == "4in" && s.label == "4.0 in")) return &s;
    }
    return nullptr;
}

// The closure both ends start from: large cases get two 90-durometer O-rings, small ones a single
// 70. The fit clearance is 0.0015 in, and `insulation` is a thickness in metres.
Closure preset_closure(const std::string& screw, bool large, double insulation) {
    Closure c;
    c.material = "6061-T6";
    c.retention = Screws{true, screw, 6, 1, 2, 3, ScrewHead::button, ShearPlane::threads, 1.5};
    c.seal = large ? Seal{2, "nitrile-90", std::nullopt, 90} : Seal{1, "nitrile-70", std::nullopt, 70};
    c.fit_clearance = 0.0000381;
    c.insulation = Insulation{"paper-phenolic", insulation};
    return c;
}

// The loads a template starts with: typical hobby APCP, the MEOP by size.
Loads preset_loads(double od) {
    Loads l;
    // The steps fall at tube diameters of 4.5 and 7 in: a 4 in tube starts at 1000 psi, a 6 in one
    // at 800 and an 8 in one at 600.
    l.meop = od <= 0.1143 ? 1000 * psi : od <= 0.1778 ? 800 * psi : 600 * psi;
    l.burn_time = 3;
    l.liner_exposure = 0.3;
    l.gas_t = 3000;
    l.gamma = 1.2;
    l.molar_mass = 25;
    l.mass_flux = 246.07435287370575;  // 0.35 lb/(in² s)
    l.condensed_fraction = 0;
    l.ambient_t = 298.15;
    return l;
}

// The preset design's tube in place, a reference case's own tube and snap
// rings over it.
std::expected<void, std::string> rework_for_reference(CaseDesign& d, const ReferenceCase& ref,
                                                      const ReferenceReload& reload) {
    d.tube = Tube{ref.od * inch, ref.wall * inch, reload.case_length * inch, "6061-T6", std::nullopt, std::nullopt,
                  std::nullopt, false};
    const double bore = d.tube.od - 2 * d.tube.wall;
    // The liner fills the whole gap between bore and grain, hence no clearance. For loki-38 the
    // bore is 1.500 - 2 × 0.083 = 1.334 in, so the liner is (1.334 - 1.212) / 2 = 0.061 in thick.
    d.liner.thickness = (bore - ref.grain_od * inch) / 2;
    d.liner.clearance = 0;

    std::string ring;
    std::array<double, 2> groove{};
    if (ref.groove) {
        const auto [width, depth] = *ref.groove;
        // The table gives width then depth, while the ring wants the groove's diameter then its
        // width. For loki-38 that is 1.334 + 2 × 0.040 = 1.414 in across and 0.056 in wide.
        groove = {bore + 2 * (depth * inch), width * inch};
    } else {
        const auto& rings = catalog_table().rings;
        // The search allows 0.5 % of the bore but no less than 0.010 in. At the 1.939 in bore of
        // loki-54, 0.5 % is 0.0097 in, so the floor applies.
        const auto near = catalog_rows_near(rings, bore, std::fmax(0.005 * bore, 0.000254));
        if (near.empty()) return refuse(fmt::format("No catalog ring fits a {} bore.", inches_mm_text(bore)));
        ring = near.front()->id;
        // Adding one whole wall to the diameter makes the groove half a wall deep on each side:
        // 1.939 + 0.094 = 2.033 in for loki-54, or 0.047 in deep.
        groove = {bore + d.tube.wall, near.front()->groove_w};
    }
    for (Closure* c : {&d.forward, &d.aft}) {
        const bool aft = c == &d.aft;
        c->retention = SnapRing{false, ring, ref.groove_offset * inch, groove,
                                aft ? std::optional<double>(0.0025654) : std::nullopt, std::nullopt};
        // Zero, not unset: search_nozzle_carrier reads an unset overlap as a closure that reaches
        // into the liner, and would hold the nozzle to that smaller room.
        c->overlap = 0.0;
        c->thrust_ring.reset();
        c->seal.dash = ref.dash;
        c->seal.count = 1;
        // The loki-38 fit is the drawn one, a 1.334 in bore less the 1.320 in bulkhead, 0.014 in;
        // the other cases take 0.002 in.
        c->fit_clearance = ref.key == "loki-38" ? 0.0003556 : 0.0000508;
    }
    d.name = fmt::format("{} {}", ref.maker, reload.name);
    d.reference = MakerCase{ref.maker, reload.name, ref.grain_od * inch, reload.propellant_length * inch, ref.rated,
                            ref.notes};
    // A maker whose name does not begin with "Loki" is credited to the Animal Motor Works note, so
    // a row for a third maker needs a branch of its own.
    const std::string sources = ref.maker.starts_with("Loki")
                                    ? fmt::format("docs/research/loki_all.md ({})", LOKI_TECH_INFO)
                                    : std::string(AMW_NOTE);
    d.notes = fmt::format(
        "{} {}, from the maker's published data. {} {} publishes no pressure rating. The motor loads are typed-in "
        "placeholders: enter the reload's MEOP. Every source is in {}.",
        ref.maker, reload.name, ref.notes, ref.maker, sources);
    return {};
}

}  // namespace

std::expected<CaseDesign, std::string> preset_design(const SizePreset& preset, Hardware hardware) {
    // Looked up before the standard tubes are tried, so a catalog with no 6061-T6 tube refuses
    // every preset, even one that has a standard tube.
    const TubeStock* best = best_catalog_tube(preset.od);
    if (!best) return refuse("The catalog has no 6061-T6 tube.");
    CaseDesign d;
    d.hardware = hardware;
    double liner_t = 0;
    if (const StandardTube* standard = standard_tube_for(preset)) {
        d.tube = find_catalog_tube(*standard, 1);
        liner_t = d.tube.od < 0.06 ? 0.0015875 : 0.003175;
    } else {
        // The length given here is replaced below, once the liner and so the inner bore are known.
        d.tube = Tube{best->od, best->wall, 1, "6061-T6", best->id, std::nullopt, tube_supply_from_stock(*best), false};
        // The liner is 1.5 % of the bore, at least 1/32 in, rounded up to 1/64 in. A 5.5 in bore
        // asks for 0.0825 in and gets 6/64, 0.09375 in.
        liner_t = step_up(std::fmax(0.015 * (best->od - 2 * best->wall), 0.00079375), 0.000396875);
    }
    const double od = d.tube.od;
    const double bore_d = od - 2 * d.tube.wall - 2 * liner_t;
    // One tube diameter plus eight bores inside the liner, to the nearest inch. A 4 in tube with a
    // 1/8 in wall and a 1/8 in liner has a 3.5 in bore, so 4 + 28 = 32 in.
    d.tube.length = std::round((od + 8 * bore_d) / inch) * inch;

    const std::string screw = standard_screw(d);
    const bool large = od > 0.04445;
    d.forward = preset_closure(screw, large, 0.0015875);
    d.aft = preset_closure(screw, large, 0.003175);
    d.liner = Liner{"paper-phenolic", liner_t, 0, false, std::nullopt, std::nullopt};

    Nozzle& n = d.nozzle;
    n.material = "graphite-iso";
    n.conv_half_angle = 45;
    n.div_half_angle = 15;
    // The nozzle is scaled from the bore inside the liner: a 3.5 in bore gives a 1.05 in throat, a
    // 2.31 in exit and a 2.51 in outer diameter. Outer diameter and length are first values that
    // the carrier search replaces.
    n.throat_d = 0.3 * bore_d;
    n.throat_land = 0.25 * n.throat_d;
    n.exit_d = 2.2 * n.throat_d;
    n.outer_d = n.exit_d + 0.00508;
    n.length = bore_d;
    n.seal = true;
    n.graphite = GraphiteFit{};
    // Above 5.5 in the nozzle is part of the closure. lay_out_template_aft branches on the same
    // limit and goes straight to size_throat_insert, so the two must change together.
    n.integral = od > 0.1397;
    // The insert's diameter here acts as a minimum in size_throat_insert, which works out the
    // length afresh.
    if (n.integral) n.insert = ThroatInsert{"graphite-iso", 2 * n.throat_d, 1.5 * n.throat_d, std::nullopt};

    d.factors = Factors{2, 1.5, 1.5, ProofBasis::rated, std::nullopt, 0.5};
    d.loads = preset_loads(od);
    d.name = fmt::format("{} case", preset.label);
    d.screw_material = ScrewMaterial::alloy_steel;
    // Last, because sizing the aft end reads the tube, liner, seal, loads and factors set above.
    if (auto aft = lay_out_template_aft(d); !aft) return std::unexpected(aft.error());
    return d;
}

// Up to 5.5 in it looks for a carried nozzle, first on a shoulder and then on its exit face, and
// turns to a throat insert when neither passes. A failed search leaves its nozzle in the design,
// which apply_insert_layout then turns into an integral one.
std::expected<void, std::string> lay_out_template_aft(CaseDesign& design) {
    if (design.tube.od > 0.1397) return size_throat_insert(design);
    static constexpr std::array<bool, 2> BOTH = {true, false};
    auto found = search_nozzle_carrier(design, BOTH);
    if (!found) return std::unexpected(found.error());
    if (*found) return {};
    return apply_insert_layout(design);
}

// An id without a colon is a preset key such as "54mm"; one with a colon is a reference case and
// its reload, such as "loki-54:54/1200". Unknown names come back as a sentence naming what was not
// found.
std::expected<CaseDesign, std::string> template_design(std::string_view id, Hardware hardware) {
    std::string whole(id);
    if (whole.find(':') == std::string::npos) {
        // Two bare case keys stand for one reload each. Other bare case keys are looked up as
        // preset sizes, and so refused.
        if (whole == "loki-38") whole = "loki-38:38/480";
        else if (whole == "loki-76") whole = "loki-76:76/3600";
    }
    const auto colon = whole.find(':');
    if (colon == std::string::npos) {
        const SizePreset* preset = preset_by_key(whole);
        if (!preset) return refuse(fmt::format("{} is not a preset size.", text_head(whole)));
        return preset_design(*preset, hardware);
    }
    const std::string_view key = std::string_view(whole).substr(0, colon);
    const std::string_view reload_name = std::string_view(whole).substr(colon + 1);
    const ReferenceCase* ref = find_reference_case(key);
    if (!ref) return refuse(fmt::format("{} is not a reference design.", text_head(whole)));
    const ReferenceReload* reload = nullptr;
    for (const ReferenceReload& r : ref->reloads) {
        if (r.name == reload_name) {
            reload = &r;
            break;
        }
    }
    if (!reload) return refuse(fmt::format("{} has no {} case.", ref->size, text_head(reload_name)));
    const SizePreset* preset = preset_by_key(ref->preset);
    if (!preset) return refuse(fmt::format("{} is not a preset size.", ref->preset));
    // Reference cases are built with inch hardware whatever `hardware` asks for.
    auto d = preset_design(*preset, Hardware::imperial);
    if (!d) return d;
    if (auto r = rework_for_reference(*d, *ref, *reload); !r) return std::unexpected(r.error());
    return d;
}

// ---------------------------------------------------------------- aft layouts

std::string choose_graphite_grade(const CaseDesign& design) {
    // The closure's own grade comes before the nozzle's, so a one-piece graphite closure hands its
    // grade on when the layout changes.
    if (library_graphite(design.aft.material)) return design.aft.material;
    if (library_graphite(design.nozzle.material)) return design.nozzle.material;
    return "graphite-iso";
}

// Acts on dowel pins alone; screws with another head and other retentions stay as they are. The
// fasteners' remaining fields, such as their number, carry over to the screws.
void replace_aft_pins(CaseDesign& design) {
    auto* s = std::get_if<Screws>(&design.aft.retention);
    if (!s || s->head != ScrewHead::dowel_pin) return;
    s->head = ScrewHead::button;
    s->shear_plane = ShearPlane::threads;
    s->auto_ = true;
    s->size = standard_screw(design);
}

namespace {

// The aft closure as a 6061-T6 part with its gas face insulated.
void aluminium_aft(CaseDesign& design) {
    design.aft.material = "6061-T6";
    // Insulation already chosen is kept; a bare face gets 1/8 in.
    if (!design.aft.insulation) design.aft.insulation = Insulation{"paper-phenolic", 0.003175};
    replace_aft_pins(design);
}

}  // namespace

std::expected<bool, std::string> apply_carrier_layout(CaseDesign& design, std::span<const bool> shoulders) {
    // The grade must be read before aluminium_aft overwrites the closure's material, or a
    // one-piece closure's graphite would be lost.
    const std::string grade = choose_graphite_grade(design);
    aluminium_aft(design);
    design.nozzle.material = grade;
    design.nozzle.seal = true;
    return search_nozzle_carrier(design, shoulders);
}

// Tries nozzle diameters from the largest that fits downward, for each seat style in the order
// given, laying out the whole closure each time. True leaves the first passing nozzle in the
// design; false leaves the first one that could be laid out, if there was one. An error means that
// no O-ring suits the bore; a size that cannot be laid out is passed over.
std::expected<bool, std::string> search_nozzle_carrier(CaseDesign& design, std::span<const bool> shoulders) {
    Nozzle& n = design.nozzle;
    n.integral = false;
    n.insert.reset();
    n.catalog.reset();

    const double bore = design.tube.od - 2 * design.tube.wall;
    const auto gland = aft_bore_oring(design);
    if (!gland) return std::unexpected(gland.error());
    // The widest nozzle leaves, on each side, the gland's depth and 1/16 in of wall, less a
    // further 0.004 in overall. With a 3.5 in bore, a 0.0015 in fit and a 0.1 in gland that is
    // 3.1695 in, which the 1/32 in step brings down to 3.156 in.
    double f = bore - design.aft.fit_clearance - 2 * (gland->depth + 0.0015875) - 0.0001016;
    // An overlap that is unset or above zero puts a spigot inside the liner, so the nozzle must
    // fit within that smaller room too.
    if (!design.aft.overlap || *design.aft.overlap > 0) {
        const double spigot_room =
            bore - design.liner.clearance - 2 * design.liner.thickness - 0.000127 - 0.0047625 - 0.0001016;
        f = std::fmin(f, spigot_room);
    }
    const double e = size_step(design);
    // Counting whole steps, not subtracting `e` over and over, keeps each diameter an exact
    // multiple without rounding error building up.
    const auto steps = saturate<std::int64_t>(std::floor(f / e));
    const Cone cone = cone_of(n);
    const double r_min = 1.05 * cone.r_t;
    const double p = sizing_pressure(design);
    const double temperature = wall_temp_limit(design);
    // The throat plus 1/4 in, which is the 1/8 in of wall per side tested at the end; the tiny
    // allowance keeps a diameter exactly on the limit.
    const double least_o = n.throat_d + 0.00635 - 1e-12;

    std::optional<Nozzle> fallback;
    for (const bool shouldered : shoulders) {
        // The shoulder is placed by the diverging cone's length, so a nozzle without such a cone
        // has no place for one.
        if (shouldered && cone.l_div <= 1e-6) continue;
        for (std::int64_t k = steps; k * e >= least_o; --k) {
            const double o = static_cast<double>(k) * e;
            n.outer_d = o;
            n.shoulder = shouldered ? std::optional<double>(cone.l_div) : std::nullopt;
            // The entry stops 8 % of the diameter, or at least 1/8 in, short of the outside, and
            // stays wider than the throat. A 3 in nozzle gives 1.5 - 0.24 = 1.26 in.
            const double entry = std::fmax(o / 2 - std::fmax(0.08 * o, 0.003175), r_min);
            // Adds the converging run, the land, the diverging cone and 1/16 in, then rounds up.
            // With a 0.525 in throat radius, a 1.26 in entry and 45°, that is 0.735 + 0.2625 +
            // 2.351 + 0.0625 = 3.411 in, which becomes 3.4375 in.
            n.length = step_up((entry - cone.r_t) / cone.tan_c + n.throat_land + cone.l_div + 0.0015875, e);

            const auto plate = bulkhead_plate(design, 1, p, temperature);
            if (!plate) continue;
            // The plate depends on the nozzle just set, so the seat can be placed no earlier: 1/8
            // in past the plate, or at the cone's end if that comes first.
            if (shouldered) n.shoulder = std::fmin(cone.l_div, *plate + 0.003175);
            auto aft = layout_closure(design, 1, *plate);
            if (!aft) continue;
            if (shouldered) {
                // The layout may settle on another plate thickness than the one it was given. The
                // seat is then moved to match and the closure laid out once more.
                const double seat = std::fmin(cone.l_div, aft->layout.plate + 0.003175);
                if (std::fabs(seat - *n.shoulder) > 1e-9) {
                    n.shoulder = seat;
                    aft = layout_closure(design, 1, *plate);
                    if (!aft) continue;
                }
            }
            // Lengthening the nozzle can shift its groove, so each round measures the shortfall on
            // a new layout. After three rounds the last layout goes on to the tests below.
            for (int pass = 0; pass < 3 && aft; ++pass) {
                const double shortfall = nozzle_shortfall(aft->layout);
                if (shortfall <= 1e-12) break;
                n.length = step_up(n.length + shortfall, e);
                aft = layout_closure(design, 1, *plate);
            }
            if (!aft) continue;
            // Kept before the tests, so that a search in which nothing passes still ends on a
            // nozzle that could be laid out.
            if (!fallback) fallback = n;

            const ClosureGeometry& g = aft->layout;
            const bool wall_ok = carrier_wall_passes(*aft);
            const bool all_ok = ledge_passes(design, g, shouldered, p, temperature) && wall_ok &&
                                nozzle_walls_pass(g) && o / 2 - cone.r_t >= WALL_1_8;
            if (all_ok) return true;
            // With the carrier wall holding, a smaller carrier cannot help.
            if (wall_ok) break;
        }
    }
    // Without this the design would keep the last size tried, which may be one that could not be
    // laid out.
    if (fallback) n = *fallback;
    return false;
}

std::expected<void, std::string> apply_insert_layout(CaseDesign& design) {
    const std::string grade = choose_graphite_grade(design);
    aluminium_aft(design);
    Nozzle& n = design.nozzle;
    n.integral = true;
    n.catalog.reset();
    n.shoulder.reset();
    // An earlier insert's diameter is carried over as a minimum. The length of 0 below is filled
    // in by size_throat_insert.
    const double had = n.insert ? n.insert->outer_d : 0;
    n.insert = ThroatInsert{grade, had, 0, std::nullopt};
    return size_throat_insert(design);
}

// Sizes the insert from the exit end inward: where it starts in the exit cone, how wide it must be
// to bear on the body there, and how far it reaches toward the chamber. An insert already in the
// design gives its material and least diameter.
std::expected<void, std::string> size_throat_insert(CaseDesign& design) {
    Nozzle& n = design.nozzle;
    const Cone cone = cone_of(n);
    const double r_e = n.exit_d / 2;
    const double tan_d = std::fmax(tan_deg(n.div_half_angle), 1e-6);
    const std::string material = n.insert ? n.insert->material : "graphite-iso";
    const double r0 = n.insert ? n.insert->outer_d / 2 : 0;

    // The insert takes in 0.75 throat diameters of the exit cone, or half the cone if that is
    // shorter; the body forms the rest.
    const double start = std::fmax(cone.l_div - 0.75 * n.throat_d, cone.l_div / 2);
    // The cone's radius at the insert's aft end plus a 3/32 in ledge to bear on. For a 1.05 in
    // throat, a 2.31 in exit and 15°, the start is 1.564 in and the radius 0.736 + 0.094 = 0.830
    // in; with no earlier insert, the diameter rounds up to 1.672 in.
    double radius = std::fmax(std::fmax(r0, cone.r_t), std::fmax(r_e, cone.r_t) - tan_d * start + 0.00238125);
    radius = step_up(2 * radius, insert_step(design)) / 2;

    const auto gland = aft_bore_oring(design);
    if (!gland) return std::unexpected(gland.error());
    const double bore = design.tube.od - 2 * design.tube.wall;
    const auto contour = design_nozzle_contour(design, bore - design.aft.fit_clearance, gland->depth);
    const double cone_end = cone.l_div + n.throat_land;
    const double z_end = contour.empty() ? cone_end : contour.back()[1];
    // The insert ends where the converging cone has widened to the insert's own radius, but not
    // before the throat land ends nor past the contour. In the same example with 45° that is 0.311
    // + 2.351 + 0.2625 = 2.925 in, a length of 1.361 in.
    const double reach = std::fmax(
        std::fmin(std::fmax(radius - cone.r_t, 0) / cone.tan_c + cone.l_div + n.throat_land + 1e-7, z_end), cone_end);
    n.insert = ThroatInsert{material, 2 * radius, reach - start, start};

    // An insert wider than the contour's far end reaches the closure's face:
    // match it to the body's length.
    if (contour.empty() || contour.back()[0] < radius - 1e-9) {
        const double p = sizing_pressure(design);
        const double temperature = wall_temp_limit(design);
        // The body's length can change with the insert's, so the two are matched in up to six
        // rounds, until they agree within 1e-9 m. If a layout fails, the length reached so far
        // stays and the call still succeeds.
        for (int pass = 0; pass < 6; ++pass) {
            const auto aft = lay_out_aft(design, p, temperature);
            if (!aft) break;
            if (std::fabs(start + n.insert->length - aft->layout.length) < 1e-9) break;
            n.insert->length = aft->layout.length - start;
        }
    }
    return {};
}

// Makes the closure itself the nozzle: integral with no insert, the pair by which
// describe_aft_layout knows this form. The face insulation goes, while the retention is left as it
// is.
void apply_one_piece_layout(CaseDesign& design) {
    design.aft.material = choose_graphite_grade(design);
    design.aft.insulation.reset();
    Nozzle& n = design.nozzle;
    n.integral = true;
    n.insert.reset();
    n.shoulder.reset();
    n.catalog.reset();
}

// Every graphite grade reads simply as "graphite"; other keys give the library's name, or the key
// itself when the library lacks it.
std::string material_word(std::string_view key) {
    if (key.size() >= 8 && key.starts_with("graphite")) return "graphite";
    if (const Material* m = material_by_key(key)) return m->name;
    return std::string(key);
}

// Leaving off the first letter lets one search match both "Nozzle" and "nozzle" anywhere in the
// part's name.
bool is_aft_check(std::string_view id, std::string_view part) {
    return id.starts_with("aft.") || part.starts_with("Aft") || part.find("ozzle") != std::string_view::npos;
}

// Tells the three forms apart by the nozzle: integral without an insert, integral with one, or
// else a carrier. The layout is read for the carrier alone, so `aft` must be laid out from this
// same design for its seat and protrusion to be true.
std::string describe_aft_layout(const CaseDesign& design, const ClosureLayout& aft) {
    const std::string m = material_word(design.aft.material);
    const char* holds = "it is bonded in";
    if (std::holds_alternative<SnapRing>(design.aft.retention)) {
        holds = "a snap ring holds it in";
    } else if (std::holds_alternative<Thread>(design.aft.retention)) {
        holds = "it screws into the tube";
    } else if (const auto* s = std::get_if<Screws>(&design.aft.retention)) {
        holds = s->head == ScrewHead::dowel_pin ? "the pins go into it" : "the screws thread into it";
    }
    const Nozzle& n = design.nozzle;
    if (n.integral && !n.insert)
        return fmt::format("The aft closure is the nozzle itself, one piece of {}; {}.", m, holds);
    if (n.integral)
        return fmt::format(
            "The aft closure is a {} nozzle body ({}) with a {} throat insert. The insert bears on a shoulder in the "
            "body at its aft end, and the body's exit cone carries on from the insert's at the same {}° half-angle.",
            m, holds, material_word(n.insert->material), fixed(n.div_half_angle, 0));
    const auto& carried = aft.layout.carried;
    const bool on_shoulder = carried && carried->shoulder > 0;
    // A protrusion of 0.1 mm or less is left out of the text.
    const std::string stands_out =
        carried && carried->protrusion > 0.0001
            ? fmt::format(" Its exit cone stands {} out past the end of the case.", inches_mm_text(carried->protrusion))
            : "";
    return fmt::format(
        "The aft closure is a {} carrier ({}). The {} nozzle sits in its bore, {} on the carrier's ledge, so chamber "
        "pressure pushes the nozzle onto aluminium; nothing is screwed into the nozzle.{}",
        m, holds, material_word(n.material), on_shoulder ? "its shoulder" : "its exit face", stands_out);
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<SizePreset>;

}  // namespace vessora
