// The bill of materials: supplier links, bar stock and the rows of every
// group, in the order a workshop reads them.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "engine/bom.hpp"
#include "engine/bom/common.hpp"
#include "engine/case_analysis.hpp"
#include "engine/marks.hpp"
#include "engine/materials.hpp"
#include "engine/parts.hpp"

namespace vessora {

using bom::inch;
using bom::mcmaster_page;

// ---------------------------------------------------------------- suppliers and stock

std::string search_link(std::string_view query) {
    // The query is percent-encoded byte by byte before it goes into the link. Letters, digits and
    // the four marks - . _ ~ pass as they are, and every other byte becomes a percent sign with
    // two hex digits, so a space turns into %20.
    std::string encoded;
    for (char ch : query) {
        // Made unsigned so that the bytes of a multi-byte UTF-8 character print as 80 to FF,
        // whatever the sign of char on the platform.
        const auto b = static_cast<unsigned char>(ch);
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                          b == '.' || b == '_' || b == '~';
        if (keep) {
            encoded += ch;
        } else {
            fmt::format_to(std::back_inserter(encoded), "%{:02X}", b);
        }
    }
    // Each {q} in the catalog's template is replaced by the encoded query. Only the view is
    // shortened as the loop goes, so the catalog's own text stays as it was. A template without
    // {q} comes back unchanged, with the query left out.
    std::string_view tpl = catalog_table().suppliers.onlinemetals_search;
    std::string out;
    for (;;) {
        // The text is added before the test for the end: on the last pass the search gives npos,
        // and substr then yields the whole remaining tail. Leaving the loop first would drop that
        // tail.
        const std::size_t at = tpl.find("{q}");
        out += tpl.substr(0, at);
        if (at == std::string_view::npos) break;
        out += encoded;
        tpl.remove_prefix(at + 3);
    }
    return out;
}

// Finds the thinnest bar that is wide enough and sold in the material. An empty material list on a
// bar counts as offering every material. Of two equal diameters the earlier one in the list stays.
// The result points into the caller's bars, and is null when none fits.
const BarStock* find_bar_stock(std::span<const BarStock> bars, double need, std::string_view material) {
    const BarStock* best = nullptr;
    for (const BarStock& bar : bars) {
        if (!(bar.od >= need - 1e-6)) continue;  // a NaN size never qualifies
        const bool offered = bar.materials.empty() || std::ranges::find(bar.materials, material) != bar.materials.end();
        if (offered && (!best || total_order_key(bar.od) < total_order_key(best->od))) best = &bar;
    }
    return best;
}

// A part number passes through only from a verified listing; supplier and link pass either way.
// The number of an unverified listing is kept out of the purchase data, and take_purchase writes
// it into the notes instead.
Purchase purchase_from_buy(const Buy& buy) {
    Purchase p{buy.supplier, std::nullopt, buy.verified, buy.url};
    if (buy.verified) p.part_number = buy.part_number;
    return p;
}

// A plain pass-through to material_name, so what an unknown key gives is decided there.
std::string material_display_name(std::string_view key) { return material_name(key); }

// ---------------------------------------------------------------- rows

namespace {

// The standard a stock is made to, as the description names it: the first
// clause of its spec, without the caption of the page it was read from ("…
// tube (Speedy Metals 6061 information page)"), which is the source's link's,
// not the description's.
std::string_view spec_standard(std::string_view spec) {
    // With no semicolon, find gives npos and the whole text is kept. The bracket is then cut only
    // when the clause ends in " page)": "A (B page); C" becomes "A", while "A (B); C" stays "A
    // (B)". The result is a view into the spec passed in, so that text must outlive it.
    spec = spec.substr(0, spec.find(';'));
    if (const std::size_t open = spec.rfind(" ("); open != std::string_view::npos && spec.ends_with(" page)"))
        spec = spec.substr(0, open);
    return spec;
}


// Rounds a length up to a whole number of `step`s (a hair under one counts).
double round_up(double x, double step) { return std::ceil(x / step - 1e-9) * step; }

// Collects the rows while holding only a reference to the analysis and a view of the numbered
// parts, so both must outlive it. Each row method looks up what it needs in the analysis and
// appends zero or more rows; the order of the calls is the order of the rows.
struct RowBuilder {
    const CaseAnalysis& a;
    std::span<const NumberedPart> numbered;
    UnitSystem units;
    std::vector<BomRow> rows;

    std::string len(double x) const { return length_text(x, units); }

    // The first part with the key wins, and null means that none has it. Both lookups below rest
    // on this one: number_of for text inside a sentence, part_no for the field of a row.
    const NumberedPart* numbered_as(std::string_view key) const {
        const auto it = std::ranges::find(numbered, key, &NumberedPart::key);
        return it != numbered.end() ? &*it : nullptr;
    }
    // The part number of a key inside a text: empty when none was numbered.
    std::string number_of(std::string_view key) const {
        const NumberedPart* p = numbered_as(key);
        return p ? p->part_number : std::string();
    }
    // Keeps "not numbered" apart from an empty number, which number_of cannot do.
    std::optional<std::string> part_no(std::string_view key) const {
        const NumberedPart* p = numbered_as(key);
        return p ? std::optional(p->part_number) : std::nullopt;
    }

