// Order sheets: what a shop quoting one part needs to know, from who makes
// it to what to inspect.
#include <algorithm>

#include <fmt/format.h>

#include "engine/bom.hpp"
#include "engine/bom/common.hpp"
#include "engine/callouts.hpp"
#include "engine/marks.hpp"
#include "engine/case_analysis.hpp"
#include "engine/materials.hpp"
#include "engine/measures.hpp"
#include "engine/parts.hpp"

namespace vessora {

using bom::inch;

// The last case leaves the switch for the return below it, so the function also gives that label
// for a value outside the enumerators.
std::string_view made_by_label(MadeBy made_by) {
    switch (made_by) {
        case MadeBy::cnc: return "CNC service";
        case MadeBy::graphite: return "Graphite machinist";
        case MadeBy::bought_or_cut: break;
    }
    return "Bought or cut (not CNC)";
}

// sheet_for puts this name at the front of the STEP and PDF paths, so a change here moves both in
// every sheet. The STL path doesn't use it.
std::string_view made_by_folder(MadeBy made_by) {
    switch (made_by) {
        case MadeBy::cnc: return "cnc";
        case MadeBy::graphite: return "graphite";
        case MadeBy::bought_or_cut: break;
    }
    return "bought-or-cut";
}

// Splits the key of a known metal that starts with a digit at its first hyphen: "6061-t6" gives
// "Aluminium 6061" and "t6". The other keys take the material's own name and a temper from the
// short table, or "n/a". An unknown key stands in for its own name, so the sheet still says what
// was asked for.
std::pair<std::string, std::string> material_and_temper(std::string_view key) {
    const Material* m = material_by_key(key);
    if (m && m->category == MaterialCategory::metal && !key.empty() && key.front() >= '0' && key.front() <= '9' &&
        key.find('-') != std::string_view::npos) {
        const std::size_t cut = key.find('-');
        return {fmt::format("Aluminium {}", key.substr(0, cut)), std::string(key.substr(cut + 1))};
    }
    const char* temper = key == "ss-304"       ? "Annealed"
                         : key == "steel-4130" ? "Normalised"
                         : key == "steel-1018" ? "Cold drawn"
                                               : "n/a";
    return {m ? m->name : std::string(key), temper};
}

namespace {

// The thread depth tells the two kinds of hole apart: a tap with a depth is a threaded hole, a tap
// without one is a reamed hole. A hole without a tap is neither, and gets no thread line and no
// reamed-hole tolerance.
bool is_tapped(const PartHole& h) { return h.tap && h.thread_depth; }
bool is_reamed(const PartHole& h) { return h.tap && !h.thread_depth; }

// The pointer refers into the analysis and must not outlive it. It is null for every key but the
// two closures', so callers use it both to find the layout and to ask whether the part is a
// closure.
const ClosureLayout* layout_of(const CaseAnalysis& a, std::string_view key) {
    return key == "fwd" ? &a.forward : key == "aft" ? &a.aft : nullptr;
}

// Finds the words anywhere in a line, with case counting. The callers search the finished text of
// critical_feature_lines, so its wording works as data: "O-ring groove" must not be found in a
// line that merely mentions an O-ring, and it isn't.
bool any_contains(std::span<const std::string> lines, std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(lines, [&](const std::string& l) {
        return std::ranges::any_of(words, [&](std::string_view w) { return l.find(w) != std::string::npos; });
    });
}

// Stricter than any_contains: the line has to open with the words. That keeps the throat and
// radius checks from firing on a line that names such a feature further along.
bool any_starts(std::span<const std::string> lines, std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(lines, [&](const std::string& l) {
        return std::ranges::any_of(words, [&](std::string_view w) { return l.starts_with(w); });
    });
}

}  // namespace

// Writes tapped-hole rows first, then the threads listed on the part, then those that come from
// the closure layouts. Each tapped row gives exactly one line, and sheet_for depends on that when
// it compares the number of lines with the number of tapped rows to see whether a cut thread
// remains.
ThreadLines thread_lines(const CaseAnalysis& analysis, const MadePart& part, UnitSystem units) {
    const auto lt = [units](double x) { return length_text(x, units); };
    ThreadLines out;
    for (const PartHole& h : part.holes) {
        if (!is_tapped(h)) continue;
        // The sum is made in 64 bits and capped at the 32-bit maximum, so a huge hole count sticks
        // at the top instead of wrapping round to a small one.
        out.tapped = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{out.tapped} + h.count, UINT32_MAX));
        // A diameter without a named drill size prints as the bare diameter, with no gap where the
        // name would stand.
        const auto drill = drill_size_text(h.diameter);
        out.lines.push_back(fmt::format(
            "{}× {} tapped radial holes, full thread {} deep (tap drill {}Ø{}, {} deep), row {} from datum A", h.count,
            *h.tap, lt(*h.thread_depth), drill ? *drill + " " : std::string(), lt(h.diameter), lt(h.depth.value_or(0)),
            lt(h.z)));
    }
    for (const PartThread& t : part.threads) {
        // Only the tube needs to say which end a thread is on. A thread that starts at or beyond
        // the middle counts as aft: on a tube 40 long, a start at 20 is aft and one at 19 is
        // forward.
        const char* suffix = part.key != "tube"            ? ""
                             : t.z0 >= 0.5 * part.length ? " at the aft end"
                                                           : " at the forward end";
        out.lines.push_back(fmt::format("1× {} {} thread{}, {} long", t.callout, t.external ? "external" : "internal",
                                        suffix, lt(t.length)));
    }
    if (part.key == "tube") {
        for (const ClosureLayout* l : {&analysis.forward, &analysis.aft}) {
            // An end with a retainer gets no line from its layout, here or in the closure branch
            // below. Its threads appear only if the part's own list has them. Both branches must
            // keep the same condition, or one half of a mating pair would be called out without
            // the other.
            if (!l->thread || l->layout.retainer) continue;
            out.lines.push_back(fmt::format("1× {} internal thread at the {}, {} deep", l->thread->callout_internal,
                                            l->end == CaseEnd::forward ? "forward end" : "aft end",
                                            lt(l->thread->engagement)));
        }
    } else if (const ClosureLayout* l = layout_of(analysis, part.key); l && l->thread && !l->layout.retainer) {
        // The closure's half of the joint: it uses the external callout and the same engagement
        // length that the tube's line gives as the depth of the internal thread.
        out.lines.push_back(
            fmt::format("1× {} external thread, {} long", l->thread->callout_external, lt(l->thread->engagement)));
    }
    return out;
}

