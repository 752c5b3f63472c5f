/*
 * Reads the compiled-in catalog text into one shared record and answers look-ups over it by id and
 * by bore. Dowel pins and standard tube sizes are coded here as tables, not read from that text. A
 * standard size names its stock by id, and the look-up of that id brings the catalog row's
 * tolerances and purchase details into a design tube. The shared tables are function-local statics
 * built on first use, so pointers into them stay valid while the program runs. The page's answer
 * is joined from four lists its caller passes in.
 */
#include "engine/catalog.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/length_texts.hpp"
#include "engine/marks.hpp"
#include "engine/materials.hpp"
#include "engine/util.hpp"

namespace vessora::embedded {
// `extern` is needed: a const at namespace scope has internal linkage by default, and without it
// this line would define an empty view private to this file.
extern const std::string_view catalog_json;
}

namespace vessora {

namespace {

// The built-in texts are part of the program: one that does not read is a
// broken build, and nothing can run without it.
[[noreturn]] void fatal(const std::string& message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    // abort() need not flush stdio buffers, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

constexpr double inch = units::inch;

}  // namespace

std::expected<Catalog, std::string> parse_catalog_text(std::string_view text) {
    return json::read_text<Catalog>(text);
}

const Catalog& catalog_table() {
    // Initialised once; threads that arrive meanwhile wait for it.
    static const Catalog table = [] {
        auto read = parse_catalog_text(embedded::catalog_json);
        // Ending the program here lets callers take a plain reference and have no read error to
        // handle.
        if (!read) fatal("data/catalog.json parses: " + read.error());
        return std::move(*read);
    }();
    return table;
}

// Pins borrow the screw record: pitch and the head and button sizes stay 0, and `system` only
// tells inch pins from metric ones.
std::vector<ScrewSize> build_pin_table() {
    struct Pin {
        std::string_view label;
        double d;
    };
    // Inch diameters are the fractions times 0.0254, metric ones mm / 1000.
    static constexpr Pin inch_pins[] = {
        {"1/8 pin", 0.125 * inch},  {"5/32 pin", 0.15625 * inch}, {"3/16 pin", 0.1875 * inch},
        {"1/4 pin", 0.25 * inch},   {"5/16 pin", 0.3125 * inch},  {"3/8 pin", 0.375 * inch},
    };
    static constexpr Pin metric_pins[] = {
        {"M3 pin", 3 / 1000.0}, {"M4 pin", 4 / 1000.0}, {"M5 pin", 5 / 1000.0},
        {"M6 pin", 6 / 1000.0}, {"M8 pin", 8 / 1000.0}, {"M10 pin", 10 / 1000.0},
    };
    // These lists are in inches and millimetres until the loops below convert them, while the
    // diameters above are already metres.
    static constexpr double inch_lengths[] = {0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0, 1.25, 1.5};
    static constexpr double metric_lengths[] = {6, 8, 10, 12, 16, 20, 25, 30, 40};

    std::vector<ScrewSize> pins;
    pins.reserve(12);
    auto add = [&](const Pin& pin, ThreadSystem system, double tolerance, std::vector<double> lengths) {
        ScrewSize row;
        row.key = std::string(pin.label);
        row.system = system;
        row.d = pin.d;
        row.tap_drill = pin.d;
        // For the 1/4 pin, 0.00635 + 0.0000254 gives 0.0063754 m; for the M6 pin, 0.006 + 0.00002
        // gives 0.00602 m.
        row.clearance = pin.d + tolerance;
        row.lengths = std::move(lengths);
        pins.push_back(std::move(row));
    };
    for (const Pin& pin : inch_pins) {
        std::vector<double> lengths;
        for (double l : inch_lengths) lengths.push_back(l * inch);
        // The tolerance is in metres like the diameter: 0.0000254 is 0.001 in, and the metric
        // pins' 0.00002 is 0.02 mm.
        add(pin, ThreadSystem::unc, 0.0000254, std::move(lengths));
    }
    for (const Pin& pin : metric_pins) {
        std::vector<double> lengths;
        for (double l : metric_lengths) lengths.push_back(l / 1000.0);
        add(pin, ThreadSystem::metric, 0.00002, std::move(lengths));
    }
    return pins;
}

const std::vector<ScrewSize>& pin_table() {
    static const std::vector<ScrewSize> table = build_pin_table();
    return table;
}

std::vector<const RetainingRing*> catalog_rows_near(const std::vector<RetainingRing>& rings, double bore,
                                                    double tolerance) {
    std::vector<const RetainingRing*> near;
    for (const RetainingRing& ring : rings) {
        // A NaN distance or tolerance fails the comparison and is left out.
        if (std::fabs(ring.bore - bore) <= tolerance) {
            if (near.empty()) near.reserve(4);
            // The pointer aims into the caller's vector, which must neither be destroyed nor
            // reallocate while the result is in use.
            near.push_back(&ring);
        }
    }
    // No NaN distance gets past the filter, so the comparison is a valid ordering. With bore 3 and
    // tolerance 1, rings of bore 4, 2, 3 come out as 3, 4, 2: the two at distance 1 keep their
    // order.
    std::stable_sort(near.begin(), near.end(), [bore](const RetainingRing* a, const RetainingRing* b) {
        return std::fabs(a->bore - bore) < std::fabs(b->bore - bore);
    });
    return near;
}

std::optional<TubeSupply> tube_supply_from_stock(const TubeStock& row) {
    // Presence is tested, not value: a tolerance given as 0 still yields a supply.
    if (!row.od_tol || !row.wall_tol) return std::nullopt;
    TubeSupply supply;
    supply.stock = row.id;
    supply.stock_od = row.od;
    supply.stock_wall = row.wall;
    supply.process = row.process;
    supply.spec = row.spec;
    supply.od_tol = *row.od_tol;
    supply.wall_tol = *row.wall_tol;
    supply.eccentricity = row.eccentricity;
    supply.eccentricity_min = row.eccentricity_min;
    supply.special_order = row.special_order;
    // Without a link the purchase fields keep their defaults. With one, an absent part number or
    // price becomes empty text and can't be told from one given as empty.
    if (!row.buy.empty()) {
        const Buy& link = row.buy.front();
        supply.supplier = link.supplier;
        supply.part_number = link.part_number.value_or("");
        supply.url = link.url;
        supply.price = link.price.value_or("");
        supply.checked = link.checked;
    }
    return supply;
}

const TubeStock* find_tube_stock(const Catalog& catalog, std::string_view id) {
    for (const TubeStock& row : catalog.tubes)
        if (row.id == id) return &row;
    return nullptr;
}

const TubeStock* find_tube_stock(std::string_view id) { return find_tube_stock(catalog_table(), id); }

const std::vector<StandardTube>& standard_tubes() {
    // Inch sizes exact; the metres are their products with 0.0254.
    static const std::vector<StandardTube> TABLE = [] {
        constexpr double in = units::inch;
        // Turning leaves the bore alone, so a turned row's od and wall must change together: 2.25
        // in stock with a 0.25 in wall has a 1.75 in bore, and so has 2.126 - 2 × 0.188.
        return std::vector<StandardTube>{
            {"29 mm", "as-6061-1.125x0.125", "drawn tube, as bought", 1.125 * in, 0.125 * in},
            {"38 mm", "as-6061-1.5x0.120", "drawn tube, as bought", 1.5 * in, 0.120 * in},
            {"54 mm", "speedy-6061-2.25x0.25", "extruded 2.250 × 0.250 in tube turned to {}", 2.126 * in, 0.188 * in},
            {"54 mm", "quote-6061-2.126x0.125", "special-order 2.126 × 0.125 in drawn tube (needs a quote)",
             2.126 * in, 0.125 * in},
            {"75 mm", "speedy-6061-3x0.125", "extruded 3.000 × 0.125 in tube turned to {}", 2.953 * in, 0.1015 * in},
            {"98 mm", "alcobra-6061-4x0.25", "seamless extruded 4.000 × 0.250 in tube turned to {}", 3.858 * in,
             0.179 * in},
            {"4.0 in", "speedy-6061-4x0.125", "extruded tube, as bought", 4.0 * in, 0.125 * in},
            {"4.5 in", "alcobra-6061-4.5x0.25", "seamless extruded tube, as bought", 4.5 * in, 0.25 * in},
        };
    }();
    return TABLE;
}

std::string standard_tube_description(const StandardTube& entry) {
    // Text without the placeholder is returned unparsed. Text with it is a whole format string
    // given one argument, so a second placeholder or a stray brace would make fmt throw.
    if (!entry.description.contains("{}")) return entry.description;
    return fmt::format(fmt::runtime(entry.description), inches_mm_text(entry.od));
}

Tube find_catalog_tube(const StandardTube& entry, double length) {
    Tube tube;
    tube.od = entry.od;
    tube.wall = entry.wall;
    tube.length = length;
    // Standard sizes are always 6061-T6, whatever else the stock is sold in.
    tube.material = "6061-T6";
    // An unknown stock id still gives a usable tube, with `stock` and `supply` left at their
    // defaults. A row lacking a tolerance sets `stock` but gives no supply.
    if (const TubeStock* row = find_tube_stock(entry.stock)) {
        tube.stock = row->id;
        tube.supply = tube_supply_from_stock(*row);
    }
    return tube;
}

std::vector<StandardTubeOption> standard_tube_options() {
    std::vector<StandardTubeOption> options;
    for (const StandardTube& row : standard_tubes()) {
        const TubeStock* stock = find_tube_stock(row.stock);
        options.push_back(
            {row.label, standard_tube_description(row), stock && stock->special_order, find_catalog_tube(row, 0)});
    }
    return options;
}

std::expected<std::string, std::string> write_catalogs_answer(const Catalog& catalog,
                                                              const std::vector<Material>& materials,
                                                              const std::vector<ScrewSize>& pins,
                                                              const std::vector<StandardTubeOption>& standard) {
    auto append_list = [](std::string& out, const auto& rows) {
        out += '[';
        bool first = true;
        for (const auto& row : rows) {
            // The comma goes before each row but the first, so an empty list comes out as [].
            if (!first) out += ',';
            first = false;
            json::append_compact(out, row);
        }
        out += ']';
    };
    std::string out;
    out.reserve(256 * 1024);
    out += "{\"catalog\":";
    json::append_compact(out, catalog);
    out += ",\"materials\":[";
    // Materials need their own loop because they go through write_page_material_json, not the
    // plain record writer that append_list calls.
    for (size_t i = 0; i < materials.size(); ++i) {
        if (i) out += ',';
        write_page_material_json(out, materials[i]);
    }
    out += ']';
    out += ",\"pins\":";
    append_list(out, pins);
    out += ",\"standard\":";
    append_list(out, standard);
    out += '}';
    return out;
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<Source>;
// Each `extern template` line in the header needs its match here; without it, code using that
// record's codec can fail to link.
template struct json::RecordCodec<Buy>;
template struct json::RecordCodec<Suppliers>;
template struct json::RecordCodec<TubeStock>;
template struct json::RecordCodec<ScrewSize>;
template struct json::RecordCodec<RetainingRing>;
template struct json::RecordCodec<ORing>;
template struct json::RecordCodec<GlandRule>;
template struct json::RecordCodec<LinerTube>;
template struct json::RecordCodec<NozzleItem>;
template struct json::RecordCodec<CaseItem>;
template struct json::RecordCodec<BarStock>;
template struct json::RecordCodec<Catalog>;
template struct json::RecordCodec<StandardTubeOption>;

}  // namespace vessora
