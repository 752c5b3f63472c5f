// What the liner analysis's own files share: units, the number texts of its
// findings, rows and report, and the zone and station look-ups. Not for use
// outside engine/epdm.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/epdm.hpp"
#include "engine/length_texts.hpp"
#include "engine/marks.hpp"
#include "engine/util.hpp"

namespace vessora::epdm_detail {

inline constexpr double inch = units::inch;
inline constexpr double psi = units::psi;  // Pa
inline constexpr double kelvin_offset = 273.15;
// The Kevlar-EPDM char-motor rate the stand-in rate is a multiple of, m/s.
inline constexpr double kevlar_epdm_rate = 9.2e-5;

inline constexpr std::array<EpdmZone, 4> zones = {EpdmZone::forward_closure, EpdmZone::case_wall,
                                                  EpdmZone::aft_case_wall, EpdmZone::aft_closure_nozzle_entry};

inline std::size_t zone_index(EpdmZone zone) { return static_cast<std::size_t>(zone); }

// "{:.3} in ({:.2} mm)".
inline std::string length_text(double m) { return inches_mm_text(m); }
// "{:.3} mm/s ({:.2} mils/s)".
inline std::string rate_text(double m_per_s) {
    std::string own = fixed(m_per_s * 1000, 3) + " mm/s";
    const std::size_t own_size = own.size();
    return marked(own + " (" + fixed(m_per_s / 2.54e-5, 2) + " mils/s)", m_per_s, MarkKind::rate, UnitSystem::si, 3,
                  own_size);
}

// ASCII letters in lower case, other bytes unchanged.
inline std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Whether a later candidate takes the place of the one held: greater, or
// equal in the total order of doubles (the later of equals wins).
inline bool later_wins(double candidate, double held) { return total_order_key(candidate) >= total_order_key(held); }

// Where the bond line's peak at a station comes, its figure and the settings
// that drive it, with their placeholder marks: "peaks in the soak-back after
// burnout, with both faces insulated: 118 °C as the stack settles at its
// energy-mean temperature, against the 60 °C limit [PLACEHOLDER], the front
// held 10 s [PLACEHOLDER] after burnout".
std::string bond_peak_text(const EpdmStation& st, const EpdmResult& result, const EpdmLiner& liner);

// The sample of a run's highest pressure (the later of equals); 0 without samples.
inline std::size_t peak_pressure_index(const std::vector<double>& pressure) {
    std::size_t peak = 0;
    for (std::size_t i = 1; i < pressure.size(); ++i) {
        if (later_wins(pressure[i], pressure[peak])) peak = i;
    }
    return peak;
}

}  // namespace vessora::epdm_detail
