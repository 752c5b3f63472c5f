/*
 * Works out the largest bore the seal zones may need from the stock's tolerances, and looks up the
 * tube's material, passing on the lookup's error.
 */
#include "engine/checks/tmp_layout.hpp"
#include <cmath>
namespace vessora {
double largest_seal_bore(const CaseDesign& design) {
    const Tube& tube = design.tube;
    if (!tube.supply || !tube.bore_seal_zones || tube.winding) return tube.od - 2 * tube.wall;
    const TubeSupply& s = *tube.supply;
    double f = s.wall_tol;
    if (s.stock_od - tube.od > 1e-5 && s.eccentricity > 0) f = std::fmax(s.eccentricity * s.stock_wall, s.eccentricity_min);
    const double bore = s.stock_od - 2 * s.stock_wall + s.od_tol + 2 * f + 1.016e-4;
    // Rounds up to a 0.127 mm step; the 1e-6 stops a bore already on a step from gaining another.
    return std::ceil(bore / 1.27e-4 - 1e-6) * 1.27e-4;
}
std::expected<Material, std::string> resolve_tube_material(const CaseDesign& design) {
    auto m = find_material(design.tube.material);
    if (!m) return std::unexpected(m.error());
    return m->get();
}
}
