/*
 * Gives the EPDM liner records their JSON shape, their defaults and presets, and the text that
 * shows where a value came from. The tagged-union tables and member lists describe each record
 * once, and the read, tree and compact-text functions at the end go through them for the whole
 * nested record. The presets build a material from placeholder or literature values, and
 * default_epdm_liner puts such a material into a full liner. The preset notes are made by
 * functions, so provenance_text can recognise a stored note and write it again with its figures
 * marked. The tables and nested lists stand ahead of the functions that read and write through
 * them.
 */
#include "engine/epdm.hpp"

#include <array>

#include "engine/marks.hpp"
#include "engine/record.hpp"

// ---------------------------------------------------------------- tagged unions

template <>
struct vessora::json::TaggedUnion<vessora::Provenance> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "Provenance";
    // The names follow the order of the alternatives in the Provenance variant: "literature" at
    // index 0 like Literature, "placeholder" at index 4 like Placeholder. The other unions below
    // keep the same rule, so an alternative added to or moved in a variant needs the same change
    // here, array length included.
    static constexpr std::array<std::string_view, 5> names = {"literature", "measured", "user_entered", "linked",
                                                              "placeholder"};
};

template <>
struct vessora::json::TaggedUnion<vessora::RateModel> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "RateModel";
    // "none" stands first, as None does in RateModel; a default-constructed RateModel therefore
    // holds "none".
    static constexpr std::array<std::string_view, 4> names = {"none", "constant", "by_zone", "mass_flux_power_law"};
};

template <>
struct vessora::json::TaggedUnion<vessora::CaseSurfacePrep> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "CaseSurfacePrep";
    // "primer" is also a name in EpdmSurfacePrep. The two do not clash, because each union has its
    // own table and its own Primer type.
    static constexpr std::array<std::string_view, 7> names = {
        "solvent_degrease", "abrasive_blast", "scuff", "chemical_etch_aluminum", "conversion_coat", "primer", "peel_ply"};
};

template <>
struct vessora::json::TaggedUnion<vessora::EpdmSurfacePrep> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "EpdmSurfacePrep";
    static constexpr std::array<std::string_view, 4> names = {"solvent_wipe", "abrade", "plasma", "primer"};
};

template <>
struct vessora::json::TaggedUnion<vessora::AdhesiveFamily> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "AdhesiveFamily";
    static constexpr std::array<std::string_view, 4> names = {"flexible_epoxy", "epoxy", "polyurethane", "other"};
};

template <>
struct vessora::json::TaggedUnion<vessora::CaseBondMethod> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "CaseBondMethod";
    static constexpr std::array<std::string_view, 2> names = {"vulcanize_in_place", "adhesive_bonded"};
};

template <>
struct vessora::json::TaggedUnion<vessora::BondConfidence> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "BondConfidence";
    static constexpr std::array<std::string_view, 3> names = {"verified", "documented", "unverified"};
};

template <>
struct vessora::json::TaggedUnion<vessora::EpdmForm> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "EpdmForm";
    static constexpr std::array<std::string_view, 2> names = {"vulcanized_in_place", "pre_cured_sheet"};
};

template <>
struct vessora::json::TaggedUnion<vessora::PropellantBondMethod> {
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view name = "PropellantBondMethod";
    static constexpr std::array<std::string_view, 2> names = {"barrier_liner", "isocyanate_penetration"};
};