// Gathers the features by part key, then adds those recorded as dims and threads. The lines are
// more than text for the shop: mask_words and sheet_for search them for phrases such as "seal
// bore", "O-ring groove", "Throat" and "Tangent fillet" to choose the masking and the inspection
// steps. Rewording a line here can silently drop a step there, so change both together.
std::vector<std::string> critical_feature_lines(const CaseAnalysis& analysis, const MadePart& part,
                                                UnitSystem units) {
    const auto lt = [units](double x) { return length_text(x, units); };
    const CaseDesign& d = analysis.design;
    const std::string& key = part.key;
    std::vector<std::string> out;
    if (const ClosureLayout* l = layout_of(analysis, key)) {
        const ClosureGeometry& g = l->layout;
        if (!g.seals.empty()) {
            // One line covers all the seals of the closure, since they share one gland. The
            // tolerance is written in inches whatever unit system was asked for, while the
            // diameter and width follow the units.
            out.push_back(fmt::format("{}× O-ring groove Ø{} {} × {} wide (AS568{}), 32 µin Ra", g.seals.size(),
                                      lt(l->gland.groove_d), "±" + inch_length_text(0.001 * units::inch, 3), lt(l->gland.groove_w), l->gland.oring.dash));
        }
        // With an integral nozzle the throat is cut in the aft closure itself, so the closure
        // carries the throat line that a separate nozzle or insert would otherwise have.
        if (key == "aft" && d.nozzle.integral) {
            out.push_back(fmt::format("Throat Ø{}, land {}: polish the contour", lt(d.nozzle.throat_d),
                                      lt(d.nozzle.throat_land)));
        }
        if (g.nozzle_bore) {
            out.push_back(fmt::format(
                "Nozzle bore Ø{} (slip fit on the nozzle, the nozzle's O-ring seals in it), seat ledge flat and square",
                lt(*g.nozzle_bore)));
        }
        if (l->ring) out.emplace_back("Outer face edge sharp (0.005 max chamfer): it bears on the snap ring");
    } else if (key == "tube") {
        for (const ClosureLayout* l : {&analysis.forward, &analysis.aft}) {
            const char* end = l->end == CaseEnd::forward ? "Forward" : "Aft";
            const ClosureGeometry& g = l->layout;
            // Without a seal zone the O-rings run on the tube's plain bore, worked out as the
            // outside diameter less two walls: 3.000 with a 0.125 wall gives 2.750. Both branches
            // contain the words "seal bore", so either one leads to masking and to the bore-gauge
            // check.
            if (!g.seal_zone) {
                out.push_back(fmt::format(
                    "{} end: the bore Ø{} is the O-rings' seal bore, 32 µin Ra or better; 15–20° lead-in chamfer", end,
                    lt(d.tube.od - 2 * d.tube.wall)));
            } else {
                // The zone holds its start, its end and its bore in that order, with both
                // positions measured from the tube end. The order of the names has to follow the
                // stored order.
                const auto& [from, to, bore] = *g.seal_zone;
                out.push_back(fmt::format("{} seal bore Ø{} +0.002/-0.000 from {} to {} from the tube end, 16–32 µin "
                                          "Ra, no spiral tool marks: the O-rings seal here",
                                          end, lt(bore), lt(from), lt(to)));
            }
            // The groove's place and width come from the layout, its root diameter from the ring,
            // so the line needs both. The first number of the groove is the distance from the end,
            // the second the width.
            if (g.groove && l->ring) {
                out.push_back(fmt::format("{} snap-ring groove Ø{} × {} wide, {} from the end, sharp outer corner", end,
                                          lt(l->ring->groove_d), lt((*g.groove)[1]), lt((*g.groove)[0])));
            }
        }
        if (turned_down(d.tube)) out.push_back(fmt::format("Turned OD Ø{} ±{} in", lt(d.tube.od), fixed(0.002, 3)));
        // The stock size is read from the supply here, so bored_out must hold only for a tube that
        // has one. The stock's bore is again the outside diameter less two walls, taken from the
        // stock's own figures.
        if (bored_out(d.tube)) {
            out.push_back(fmt::format("Bored out full length to Ø{} +0.002/-0.000 from the stock's Ø{}: wall {} "
                                      "minimum anywhere",
                                      lt(d.tube.od - 2 * d.tube.wall),
                                      lt(d.tube.supply->stock_od - 2 * d.tube.supply->stock_wall),
                                      lt(body_wall(d.tube))));
        }
    } else if (key == "nozzle" || key == "insert") {
        // The nozzle and the insert share the throat and bearing-face lines, but only the nozzle
        // can get the O-ring groove line between them.
        out.push_back(fmt::format("Throat Ø{}: polish the contour", lt(d.nozzle.throat_d)));
        const ClosureLayout& aft = analysis.aft;
        if (key == "nozzle" && aft.layout.nozzle_seal && aft.nozzle_gland) {
            const auto& [z, width, root] = *aft.layout.nozzle_seal;
            out.push_back(fmt::format("O-ring groove on the OD Ø{} {} × {} wide (AS568{})", lt(root), "±" + inch_length_text(0.001 * units::inch, 3), lt(width),
                                      aft.nozzle_gland->oring.dash));
        }
        out.emplace_back("Bearing face flat and square to the axis");
    } else if (key == "washer") {
        out.emplace_back("Faces flat and parallel within 0.001 in");
    } else if (key == "fwd_cap" || key == "aft_ret") {
        out.emplace_back(
            "Flange inner face flat and square to the thread within 0.002 in; spigot end face flat within 0.002 in");
    }
    // The part's dims pick the line by their kind, and kinds other than these three are passed
    // over. For a relief the value is the radius and the minimum is the clearance to the nozzle's
    // fillet; for a setback the minimum is the limit and the value is what this design has.
    for (const PartDim& dim : part.dims) {
        if (dim.kind == "fillet") {
            append_once(out, fmt::format("Tangent fillet R{} {} in an inside corner of the graphite: blend "
                                      "smoothly into both faces, no step, undercut or tool mark",
                                      lt(dim.value), "±" + inch_length_text(0.005 * units::inch, 3)));
        } else if (dim.kind == "relief") {
            append_once(out, fmt::format("Relief round R{} {} on the lip hole's edge at the ledge: {} clear of the "
                                      "nozzle's fillet; do not chamfer this edge",
                                      lt(dim.value), "±" + inch_length_text(0.005 * units::inch, 3), lt(dim.min)));
        } else if (dim.kind == "setback") {
            // This line also contains "O-ring groove", so it counts as a groove when the masking
            // and the groove inspection are chosen.
            append_once(out, fmt::format("O-ring groove kept at least {} from the graphite's edge ({} here)", lt(dim.min),
                                      lt(dim.value)));
        }
    }
    for (const PartThread& t : part.threads) append_once(out, "Thread " + t.callout);
    return out;
}

