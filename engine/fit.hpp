// Fitting a case to a motor of Granulon, and the nozzle layouts of an aft end.
//
// engine/fit/motor.cpp    the motor design file (.gmd) read into what a case
//                         needs of the motor
// engine/fit/case.cpp     the standard tube for a grain, the motor's nozzle
//                         in a design, and the whole fitted case
// engine/fit/nozzles.cpp  the aft nozzle layouts that suit a design, each
//                         rebuilt and analysed as one card
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/closure_layout.hpp"
#include "engine/design.hpp"
#include "engine/geometry.hpp"
#include "engine/record.hpp"

namespace vessora {

struct CaseLoads;

// ---------------------------------------------------------------- the motor design file

// What a case needs to know of one Granulon motor. Lengths in metres.
struct MotorDesign {
    static constexpr std::string_view json_name = "MotorDesign";
    std::optional<std::string> motor_id;
    std::optional<std::uint32_t> revision;
    std::string name;
    double grain_od = 0;      // the widest grain
    double stack_length = 0;  // the grains end to end
    std::optional<double> throat_d;  // the throat a case should be built for
    std::optional<double> exit_d;
    std::optional<double> div_half_angle;
    std::optional<std::string> throat_sizing;  // how Granulon sizes the throat ("fixed", "kn", ...)
    bool throat_stale = false;  // sized by a rule, and only the file's starting value found
    std::string throat_source;  // where throat_d comes from, in words
    std::vector<GrainShape> grains;
    bool operator==(const MotorDesign&) const = default;
};
template <class Io>
void members(Io& io, MotorDesign& m) {
    io.req("motor_id", m.motor_id);
    io.req("revision", m.revision);
    io.req("name", m.name);
    io.req("grain_od", m.grain_od);
    io.req("stack_length", m.stack_length);
    io.req("throat_d", m.throat_d);
    io.req("exit_d", m.exit_d);
    io.req("div_half_angle", m.div_half_angle);
    io.req("throat_sizing", m.throat_sizing);
    io.req("throat_stale", m.throat_stale);
    io.req("throat_source", m.throat_source);
    io.req("grains", m.grains);
}

// The text of a motor design file ("kestrelforge.granulon.design" 1) and,
// when there is one, the file's entry of Granulon's motor index, which may
// hold the throat of a later simulation. Reads nothing else.
std::expected<MotorDesign, std::string> read_granulon_design(std::string_view text, const json::Value* index_entry);

// Compact JSON in declaration order; absent values and numbers that are not
// finite as null.
void write_motor_design_json(const MotorDesign& motor, std::string& out);

// ---------------------------------------------------------------- a case for the motor

// The liner a standard case gets: 1/16 in below 60 mm outside diameter,
// 1/8 in from there up.
double standard_liner_thickness(double tube_od);

// Whether the tube's bore, less its standard liner, takes a grain of this
// outside diameter (m), to within 1e-6 m.
bool standard_tube_takes(const StandardTube& tube, double grain_od);

// The first (smallest) standard tube whose bore, less the liner, takes a
// grain of this outside diameter (m), or the sentence that none does.
std::expected<StandardTube, std::string> choose_standard_case(double grain_od);

// Puts the motor's throat and exit (m; none leaves each as it is) into the
// design's nozzle and sizes the aft end round it again: the notes for the
// user, or the sentence of the sizing step that failed (the throat and exit
// then stay set).
std::expected<std::vector<std::string>, std::string> nozzle_from_granulon(CaseDesign& design,
                                                                         std::optional<double> throat_d,
                                                                         std::optional<double> exit_d);

struct FittedCase {
    CaseDesign design;
    std::vector<std::string> notes;  // in the order found
    bool offer_bore = false;  // the bore is wider than the grain by more than 0.001 in
    bool operator==(const FittedCase&) const = default;
};

// A 6061-T6 case on the standard tube for the motor, built from a copy of
// `start`: the tube, liner and nozzle set, the tube cut so that the room for
// propellant takes the grains and `spacer` (m) rounded up to 1/16 in, the
// grains copied and the design linked to the motor.
std::expected<FittedCase, std::string> design_case_for_motor(const CaseDesign& start, const MotorDesign& motor,
                                                             double spacer, const StandardTube& tube);

// ---------------------------------------------------------------- nozzle layouts

enum class NozzleLayout { carrier_through, carrier_flush, insert, one_piece };
constexpr std::array<std::string_view, 4> json_names(NozzleLayout) {
    return {"carrier_through", "carrier_flush", "insert", "one_piece"};
}

// One way of building the aft end, applied to a copy of the design and
// analysed. Without an analysis (`error` set) the card keeps the given
// design and zeros.
struct NozzleOption {
    static constexpr std::string_view json_name = "NozzleOption";
    NozzleLayout layout = NozzleLayout::carrier_through;
    std::string title;
    std::string summary;
    CaseDesign design;
    bool current = false;  // the design's own aft layout
    bool fits = false;     // the rebuild found a size meeting its conditions
    std::vector<std::string> failing;    // "{part}: {name}" of the failing aft-end rows
    std::vector<std::string> elsewhere;  // the other failing rows, after a rating line
    bool ok = false;
    double rating = 0;  // Pa
    std::string governing;
    double protrusion = 0;  // m, the carried nozzle past the aft face
    double mass = 0;        // kg, the aft closure and nozzle parts
    std::optional<ClosureLayout> aft;
    std::vector<MadePart> parts;  // the aft end's and the tube's
    double tube_od = 0;
    double tube_wall = 0;
    double tube_length = 0;
    double bore_d = 0;
    std::optional<std::string> error;
    bool operator==(const NozzleOption&) const = default;
};
template <class Io>
void members(Io& io, NozzleOption& o) {
    io.req("layout", o.layout);
    io.req("title", o.title);
    io.req("summary", o.summary);
    io.req("design", o.design);
    io.req("current", o.current);
    io.req("fits", o.fits);
    io.req("failing", o.failing);
    io.req("elsewhere", o.elsewhere);
    io.req("ok", o.ok);
    io.req("rating", o.rating);
    io.req("governing", o.governing);
    io.req("protrusion", o.protrusion);
    io.req("mass", o.mass);
    io.req("aft", o.aft);
    io.req("parts", o.parts);
    io.req("tube_od", o.tube_od);
    io.req("tube_wall", o.tube_wall);
    io.req("tube_length", o.tube_length);
    io.req("bore_d", o.bore_d);
    io.req("error", o.error);
}

// The card of a layout that could not be built: the layout, title, summary
// and current flag of `card`, the design as sent with its tube and its bore
// (OD − 2 wall − liner clearance − 2 liner thickness), zeros, empty lists,
// no aft closure, and the sentence.
NozzleOption unbuilt_nozzle_option(const NozzleOption& card, const CaseDesign& given, std::string error);

// The design's present aft layout, read from its nozzle.
NozzleLayout current_nozzle_layout(const Nozzle& nozzle);

// One card per layout that suits the aft closure's retention (a snap ring or
// a separate threaded retainer adds the one-piece nozzle, first), in order.
// `loads` (null for the design's typed loads) goes to every analysis. The
// cards are built on up to `threads` threads at once; the answer is the same
// for any count. A layout that cannot be built or analysed gives a card with
// its error.
std::vector<NozzleOption> nozzle_layout_options(const CaseDesign& design, const CaseLoads* loads,
                                                unsigned threads = 4);

// The cards as a compact JSON array.
void write_nozzle_options_json(const std::vector<NozzleOption>& options, std::string& out);

// The record kit's readers and writers of these records are made once, in engine/fit/motor.cpp.
extern template struct json::RecordCodec<MotorDesign>;
extern template struct json::RecordCodec<NozzleOption>;

}  // namespace vessora