namespace vessora {

// ---------------------------------------------------------------- member lists

// A variant without payload ignores the members beside its tag.
template <class Io>
void members(Io&, UnitVariant&) {}

namespace provenance {
// The lists of payload structs sit in the same nested namespace as the structs, where
// argument-dependent lookup finds them from the kit's templates. Empty variants such as
// rate_model::None need no list of their own: they derive from UnitVariant, and lookup also
// searches the namespace of a base class, where the empty list above is found.
template <class Io>
void members(Io& io, Literature& p) {
    io.req("source_id", p.source_id);
    io.req("conditions", p.conditions);
}
template <class Io>
void members(Io& io, Measured& p) {
    io.req("test_ids", p.test_ids);
}
template <class Io>
void members(Io& io, UserEntered& p) {
    io.req("note", p.note);
}
template <class Io>
void members(Io& io, Linked& p) {
    io.req("source", p.source);
}
template <class Io>
void members(Io& io, Placeholder& p) {
    io.req("note", p.note);
}
}  // namespace provenance

// Both members are required, so a number cannot be read without a statement of where it came from.
template <class Io>
void members(Io& io, Sourced& s) {
    io.req("value", s.value);
    io.req("provenance", s.provenance);
}

template <class Io>
void members(Io& io, ZoneRate& z) {
    io.req("zone", z.zone);
    io.req("rate", z.rate);
}

namespace rate_model {
template <class Io>
void members(Io& io, Constant& r) {
    io.req("rate", r.rate);
}
// The list is taken as it stands: neither an empty list nor a zone named twice is refused here, so
// code that looks up a zone's rate has to cope with both.
template <class Io>
void members(Io& io, ByZone& r) {
    io.req("rates", r.rates);
}
template <class Io>
void members(Io& io, MassFluxPowerLaw& r) {
    io.req("ref_rate", r.ref_rate);
    io.req("ref_flux", r.ref_flux);
    io.req("exponent", r.exponent);
    // Left out, this reads as false, the same as the struct's own initialiser.
    io.opt("allow_lower", r.allow_lower, false);
    io.req("provenance", r.provenance);
}
}  // namespace rate_model

// An absent overlap stays empty and is not turned into 0, so "not given" remains distinct from an
// overlap of zero length.
template <class Io>
void members(Io& io, Terminations& t) {
    io.opt("aft_overlap", t.aft_overlap, std::nullopt);
    io.opt("aft_fillet", t.aft_fillet, false);
    io.opt("fwd_overlap", t.fwd_overlap, std::nullopt);
    io.opt("fwd_fillet", t.fwd_fillet, false);
}

template <class Io>
void members(Io& io, Settings& s) {
    // The defaults come from a fresh Settings, so the initialisers in the header are the one place
    // to change them. A record that names only soak_s keeps its own soak_s and gets, for example,
    // 0.005 m for station_spacing.
    const Settings d;
    io.opt("station_spacing", s.station_spacing, d.station_spacing);
    io.opt("tail_off_frac", s.tail_off_frac, d.tail_off_frac);
    io.opt("aft_zone_ids", s.aft_zone_ids, d.aft_zone_ids);
    io.opt("mult_aft_wall", s.mult_aft_wall, d.mult_aft_wall);
    io.opt("mult_aft_closure", s.mult_aft_closure, d.mult_aft_closure);
    io.opt("soak_s", s.soak_s, d.soak_s);
    io.opt("power_law_m", s.power_law_m, d.power_law_m);
    io.opt("sf_measured", s.sf_measured, d.sf_measured);
    io.opt("sf_literature", s.sf_literature, d.sf_literature);
    io.opt("sf_placeholder", s.sf_placeholder, d.sf_placeholder);
    io.opt("debond_fractions", s.debond_fractions, d.debond_fractions);
    io.opt("review_6061_c", s.review_6061_c, d.review_6061_c);
    io.opt("review_7075_c", s.review_7075_c, d.review_7075_c);
    io.opt("stand_in_factor", s.stand_in_factor, d.stand_in_factor);
    io.opt("design_sigma", s.design_sigma, d.design_sigma);
}

namespace case_surface_prep {
// This Primer and the one in epdm_surface_prep are separate types with the same member, so each
// needs its own list.
template <class Io>
void members(Io& io, Primer& p) {
    io.req("product", p.product);
}
}  // namespace case_surface_prep

namespace epdm_surface_prep {
template <class Io>
void members(Io& io, Plasma& p) {
    io.req("power_w", p.power_w);
    io.req("flow_sccm", p.flow_sccm);
    io.req("minutes", p.minutes);
}
template <class Io>
void members(Io& io, Primer& p) {
    io.req("product", p.product);
}
}  // namespace epdm_surface_prep

namespace adhesive_family {
template <class Io>
void members(Io& io, Other& f) {
    io.req("name", f.name);
}
}  // namespace adhesive_family

namespace case_bond_method {
template <class Io>
void members(Io& io, VulcanizeInPlace& m) {
    io.req("bonding_agent", m.bonding_agent);
}
template <class Io>
void members(Io& io, AdhesiveBonded& m) {
    io.req("family", m.family);
    io.req("product", m.product);
    io.req("epdm_side_prep", m.epdm_side_prep);
}
}  // namespace case_bond_method

namespace bond_confidence {
template <class Io>
void members(Io& io, Verified& c) {
    io.req("coupon_test_ids", c.coupon_test_ids);
}
}  // namespace bond_confidence

template <class Io>
void members(Io& io, CaseBond& b) {
    io.req("surface_prep", b.surface_prep);
    io.req("method", b.method);
    // Empty means that no limit was entered; a reader of the record must test for that before
    // using the value.
    io.opt("bondline_limit", b.bondline_limit, std::nullopt);
    io.req("confidence", b.confidence);
}

template <class Io>
void members(Io& io, CureRecord& c) {
    io.req("temp_c", c.temp_c);
    io.req("hours", c.hours);
    io.opt("pressure_kpa", c.pressure_kpa, std::nullopt);
}

namespace epdm_form {
// The cure may be absent from an object, but its place in an array may not.
template <class Io>
void members(Io& io, VulcanizedInPlace& f) {
    io.null("cure", f.cure);
}
template <class Io>
void members(Io& io, PreCuredSheet& f) {
    io.req("seam", f.seam);
}
}  // namespace epdm_form

namespace propellant_bond_method {
template <class Io>
void members(Io& io, BarrierLiner& m) {
    io.req("binder", m.binder);
    io.req("filler", m.filler);
    io.opt("solids_pct", m.solids_pct, std::nullopt);
    io.req("curative", m.curative);
    io.opt("cast_window_h", m.cast_window_h, std::nullopt);
}
template <class Io>
void members(Io& io, IsocyanatePenetration& m) {
    io.req("isocyanate", m.isocyanate);
    io.req("areal_g_per_m2", m.areal_g_per_m2);
    io.req("dwell_h", m.dwell_h);
}
}  // namespace propellant_bond_method

// The three yes-or-no controls must be stated, while the two figures may be missing. A missing
// figure stays empty, so it cannot be mistaken for a humidity or a time of zero.
template <class Io>
void members(Io& io, ProcessControls& p) {
    io.req("insulation_dried", p.insulation_dried);
    io.req("fillers_dried", p.fillers_dried);
    io.opt("casting_rh_pct", p.casting_rh_pct, std::nullopt);
    io.req("primer_used", p.primer_used);
    io.opt("treat_to_bond_h", p.treat_to_bond_h, std::nullopt);
}

template <class Io>
void members(Io& io, PropellantBond& b) {
    io.req("method", b.method);
    io.req("epdm_side_prep", b.epdm_side_prep);
    io.req("process", b.process);
    io.req("confidence", b.confidence);
    // These three defaults repeat the initialisers of PropellantBond, so a bond read without them
    // equals one built in code. Each is filled on its own: a record that gives a binder but leaves
    // out binder_assumed still reads as assumed.
    io.opt("binder", b.binder, default_propellant_binder());
    io.opt("binder_assumed", b.binder_assumed, true);
    io.opt("binder_linked", b.binder_linked, false);
}

template <class Io>
void members(Io& io, Measurement& m) {
    io.req("test_id", m.test_id);
    io.req("x", m.x);
    io.opt("zone", m.zone, std::nullopt);
    io.req("pre", m.pre);
    io.req("post_virgin", m.post_virgin);
    io.opt("post_char", m.post_char, std::nullopt);
    io.opt("t_exp", m.t_exp, std::nullopt);
}

// A plain function on json::Collect, not a template, because other modules link to it through the
// declaration in the header. The values are read as stored and the preset is only a label here:
// nothing goes back to epdm_material_preset, so a changed preset leaves existing records as they
// are.
void members(json::Collect& io, EpdmMaterial& m) {
    io.req("preset", m.preset);
    io.req("name", m.name);
    io.opt("compound_notes", m.compound_notes, std::string());
    io.opt("kevlar_filled", m.kevlar_filled, false);
    io.req("k", m.k);
    io.req("density", m.density);
    io.req("cp", m.cp);
    io.req("t_pyro_c", m.t_pyro_c);
    io.req("rate", m.rate);
    io.opt("stand_in", m.stand_in, false);
}

void members(json::Collect& io, EpdmLiner& l) {
    io.opt("schema", l.schema, 1u);
    io.req("material", l.material);
    io.req("tolerance", l.tolerance);
    io.opt("stock", l.stock, default_sheet_stock());
    io.req("form", l.form);
    io.req("case_bond", l.case_bond);
    io.req("propellant_bond", l.propellant_bond);
    io.opt("terminations", l.terminations, Terminations{});
    // A missing settings object gives the full defaults, and one that is present but partial is
    // filled member by member by the Settings list. Both draw on the same initialisers.
    io.opt("settings", l.settings, default_epdm_settings());
    io.req("burn_rate_n", l.burn_rate_n);
    io.req("kn", l.kn);
    io.opt("covers_propellant", l.covers_propellant, false);
    io.opt("measurements", l.measurements, {});
}

// ---------------------------------------------------------------- defaults and presets

std::string default_propellant_binder() { return "HTPB, isocyanate cure"; }

std::vector<double> default_sheet_stock() {
    // The double products, not the doubles nearest the decimals: 3/32 in is
    // 0.0023812499999999997 m here, not 0.00238125.
    std::vector<double> stock;
    // Dividing by 32 is exact in binary, so only the product with 0.0254 rounds. The sizes rise
    // from 1/32 in, 0.00079375 m, to 8/32 in, 0.00635 m. Writing the expression in another order
    // could change the last bit, and with it equality with stock lists already stored.
    for (const double n : {1.0, 2.0, 3.0, 4.0, 6.0, 8.0}) stock.push_back(n / 32 * 0.0254);
    return stock;
}

Settings default_epdm_settings() { return Settings{}; }

namespace {

Sourced placeholder(double value, std::string note) { return Sourced{value, provenance::Placeholder{std::move(note)}}; }

// The presets' own notes, their figures written through the marked helpers.
// A design carries them as its own words; where one comes back word for word
// (provenance_text), it is written again here, so that its figures are noted
// as this program's and can be shown in the user's units.
constexpr double mil = 2.54e-5;  // m

std::string conductivity_note() {
    return "typical rubber " + material_range_text(0.20, 0.30, MarkKind::conductivity, 2) +
           ", high end (higher diffusivity errs hot); replace with the compound's datasheet";
}
std::string density_note() {
    return "typical " + material_range_text(900, 1200, MarkKind::density, 0) +
           " (filler-dependent), low end (higher diffusivity errs hot)";
}
std::string specific_heat_note() {
    return "typical " + material_range_text(1700, 2100, MarkKind::specific_heat, 0) +
           ", low end (higher diffusivity errs hot)";
}
std::string pyrolysis_note() {
    // The range is worded in °C, while its two ends are passed in kelvin: 673.15 and 773.15.
    return "EPDM decomposes roughly " +
           marked_range("400–500 °C", 400 + 273.15, 500 + 273.15, MarkKind::temperature, UnitSystem::si, 0) +
           "; confirm by TGA";
}
// Takes the bounds in mils per second for the wording and converts them to m/s for the mark. For
// example, 3.63 mils/s is 3.63 · 2.54e-5, about 9.22e-5 m/s.
std::string mils_per_s_range(double lo, double hi) {
    return marked_range(fixed(lo, 2) + "–" + fixed(hi, 2) + " mils/s", lo * mil, hi * mil, MarkKind::rate,
                        UnitSystem::imperial, 2);
}
// The rate of 9.2e-5 m/s, 0.092 mm/s, is the rounded top of the mid-velocity range. The
// kevlar_epdm preset carries the same figure as its rate, so the two must be changed together.
std::string kevlar_rate_conditions() {
    return "char motor, TP-H1148 aluminised PBAN, " + psi_text(937 * units::psi) + " average, 29.6 s; low-velocity section " +
           mils_per_s_range(3.44, 3.51) + ", mid-velocity " + mils_per_s_range(3.23, 3.63) + "; " +
           mm_per_s_text(9.2e-5, 3) +
           " is the highest. Check the patent's test method measured thickness after char removal, as S2 does";
}

using NoteMaker = std::string (*)();
// Holds functions instead of finished strings, so that a note can be made afresh whenever it is
// shown. A new preset note has to be added here as well, with the length raised; otherwise
// noted_note treats it as the user's own words and its figures go unmarked.
constexpr std::array<NoteMaker, 5> preset_notes = {conductivity_note, density_note, specific_heat_note,
                                                   pyrolysis_note, kevlar_rate_conditions};

// A note as the text is shown: one of the presets' own, written again with
// its figures noted, or the words it came with.
std::string noted_note(const std::string& note) {
    // Made once, on the first call, with a null MarkScope in force so that building these
    // comparison copies notes no figures in the caller's scope. The scope ends with the lambda,
    // before the loop below writes a matching note again.
    static const std::array<std::string, preset_notes.size()> plain = [] {
        MarkScope none(nullptr);
        std::array<std::string, preset_notes.size()> out;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = preset_notes[i]();
        return out;
    }();
    // The match is exact. A preset note with a single character changed is no longer the program's
    // text and comes back untouched. Rewording a preset has the same effect on designs that stored
    // the old wording.
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (note == plain[i]) return preset_notes[i]();
    }
    return note;
}

}  // namespace