    // The reference returned points into the rows vector, and the next add may move the vector's
    // storage. A row has to be finished before another one is added, as the methods below do.
    BomRow& add(std::string source, std::string description, std::string material) {
        BomRow& r = rows.emplace_back();
        r.source = std::move(source);
        r.description = std::move(description);
        r.material = std::move(material);
        return r;
    }

    void tube();
    void closures();
    void retainers();
    void fasteners();
    void rings();
    void orings();
    void adhesive();
    void liner();
    void washer();
    void discs();
    void nozzle();
};

// A supplier's part number that no checked listing vouches for is only a
// note, for the buyer to check.
void note_unchecked(BomRow& row, std::string_view part_number) {
    // The note is appended, with a space before it only when there is earlier text, so it can
    // follow any finished sentence.
    fmt::format_to(std::back_inserter(row.notes), "{}Listed as supplier part no. {} (unchecked).",
                   row.notes.empty() ? "" : " ", part_number);
}

// A supplier listing's purchase data on a row.
void take_purchase(BomRow& row, const Buy& buy) {
    // Overwrites the supplier, part number, verified flag and link, but adds to the notes. Where
    // the listing may be unverified, the caller therefore sets its own notes first: assigning them
    // afterwards would wipe out the unchecked part number.
    const Purchase p = purchase_from_buy(buy);
    row.supplier = p.supplier;
    row.part_number = p.part_number;
    row.verified = p.verified;
    row.url = p.url;
    if (!buy.verified && buy.part_number && !buy.part_number->empty()) note_unchecked(row, *buy.part_number);
}

// Gives null when the design names no stock, which the callers read as a custom size or as a tube
// without a checked listing.
const TubeStock* tube_stock_row(const Tube& t) {
    if (!t.stock) return nullptr;
    // An old key of the 1-1/8 in tube, whose wall the catalog lists as 0.125 in.
    const std::string_view id = *t.stock == "as-6061-1.125x0.128" ? "as-6061-1.125x0.125" : std::string_view(*t.stock);
    return find_tube_stock(id);
}

// A null row counts as unverified, just like a row without listings, so callers need no test of
// their own.
bool any_verified(const TubeStock* row) {
    return row && std::ranges::any_of(row->buy, [](const Buy& b) { return b.verified; });
}

// Adds exactly one row, by the first case that applies: a wound tube is made, a tube with supply
// data is bought as that supply describes it, and otherwise the row is built from the finished
// size and whatever stock the design names. The first two cases return early.
void RowBuilder::tube() {
    const Tube& t = a.design.tube;
    // Adds 6.35 mm and goes up to a whole inch. A finished length of 0.300 m needs 0.30635 m,
    // which is 12.06 in, so the tube is cut at 13 in. The supply case below uses a smaller
    // allowance of its own.
    const double cut_whole = round_up(t.length + 0.00635, inch);
    if (t.winding) {
        const double id = t.od - 2 * t.wall;
        const Material* m = material_by_key(t.material);
        // An unknown material key falls back to 1560 kg/m³, so that the row still gets a mass.
        const double density = m ? m->density : 1560.0;
        // Ring area times density times the cut length, not the finished one. For 60 mm OD, a 2 mm
        // wall and 1560 kg/m³, the area is 364.4 mm²; over 0.3302 m that makes about 0.188 kg.
        const double mass = (t.od * t.od - id * id) * std::numbers::pi / 4 * density * cut_whole;
        BomRow& r = add("Make",
                        fmt::format("Filament-wound tube {} ID × {} wall × {} ({}), about {} of laminate", len(id),
                                    len(t.wall), len(cut_whole), tube_material_text(t), kg_text(mass, 2)),
                        material_display_name(t.material));
        r.supplier = "McMaster-Carr";
        r.url = mcmaster_page("/products/carbon-fiber/");
        // The resin's Tg as the design gives it, to its own digits up to a tenth
        // (a Tg typed in °F is a long fraction of a degree Celsius): a least,
        // and the service limit below it a most.
        const double tg = t.winding->tg_c;
        auto celsius = [](double c, MarkLimit limit) {
            const std::string digits = plain(c);
            const std::size_t point = digits.find('.');
            const int decimals = point == std::string::npos ? 0 : std::min(static_cast<int>(digits.size() - point - 1), 1);
            // The text shows degrees Celsius while its mark carries the same temperature in
            // kelvin, so 120 °C is marked as 393.15. Both use the same number of decimals: none
            // for 120, one for 121.11.
            return marked(fixed(c, decimals) + " °C",
                          QuantityMark{c + 273.15, MarkKind::temperature, UnitSystem::si, decimals, 0, std::nullopt, limit});
        };
        // The service limit is put 28 degrees below the resin's Tg, so a Tg of 120 °C gives 92 °C.
        // The mandrel has the tube's inside diameter.
        r.notes = fmt::format(
            "Wind on a {} mandrel; resin Tg at least {} (service limit {}). Tow and resin from a composites "
            "supplier.",
            len(id), celsius(tg, MarkLimit::least), celsius(tg - 28, MarkLimit::most));
        r.part_no = part_no("tube");
        return;
    }
    const TubeStock* stock = tube_stock_row(t);
    if (t.supply) {
        const TubeSupply& s = *t.supply;
        const std::string process = s.process.empty() ? "Round" : upper_first(s.process);
        const std::string_view spec = spec_standard(s.spec);
        // The stock's size is described here, not the finished one, since that is what gets
        // ordered. The cut length is the finished length plus 3.175 mm, with no rounding to whole
        // inches.
        BomRow& r = add("Buy",
                        fmt::format("{} tube {} OD × {} wall ({}), cut to {}{}", process, len(s.stock_od),
                                    len(s.stock_wall), spec, len(t.length + 0.003175),
                                    s.special_order ? ": SPECIAL ORDER, NEEDS A QUOTE" : ""),
                        t.material);
        r.supplier = s.supplier;
        r.url = s.url;
        // A special order is never marked verified, even when the stock row has a checked listing.
        r.verified = !s.special_order && any_verified(stock);
        // A part number is worth showing only when there is one and the tube is not a special
        // order. When verified it goes into the field on the row; otherwise it is added to the
        // notes further down.
        const bool listed = !s.part_number.empty() && !s.special_order;
        if (listed && r.verified) r.part_number = s.part_number;
        const bool turned = turned_down(t);
        // From here the notes grow piece by piece, and each piece ends in a space so that the next
        // can follow. This first one assigns, so it has to come before the others; with neither a
        // special order nor a price the notes simply start empty.
        if (s.special_order) {
            r.notes = fmt::format("Special order: get a quote; the design assumes {} wall {}. ", len(s.stock_wall),
                                  length_tolerance_text(s.wall_tol, UnitSystem::imperial));
        } else if (!s.price.empty()) {
            r.notes = fmt::format("{} (checked {}). ", formula_text(s.price, UnitSystem::imperial), s.checked);
        }
        r.notes += turned ? fmt::format("Turn the OD from Ø{} to Ø{} {}. ", len(s.stock_od), len(t.od),
                                        length_tolerance_text(machined_tolerance, UnitSystem::imperial))
                          : "Use the OD as supplied. ";
        // The bores are not stored but worked out from diameter and wall: a 76.2 mm stock tube
        // with a 6.35 mm wall starts at 63.5 mm, and the finished bore comes from the design's
        // tube in the same way.
        if (bored_out(t)) {
            fmt::format_to(std::back_inserter(r.notes), "Bore out from Ø{} to Ø{} +{}/-0.000. ",
                           len(s.stock_od - 2 * s.stock_wall), len(t.od - 2 * t.wall),
                           fixed(machined_tolerance / inch, 3));
        }
        // The wall the analysis rates: as bought, or to the bore machined out.
        fmt::format_to(std::back_inserter(r.notes), "Finished tube Ø{} × {} wall ({} at worst) × {}. Machine per drawing {}.",
                       len(t.od), len(t.wall), len(body_wall(t)), len(t.length), number_of("tube"));
        // The listings after the first are offered as alternatives, so a stock row with a single
        // listing adds nothing here.
        if (stock && stock->buy.size() > 1) {
            std::string others;
            for (std::size_t i = 1; i < stock->buy.size(); ++i) {
                const Buy& b = stock->buy[i];
                fmt::format_to(std::back_inserter(others), "{}{} {}", i > 1 ? ", " : "", b.supplier,
                               b.part_number.value_or(""));
            }
            fmt::format_to(std::back_inserter(r.notes), " Also: {}.", others);
        }
        // Comes after all other notes, because note_unchecked puts its own space in front and ends
        // the text.
        if (listed && !r.verified) note_unchecked(r, s.part_number);
        r.part_no = part_no("tube");
        return;
    }
    // No supply data: the tube is described by its finished diameter and wall, with the cut length
    // rounded up to whole inches.
    BomRow& r = add("Buy", fmt::format("Round tube {} OD × {} wall, cut to {}", len(t.od), len(t.wall), len(cut_whole)),
                    t.material);
    // The opening warning depends on the stock row: no row means a custom size, a row without a
    // checked listing means a listing to verify, and a row with one needs no warning.
    r.notes = fmt::format("{}Finished length {}. Machine per drawing {}.",
                          !stock                 ? "Custom size: special order or machine from thicker tube. "
                          : !any_verified(stock) ? "UNVERIFIED listing: check the size and price before ordering. "
                                                 : "",
                          len(t.length), number_of("tube"));
    // The notes are already set at this point, as take_purchase may add an unchecked part number
    // to them.
    if (stock && !stock->buy.empty()) {
        take_purchase(r, stock->buy.front());
    } else {
        r.supplier = "OnlineMetals";
        // The search text gives the sizes as plain numbers in inches, whatever unit system the
        // rows are shown in.
        r.url = search_link(fmt::format("{} od {} wall {} aluminum round tube", plain(t.od / inch),
                                        plain(t.wall / inch), t.material));
    }
    r.part_no = part_no("tube");
}

// Supplier and link of the bar a part is turned from: the bar's first listing,
// else a search for the material's round bar.
void bar_source(BomRow& r, const BarStock* bar, std::string_view material) {
    // Takes only the supplier and the link. The part number and the verified flag of the row stay
    // untouched, since the row stands for a part to be made and not for the bar itself.
    if (bar && !bar->buy.empty()) {
        const Purchase p = purchase_from_buy(bar->buy.front());
        r.supplier = p.supplier;
        r.url = p.url;
    } else {
        r.supplier = "OnlineMetals";
        r.url = search_link(fmt::format("{} aluminum round bar", material));
    }
}

void RowBuilder::closures() {
    const auto& bars = catalog_table().bar;
    // The loop runs over pointers to the two layouts inside the analysis, so comparing an address
    // tells which end is at hand. The other methods use the same test.
    for (const ClosureLayout* l : {&a.forward, &a.aft}) {
        const bool fwd = l == &a.forward;
        const Closure& k = fwd ? a.design.forward : a.design.aft;
        const ClosureGeometry& g = l->layout;
        // The bar must cover the widest of the plug, the thread and a flange, if there is one,
        // plus 1.5875 mm. With a 70 mm plug, a 72 mm thread and an 80 mm flange, 81.59 mm is
        // needed: a 3 in bar is too thin, a 3-1/4 in bar of 82.55 mm will do.
        double need = g.plug_d;
        need = std::fmax(need, l->thread ? l->thread->major_d : 0.0);
        need = std::fmax(need, g.thrust && g.thrust->kind == "flange" ? g.thrust->od : 0.0);
        need += 0.0015875;
        const BarStock* bar = find_bar_stock(bars, need, k.material);
        // When no bar in the catalog is wide enough, the row asks for the needed diameter itself,
        // and bar_source turns the missing bar into a search link.
        const double bar_d = bar ? bar->od : need;
        // Adds 12.7 mm to the part's full length and goes up to a multiple of 6.35 mm: a 40 mm
        // closure without a thrust feature needs 52.7 mm and gets 57.15 mm.
        const double bar_len = round_up(g.length + (g.thrust ? g.thrust->reach : 0.0) + 0.0127, 0.00635);
        // A forward closure held by a separate retainer is only the sealing disc. The retainer
        // itself gets its own row from retainers().
        const char* name = !fwd ? "Aft closure" : g.retainer ? "Forward bulkhead (seal disc)" : "Forward closure";
        const std::string_view key = fwd ? "fwd" : "aft";
        BomRow& r = add("Make", fmt::format("{}: machine from Ø{} bar × {}", name, len(bar_d), len(bar_len)),
                        k.material);
        bar_source(r, bar, k.material);
        r.notes = fmt::format(
            "Send {0}.stp and {0}.pdf to a CNC service (Xometry, Protolabs, JLCCNC, PCBWay), or turn it yourself.",
            number_of(key));
        r.part_no = part_no(key);
    }
}

void RowBuilder::retainers() {
    const auto& bars = catalog_table().bar;
    for (const ClosureLayout* l : {&a.forward, &a.aft}) {
        // Only an end held by a separate threaded part adds a row here; the check also guards the
        // dereference below.
        if (!l->layout.retainer) continue;
        const RetainerLayout& ret = *l->layout.retainer;
        const bool fwd = l == &a.forward;
        // The knurled flange alone sets the diameter, with the same 1.5875 mm allowance as for the
        // closures.
        const double need = ret.flange_od + 0.0015875;
        const BarStock* bar = find_bar_stock(bars, need, ret.material);
        const double bar_d = bar ? bar->od : need;
        // Flange width and spigot, plus 12.7 mm, go up to a multiple of 6.35 mm: 8 mm and 15 mm
        // make 35.7 mm, so the bar is 38.1 mm long.
        const double bar_len = round_up(ret.flange_w + ret.spigot + 0.0127, 0.00635);
        // These keys differ from the closures' own "fwd" and "aft", so the file names in the notes
        // and the part number belong to the retainer.
        const std::string_view key = fwd ? "fwd_cap" : "aft_ret";
        BomRow& r = add("Make",
                        fmt::format("{}, {}, knurled flange Ø{}: machine from Ø{} bar × {}",
                                    fwd ? "Forward threaded cap" : "Nozzle retainer", ret.callout_external,
                                    len(ret.flange_od), len(bar_d), len(bar_len)),
                        material_display_name(ret.material));
        bar_source(r, bar, ret.material);
        r.notes = fmt::format(
            "Thread {0} to suit the tube's {1}; {2}. Send {3}.stp and {3}.pdf to a CNC service, or turn it yourself.",
            ret.callout_external, ret.callout_internal, unicode_lower(ret.knurl), number_of(key));
        r.part_no = part_no(key);
    }
}

// The screws or pins of one or both ends.
struct FastenerGroup {
    std::string size_key;
    double length = 0;
    std::uint32_t count = 0;
    // False when no length on sale matches; the notes then tell the buyer to cut down a longer
    // screw.
    bool length_stock = false;
    ScrewHead head = ScrewHead::button;
    std::string material_key;
    std::vector<const ClosureLayout*> ends;  // the closure ends they hold
};

// A fastener length as it is ordered: "20 mm" for a metric size, else in
// sixteenths of an inch ("3/4 in", "1-1/4 in", "2 in").
std::string screw_length_text(std::string_view size_key, double length) {
    // Held to a tenth of a micron: a length bought as 18 mm is 0.018 m, and
    // back in millimetres 18.000000000000004.
    if (size_key.starts_with("M")) return plain(std::round(length * 1e7) / 1e4) + " mm";
    // Counts sixteenths of an inch, to the nearest one. A length of 1.25 in gives 20: one whole
    // inch and 4/16, which halves down to 1/4, so the text is "1-1/4 in".
    const auto n = saturate<std::int64_t>(std::round(length / inch * 16));
    const std::int64_t whole = n / 16;
    std::int64_t num = n - 16 * whole;
    // Whole inches must leave here: a numerator of zero stays even however often it is halved, and
    // the loop below would never end.
    if (num == 0) return fmt::format("{} in", whole);
    std::int64_t den = 16;
    while (num % 2 == 0) {
        num /= 2;
        den /= 2;
    }
    // Fifteen sixteenths or fewer is less than an inch, so the whole number, which would be zero,
    // is left out.
    return n <= 15 ? fmt::format("{}/{} in", num, den) : fmt::format("{}-{}/{} in", whole, num, den);
}

// Any key not listed reads as 18-8 stainless steel. A new fastener material that is something else
// needs its own line here, or its row will name the wrong one.
std::string fastener_material(std::string_view key) {
    if (key == "alloy-steel-a574") return "alloy steel, black oxide, ASTM A574";
    if (key == "alloy-steel-f835") return "alloy steel, black oxide, ASTM F835";
    if (key == "alloy-steel-dowel") return "hardened alloy steel dowel pin";
    if (key == "ss-dowel") return "18-8 stainless dowel pin";
    return "18-8 stainless steel";
}

// The fasteners whose supplier part number has been checked.
struct CheckedScrew {
    // A group of fasteners must match size, head, material and length before it gets the part
    // number. The length is in inches here, while the layouts hold metres.
    std::string_view size_key;
    ScrewHead head;
    ScrewMaterial material;
    double length_in;
    std::string_view part_number;
};
constexpr CheckedScrew checked_screws[] = {
    {"5/16-18", ScrewHead::socket_cap, ScrewMaterial::alloy_steel, 1.25, "91251A585"},
};

// Adds in 64 bits and stops at the largest 32-bit value, so a huge count stays huge instead of
// wrapping round to a small one: 4294967290 and 10 give 4294967295.
std::uint32_t add_counts(std::uint32_t x, std::uint64_t y) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(x + y, UINT32_MAX));
}

