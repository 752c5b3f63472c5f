// The case's rating, its hydrostatic proof test, the hardware masses and the
// tube's growth under pressure: what the analysis works out once the checks
// have run. Pressures in Pa gauge, temperatures in K, masses in kg.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/checks/row.hpp"
#include "engine/record.hpp"

namespace vessora {

struct CaseDesign;
struct ClosureLayout;
struct Factors;
struct MadePart;
struct Material;
struct Winding;

// The least pressure capacity of any check with every part at the
// wall-temperature limit, and what governs it.
struct Rating {
    static constexpr std::string_view json_name = "Rating";
    double meop = 0;           // the rating itself
    std::string governing;     // "{part}: {name}" of the governing row
    std::string governing_id;
    std::string basis;
    double temperature = 0;  // the wall-temperature limit it holds at
    double burst_rt = 0;     // the tube's burst pressure at room temperature
    std::vector<std::string> unverified;
    double factor = 0;
    bool operator==(const Rating&) const = default;
};
template <class Io>
void members(Io& io, Rating& r) {
    io.req("meop", r.meop);
    io.req("governing", r.governing);
    io.req("governing_id", r.governing_id);
    io.req("basis", r.basis);
    io.req("temperature", r.temperature);
    io.req("burst_rt", r.burst_rt);
    io.req("unverified", r.unverified);
    io.req("factor", r.factor);
}

struct ProofCheck {
    static constexpr std::string_view json_name = "ProofCheck";
    double pressure = 0;
    std::string basis;
    double hold_s = 60;
    OutOfLine<std::vector<CheckRow>> checks;  // yield and seal rows at the proof pressure, then proof.covers_heat
    bool ok = false;
    double gauge_range = 0;  // full scale of the test gauge
    bool below_meop = false;
    bool operator==(const ProofCheck&) const = default;
};
template <class Io>
void members(Io& io, ProofCheck& p) {
    io.req("pressure", p.pressure);
    io.req("basis", p.basis);
    io.req("hold_s", p.hold_s);
    io.req("checks", p.checks);
    io.req("ok", p.ok);
    io.req("gauge_range", p.gauge_range);
    io.req("below_meop", p.below_meop);
}

struct MassBreakdown {
    static constexpr std::string_view json_name = "MassBreakdown";
    double tube = 0;
    double forward = 0;
    double aft = 0;
    double nozzle = 0;     // the nozzle parts and a throat insert made as parts
    double retainers = 0;  // separate threaded retainers
    double liner = 0;      // the sleeve between the closures and the insulator discs
    double washer = 0;
    bool operator==(const MassBreakdown&) const = default;
};
template <class Io>
void members(Io& io, MassBreakdown& m) {
    io.req("tube", m.tube);
    io.req("forward", m.forward);
    io.req("aft", m.aft);
    io.req("nozzle", m.nozzle);
    io.req("retainers", m.retainers);
    io.req("liner", m.liner);
    io.req("washer", m.washer);
}

// ---------------------------------------------------------------- rating

// The row of least capacity among the rows that have one, in the total
// order of doubles, the first of equal ones; none when no row has one.
std::optional<std::size_t> governing_row(std::span<const CheckRow> rows);

// The rating that the governing row of the run at the wall-temperature
// limit `t_lim` gives. `tube_material` is the tube's material as the checks
// resolve it.
Rating rating_from_row(const CaseDesign& design, const Material& tube_material, const CheckRow& governing,
                       double t_lim);

// The warning that the rating rests on unverified inputs, when it does.
std::optional<std::string> unverified_rating_warning(const Rating& rating, const CheckRow& governing);

// The tube's burst pressure at room temperature with no design factor: the
// netting rule for a wound tube whose material has ply data, else Barlow on
// the mean diameter with the room-temperature Ftu.
double burst_rt(const CaseDesign& design, const Material& tube_material);

// The netting-rule burst pressure of a winding whose fibres carry σ (Pa) at
// radius r (m): the lesser of the helical fibres' axial and the hoop term.
double wound_burst_pressure(const Winding& winding, double sigma, double r);

// ---------------------------------------------------------------- proof

struct ProofPressure {
    double pressure = 0;
    std::string basis;  // "{factor} × rated MEOP {psi} psi" or "… motor MEOP …"
    bool operator==(const ProofPressure&) const = default;
};

// The proof factor times the rating or the motor's MEOP, as the factors say.
ProofPressure proof_pressure(const Factors& factors, double meop, double rating);

// Full scale of the test gauge: the first standard range (1000 to 20000 psi)
// of at least 1.5 × the proof pressure, else twice the proof pressure.
double gauge_range(double proof_pressure);

// Whether the proof factor makes up for the strength the tube loses at the
// wall-temperature limit (its yield, or for a wound tube its fibre strength).
CheckRow covers_heat_row(const CaseDesign& design, const Material& tube_material, double t_lim);

// The proof test from the rows of the check run at the proof pressure (cold,
// design factors 1): the rows the test judges, then `covers_heat`. Adds the
// warnings that some part would yield and that the proof is below the MEOP.
ProofCheck proof_check(const ProofPressure& proof, std::vector<CheckRow> rows_at_proof, CheckRow covers_heat,
                       double meop, std::string_view meop_source, std::vector<std::string>& warnings);

// A rating that shows as 0 psi: some part holds no pressure at the wall
// limit, and there is nothing to proof-test the case to.
bool rated_zero(const Rating& rating);

// The proof test of a case rated 0: one failing row saying why it cannot be
// proof tested, and the warning in place of the rows at the proof pressure.
ProofCheck unprovable_proof(const ProofPressure& proof, const Rating& rating, double meop,
                            std::vector<std::string>& warnings);

// The warning that the motor's MEOP exceeds the case's rating, when it does
// by more than a relative 1e-9.
std::optional<std::string> meop_above_rating_warning(double meop, double rating);

// ---------------------------------------------------------------- growth

// The thin-wall closed-end diametral growth of a tube of diameter d and wall
// t at two pressures: (1 − ν/2)·(d/2)²·2p/(E·t), with 0.835 in place of
// 1 − ν/2 when ν is not above 0.
std::array<double, 2> diametral_growth(double d, double t, double p1, double p2, double e, double nu);

// The growth at the MEOP and at the proof pressure of a tube without a
// winding whose material is in the library; none otherwise.
std::optional<std::array<double, 2>> tube_growth(const CaseDesign& design, double meop, double proof);

// ---------------------------------------------------------------- masses

// A library material's density (kg/m³), or 2700 for a key not in the library.
double density_of(std::string_view material_key);

// The parts' volumes times their materials' densities.
double parts_mass(std::span<const MadePart> parts);

// The liner sleeve between the closures, spigots included: 0 when it has no
// wall or no length.
double liner_sleeve_mass(const CaseDesign& design, const ClosureLayout& forward, const ClosureLayout& aft,
                         double bore_d);

// The record kit's readers and writers of these records are made once, in engine/rating.cpp.
extern template struct OutOfLine<ProofCheck>;
extern template struct json::RecordCodec<Rating>;
extern template struct json::RecordCodec<ProofCheck>;
extern template struct json::RecordCodec<MassBreakdown>;

}  // namespace vessora
