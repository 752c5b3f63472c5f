// The planar conduction with a char front in its straightforward form, kept
// to check the engine's fast one (see heat_reference.cpp).
#pragma once

#include <optional>

#include "engine/heat.hpp"

namespace vessora::heat_reference {

// What `vessora::conduct_1d` gives, every step worked out from scratch.
ConductionResult conduct_1d(const ConductionSetup& setup);

// The same stack stepped plainly: through the burn and the soak as
// `conduct_1d` steps them, then `past_soak` seconds of cool-down in steps of
// up to 2 s, every step's values taken into the peaks and the trace; no
// settled temperature, no stop and no budget but the time.
ConductionResult conduct_plainly(const ConductionSetup& setup, double past_soak);

}  // namespace vessora::heat_reference