// Works in two passes: the first gathers the fasteners of both ends into at most two groups, the
// second writes one row per group. Equal fasteners thus share a single row and a single allowance
// of spares.
void RowBuilder::fasteners() {
    std::vector<FastenerGroup> groups;
    for (const ClosureLayout* l : {&a.forward, &a.aft}) {
        if (!l->screws) continue;
        const ScrewLayout& s = *l->screws;
        // Looking at the first group is enough, as there are only two ends. The lengths are
        // compared to within a micron because they are floating-point values.
        if (!groups.empty() && groups[0].size_key == s.size.key && groups[0].head == s.head &&
            std::fabs(groups[0].length - s.length) < 1e-6) {
            groups[0].count = add_counts(groups[0].count, s.count);
            groups[0].ends.push_back(l);
        } else {
            // The values are given in the order of the struct's fields, so a field moved or added
            // there must be matched here.
            groups.push_back({s.size.key, s.length, s.count, s.length_stock, s.head, s.material_key, {l}});
        }
    }
    for (const FastenerGroup& g : groups) {
        const std::string length = screw_length_text(g.size_key, g.length);
        // A dowel pin also lands on "flat head", but its description below leaves the head out.
        const char* head = g.head == ScrewHead::button       ? "button head"
                           : g.head == ScrewHead::socket_cap ? "socket head cap"
                                                             : "flat head";
        const std::string description = g.head == ScrewHead::dowel_pin
                                            ? fmt::format("{} × {} dowel pin", g.size_key, length)
                                            : fmt::format("{} × {} {} screw", g.size_key, length, head);
        // One spare in ten, rounded up, counted in whole numbers.
        const std::uint32_t spares = static_cast<std::uint32_t>((std::uint64_t{g.count} + 9) / 10);
        BomRow& r = add("Buy", description, fastener_material(g.material_key));
        r.qty = add_counts(g.count, spares);
        r.supplier = "McMaster-Carr";
        r.url = mcmaster_page(g.head == ScrewHead::button       ? "/products/button-head-socket-screws/"
                              : g.head == ScrewHead::socket_cap ? "/products/socket-head-screws/"
                              : g.head == ScrewHead::flat_countersunk
                                  ? "/products/socket-screws/fastener-head-type~flat/"
                                  : "/products/dowel-pins/");
        for (const CheckedScrew& c : checked_screws) {
            // On a match the general category link set above gives way to the page of the exact
            // part, and the row becomes verified.
            if (c.size_key == g.size_key && c.head == g.head && c.material == a.design.screw_material &&
                std::fabs(c.length_in - g.length / inch) < 1e-6) {
                r.part_number = std::string(c.part_number);
                r.verified = true;
                r.url = mcmaster_page(fmt::format("/{}/", c.part_number));
            }
        }
        r.notes = fmt::format("{} needed + {} spare.{} Pick the {} length on the linked page.", g.count, spares,
                              g.length_stock ? "" : " No stock length fits: cut down the next longer screw.", length);
        // Where the closure's drawing asks for shorter ones than are sold.
        for (const ClosureLayout* l : g.ends) {
            // Speaks up only for an end whose holes are too shallow for the length sold. Pooled
            // ends are checked one at a time, since their holes may differ. An end is in the list
            // only if it has screws, so reading its count is sound.
            if (const std::optional<double> cut = fastener_cut_length(a, l->end)) {
                fmt::format_to(std::back_inserter(r.notes),
                               " Cut the {} for the {} closure to {} long: at full length they bottom in its holes.",
                               l->screws->count, l->end == CaseEnd::forward ? "forward" : "aft", len(*cut));
            }
        }
    }
}