// Every preset starts from the same thermal placeholders, and the switch then sets the name and
// whatever else is particular to it. The switch has no default case, so a new enumerator needs its
// own case or the material keeps an empty name.
EpdmMaterial epdm_material_preset(EpdmPreset preset) {
    EpdmMaterial m;
    m.preset = preset;
    // The same stand-in thermal values for every preset, each at the end of its range that errs hot.
    m.k = placeholder(0.3, conductivity_note());
    m.density = placeholder(1000.0, density_note());
    // Together with k = 0.3 and density 1000, this gives a diffusivity of 0.3 / (1000 · 1700),
    // about 1.8e-7 m²/s.
    m.cp = placeholder(1700.0, specific_heat_note());
    m.t_pyro_c = placeholder(450.0, pyrolysis_note());
    switch (preset) {
        case EpdmPreset::kevlar_epdm:
            m.name = "Kevlar-filled EPDM (US 7,070,705)";
            m.compound_notes = "Aramid-fibre filled EPDM, as flown on SICBM, CASTOR 4B and CASTOR 120 (S7, S4).";
            m.kevlar_filled = true;
            m.rate = rate_model::Constant{Sourced{9.2e-5, provenance::Literature{"S4", kevlar_rate_conditions()}}};
            break;
        // The rate is not set here or in the next case, so it stays at "none", and stand_in stays
        // false. The caller has to supply a rate or turn stand_in on.
        case EpdmPreset::commercial_unknown:
            m.name = "Commercial EPDM sheet, unknown compound";
            break;
        case EpdmPreset::measured:
            m.name = "EPDM, measured on Quellbank";
            break;
    }
    return m;
}

