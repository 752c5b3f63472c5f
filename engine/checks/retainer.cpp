// A separate retainer or cap threaded into the tube end, which holds the
// closure in: its thread and the tube's at the 2A/2B limits, the tube at
// the thread root, the flange, ledge and walls and the retainer plate in
// bending. And the washer through which a snap ring bears on the nozzle.
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/checks/common.hpp"
#include "engine/geometry.hpp"
#include "engine/util.hpp"

namespace vessora::checks {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double in16 = 0.0015875;  // 1/16 in

// The shear areas (m²) of the tube's internal and the retainer's external
// thread at the class 2B and 2A limits (FED-STD-H28), worked in inches.
struct ThreadAreas {
    // The tube's thread strips here, so it is multiplied by the tube's Fsu or 0.577 Fty. The
    // external area goes with the retainer's strengths in the same way.
    double internal = 0;
    double external = 0;
};

// Takes metres and returns square metres, but works in inches because the tolerance formulas'
// constants hold only for inches. Each area pairs the extreme diameters that leave the least
// metal. For a 2 in major diameter, 1/12 in pitch and 0.5 in engagement, the tolerance is about
// 0.0058 in, the internal area 2.28 in² and the external 1.73 in². The pitch must be above zero,
// since it is divided by.
ThreadAreas limit_thread_areas(double major_d, double pitch, double engagement) {
    const double p = pitch / inch;
    const double n = 1 / p;
    const double d = major_d / inch;
    const double le = engagement / inch;
    const double p23 = std::pow(p, 2.0 / 3.0);
    // The floor on the engaged length keeps the square root real when the length is zero or
    // negative. In the 2 in example the three terms are about 0.0019, 0.0011 and 0.0029 in.
    const double tol = 0.0015 * std::cbrt(d) + 0.0015 * std::sqrt(std::fmax(le, 1e-6)) + 0.015 * p23;  // 2A pitch Ø
    const double es = 0.3 * tol;                                                                       // 2A allowance
    const double e = d - 0.649519 * p;  // basic pitch diameter
    // The tube's thread sheared at the retainer's least major diameter.
    const double ds_min = d - es - 0.06 * p23;
    // The internal thread's pitch tolerance is 1.3 times the external one. The largest pitch
    // diameter means the widest groove and so the thinnest tooth in the tube.
    const double en_max = e + 1.3 * tol;
    const double a_n = pi * n * le * ds_min * (1 / (2 * n) + 0.57735 * (ds_min - en_max));
    // The retainer's thread sheared at the tube's largest minor diameter.
    const double dn_max = d - 1.082532 * p + std::fmax(0.25 * p - 0.4 * p * p, 0.0);
    // The allowance and the whole tolerance both come off, which gives the thinnest external
    // tooth. The internal thread above has no allowance, so only its tolerance counts there.
    const double es_min = e - es - tol;
    const double a_s = pi * n * le * dn_max * (1 / (2 * n) + 0.57735 * (es_min - dn_max));
    // A thread pair that no longer overlaps, or a negative engagement, can give a negative
    // product. It becomes a zero area, and so a zero capacity, before the change back to square
    // metres.
    return {std::fmax(a_n, 0.0) * inch * inch, std::fmax(a_s, 0.0) * inch * inch};
}

// What the rows of one end's retainer share.
struct RetainerJoint {
    // This and the material are references, into the frame's layout and to the caller's material,
    // so a joint must not outlive either of them.
    const RetainerLayout& ret;
    const Material& material;
    // Taken at the retainer's own temperature, which can differ from that of the closure's
    // allowables in the frame.
    Allowables allowables;  // the retainer's
    std::string_view part;  // "Nozzle retainer" or "Forward cap"
    double thrust = 0;      // the peak thrust, N
    double f_seal = 0;      // the pressure on the seal bore, N
    // The thread rows and the tube's root rows use this sum. The ledge and bending rows use the
    // seal load alone, and the flange seat the thrust alone.
    double f_ret = 0;       // what the retainer's thread carries: both
    double le = 0;          // the engaged length, in
    bool texts = false;