void RowBuilder::rings() {
    for (const ClosureLayout* l : {&a.forward, &a.aft}) {
        if (!l->ring) continue;
        const RetainingRing& ring = *l->ring;
        // Two separate searches: the first checked listing from any supplier fills the purchase
        // fields, while the McMaster-Carr one, checked or not, only lends its link to the notes.
        const auto checked = std::ranges::find_if(ring.buy, [](const Buy& b) { return b.verified; });
        const auto mc = std::ranges::find_if(ring.buy, [](const Buy& b) { return b.supplier == "McMaster-Carr"; });
        BomRow& r = add("Buy",
                        fmt::format("Internal retaining ring for a {} bore, {} ({})", len(ring.bore), ring.id,
                                    ring.series),
                        "Carbon spring steel");
        // A verified listing adds no note of its own, so nothing is lost when the notes are
        // assigned after this call.
        if (checked != ring.buy.end()) {
            take_purchase(r, *checked);
        } else {
            r.supplier = "Rotor Clip";
        }
        r.notes = fmt::format("{}. Also sold by McMaster-Carr: {}",
                              l == &a.forward ? "Forward closure" : "Aft closure",
                              mc != ring.buy.end() ? mc->url : std::string());
    }
}

void RowBuilder::orings() {
    struct Entry {
        std::string dash;
        std::string compound;
        std::uint32_t count = 0;
        std::string used_for;
        bool closure = true;
    };
    // Rings are gathered first and written afterwards, so that closures using the same size and
    // compound share one row. Two rings at each end make one entry of 4, ordered as 8.
    std::vector<Entry> entries;
    for (const ClosureLayout* l : {&a.forward, &a.aft}) {
        const bool fwd = l == &a.forward;
        const std::string& compound = (fwd ? a.design.forward : a.design.aft).seal.compound;
        const std::string& dash = l->gland.oring.dash;
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(l->layout.seals.size(), UINT32_MAX));
        // A nozzle's own ring is never pooled with the closures'.
        const auto same = std::ranges::find_if(
            entries, [&](const Entry& e) { return e.closure && e.dash == dash && e.compound == compound; });
        if (same != entries.end()) {
            same->count = add_counts(same->count, count);
            same->used_for = "both closures";
        } else {
            entries.push_back({dash, compound, count, fwd ? "the forward closure" : "the aft closure", true});
        }
        // The nozzle's ring takes the seal compound of the closure at its own end.
        if (l->nozzle_gland) entries.push_back({l->nozzle_gland->oring.dash, compound, 1, "the nozzle", false});
    }
    for (const Entry& e : entries) {
        // An end without seals still made an entry above, and it is dropped here.
        if (e.count == 0) continue;
        BomRow& r = add("Buy", fmt::format("O-ring AS568{}", e.dash), material_display_name(e.compound));
        r.supplier = "McMaster-Carr";
        // The link wants the number without its leading dash, so "-228" becomes "228", while the
        // description keeps it. The search gives npos for a text with nothing but dashes, and
        // substr would throw on that; the limit to the text's size yields an empty number instead.
        const std::string_view number = std::string_view(e.dash).substr(std::min(e.dash.find_first_not_of('-'), e.dash.size()));
        r.url = mcmaster_page(fmt::format("/products/o-rings/dash-number~{}/", number));
        r.qty = add_counts(e.count, e.count);
        r.notes = fmt::format("{} for {}, plus as many spares (replace after every firing).", e.count, e.used_for);
    }
}