// Sets what has no useful initialiser; stock, terminations, settings and measurements keep the
// defaults of the struct. The using-directive lets SolventWipe and Abrade be written short, while
// the case-side names stay qualified because both namespaces have a Primer. The bonds are filled
// by position, so reordering members in the header would shift these values.
EpdmLiner default_epdm_liner() {
    using namespace epdm_surface_prep;
    EpdmLiner l;
    l.material = epdm_material_preset(EpdmPreset::kevlar_epdm);
    // 0.000127 m is 0.005 inch.
    l.tolerance = placeholder(0.000127, "sheet thickness tolerance; measure the sheet and enter it");
    l.form = epdm_form::PreCuredSheet{SeamJoint::scarf_joint};
    l.case_bond = CaseBond{
        {case_surface_prep::SolventDegrease{}, case_surface_prep::AbrasiveBlast{}},
        case_bond_method::AdhesiveBonded{adhesive_family::FlexibleEpoxy{}, "", {SolventWipe{}, Abrade{}}},
        std::nullopt,
        bond_confidence::Unverified{},
    };
    // The list stops after the confidence, so the binder text and its two flags come from their
    // initialisers: the default binder, marked as assumed and not linked.
    l.propellant_bond = PropellantBond{
        propellant_bond_method::BarrierLiner{"HTPB", "carbon black", 50.0, "IPDI", std::nullopt},
        {SolventWipe{}, Abrade{}},
        ProcessControls{},
        bond_confidence::Unverified{},
    };
    // In the usual equilibrium relation, pressure goes as Kn to the power 1 / (1 − n). With 5 %
    // more burning area, n = 0.5 gives about 10 % more pressure and n = 0.3 about 7 %, which is
    // why the high end is the cautious choice.
    l.burn_rate_n = placeholder(0.5, "Calorin is not linked; typical APCP n is 0.3–0.5, the high end errs on more "
                                     "overpressure. Enter the formulation's n");
    l.kn = placeholder(200.0, "peak Kn; a low Kn (small burning area) makes a debond count for more. Enter the motor's "
                              "peak Kn from Granulon");
    return l;
}

