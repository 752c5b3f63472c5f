// The planar conduction with a char front in its straightforward form, kept
// to check the engine's fast one (see heat_reference.cpp).
#pragma once

#include "engine/heat.hpp"

namespace vessora::heat_reference {

// What `vessora::conduct_1d` gives, every step worked out from scratch.
ConductionResult conduct_1d(const ConductionSetup& setup);

}  // namespace vessora::heat_reference
