// One station of an EPDM liner on the case wall: the sheet in front of the
// wall, its front held through the soak, both faces insulated.
#include <functional>
#include <utility>

#include "engine/heat.hpp"

namespace vessora {

ConductionSetup epdm_wall_setup(const WallConductionContext& ctx, double epdm_thickness,
                                const Material& wall_material, double wall_thickness, double t_start,
                                std::function<double(double)> recession_rate, bool with_margin, bool keep_trace,
                                ConductionStop stop) {
    ConductionSetup s;
    s.layers = {ConductionLayer{ctx.k, ctx.density, ctx.cp, epdm_thickness, ablating_cells(epdm_thickness), true},
                ConductionLayer{wall_material.k, wall_material.density, wall_material.cp, wall_thickness, 8, false}};
    s.recession_rate = std::move(recession_rate);
    s.initial_t = s.outer_t = ctx.initial_t;
    s.char_t = ctx.char_t;
    s.t_start = t_start;
    s.t_end = ctx.t_end;
    s.soak = ctx.soak;
    if (with_margin) s.strength_margin = ctx.strength_margin;
    s.keep_trace = keep_trace;
    // A traced run that settles draws the cool-down to its cap, the bond line
    // rising all the way; one followed to its peak shows it passed.
    s.end_after_peak = true;
    s.stop = std::move(stop);
    return s;
}

ConductionResult epdm_wall_conduction(const WallConductionContext& ctx, double epdm_thickness,
                                      const Material& wall_material, double wall_thickness, double t_start,
                                      std::function<double(double)> recession_rate, bool with_margin,
                                      bool keep_trace, ConductionStop stop) {
    return conduct_1d(epdm_wall_setup(ctx, epdm_thickness, wall_material, wall_thickness, t_start,
                                      std::move(recession_rate), with_margin, keep_trace, std::move(stop)));
}

}  // namespace vessora
