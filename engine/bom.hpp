// What a workshop needs to make and test one analysed case: the numbered
// parts every document shares, the bill of materials with its CSV and HTML
// forms, the hydrostatic proof-test procedure and the per-part order sheets.
//
// Every function here reads an analysis result and the built-in tables and
// returns new values; none fails. A material key the library lacks is shown
// as it stands; a part that was never numbered leaves its number empty.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/geometry.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"

namespace vessora {

struct CaseAnalysis;

// ---------------------------------------------------------------- export options

// The finish asked for the made metal parts.
enum class SurfaceFinish { as_machined, bead_blast, anodize_clear, anodize_black, hard_anodize };
constexpr std::array<std::string_view, 5> json_names(SurfaceFinish) {
    return {"as_machined", "bead_blast", "anodize_clear", "anodize_black", "hard_anodize"};
}

// "As machined", "Bead blast", "Anodise, Type II, clear (MIL-A-8625 Type II
// Class 1)", ...: the name the order sheets and the package show.
std::string_view finish_display_name(SurfaceFinish finish);

// What the parts-package export asked for.
struct PackageOptions {
    std::uint32_t quantity = 1;  // case sets to make; 0 is taken as 1
    SurfaceFinish finish = SurfaceFinish::as_machined;
    UnitSystem units = UnitSystem::imperial;
    bool operator==(const PackageOptions&) const = default;
};

// ---------------------------------------------------------------- numbered parts

// A made part with the item and part number that every drawing and shop
// document of one export gives it.
struct NumberedPart {
    std::string key;          // the made part's own key, e.g. "aft_disc"
    std::string part_number;  // "{stem}-{item:02}-{KEY}"
    MadePart part;
    std::uint64_t item = 0;
    bool operator==(const NumberedPart&) const = default;
};

// The made parts the assembly shows, with their place in its parts list,
// then the other made parts and the insulator discs numbered on from the
// largest item; a key is numbered once.
std::vector<NumberedPart> numbered_parts(const CaseAnalysis& analysis);

// Whether a made part gets a STEP model (and a drawing and an STL of its
// own in the package): every part but the liner, which is bought.
bool has_model(const MadePart& part);

// The part number of item `item` of a case: "{stem}-{item:02}-{KEY}".
std::string numbered_part_number(std::string_view case_name, std::uint64_t item, std::string_view key);

// The number of the first part whose key is `key` byte for byte, else the
// assembly's "{stem}-00-ASSY".
std::string part_number_for(std::span<const NumberedPart> numbered, std::string_view case_name,
                            std::string_view key);

// ---------------------------------------------------------------- suppliers and stock

// What a catalog listing says about buying an item.
struct Purchase {
    std::string supplier;
    std::optional<std::string> part_number;  // only from a listing checked against the supplier
    bool verified = false;
    std::string url;
    bool operator==(const Purchase&) const = default;
};

// The catalog's metals search with `query` percent-encoded in place of every
// "{q}".
std::string search_link(std::string_view query);

// The thinnest bar at least `need` across (1e-6 m to spare) offered in
// `material`; of equal bars the first. Null when none is large enough.
const BarStock* find_bar_stock(std::span<const BarStock> bars, double need, std::string_view material);

Purchase purchase_from_buy(const Buy& buy);

// The library name of a material key, or the key itself.
std::string material_display_name(std::string_view key);

// ---------------------------------------------------------------- bill of materials

// One line of the bill of materials.
struct BomRow {
    static constexpr std::string_view json_name = "BomRow";
    std::uint32_t item = 0;              // from 1
    std::optional<std::string> part_no;  // our own part number of a made part
    std::uint32_t qty = 1;
    std::string source;  // "Make" or "Buy"
    std::string description;
    std::string material;
    std::string supplier;
    std::optional<std::string> part_number;  // the supplier's, only from a checked listing
    bool verified = false;
    std::string url;
    std::string notes;
    bool operator==(const BomRow&) const = default;
};
template <class Io>
void members(Io& io, BomRow& r) {
    io.req("item", r.item);
    io.req("part_no", r.part_no);
    io.req("qty", r.qty);
    io.req("source", r.source);
    io.req("description", r.description);
    io.req("material", r.material);
    io.req("supplier", r.supplier);
    io.req("part_number", r.part_number);
    io.req("verified", r.verified);
    io.req("url", r.url);
    io.req("notes", r.notes);
}

// Everything to make or buy, in a fixed order: tube, closures, threaded cap
// and nozzle retainer, screws or pins, retaining rings, O-rings, adhesive,
// liner, nozzle washer, insulator discs, nozzle or throat insert.
std::vector<BomRow> build_bom(const CaseAnalysis& analysis);
// The same with the case's numbered parts already at hand, its lengths in
// `units` (the bill itself is inches first; the order sheets take their
// stock from rows in the export's units).
std::vector<BomRow> build_bom(const CaseAnalysis& analysis, std::span<const NumberedPart> numbered,
                              UnitSystem units = UnitSystem::imperial);

// The rows as a compact JSON array, members in declaration order.
void write_bom_json(std::string& out, std::span<const BomRow> rows);

// The rows as CSV under a "# {title}" line and the header line.
std::string bom_csv(std::span<const BomRow> rows, std::string_view title);

// The rows as one self-contained HTML page, dated by the clock.
std::string bom_html(const CaseAnalysis& analysis, std::span<const BomRow> rows, Clock clock = system_nanos);

// ---------------------------------------------------------------- proof test

// The hydrostatic proof-test procedure in Markdown, filled with the case's
// pressures, hold, gauge, allowed growth and predicted margins.
std::string proof_test_markdown(const CaseAnalysis& analysis);

// ---------------------------------------------------------------- order sheets

// Who makes a part.
enum class MadeBy { cnc, graphite, bought_or_cut };
// "CNC service", "Graphite machinist", "Bought or cut (not CNC)".
std::string_view made_by_label(MadeBy made_by);
// The package folder of its files: "cnc", "graphite", "bought-or-cut".
std::string_view made_by_folder(MadeBy made_by);

// What a shop quoting one part needs to know.
struct OrderSheet {
    std::string part_number;
    std::string name;
    MadeBy made_by = MadeBy::cnc;
    std::string how;
    std::optional<std::string> step_file;
    std::optional<std::string> drawing_pdf;
    std::string material;
    std::string temper;
    std::string stock;
    std::string stock_link;
    std::uint32_t quantity = 1;
    std::string finish;
    std::string finish_note;
    std::string general_tolerance;
    std::string tightest_tolerance;
    bool has_threads = false;
    std::uint32_t tapped_holes = 0;
    std::vector<std::string> threads;
    std::string knurl;  // empty: none
    std::vector<std::string> critical_features;
    std::vector<std::string> inspection;
    std::vector<std::string> warnings;
    std::string envelope;
    double finished_mass = 0;  // kg
    std::optional<std::string> stl_file;
    std::uint64_t item = 0;
    bool operator==(const OrderSheet&) const = default;
};

// One sheet per numbered part, in their order.
std::vector<OrderSheet> order_sheets(const CaseAnalysis& analysis, const PackageOptions& options);
// The same from the case's numbered parts and bill of materials at hand,
// the bill's lengths in the options' units.
std::vector<OrderSheet> order_sheets(const CaseAnalysis& analysis, const PackageOptions& options,
                                     std::span<const NumberedPart> numbered, std::span<const BomRow> rows);

// A part's thread lines (tapped-hole rows first) and its count of tapped holes.
struct ThreadLines {
    std::vector<std::string> lines;
    std::uint32_t tapped = 0;
    bool operator==(const ThreadLines&) const = default;
};
ThreadLines thread_lines(const CaseAnalysis& analysis, const MadePart& part, UnitSystem units);

// The features a shop must get right on a part.
std::vector<std::string> critical_feature_lines(const CaseAnalysis& analysis, const MadePart& part,
                                                UnitSystem units);

// The features a coating would spoil, each named once in a fixed order.
std::vector<std::string> mask_words(const MadePart& part, std::uint32_t tapped,
                                    std::span<const std::string> critical_features);

// A material key as a shop names it: the library name and a temper, with
// the aluminium alloys split at their hyphen ("Aluminium 6061", "T6").
std::pair<std::string, std::string> material_and_temper(std::string_view key);

// The record kit's readers and writers of these records are made once, in engine/bom/rows.cpp.
extern template struct json::RecordCodec<BomRow>;

}  // namespace vessora
