// A closure held by an internal snap ring in a groove cut into the tube
// bore: the ring and its groove against the maker's ratings, the tube
// between the groove and its end in shear-out, the wall left under the
// groove in burst and yield.
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/checks/common.hpp"
#include "engine/util.hpp"

namespace vessora::checks {

// Appends six rows in a fixed order: the two rated loads, shear-out (ultimate, yield), then the
// wall under the groove (ultimate, yield). The layout's ring is dereferenced without a test, so
// call this for an end that has one. The ids all carry "ring.", the text keep_proof_rows looks
// for, so even the ultimate rows stay in the proof test.
void snap_ring_rows(const EndFrame& f, std::vector<CheckRow>& rows) {
    const RetainingRing& ring = *f.layout.ring;
    const ClosureGeometry& g = f.layout.layout;
    const Allowables& tube = f.tube_allowables;
    const bool texts = f.texts();
    const std::string tube_celsius = text_if(texts, [&] { return celsius(tube.temperature_k); });
    const double p = f.pressure;
    const double load = f.end_load;
    const double groove_d = ring.groove_d;
    // Without a groove position the edge is 0, so the shear area is 0 and both shear-out rows have
    // no strength: under any positive load their margin is 0 / load - 1 = -1 and they fail.
    const double edge = g.groove ? (*g.groove)[0] : 0.0;  // tube end to the groove
    const double ro = f.design().tube.od / 2;
    const double rg = groove_d / 2;

    // The maker's ratings carry the maker's own safety factor: rows at factor 1.
    {
        // The reference points into the vector, and a later emplace_back may move its rows. Each
        // row is therefore finished inside its own braces before the next one is added.
        CheckRow& r = rows.emplace_back(capacity_row(f.id("ring.shear"), f.part, "Ring shear", Quantity::force, load,
                                                     ring.thrust_ring, 1, p, {}, "help-ring"));
        if (texts) {
            r.basis = fmt::format("{} rated thrust (maker's safety factor included)", ring.series);
            with_formula(r, "p = rated ring thrust / A_load   (the maker's rating: it includes the maker's own "
                            "safety factor, so this is an allowable, not a failure)");
            with_input(r, "End load", f.end_load_text);
        }
    }
    {
        // The groove rating holds for a tube of the maker's yield strength, so it is scaled in
        // proportion to this tube's: a rating based on 250 MPa in a tube with 200 MPa left at
        // temperature counts for 0.8 of its value.
        CheckRow& r = rows.emplace_back(capacity_row(f.id("ring.groove"), f.part, "Groove wall yield",
                                                     Quantity::force, load,
                                                     ring.thrust_groove * tube.fty / ring.groove_basis_fty, 1, p, {},
                                                     "help-ring"));
        if (texts) {
            r.basis = fmt::format("Maker's groove load scaled by Fty {} ({}) over {}", ksi_text(tube.fty),
                                  tube_celsius, ksi_text(ring.groove_basis_fty));
            with_formula(r, "p = maker's groove load × (Fty / the maker's Fty) / A_load");
            with_input(r, "End load", f.end_load_text);
            add_strength_source(r, f.tube_material, tube, "Fty", tube.fty);
        }
    }

    // The tube between the groove and its end.
    const double shear_area = std::numbers::pi * groove_d * edge;
    const std::string edge_text = text_if(texts, [&] { return length_text(edge); });
    {
        // The design factor multiplies the load and leaves the strength alone, so the margin is
        // what remains beyond the factor. The area is a cylinder at the groove diameter: 100 mm
        // across with a 10 mm edge gives about 3142 mm², or 628 kN at an Fsu of 200 MPa.
        CheckRow& r = rows.emplace_back(capacity_row(f.id("ring.shearout_u"), f.part,
                                                     "Groove shear-out to the end (ultimate)", Quantity::force,
                                                     f.df_ultimate * load, shear_area * tube.fsu, f.df_ultimate, p, {},
                                                     "help-ring"));
        if (texts) {
            r.basis = fmt::format("Edge {}, Fsu ({})", inch_length_text(edge, 3), tube_celsius);
            with_formula(r, "p = Fsu · π · D_groove · e / A_load");
            with_input(r, "End load", f.end_load_text);
            with_input(r, "Edge", edge_text);
            add_strength_source(r, f.tube_material, tube, "Fsu", tube.fsu);
        }
    }
    {
        // Same sheared cylinder, with shear yield taken as 1/√3 ≈ 0.577 of the tensile yield (von
        // Mises).
        CheckRow& r = rows.emplace_back(capacity_row(f.id("ring.shearout_y"), f.part,
                                                     "Groove shear-out to the end (yield)", Quantity::force,
                                                     f.df_yield * load, shear_area * 0.577 * tube.fty, f.df_yield, p,
                                                     {}, "help-ring"));
        if (texts) {
            r.basis = "0.577 × Fty";
            with_formula(r, "p = 0.577 · Fty · π · D_groove · e / A_load");
            with_input(r, "End load", f.end_load_text);
            with_input(r, "Edge", edge_text);
            add_strength_source(r, f.tube_material, tube, "0.577 × Fty", 0.577 * tube.fty);
        }
    }

    // The wall left under the groove. A groove that reaches the outside
    // leaves none: the rows fail at no strength rather than drop out.
    const double rw = std::fmin(rg, ro);
    // Because rw is capped at ro, the wall is never negative: ro 50 mm with a groove radius of 52
    // mm gives rw 50 mm and a wall of 0.
    const std::string wall_used =
        text_if(texts, [&] { return fmt::format("{} under the groove", length_text(ro - rw)); });
    {
        // These last two rows compare pressures, not forces. The pressure cancels out of the
        // capacity, which comes to the burst pressure over the design factor. With ro 50 mm, rw 45
        // mm and Ftu 300 MPa, Barlow gives 2 · 300 · 5 / 95 ≈ 31.6 MPa.
        CheckRow& r = rows.emplace_back(capacity_row(f.id("ring.section_u"), f.part, "Wall under the groove, burst",
                                                     Quantity::pressure, p * f.df_ultimate,
                                                     barlow_pressure(tube.ftu, ro, rw), f.df_ultimate, p, {},
                                                     "help-ring"));
        if (texts) {
            r.basis = fmt::format("Barlow, wall {} under the groove", inch_length_text(ro - rw, 3));
            with_formula(r, "p = 2 · Ftu · t / (ri + ro)   (Barlow, wall under the groove)");
            with_input(r, "Wall used", wall_used);
            add_strength_source(r, f.tube_material, tube, "Ftu", tube.ftu);
        }
    }
    {
        CheckRow& r = rows.emplace_back(capacity_row(f.id("ring.section_y"), f.part, "Wall under the groove, yield",
                                                     Quantity::pressure, p * f.df_yield,
                                                     lame_yield_pressure(tube.fty, ro, rw), f.df_yield, p, {},
                                                     "help-ring"));
        if (texts) {
            r.basis = "Lamé, von Mises";
            with_formula(r, "p where the von Mises stress under the groove (Lamé) reaches Fty");
            with_input(r, "Wall used", wall_used);
            add_strength_source(r, f.tube_material, tube, "Fty", tube.fty);
        }
    }
}

}  // namespace vessora::checks