void RowBuilder::adhesive() {
    for (const Closure* k : {&a.design.forward, &a.design.aft}) {
        // Retention is one of several kinds, and get_if gives null for any but the bonded one, so
        // only bonded ends add a row.
        const auto* bond = std::get_if<Bonded>(&k->retention);
        if (!bond) continue;
        BomRow& r = add("Buy",
                        fmt::format("Structural adhesive for the {}",
                                    k == &a.design.forward ? "forward closure" : "aft closure"),
                        material_display_name(bond->adhesive));
        r.supplier = "McMaster-Carr";
        r.url = mcmaster_page("/products/structural-adhesives/");
        r.notes = fmt::format("Bond {} long, bondline {}.", len(bond->length), len(bond->bondline));
    }
}

void RowBuilder::liner() {
    const Tube& t = a.design.tube;
    const Liner& liner = a.design.liner;
    const double bore = t.od - 2 * t.wall;
    // The clearance is taken off the diameter once, so it is the whole gap across the bore and not
    // the gap on each side.
    const double target = bore - liner.clearance;
    const auto spigot = [](const ClosureLayout& l) { return l.layout.spigot ? (*l.layout.spigot)[0] : 0.0; };
    // The liner covers the grain and reaches over the spigot at each end. A negative grain length
    // counts as zero, and an end without a spigot adds nothing.
    const double need_len = (a.grain_length < 0 ? 0.0 : a.grain_length) + spigot(a.forward) + spigot(a.aft);
    const auto& graphite = a.aft.layout.graphite;
    // Starts with a space, or is empty when no chamfer is needed, so it can be appended to the
    // notes of any of the three liner rows.
    const std::string chamfer =
        graphite && graphite->liner_chamfer > 0
            ? fmt::format(" Chamfer its inside edge at the nozzle end {} × 45° to clear the graphite nozzle's "
                          "spigot fillet.",
                          len(graphite->liner_chamfer))
            : std::string();
    // Both the EPDM data and a matching material key are needed; with only one of them the liner
    // is handled as a tube below.
    if (liner.epdm && (liner.material == "epdm" || liner.material.starts_with("epdm-liner"))) {
        const EpdmLiner& e = *liner.epdm;
        // The sheet is cut to the circumference at the middle of its thickness: a 70 mm bore and a
        // 3 mm sheet give π × 67 mm, about 210.5 mm.
        BomRow& r = add("Buy",
                        fmt::format("EPDM sheet {} thick, cut {} × {} (case-bonded liner)", len(liner.thickness),
                                    len(std::numbers::pi * (bore - liner.thickness)), len(need_len)),
                        e.material.name);
        r.supplier = "McMaster-Carr";
        r.url = mcmaster_page("/products/epdm-rubber-sheets/");
        // Null for any form other than a pre-cured sheet, so the advice on seams appears only for
        // such a sheet that has one.
        const auto* sheet = std::get_if<epdm_form::PreCuredSheet>(&e.form);
        r.notes = fmt::format(
            "Bonded to the case, the grain cast and bonded to it: follow the build checklist in the EPDM-LINER "
            "report.{}{}",
            sheet && sheet->seam != SeamJoint::none ? " Prefer a seamless sheet; a scarf joint is next best." : "",
            chamfer);
        r.part_no = part_no("liner");
        return;
    }
    // The casting tube closest under the target diameter (up to 0.030 in under)
    // whose wall is at least 80 % of the liner's.
    const LinerTube* fit = nullptr;
    for (const LinerTube& c : catalog_table().liners) {
        // The tests below read both diameters, so a catalog entry that lacks either cannot be
        // judged and is passed over.
        if (!c.outer_d || !c.inner_d) continue;
        // With a target of 70 mm, outside diameters from 69.238 mm to 70 mm are let in. Nothing
        // above the target passes, as it would use up the clearance.
        const bool fits = target - 0.000762 <= *c.outer_d && *c.outer_d <= target &&
                          (target - *c.inner_d) / 2 >= 0.8 * liner.thickness;
        if (fits && (!fit || target - *c.outer_d < target - *fit->outer_d)) fit = &c;
    }
    // Without a fitting tube the row gives the design's own sizes: the target diameter outside and
    // the analysed bore inside.
    if (!fit) {
        BomRow& r = add("Make", fmt::format("Liner {} OD × {} ID × {}", len(target), len(a.bore_d), len(need_len)),
                        material_display_name(liner.material));
        r.supplier = "McMaster-Carr";
        r.url = mcmaster_page("/products/phenolic-tubes/");
        r.notes = "No catalog casting tube fits this bore: buy phenolic or paper tube to size, or wind one." + chamfer;
        r.part_no = part_no("liner");
        return;
    }
    BomRow& r = add("Buy",
                    fmt::format("Liner: {} ({} OD × {} ID{})", fit->name, len(*fit->outer_d), len(*fit->inner_d),
                                fit->length ? " × " + len(*fit->length) : std::string()),
                    material_display_name(fit->material));
    // A missing or zero length would leave nothing to divide by, so the quantity then stays as the
    // row was created.
    if (fit->length && *fit->length > 0) {
        // Enough tubes to cover the length: 500 mm from 300 mm tubes is 1.67, so 2 are bought. At
        // least one is ordered even when the needed length is zero.
        r.qty = std::max<std::uint32_t>(1, saturate<std::uint32_t>(std::ceil(need_len / *fit->length)));
    }
    r.notes = fmt::format("Cut to {}. Its wall sets the bore; check it against the design's {} liner.{}", len(need_len),
                          len(liner.thickness), chamfer);
    if (!fit->buy.empty()) take_purchase(r, fit->buy.front());
    r.part_no = part_no("liner");
}