// Defaulted equality already compares numbers as doubles (NaN unequal to
// itself), texts byte by byte and optional members by presence.
bool measurements_equal(const std::vector<Measurement>& a, const std::vector<Measurement>& b) { return a == b; }

// Order and payload both count: a wipe followed by abrading differs from abrading followed by a
// wipe, and two primers match only if their products do.
bool epdm_surface_preps_equal(const std::vector<EpdmSurfacePrep>& a, const std::vector<EpdmSurfacePrep>& b) {
    return a == b;
}

// Text has one overload for each alternative, so a Provenance alternative added without one fails
// to compile. Only literature conditions and placeholder notes pass through noted_note, since
// those are the two places where the presets put their notes; a typed-in note is shown as it is.
std::string provenance_text(const Provenance& p) {
    struct Text {
        std::string operator()(const provenance::Literature& l) const {
            // Without conditions the text is the bare source id, with no trailing colon.
            return l.conditions.empty() ? l.source_id : l.source_id + ": " + noted_note(l.conditions);
        }
        std::string operator()(const provenance::Measured& m) const {
            std::string s = m.test_ids.size() == 1 ? "measured, Quellbank test " : "measured, Quellbank tests ";
            for (std::size_t i = 0; i < m.test_ids.size(); ++i) {
                if (i) s += ", ";
                s += m.test_ids[i];
            }
            return s;
        }
        std::string operator()(const provenance::UserEntered& u) const {
            return u.note.empty() ? std::string("typed in") : "typed in: " + u.note;
        }
        std::string operator()(const provenance::Linked& l) const { return "linked: " + l.source; }
        std::string operator()(const provenance::Placeholder& h) const { return "[PLACEHOLDER] " + noted_note(h.note); }
    };
    return std::visit(Text{}, p);
}

