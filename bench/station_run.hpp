// A run with the station curves of the largest loads a file may hold: 2000
// stations, each with a mass flux and a hydraulic diameter at every profile
// time. Shared by the benchmarks that read or carry such loads.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "engine/caseloads.hpp"

namespace vessora::bench {

inline Run station_run(std::size_t times, std::size_t stations = 2000) {
    Run r;
    r.label = "standard";
    r.burn_end = 4;
    for (std::size_t k = 0; k < times; ++k) r.profile_t.push_back(4.0 * static_cast<double>(k) / static_cast<double>(times - 1));
    for (std::size_t i = 0; i < stations; ++i) {
        r.z.push_back(0.001 * static_cast<double>(i));
        std::vector<double> flux, dh;
        for (std::size_t k = 0; k < times; ++k) {
            flux.push_back(100.0 + static_cast<double>(i + k));
            dh.push_back(0.02 + 1e-5 * static_cast<double>(k));
        }
        r.mass_flux.push_back(std::move(flux));
        r.d_h.push_back(std::move(dh));
    }
    return r;
}

}  // namespace vessora::bench