void RowBuilder::washer() {
    if (!a.aft.layout.washer) return;
    // The names bind by position: thickness first, then the outside and the inside diameter.
    const auto& [thickness, od, id] = *a.aft.layout.washer;
    const std::string key = washer_material_key(a.design);
    BomRow& r = add("Make", fmt::format("Nozzle washer Ø{} OD × Ø{} ID × {}", len(od), len(id), len(thickness)),
                    material_display_name(key));
    r.supplier = "McMaster-Carr";
    // Keys that begin with "ss" lead to the stainless sheet; every other key leads to plain steel.
    r.url = mcmaster_page(key.starts_with("ss") ? "/products/stainless-steel-sheets/" : "/products/steel-sheets/");
    r.notes =
        "Between the nozzle and the snap ring; faces flat and parallel. Cut from plate or turned from bar (DXF and "
        "STEP exported with the parts).";
    r.part_no = part_no("washer");
}

void RowBuilder::discs() {
    for (const Closure* k : {&a.design.forward, &a.design.aft}) {
        if (!k->insulation) continue;
        const bool fwd = k == &a.design.forward;
        std::string hole;
        if (!fwd) {
            const auto& contour = a.aft.layout.contour;
            // Only the aft disc has a hole. It is as wide as the last point of the nozzle contour,
            // whose radius is doubled: 12 mm gives Ø24 mm. Without a contour it is the larger of
            // the lip hole, if any, and the nozzle's outside diameter.
            const double d = !contour.empty() ? 2 * contour.back()[0]
                                              : std::fmax(a.aft.layout.lip_hole.value_or(0.0), a.design.nozzle.outer_d);
            hole = ", hole Ø" + len(d);
        }
        BomRow& r = add("Make",
                        fmt::format("{} insulator disc Ø{} × {}{}", fwd ? "Forward closure" : "Aft closure",
                                    len(a.bore_d), len(k->insulation->thickness), hole),
                        material_display_name(k->insulation->material));
        r.supplier = "McMaster-Carr";
        r.url = mcmaster_page("/products/garolite/");
        r.notes = "Cut from sheet (DXF exported with the parts).";
        r.part_no = part_no(fwd ? "fwd_disc" : "aft_disc");
    }
}