    // A capacity row of this end; `basis` is a text, or what builds one.
    template <class Basis>
    void capacity(const EndFrame& f, std::vector<CheckRow>& rows, std::string_view suffix, std::string_view row_part,
                  std::string name, Quantity quantity, double applied, double allowable, double factor,
                  Basis&& basis) const {
        // Stays empty when texts are off. A callable basis is then never run, so the formatting
        // inside it costs nothing in a run that needs only the numbers.
        std::string text;
        if (texts) {
            // The choice is made at compile time, since a lambda cannot be assigned to a string,
            // nor a literal called. A lambda basis takes the first branch, and a literal such as
            // "Fbry" the second.
            if constexpr (std::is_invocable_v<Basis>) text = basis();
            else text = basis;
        }
        // The applied value must already include the factor, which is passed again beside it, so a
        // caller has to use the same factor in both places. Applied and allowable must be in the
        // unit of the quantity: newtons for a force, pascals for a stress.
        rows.push_back(capacity_row(f.id(suffix), row_part, std::move(name), quantity, applied, allowable, factor,
                                    f.pressure, std::move(text), "help-thread"));
    }
};

// The frame's layout must hold a retainer, as it is dereferenced without a test. The context gives
// thrust per unit of pressure, so multiplying by the frame's pressure yields newtons that can be
// added to the end load.
RetainerJoint retainer_joint(const EndFrame& f, const Material& material) {
    const CaseDesign& design = f.design();
    const RetainerLayout& ret = *f.layout.layout.retainer;
    // The retainer takes the pressure on the seal bore and the thrust.
    const double thrust = f.context.thrust.value * f.pressure;
    return RetainerJoint{
        .ret = ret,
        .material = material,
        .allowables = allowables_at(material, retainer_temperature(f.context.temps, f.end), design.factors.exposure_h),
        .part = f.end == CaseEnd::aft ? "Nozzle retainer" : "Forward cap",
        .thrust = thrust,
        .f_seal = f.end_load,
        .f_ret = f.end_load + thrust,
        .le = ret.engagement / inch,
        .texts = f.texts(),
    };
}

// The tube's thread and the retainer's in shear at their class limits, the
// threads engaged, and the tube's wall left under the thread's root.
void retainer_thread_rows(const EndFrame& f, const RetainerJoint& j, std::vector<CheckRow>& rows) {
    const RetainerLayout& ret = j.ret;
    const Allowables& tube = f.tube_allowables;
    const Allowables& r_allow = j.allowables;
    const double df_u = f.df_ultimate;
    const double df_y = f.df_yield;
    // One pair of areas serves the ultimate and the yield rows, so those differ only in strength
    // and factor.
    const ThreadAreas areas = limit_thread_areas(ret.major_d, ret.pitch, ret.engagement);
    j.capacity(f, rows, "thread.case_u", "Tube", fmt::format("Tube thread shear, {} (ultimate)", f.part),
               Quantity::force, j.f_ret * df_u, tube.fsu * areas.internal, df_u, [&] {
                   return fmt::format(
                       "{} {} engaged, An {} (FED-STD-H28 / Machinery's Handbook at the 2A/2B limits), Fsu; "
                       "load {}: p × the Ø{} seal bore (at its largest) plus the peak thrust",
                       ret.callout_internal, inch_length_text(ret.engagement, 3), square_inch_text(areas.internal, 3),
                       lbf_text(j.f_ret), inch_length_text(f.bore_d, 3));
               });
    // Shear yield is taken as 0.577 of the tensile yield, which is 1/√3 from the von Mises
    // criterion.
    j.capacity(f, rows, "thread.case_y", "Tube", fmt::format("Tube thread shear, {} (yield)", f.part),
               Quantity::force, j.f_ret * df_y, 0.577 * tube.fty * areas.internal, df_y, "0.577 × Fty");
    j.capacity(f, rows, "thread.retainer_u", j.part, "Retainer thread shear (ultimate)", Quantity::force,
               j.f_ret * df_u, r_allow.fsu * areas.external, df_u, [&] {
                   return fmt::format("{} {} engaged, As {}, Fsu at {}, the hotter of the tube at this end, "
                                      "which the retainer threads into, and the wall at its hottest",
                                      ret.callout_external, inch_length_text(ret.engagement, 3),
                                      square_inch_text(areas.external, 3), celsius(r_allow.temperature_k));
               });
    j.capacity(f, rows, "thread.retainer_y", j.part, "Retainer thread shear (yield)", Quantity::force,
               j.f_ret * df_y, 0.577 * r_allow.fty * areas.external, df_y, "0.577 × Fty");
    // A plain geometric ratio without load or factor: 0.5 in engaged at a 1/12 in pitch is 6
    // threads, right at the limit.
    rows.push_back(at_least_row(f.id("thread.engaged"), j.part, "Full threads engaged", Quantity::ratio,
                                ret.engagement / ret.pitch, 6,
                                text_if(j.texts,
                                        [&] {
                                            return fmt::format("Engaged length {} over the pitch, at least {} "
                                                               "threads",
                                                               inch_length_text(ret.engagement, 3), fixed(6, 0));
                                        }),
                                "help-thread"));
    // The tube's thread is internal, so its root lies at the major diameter and the wall is
    // measured outward from there. With a least OD of 2.125 in and a 2 in thread, 0.0625 in is
    // left against the limit of 0.05 in (0.00127 m).
    rows.push_back(at_least_row(f.id("thread.root_wall"), "Tube",
                                fmt::format("Tube wall under the thread root, {}", f.part), Quantity::length,
                                (f.least_od - ret.major_d) / 2, 0.00127,
                                text_if(j.texts,
                                        [&] {
                                            return fmt::format("OD at its smallest less the thread's major Ø{}, "
                                                               "halved; at least {}",
                                                               inch_length_text(ret.major_d, 4),
                                                               inch_limit_text(0.00127, 3, MarkLimit::least));
                                        }),
                                "help-thread"));
}

// The tube at the thread's root: the axial stress, and the hoop stress of the
// flanks' radial wedge load (tan 30° of the axial) over π E Le.
void thread_root_rows(const EndFrame& f, const RetainerJoint& j, std::vector<CheckRow>& rows) {
    // The load passes from the thread into the tube as axial tension, while the sloped flanks also
    // push the wall outward. With 10,000 lbf, a 2.25 in OD, a 2 in major diameter, a 1/12 in pitch
    // and 0.5 in engaged, the axial stress is about 11,980 psi, the hoop stress 15,110 psi and the
    // von Mises stress 13,820 psi.
    const RetainerLayout& ret = j.ret;
    const double od_min = f.least_od;
    const double t_root = (od_min - ret.major_d) / 2;
    // The floor covers a thread as large as the tube or larger: the stress then comes out enormous
    // and positive instead of dividing by zero or changing sign.
    const double a_net = pi * std::fmax(od_min * od_min / 4 - ret.major_d * ret.major_d / 4, 1e-12);
    const double a_flank = pi * (ret.major_d - 0.649519 * ret.pitch) * std::fmax(ret.engagement, 1e-6);
    const double axial = j.f_ret / a_net;
    // The radial force over the flank cylinder is a pressure, and pressure times diameter over
    // twice the wall is the thin-wall hoop stress. The wall is floored at 1 µm for the same reason
    // as the net area.
    const double hoop = 0.5773502691896257 * j.f_ret / a_flank * ret.major_d / (2 * std::fmax(t_root, 1e-6));
    // Plane-stress von Mises with both stresses tensile, so the cross term lowers the result: it
    // can be less than the hoop stress alone.
    const double von_mises = std::sqrt(axial * axial - axial * hoop + hoop * hoop);
    const Allowables& tube = f.tube_allowables;
    // The ultimate row compares the axial stress alone with Ftu; the hoop stress enters only
    // through the yield row that follows.
    j.capacity(f, rows, "thread.root_u", "Tube", fmt::format("Tube at the thread root, axial ({})", f.part),
               Quantity::stress, f.df_ultimate * axial, tube.ftu, f.df_ultimate,
               [&] { return fmt::format("Net section {}, Ftu", square_inch_text(a_net, 3)); });
    j.capacity(f, rows, "thread.root_y", "Tube", fmt::format("Tube at the thread root, axial and hoop ({})", f.part),
               Quantity::stress, f.df_yield * von_mises, tube.fty, f.df_yield, [&] {
                   return fmt::format("Von Mises of the axial stress and the hoop stress from the flanks' wedge "
                                      "(radial load tan 30° × the axial over π E Le), wall {}",
                                      inch_length_text(t_root, 3));
               });
}

// The flange on the tube end, which takes the thrust, and the ledge that
// bears what holds the closure in: the bulkhead forward, the nozzle aft.
void retainer_seat_rows(const EndFrame& f, const RetainerJoint& j, std::vector<CheckRow>& rows) {
    const RetainerLayout& ret = j.ret;
    const Allowables& r_allow = j.allowables;
    const Allowables& closure = f.closure_allowables;
    const bool aft = f.end == CaseEnd::aft;
    // The seat starts half a pitch outside the thread's major radius and ends at the smaller of
    // the tube and the flange. If nothing is left between them, the area, and with it the
    // capacity, is zero.
    const double seat_i = ret.major_d + ret.pitch;
    const double seat_o = std::fmin(f.least_od, ret.flange_od);
    j.capacity(f, rows, "retainer.seat_y", j.part, "Flange bearing on the tube end", Quantity::force,
               j.thrust * f.df_yield,
               pi / 4 * std::fmax(seat_o * seat_o - seat_i * seat_i, 0.0) *
                   std::fmin(f.tube_allowables.fty, r_allow.fty),
               f.df_yield, [&] {
                   return fmt::format("The peak thrust on the annulus Ø{}, flat bearing at the weaker Fty",
                                      inch_span_text(seat_i, seat_o, 3));
               });

    // Contact reaches only as far as both parts do, hence the smaller diameter. The 0.000508 m
    // comes off that diameter, so each side of the annulus loses 0.000254 m.
    const double ledge_d = std::fmax(std::fmin(f.layout.layout.plug_d, ret.ext_minor_d) - 0.000508, 0.0);
    const double ledge_area = pi / 4 * std::fmax(ledge_d * ledge_d - ret.bore * ret.bore, 0.0);
    const std::string_view ledge_word = aft ? "Retainer ledge bearing the nozzle" : "Cap face bearing the bulkhead";
    // Only the seal load crosses the ledge. Unlike the flange seat, which is held to Fty, it is
    // held to the bearing strengths, and the weaker of the two touching materials decides.
    j.capacity(f, rows, "retainer.ledge_u", j.part, fmt::format("{} (ultimate)", ledge_word), Quantity::force,
               j.f_seal * f.df_ultimate, ledge_area * std::fmin(r_allow.fbru, closure.fbru), f.df_ultimate, [&] {
                   return fmt::format("p × the seal bore on the annulus Ø{}; the weaker of the retainer and "
                                      "the {} in bearing",
                                      inch_span_text(ret.bore, ledge_d, 3), f.closure_material.name);
               });
    j.capacity(f, rows, "retainer.ledge_y", j.part, fmt::format("{} (yield)", ledge_word), Quantity::force,
               j.f_seal * f.df_yield, ledge_area * std::fmin(r_allow.fbry, closure.fbry), f.df_yield, "Fbry");
    // The forward end is done here; the wall and width rows below are written for the aft retainer
    // alone.
    if (!aft) return;
    // Measured at the thread relief, not at the thread. A relief of 1.9 in round a 1.7 in hole
    // leaves 0.1 in, against 0.0625 in asked for.
    rows.push_back(at_least_row(f.id("retainer.wall"), j.part, "Retainer wall round the exit hole", Quantity::length,
                                (ret.undercut_d - ret.bore) / 2, in16,
                                text_if(j.texts,
                                        [&] {
                                            return fmt::format("Thread relief Ø{} less the hole Ø{}, "
                                                               "halved; at least {}",
                                                               inch_length_text(ret.undercut_d, 3),
                                                               inch_length_text(ret.bore, 3), inch_fraction_text(1, 16, MarkLimit::least));
                                        }),
                                "help-thread"));
    // Uses the ledge diameter already reduced above. The area was held at zero, but this width can
    // go negative when the hole is larger than the ledge, and the row then carries that negative
    // value.
    rows.push_back(at_least_row(f.id("retainer.ledge_w"), j.part, "Retainer ledge width", Quantity::length,
                                (ledge_d - ret.bore) / 2, in16,
                                j.texts ? "The annulus the nozzle bears on, at least " + inch_fraction_text(1, 16, MarkLimit::least) : "",
                                "help-thread"));
}

// The retainer as an annular plate simply supported at the thread's pitch
// diameter, the seal load spread over its face.
void retainer_bending_rows(const EndFrame& f, const RetainerJoint& j, std::vector<CheckRow>& rows) {
    const RetainerLayout& ret = j.ret;
    const double a = ret.pitch_d / 2;
    // Holding the hole to 95% of the support radius keeps some width in the annulus, so neither
    // the load per area nor the plate solution breaks down for a very large bore.
    const double b = std::fmin(ret.bore / 2, 0.95 * a);
    // Dividing by the annulus's own area keeps the total equal to the seal load, whatever the
    // hole's size.
    const double q = j.f_seal / std::fmax(pi * (a * a - b * b), 1e-12);
    const double t = ret.spigot + ret.flange_w;
    // The moment is per unit width, so 6 M / t² is the bending stress at the surface. Without a
    // bore, a 0.025 m radius under 5 MPa gives about 650 N·m per metre, and a 12 mm thickness then
    // about 27 MPa.
    const double sigma = 6 * annular_plate_moments(a, b, q, 0.33) / (t * t);
    j.capacity(f, rows, "retainer.bend_u", j.part, "Retainer bending (ultimate)", Quantity::stress,
               sigma * f.df_ultimate, j.allowables.ftu, f.df_ultimate, [&] {
                   return fmt::format("{} thick, simply supported at the thread's pitch diameter, Ftu",
                                      inch_length_text(t, 3));
               });
    j.capacity(f, rows, "retainer.bend_y", j.part, "Retainer bending (yield)", Quantity::stress,
               sigma * f.df_yield, j.allowables.fty, f.df_yield, "Fty");
}

}  // namespace