// Turns the features into the nouns of a "Mask ..." sentence. The tapped count must come from
// thread_lines and the features from critical_feature_lines for the same part. An empty result
// means there is nothing to mask, and sheet_for then leaves the sentence out.
std::vector<std::string> mask_words(const MadePart& part, std::uint32_t tapped,
                                    std::span<const std::string> critical_features) {
    std::vector<std::string> words;
    // A thread may be known from the part's notes alone, so a note that opens with "External
    // thread" counts as much as an entry in the thread list.
    const bool external_note =
        std::ranges::any_of(part.notes, [](const std::string& n) { return n.starts_with("External thread"); });
    if (!part.threads.empty() || external_note) words.emplace_back("threads");
    if (tapped != 0) words.emplace_back("tapped holes");
    if (any_contains(critical_features, {"O-ring groove"})) words.emplace_back("O-ring grooves");
    if (any_contains(critical_features, {"seal bore", "Nozzle bore"})) words.emplace_back("seal bores");
    if (any_contains(critical_features, {"snap-ring groove"})) words.emplace_back("the snap-ring grooves");
    if (std::ranges::any_of(part.holes, is_reamed)) words.emplace_back("reamed pin holes");
    return words;
}

// ---------------------------------------------------------------- the sheets

namespace {

// A fastener of an end is a dowel pin when its size has no pitch.
bool dowel_pinned(const ClosureLayout& l) { return l.screws && l.screws->size.pitch == 0; }
// A metric screw has a pitch and so isn't a metric pin; both tests are needed before the H7 fit is
// named.
bool metric_pins(const ClosureLayout& l) {
    return dowel_pinned(l) && l.screws->size.system == ThreadSystem::metric;
}

// " {part number}" of a row, nothing without one.
std::string part_number_suffix(const BomRow& row) { return row.part_number ? " " + *row.part_number : std::string(); }

// Fills one sheet from top to bottom, and the order matters. The maker is settled first because
// the paths, instructions, stock, finish and inspection all branch on it. Threads and critical
// features have to be there before the finish note and the inspection list, which read them. The
// row may be null, for a part without a line in the bill.
OrderSheet sheet_for(const CaseAnalysis& a, const NumberedPart& p, const BomRow* row, const PackageOptions& options) {
    const MadePart& m = p.part;
    const std::string& k = m.key;
    const std::string& mk = m.material;
    const Material* mat = material_by_key(mk);
    const bool metal = mat && mat->category == MaterialCategory::metal;
    // A quantity of zero is taken as one set, so no sheet orders nothing.
    const std::uint32_t sets = std::max<std::uint32_t>(options.quantity, 1);
    const UnitSystem units = options.units;
    const auto lt = [units](double x) { return length_text(x, units); };

    OrderSheet s;
    s.part_number = p.part_number;
    s.name = m.name;
    s.item = p.item;
    // The order of these tests decides mixed cases. Graphite wins even when the bill says "Buy".
    // The tube is kept out of the "Buy" test because its row is the stock to be machined, so a
    // metal tube still goes to CNC. A tube of another category, or a part whose material is
    // unknown, ends as bought or cut.
    if (mk.starts_with("graphite")) {
        s.made_by = MadeBy::graphite;
    } else if (k != "tube" && row && row->source == "Buy") {
        s.made_by = MadeBy::bought_or_cut;
    } else if (mat && (mat->category == MaterialCategory::metal || mat->category == MaterialCategory::nozzle)) {
        s.made_by = MadeBy::cnc;
    } else {
        s.made_by = MadeBy::bought_or_cut;
    }
    if (has_model(m)) {
        const std::string_view folder = made_by_folder(s.made_by);
        s.step_file = fmt::format("{}/{}.stp", folder, p.part_number);
        s.drawing_pdf = fmt::format("{}/{}.pdf", folder, p.part_number);
        s.stl_file = fmt::format("stl/{}.stl", p.part_number);
    }
    std::tie(s.material, s.temper) = material_and_temper(mk);
    // The screws or pins bought for a closure, where its drawing has them cut.
    if (const ClosureLayout* end = layout_of(a, k); end && end->screws) {
        // A value means the fasteners have to be shortened, and the warning is then put on the
        // closure's own sheet. A size with no pitch is called a pin, in line with dowel_pinned.
        if (const std::optional<double> cut = fastener_cut_length(a, end->end)) {
            s.warnings.push_back(fmt::format(
                "The {} {} {}s that hold this closure are cut to {} long at assembly: at full length they bottom in "
                "its holes.",
                end->screws->count, end->screws->size.key, end->screws->size.pitch == 0 ? "pin" : "screw", lt(*cut)));
        }
    }

    switch (s.made_by) {
        case MadeBy::cnc:
            s.how = fmt::format(
                "Any CNC service (Xometry, Protolabs, JLCCNC, PCBWay): upload {0}.stp, attach {0}.pdf as the drawing, "
                "and give the material, finish, threads and critical features below.",
                p.part_number);
            // A nozzle material that isn't a metal can reach the CNC branch too, and not every
            // service machines those, so the instructions ask for a check.
            if (!metal) s.how += fmt::format(" Check that the service machines {}.", s.material);
            break;
        case MadeBy::graphite: {
            // Inserted at the front so that the dust and handling warnings come before a fastener
            // warning already in the list.
            s.warnings.insert(s.warnings.begin(), {
                "Graphite dust is fine, conductive and abrasive: machine it with dust extraction (or wet), away from "
                "other machines and electrics, and wear a respirator.",
                "Graphite is brittle: break every edge, avoid thin unsupported sections, don't clamp it hard, and pack "
                "each part on its own."});
            const std::string grade =
                mk == "graphite-iso"
                    ? s.material + " or better"
                    : s.material + "; fine isostatic graphite of the POCO EDM-3 / AXF-5Q class is better";
            s.how = fmt::format(
                "Needs a graphite machinist: most CNC services (PCBWay, Xometry, JLCCNC) don't machine graphite. Send "
                "{0}.stp and {0}.pdf to a shop that does (EDM-electrode makers and graphite specialists). Grade: {1}.",
                p.part_number, grade);
            break;
        }
        case MadeBy::bought_or_cut:
            if (k == "tube") {
                s.how = "Not a CNC-service part: a filament-wound tube, wound on a mandrel (or bought), its ends cut "
                        "square and its holes drilled after cure per the drawing.";
            } else if (k == "liner") {
                s.how = "Bought or cut, not CNC: buy the casting tube on the BOM and cut it to length.";
            } else if (k == "fwd_disc" || k == "aft_disc") {
                s.how = fmt::format(
                    "Cut, not CNC: cut from {} sheet (by hand, laser or waterjet). Its outline is in the profiles DXF.",
                    s.material);
            } else {
                // Supplier and part number are joined only when the bill has a row for the part;
                // the suffix brings its own leading space.
                const std::string who = row ? row->supplier + part_number_suffix(*row) : std::string();
                s.how = fmt::format("Bought, not CNC: {}.", trim_white_space(who));
            }
            break;
    }

    // Graphite stock is sized from the part and ignores the row. The allowances are in metres:
    // 0.0015875 is 1/16 in on the diameter and 0.00635 is 1/4 in on the length, so a part of 1 in
    // by 2 in asks for rod of at least 1.0625 in by 2.25 in.
    if (s.made_by == MadeBy::graphite) {
        s.stock = fmt::format("Graphite rod at least Ø{} × {} long ({})", lt(m.od + 0.0015875), lt(m.length + 0.00635),
                              s.material);
    } else if (!row) {
        s.stock = "Shop's choice of stock";
    } else if (s.made_by == MadeBy::cnc && k == "tube") {
        s.stock = fmt::format(
            "{} from {}{}. Customer-supplied stock: buy this tube and ship it to the shop, or ask the shop to source "
            "the same tube (most don't stock it).",
            row->description, row->supplier, part_number_suffix(*row));
    } else {
        std::string base = row->description;
        // The bill's description is reworded into a description of the stock. The 13 skipped
        // characters are the length of "machine from " with its last space, so "Cap, machine from
        // 3 in bar" becomes "Round bar 3 in bar". Change the phrase and the number together.
        if (const auto at = base.find("machine from "); at != std::string::npos) {
            base = "Round bar " + base.substr(at + 13);
        }
        // Cuts off the making instruction and what follows it, as this field should name only the
        // material to start from.
        if (const auto at = base.find("Turn from rod"); at != std::string::npos) base.resize(at);
        s.stock = fmt::format("{} ({}{})", base, row->supplier, part_number_suffix(*row));
    }
    if (row) s.stock_link = row->url;
    // Only the liner takes its count from the bill; the other parts are one per set. Two sets with
    // three liners each give 6. The product is made in 64 bits and capped, so it can't wrap.
    const std::uint32_t per_set = k == "liner" && row ? row->qty : 1;
    s.quantity = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{sets} * per_set, UINT32_MAX));

    ThreadLines threads = thread_lines(a, m, units);
    s.threads = std::move(threads.lines);
    s.tapped_holes = threads.tapped;
    s.has_threads = !s.threads.empty();
    s.critical_features = critical_feature_lines(a, m, units);
    if (m.knurl) s.knurl = m.knurl->label;

    // Stays as it is for graphite and for bought or cut parts, whatever finish was asked for; only
    // CNC parts go through the choice below.
    s.finish = "None (as made)";
    if (s.made_by == MadeBy::cnc) {
        const std::vector<std::string> words = mask_words(m, s.tapped_holes, s.critical_features);
        const std::string joined = join_and(words);
        // The same leading-digit rule as in material_and_temper, since the aluminium keys are
        // those that start with their alloy number. Steel keys start with letters and so fail it.
        const bool aluminium = metal && !mk.empty() && mk.front() >= '0' && mk.front() <= '9';
        switch (options.finish) {
            case SurfaceFinish::as_machined: s.finish = "As machined"; break;
            case SurfaceFinish::bead_blast:
                s.finish = "Bead blast";
                s.finish_note = "Bead blast roughens sealing surfaces and can round thread crests.";
                if (!words.empty()) s.finish_note += fmt::format(" Mask {}.", joined);
                break;
            case SurfaceFinish::anodize_clear:
            case SurfaceFinish::anodize_black:
            case SurfaceFinish::hard_anodize:
                if (!aluminium) {
                    s.finish = "As machined";
                    s.finish_note = fmt::format("{} is not aluminium, so it is not anodised: as machined.", s.material);
                    // Leaves the switch early, so a part that can't be anodised keeps "As
                    // machined" and its explanation instead of the name of the coating.
                    break;
                }
                s.finish = finish_display_name(options.finish);
                s.finish_note = fmt::format(
                    "Anodise changes dimensions: Type II builds about 0.0002–0.0005 in per surface, Type III about "
                    "0.001 in (half into the metal, half out), so a diameter changes by twice that. That closes up "
                    "threads, O-ring grooves and seal bores and tightens slip fits.{} Otherwise the shop must machine "
                    "those features to allow for the coating.",
                    words.empty() ? std::string() : fmt::format(" Mask {} (recommended).", joined));
                break;
        }
    }

    s.general_tolerance = units == UnitSystem::imperial ? ".XXX ±0.005 in, .XX ±0.01 in, angles ±0.5° (title block)"
                                                        : "±0.13 mm, angles ±0.5° (title block)";
    // Each entry pairs the full width of a tolerance, in metres, with its wording; the narrowest
    // one goes on the sheet. Widths make unlike forms comparable: ±0.001 in and +0.002/-0.000 in
    // both span 0.002 in, which is 5.08e-5, and ±0.002 in spans 0.004 in, which is 1.016e-4.
    std::vector<std::pair<double, std::string>> bands;
    const bool reamed = std::ranges::any_of(m.holes, is_reamed);
    // The tube also counts as reamed when either closure is held by dowel pins, even if none of
    // its own holes is marked so.
    if (reamed || (k == "tube" && (dowel_pinned(a.forward) || dowel_pinned(a.aft)))) {
        bands.emplace_back(1.27e-5, metric_pins(a.forward) || metric_pins(a.aft)
                                        ? "H7 on the reamed dowel-pin holes"
                                        : "+0.0005/-0.0000 in on the reamed dowel-pin holes");
    }
    // Reads the tolerance out of the part's notes by its exact text, so the notes must keep this
    // spelling, with the sign and the unit.
    if ((k == "fwd" || k == "aft" || k == "nozzle") &&
        std::ranges::any_of(m.notes, [](const std::string& n) { return n.find("±0.001 in") != std::string::npos; })) {
        bands.emplace_back(5.08e-5, "±0.001 in on the O-ring groove Ø");
    }
    if (k == "tube") {
        if (a.forward.layout.seal_zone || a.aft.layout.seal_zone) {
            bands.emplace_back(5.08e-5, "+0.002/-0.000 in on the seal-zone bore Ø");
        }
        if (bored_out(a.design.tube)) bands.emplace_back(5.08e-5, "+0.002/-0.000 in on the bored-out bore Ø");
        if (turned_down(a.design.tube)) bands.emplace_back(1.016e-4, fmt::format("±{} in on the turned OD", fixed(0.002, 3)));
    }
    if (k == "washer") bands.emplace_back(2.54e-5, "faces flat and parallel within 0.001 in");
    if (k == "fwd_cap" || k == "aft_ret") bands.emplace_back(5.08e-5, "faces flat and square to the thread within 0.002 in");
    if (!m.threads.empty()) bands.emplace_back(1.016e-4, "thread class 2A/2B (6g/6H): gauge it");
    // Of equal widths the first one added wins: a tube that has both a seal zone and a bored-out
    // bore names the seal zone. With no entry at all the general tolerance is used.
    const auto tightest = std::ranges::min_element(
        bands, [](const auto& x, const auto& y) { return total_order_key(x.first) < total_order_key(y.first); });
    s.tightest_tolerance = tightest != bands.end() ? tightest->second : s.general_tolerance;

    if (s.made_by == MadeBy::cnc && metal) {
        s.inspection.push_back(
            fmt::format("Material certificate (mill cert) for {}: this is a pressure-vessel part.", s.material));
    }
    // Cut threads are gauged whenever a thread line is not a tapped-hole row.
    const auto tapped_rows = static_cast<std::size_t>(std::ranges::count_if(m.holes, is_tapped));
    // With two tapped rows and one external thread there are three lines against two rows, so the
    // gauge step is added. With tapped rows alone the counts are equal and it is left out.
    if (s.threads.size() > tapped_rows) {
        s.inspection.emplace_back("Gauge every cut thread with GO/NO-GO thread gauges (class 2A/2B, metric 6g/6H).");
    }
    if (s.tapped_holes != 0) {
        s.inspection.push_back(fmt::format(
            "Check all {} tapped holes with a GO/NO-GO thread plug gauge, to the full-thread depth called out.",
            s.tapped_holes));
    }
    // From here the steps are chosen by searching the critical features, so each phrase has to
    // match the wording in critical_feature_lines exactly.
    if (any_contains(s.critical_features, {"seal bore", "Nozzle bore"})) {
        s.inspection.emplace_back(
            "Measure each seal bore with a bore gauge at both ends of its zone, at 0° and 90°; record the readings.");
    }
    if (any_contains(s.critical_features, {"O-ring groove", "snap-ring groove"})) {
        s.inspection.emplace_back("Measure each groove's root Ø and width; break the groove edges 0.005 max, no burrs.");
    }
    if (any_starts(s.critical_features, {"Tangent fillet", "Relief round"})) {
        s.inspection.emplace_back(
            "Check the fillet and relief radii with radius gauges (±0.005 in): the aluminium must clear the graphite's "
            "fillet.");
    }
    if (any_starts(s.critical_features, {"Throat"})) {
        s.inspection.emplace_back("Measure the throat Ø with pin gauges and report it: it sets the motor's Kn.");
    }
    if (!m.holes.empty()) {
        s.inspection.emplace_back(
            "Check the hole count, the spacing from the 0° mark and each row's station from datum A. Deburr every hole "
            "inside and out: O-rings pass over them.");
    }
    if (s.made_by == MadeBy::graphite) {
        s.inspection.emplace_back("Inspect every edge and the throat for chips and cracks; reject a cracked part.");
    }
    // Graphite parts get this line as well as the chip and crack check; bought or cut parts get
    // neither.
    if (s.made_by != MadeBy::bought_or_cut) {
        s.inspection.emplace_back("First-article inspection report on the critical features.");
    }
    s.envelope = fmt::format("Ø{} × {}", lt(m.od), lt(m.length));
    // Volume times density. A material that isn't in the table is weighed at 2700, so the mass is
    // then only an estimate.
    s.finished_mass = part_volume(m) * (mat ? mat->density : 2700.0);
    return s;
}

}  // namespace

