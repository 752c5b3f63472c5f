// Joint sections not written yet: each appends no rows for now. A section
// moves out of here into a file of its own when it is written.
#include "engine/checks/common.hpp"

namespace vessora {

namespace checks {

void bond_rows(const EndFrame&, std::vector<CheckRow>&) {}
void snap_ring_rows(const EndFrame&, std::vector<CheckRow>&) {}
void thread_rows(const EndFrame&, std::vector<CheckRow>&) {}
void retainer_rows(const EndFrame&, const Material&, std::vector<CheckRow>&) {}
void washer_rows(const EndFrame&, std::vector<CheckRow>&) {}
void integral_nozzle_rows(const EndFrame&, std::vector<CheckRow>&) {}
void plate_rows(const EndFrame&, std::vector<CheckRow>&) {}
void carrier_rows(const EndFrame&, std::vector<CheckRow>&) {}
void well_rows(const EndFrame&, std::vector<CheckRow>&) {}
void thrust_rows(const EndFrame&, std::vector<CheckRow>&) {}

}  // namespace checks

void check_seals(double, const CaseDesign&, const ClosureLayout&, double, std::vector<CheckRow>&) {}

}  // namespace vessora