// The steps of a retained end, in the order the rows stand, then the notes
// of the tube's, the retainer's and the closure's materials on all of them.
void retainer_rows(const EndFrame& f, const Material& material, std::vector<CheckRow>& rows) {
    const RetainerJoint j = retainer_joint(f, material);
    // Remembers where this retainer's rows start, so that the notes below skip rows already in the
    // list. It is an index because appending may move the vector's storage.
    const std::size_t first = rows.size();
    retainer_thread_rows(f, j, rows);
    thread_root_rows(f, j, rows);
    retainer_seat_rows(f, j, rows);
    retainer_bending_rows(f, j, rows);
    if (j.texts) {
        mark_unverified_rows(rows, first,
                             {{f.tube_material, f.tube_allowables},
                              {material, j.allowables},
                              {f.closure_material, f.closure_allowables}});
    }
}

// Appends three rows: the nozzle against the washer at ultimate and at yield, then the snap ring
// against the washer at yield. The closure must be held by a snap ring, otherwise std::get throws,
// and the layout must already hold both washer and ring, which are dereferenced untested.
void washer_rows(const EndFrame& f, std::vector<CheckRow>& rows) {
    const SnapRing& snap = std::get<SnapRing>(f.closure.retention);
    // A design that names no washer material gets ss-304. A key that finds no material ends the
    // function with no rows added.
    const Material* washer = material_by_key(snap.washer_material.value_or("ss-304"));
    if (!washer) return;
    const CaseDesign& design = f.design();
    const Allowables w_allow = allowables_at(*washer, f.closure_temperature, design.factors.exposure_h);
    const Allowables& closure = f.closure_allowables;
    // Washer and nozzle press on each other with the same force over the same area, so the lower
    // strength governs both.
    const double fbru = std::fmin(w_allow.fbru, closure.fbru);
    const double fbry = std::fmin(w_allow.fbry, closure.fbry);

    const auto [w_t, w_od, w_id] = *f.layout.layout.washer;
    const double bore = largest_seal_bore(design);
    const double ring_t = f.layout.ring->thickness;
    // The floor applies to the bearing area only; the row's text shows the ring's real thickness.
    const double t_r = std::fmax(ring_t, 0.000508);
    // The ring backs the washer out from its own inside edge.
    const double back = 2 * std::fmax(bore / 2 - t_r, w_id / 2);
    const double washer_area = pi / 4 * std::fmax(w_od * w_od - w_id * w_id, 0.0);
    // The ring covers a band as deep as its thickness, inward from the bore. A 50 mm bore and a 2
    // mm ring give π (25² − 23²) ≈ 302 mm².
    const double ring_area = pi * std::fmax(bore * bore / 4 - (bore / 2 - t_r) * (bore / 2 - t_r), 0.0);
    const double p = f.pressure;

    const bool texts = f.texts();
    const std::size_t first = rows.size();
    rows.push_back(capacity_row(
        f.id("washer.nozzle_u"), f.part, "Nozzle bearing on the washer (ultimate)", Quantity::force,
        f.end_load * f.df_ultimate, fbru * washer_area, f.df_ultimate, p,
        text_if(texts,
                [&] {
                    return fmt::format(
                        "The {} washer ({} thick) spreads the ring's load over the nozzle's face, Ø{} "
                        "(the ring backs it out from Ø{}); the weaker of the {} and the nozzle in bearing ({})",
                        washer->name, inch_length_text(w_t, 3), inch_span_text(w_id, w_od, 3), inch_length_text(back, 3),
                        washer->name, celsius(f.closure_temperature));
                }),
        "help-ring"));
    rows.push_back(capacity_row(f.id("washer.nozzle_y"), f.part, "Nozzle bearing on the washer (yield)",
                                Quantity::force, f.end_load * f.df_yield, fbry * washer_area, f.df_yield, p,
                                texts ? "Fbry" : "", "help-ring"));
    // Done before the next row is appended, because these two rows depend on both materials and
    // the next on the washer alone.
    if (texts) mark_unverified_rows(rows, first, {{*washer, w_allow}, {f.closure_material, closure}});
    // The ring's narrow band carries the same end load as the washer's full face, here against the
    // washer's own bearing yield.
    rows.push_back(capacity_row(
        f.id("washer.bearing_y"), f.part, "Snap ring bearing on the washer", Quantity::force, f.end_load * f.df_yield,
        w_allow.fbry * ring_area, f.df_yield, p,
        text_if(texts,
                [&] {
                    return fmt::format("The ring's face, {} deep from the bore, on the {}, Fbry", inch_length_text(ring_t, 3),
                                       washer->name);
                }),
        "help-ring"));
    // Starts at the last row, so the two nozzle rows are not marked a second time.
    if (texts) mark_unverified_rows(rows, rows.size() - 1, {{*washer, w_allow}});
}

}  // namespace vessora::checks