// sheet_for asks for this name only once it knows that the part is aluminium. A value outside the
// enumerators falls through to "As machined".
std::string_view finish_display_name(SurfaceFinish finish) {
    switch (finish) {
        case SurfaceFinish::as_machined: return "As machined";
        case SurfaceFinish::bead_blast: return "Bead blast";
        case SurfaceFinish::anodize_clear: return "Anodise, Type II, clear (MIL-A-8625 Type II Class 1)";
        case SurfaceFinish::anodize_black: return "Anodise, Type II, black (MIL-A-8625 Type II Class 2)";
        case SurfaceFinish::hard_anodize: return "Hard anodise, Type III (MIL-A-8625 Type III)";
    }
    return "As machined";
}

// Numbers the parts once and hands the same list to the bill and to the sheets. The other overload
// matches them by part number, so both have to come from one numbering.
std::vector<OrderSheet> order_sheets(const CaseAnalysis& analysis, const PackageOptions& options) {
    const std::vector<NumberedPart> numbered = numbered_parts(analysis);
    return order_sheets(analysis, options, numbered, build_bom(analysis, numbered, options.units));
}

// Gives one sheet for each numbered part, in the same order. A part that no row names still gets
// its sheet, with general wording for the stock.
std::vector<OrderSheet> order_sheets(const CaseAnalysis& analysis, const PackageOptions& options,
                                     std::span<const NumberedPart> numbered, std::span<const BomRow> rows) {
    std::vector<OrderSheet> sheets;
    sheets.reserve(numbered.size());
    for (const NumberedPart& p : numbered) {
        const auto row = std::ranges::find_if(rows, [&](const BomRow& r) { return r.part_no == p.part_number; });
        sheets.push_back(sheet_for(analysis, p, row != rows.end() ? &*row : nullptr, options));
    }
    return sheets;
}

}  // namespace vessora
