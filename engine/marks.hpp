// Quantities in sentences, known where they are written. The text helpers
// that put a length, a pressure or a temperature into a sentence also note
// what they wrote (its SI value, its kind, its unit system and the decimals
// chosen) in the log of the command that runs, when it keeps one. The page's
// answer then carries, beside each text, where each noted quantity sits in
// it, so that the page can write it in the user's units from the value and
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
    formula,
};
std::string_view mark_kind_name(MarkKind q);

// What a helper wrote: the SI value (m, m², Pa, N, K, K, m/s, kg/m³, W/m·K,
// J/kg·K, kg/m²·s), the kind, the
// system of the figure the text starts with and its decimals, and how many
// bytes of the text that figure with its unit takes (the rest, if any, is
// the same value in the other system, in brackets).
struct QuantityMark {
    double si = 0;
    MarkKind kind = MarkKind::length;
    UnitSystem system = UnitSystem::imperial;
    int decimals = 0;
    std::uint32_t own = 0;
    // A range ("3.498–3.502 in") holds its low end here and its high end
    // in `si`: both ends convert, or neither.
    std::optional<double> low;
};

// The quantity texts one command wrote. Helpers on worker threads of the
// command write into the same log, so it is locked.
class MarkLog {
public:
    // Notes a text; the first value noted for a text is the one kept.
    void add(std::string_view text, const QuantityMark& mark);
    std::size_t size() const;

    // The marks of every text in `answer`, compact JSON text as this
    // program writes it (member values, not keys), as a compact JSON object
    // from text to its marks in the order they stand:
    // [start, end, own end, SI value, kind, system, decimals] and, for a
    // range, its low end's SI value last; the positions
    // in UTF-16 code units (as the page indexes its strings). Texts without
    // a mark are left out; "{}" when none has one.
    std::string marks_json(std::string_view answer) const;

private:
    struct Noted {
        std::string text;
        QuantityMark mark;
    };
    mutable std::mutex lock_;
    std::vector<Noted> noted_;
    std::unordered_map<std::string, std::size_t> index_;
    // Noted texts by the figure they start with (up to the first blank),
    // longest first: a text is searched only where a figure starts.
    std::unordered_map<std::string, std::vector<std::size_t>> by_head_;

    void marks_of(std::string_view text, std::string& out) const;
};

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

// Notes `text` as the quantity `si` of `kind` in the log in force, if any,
// and gives it back. `own` is the length of its first figure with its unit
// (the whole text when npos).
std::string marked(std::string text, double si, MarkKind kind, UnitSystem system, int decimals,
                   std::size_t own = std::string::npos);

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
std::string marked_range(std::string text, double lo, double hi, MarkKind kind, UnitSystem system, int digits);
// A range of a material's property in its SI unit, its unit once:
// "{:.N}–{:.N} kg/m³".
std::string material_range_text(double lo, double hi, MarkKind kind, int digits);

// A fraction of an inch as the shop says it: "1/16 in", its decimals those
// that write the fraction exactly (1/16 is 0.0625).
std::string inch_fraction_text(int numerator, int denominator);

// A formula worked in one system as a whole, noted so.
std::string formula_text(std::string text, UnitSystem system);

}  // namespace vessora