// The rows are copies, so they outlive the list passed in. Their station index still refers to the
// result's `stations`, not to a position in the returned list.
std::vector<EpdmZoneResult> case_wall_zone_rows(const std::vector<EpdmZoneResult>& zones) {
    std::vector<EpdmZoneResult> rows;
    for (const auto& z : zones) {
        if (z.zone == EpdmZone::case_wall || z.zone == EpdmZone::aft_case_wall) rows.push_back(z);
    }
    return rows;
}

// ---------------------------------------------------------------- reading and writing

std::expected<EpdmLiner, std::string> read_epdm_liner(const json::Value& v) { return json::read<EpdmLiner>(v); }

// Works on the text itself, not on a finished tree, so it can refuse a repeated member and say
// where an error lies; a tree no longer holds either.
std::expected<EpdmLiner, std::string> read_epdm_liner_text(std::string_view text) {
    return json::read_text<EpdmLiner>(text);
}

json::Value epdm_liner_value(const EpdmLiner& l) { return json::to_value(l); }

std::string epdm_liner_compact(const EpdmLiner& l) { return json::to_compact(l); }

json::Value epdm_result_value(const EpdmResult& r) { return json::to_value(r); }

std::string epdm_result_compact(const EpdmResult& r) { return json::to_compact(r); }

// The header declares this instantiation extern, so other modules emit no code for it and rely on
// the one made here. Removing this line would leave them with unresolved symbols at link time.
template struct OutOfLine<EpdmLiner>;

}  // namespace vessora
