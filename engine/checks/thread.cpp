// Thread callout texts.
#include "engine/checks.hpp"

#include <cmath>

#include <fmt/format.h>

#include "engine/util.hpp"

namespace vessora {

std::string trimmed_decimal(double value) {
    std::string text = fixed(value, 3);
    while (text.ends_with('0')) text.pop_back();
    while (text.ends_with('.')) text.pop_back();
    return text;
}

std::string thread_designation(bool metric, double major_d, double pitch, bool external) {
    if (metric) {
        return fmt::format("M{}x{}-{}", fixed(major_d * 1000, 0), trimmed_decimal(pitch * 1e3), external ? "6g" : "6H");
    }
    return fmt::format("{}-{} UN-{}", trimmed_decimal(major_d / 0.0254), plain(std::round(0.0254 / pitch)),
                       external ? "2A" : "2B");
}

}  // namespace vessora
