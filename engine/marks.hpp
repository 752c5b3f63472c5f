// Quantities in sentences, known where they are written. The text helpers
// that put a length, a pressure or a temperature into a sentence also mark
// what they wrote (its SI value, its kind, its unit system and the decimals
// chosen) when the command that runs keeps a log of marks. The page's answer
// then carries, beside each text, where each marked quantity stands in it,
// so that the page can write it in the user's units from the value and
// never from the prose. Texts themselves stay plain: files, reports and
// stored answers are written as they always were.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/json.hpp"
#include "engine/util.hpp"

namespace vessora {

// The kinds of quantity a sentence writes. `formula` is a span written in
// one system as a whole (a check's basis worked in inches): shown as it is,
// never converted in part.
enum class MarkKind : std::uint8_t {
    length,
    area,
    pressure,
    stress,
    force,
    temperature,
    temperature_difference,
    rate,
    // A material's properties and a mass flux, written in their SI units.
    density,
    conductivity,
    specific_heat,
    mass_flux,
    // A mass, and a surface finish (µin Ra, µm Ra).
    mass,
    finish,
    formula,
};
std::string_view mark_kind_name(MarkKind q);

// How a figure bounds what it measures, so that its conversion never reads
// looser than the figure the engine wrote: a tolerance "±0.001 in" (its ±
// inside the mark) and a size that may only be larger, "1.260 +0.002/−0.000
// in" (the size in `si`, its tolerance in `low`) and a size with its
// tolerance "3.500 ± 0.062 in" (the same), and a pair of tolerances
// "+0.002/−0.000" (the upper in `si`, the lower's size in `low`) have their
// tolerances rounded in, a least "at least 0.050 in" is rounded up, a most
// "within 0.001 in" down.
enum class MarkLimit : std::uint8_t { none, tolerance, plus, around, pair, least, most };
std::string_view mark_limit_name(MarkLimit l);

// What a helper wrote: the SI value (m, m², Pa, N, K, K, m/s, kg/m³, W/m·K,
// J/kg·K, kg/m²·s, kg, m), the kind, the system of the figure the text starts with
// and its decimals, and how many bytes of the text that figure with its unit
// takes (the rest, if any, is the same value in the other system, in
// brackets).
struct QuantityMark {
    double si = 0;
    MarkKind kind = MarkKind::length;
    UnitSystem system = UnitSystem::imperial;
    int decimals = 0;
    std::uint32_t own = 0;
    // A range ("3.498–3.502 in") holds its low end here and its high end
    // in `si`: both ends convert, or neither.
    std::optional<double> low;
    MarkLimit limit = MarkLimit::none;
    // The decimals of the figure in the other system where the text writes
    // it too (the page writes it again to no fewer).
    int other_decimals = -1;

    friend bool operator==(const QuantityMark&, const QuantityMark&) = default;
};

// Where a mark stands in a text once the marks are taken out of it: bytes
// [start, end) of the plain text, the figure it starts with ending at
// `own_end`.
struct PlacedMark {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t own_end = 0;
    QuantityMark mark;

    friend bool operator==(const PlacedMark&, const PlacedMark&) = default;
};

// The marks one command wrote. While a log is in force, each marked text
// carries its mark inside it, around the very bytes it wrote: an opening
// byte and the mark's number, the text, a closing byte (bytes that never
// occur in UTF-8, so no user's text can hold one, see util's mark bytes).
// Texts built from such pieces keep them wherever they go (joined, formatted,
// cut into a list), so a mark lands on its own figure and nowhere else; the
// answer's writer takes them out again (take_marks) and says where each one
// stood. A mark's number is unique in the process: a text kept from another
// command's log is read as plain.
class MarkLog {
public:
    // Notes the mark for `text` (as its helper wrote it) and gives its
    // number. The same text with the same mark gets the same number, so that
    // two equal texts stay equal.
    std::uint64_t add(std::string_view text, const QuantityMark& mark);
    std::size_t size() const;

    // The marks of every text in `answer` (compact JSON text as this program
    // writes it) taken out of it, and where they stood, as a compact JSON
    // object from text to its marks in the order they stand:
    // [start, end, own end, SI value, kind, system, decimals], then for a
    // range its low end's SI value (null for none), then where set the
    // limit's name and the other figure's decimals; the positions in UTF-16 code units
    // (as the page indexes its strings). Texts without a mark are left out;
    // "{}" when none has one. A design's texts are the user's and the
    // catalog's own words: their marks are taken out and not given. The
    // first marks of a text are kept; `differing`, when given, counts later
    // texts alike in letter with other marks.
    std::string take_marks(std::string& answer, std::size_t* differing = nullptr) const;

    // The text without its marks, and where those of this log stood in it
    // (outermost first: the quantities inside a marked span are its own).
    std::string plain_of(std::string_view text, std::vector<PlacedMark>* placed = nullptr) const;

private:
    mutable std::mutex lock_;
    // By number, which grows.
    std::vector<std::pair<std::uint64_t, QuantityMark>> noted_;
    std::unordered_map<std::string, std::uint64_t> numbers_;

