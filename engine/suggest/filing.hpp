// Rating and filing candidates, shared by the refit and the search.
#pragma once

#include <optional>
#include <vector>

#include "engine/suggest.hpp"

namespace vessora::suggest_detail {

// A rated candidate and whether it meets the pressure.
struct Filed {
    RatedCandidate rated;
    bool meets = false;
};

// The refit of one candidate without the filing; none when it is dropped.
std::optional<Filed> rate_and_refit(double space, double pressure, FixCandidate candidate, const SearchRun& run);

// Every candidate rated and refitted on the run's threads: one slot per
// candidate, in list order, none where it was dropped.
std::vector<std::optional<Filed>> rate_all(double space, double pressure, std::vector<FixCandidate> candidates,
                                           const SearchRun& run);

// The rated candidates appended to `meets` or `others` in list order.
void file_rated(std::vector<std::optional<Filed>> filed, std::vector<RatedCandidate>& meets,
                std::vector<RatedCandidate>& others);

// rate_all, then file_rated.
void file_all(double space, double pressure, std::vector<FixCandidate> candidates, std::vector<RatedCandidate>& meets,
              std::vector<RatedCandidate>& others, const SearchRun& run);

}  // namespace vessora::suggest_detail