// Ends in a space because the turning instructions follow it directly.
constexpr std::string_view graphite_machinist =
    "Graphite: needs a graphite machinist (most CNC services don't machine it). ";

void RowBuilder::nozzle() {
    const Nozzle& n = a.design.nozzle;
    // An integral nozzle is part of the aft closure, which already has its row. Only a separate
    // throat insert adds one here, and this branch returns either way.
    if (n.integral) {
        if (!n.insert || !a.aft.layout.insert) return;
        // The insert is held as an outer radius and two positions along the axis, hence the
        // doubling and the difference in the description.
        const auto& [r_out, z0, z1] = *a.aft.layout.insert;
        BomRow& r = add("Make",
                        fmt::format("Throat insert Ø{} × {}, throat Ø{}", len(2 * r_out), len(z1 - z0), len(n.throat_d)),
                        material_display_name(n.insert->material));
        r.supplier = "McMaster-Carr";
        r.url = mcmaster_page("/products/graphite-rods/");
        r.notes = fmt::format(
            "{}Turn from rod ({}.stp). It bears on the shoulder in the {} nozzle body: nothing is screwed into it.",
            graphite_machinist, number_of("insert"), material_display_name(a.design.aft.material));
        r.part_no = part_no("insert");
        return;
    }
    // An identifier that the catalog does not know falls through to the row for a nozzle turned to
    // the design's own sizes.
    if (n.catalog) {
        const auto& items = catalog_table().nozzles;
        const auto item = std::ranges::find(items, *n.catalog, &NozzleItem::id);
        if (item != items.end()) {
            BomRow& r = add("Buy", "Nozzle: " + item->name, item->material);
            r.notes = "Check its drawing against the carrier bore before machining.";
            if (!item->buy.empty()) take_purchase(r, item->buy.front());
            r.part_no = part_no("nozzle");
            return;
        }
    }
    BomRow& r = add("Make",
                    fmt::format("Nozzle (in the carrier) Ø{} × {}, throat Ø{}, exit Ø{}", len(n.outer_d), len(n.length),
                                len(n.throat_d), len(n.exit_d)),
                    material_display_name(n.material));
    r.supplier = "McMaster-Carr";
    r.url = mcmaster_page("/products/graphite-rods/");
    // The warning about graphite depends on the material key here, as a nozzle in a carrier may be
    // made of something else.
    r.notes = fmt::format("{}Turn from rod ({}.stp). Its shoulder bears on the carrier's ledge: nothing is screwed into it.",
                          n.material.starts_with("graphite") ? graphite_machinist : "", number_of("nozzle"));
    r.part_no = part_no("nozzle");
}

}  // namespace