    const QuantityMark* find(std::uint64_t number) const;
    std::string plain_locked(std::string_view text, std::vector<PlacedMark>* placed) const;
};

// A text with every mark taken out: what it reads as in a file, a report or
// a sentence sent on its own.
std::string without_marks(std::string_view text);
bool has_marks(std::string_view text);
// Whether two texts read alike, whatever their marks: a list that keeps
// each sentence once keeps the same sentences with marks as without.
bool same_text(std::string_view a, std::string_view b);
// Appends `text` unless the list holds a text alike in letter.
void append_once(std::vector<std::string>& list, std::string text);

// The log of the command running on this thread, or none. A scope installs
// one for its lifetime (and a worker the log of the command it works for).
MarkLog* mark_log();
class MarkScope {
public:
    explicit MarkScope(MarkLog* log);
    ~MarkScope();
    MarkScope(const MarkScope&) = delete;
    MarkScope& operator=(const MarkScope&) = delete;

private:
    MarkLog* previous_;
};

// `work` (taking `Args`) made to run on another thread with this thread's
// log in force, so that what its texts write is noted for the same answer.
template <class... Args, class Work>
auto in_this_log(Work work) {
    return [log = mark_log(), work = std::move(work)](Args... args) mutable {
        const MarkScope in_log(log);
        return work(std::move(args)...);
    };
}

// `text` marked as the quantity `si` of `kind` in the log in force, if any
// (as it is otherwise). `own` is the length in bytes of its first figure
// with its unit (the whole text when npos).
std::string marked(std::string text, double si, MarkKind kind, UnitSystem system, int decimals,
                   std::size_t own = std::string::npos);
// The same with every member of the mark given (its own length left to
// `own`).
std::string marked(std::string text, QuantityMark mark, std::size_t own = std::string::npos);

// ---------------------------------------------------------------- marked texts

// "{:.N} in", "{:.N} mm", "{:.N} in²", "{:.N} °C", "{:.N} K" (a difference),
// "{:.N} ksi", "{:.N} mm/s": one figure in one system, noted.
std::string inch_length_text(double metres, int digits);
std::string mm_length_text(double metres, int digits);
std::string square_inch_text(double square_metres, int digits);
std::string celsius_text(double kelvin, int digits = 0);
std::string kelvin_difference_text(double kelvin, int digits = 0);
std::string ksi_text(double pa, int digits = 0);
std::string mm_per_s_text(double metres_per_s, int digits);
// A temperature held in degrees Celsius: "{:.N} °C", noted as kelvin.
std::string celsius_value_text(double celsius, int digits = 0);
// A material's density, conductivity or specific heat, or a mass flux, in
// its SI unit: "{:.N} kg/m³", "{:.N} W/m·K", "{:.N} J/kg·K", "{:.N} kg/m²·s".
std::string material_text(double si, MarkKind kind, int digits);

// A range of lengths in inches, its unit once: "{:.N}–{:.N} in", noted
// as one quantity; and any range so written, from its first figure to its
// unit ("3.250 to Ø3.750 in"), `digits` the decimals of its figures.
std::string inch_range_text(double lo, double hi, int digits);
// A span of diameters from one to another, its unit once: "{:.N} to Ø{:.N}
// in" (the first Ø is the sentence's).
std::string inch_span_text(double lo, double hi, int digits);
std::string marked_range(std::string text, double lo, double hi, MarkKind kind, UnitSystem system, int digits);
// A range of a material's property in its SI unit, its unit once:
// "{:.N}–{:.N} kg/m³".
std::string material_range_text(double lo, double hi, MarkKind kind, int digits);

// A fraction of an inch as the shop says it: "1/16 in", its decimals those
// that write the fraction exactly (1/16 is 0.0625).
std::string inch_fraction_text(int numerator, int denominator, MarkLimit limit = MarkLimit::none);
// The same with its millimetres beside it: "1/8 in (3.2 mm)".
std::string inch_fraction_mm_text(int numerator, int denominator, int mm_digits, MarkLimit limit = MarkLimit::none);

// A length that bounds what it measures ("at least 0.050 in", "within
// 0.001 in"), marked so that its conversion never reads looser.
std::string inch_limit_text(double metres, int digits, MarkLimit limit);
std::string mm_limit_text(double metres, int digits, MarkLimit limit);
// A tolerance, its ± inside the mark: "±{:.N} in", and with its millimetres
// beside it when `mm_digits` is given: "±0.001 in (±0.025 mm)".
std::string inch_tolerance_text(double metres, int digits, int mm_digits = -1);
// A size that may only be larger, by up to `plus`: "{:.N} +{:.M}/−{:.M} in";
// and a size either way: "{:.N} ± {:.M} in".
std::string inch_plus_tolerance_text(double size, int digits, double plus, int plus_digits);
std::string inch_around_text(double size, int digits, double tolerance, int tolerance_digits);

// A figure in inches written without its unit, as a shop note writes a
// limit ("break sharp edges 0.010"; a tolerance with its ±, "±0.010"):
// marked, so that the page writes it with its unit.
std::string bare_inch_text(double metres, int digits, MarkLimit limit = MarkLimit::none);

// "{:.N} °F", "{} lbf", "{:.N} MPa" (a stress unless said), "{:.N} kg", a
// surface finish "{} µin" (and one without its unit, "32 Ra", and a range
// "16–32 µin"), and a range of pressures "{}–{} psi".
std::string fahrenheit_text(double kelvin, int digits = 0);
std::string lbf_text(double newtons, int digits = 0);
std::string mpa_text(double pa, int digits, MarkKind kind = MarkKind::stress);
std::string kg_text(double kg, int digits);
std::string microinch_text(double metres);
std::string bare_microinch_text(double metres);
std::string microinch_range_text(double lo, double hi);
std::string psi_range_text(double lo, double hi);

// A formula worked in one system as a whole, noted so.
std::string formula_text(std::string text, UnitSystem system);

}  // namespace vessora