std::vector<BomRow> build_bom(const CaseAnalysis& analysis, std::span<const NumberedPart> numbered,
                              UnitSystem units) {
    // The list is filled in the order of the calls below. Items are numbered from 1 only once all
    // rows are in, so a method that adds none leaves no gap.
    RowBuilder b{analysis, numbered, units, {}};
    b.tube();
    b.closures();
    b.retainers();
    b.fasteners();
    b.rings();
    b.orings();
    b.adhesive();
    b.liner();
    b.washer();
    b.discs();
    b.nozzle();
    for (std::size_t i = 0; i < b.rows.size(); ++i) b.rows[i].item = static_cast<std::uint32_t>(i + 1);
    // The rows are a member of a local object, and a plain return would copy them; the move hands
    // over their storage.
    return std::move(b.rows);
}

// The numbered parts made here live until the end of the statement, longer than the builder reads
// them through its view.
std::vector<BomRow> build_bom(const CaseAnalysis& analysis) { return build_bom(analysis, numbered_parts(analysis)); }

// Appends to whatever the text already holds, without clearing it. No rows give "[]", and commas
// go only between rows.
void write_bom_json(std::string& out, std::span<const BomRow> rows) {
    out += '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += ',';
        json::append_compact(out, rows[i]);
    }
    out += ']';
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<BomRow>;

}  // namespace vessora
