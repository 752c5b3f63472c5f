// The built-in hardware catalog: its records, the shared table read once from
// the compiled-in text, the dowel-pin table, the lookups over them and the
// catalogs answer for the page.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/design.hpp"
#include "engine/record.hpp"

namespace vessora {

struct Material;  // engine/materials.hpp, which uses this module's Source

// A literature or listing source; the material records use it too.
struct Source {
    static constexpr std::string_view json_name = "Source";
    std::string what;
    std::string cite;
    std::string url;
    bool operator==(const Source&) const = default;
};

template <class Io>
void members(Io& io, Source& s) {
    io.req("what", s.what);
    io.req("cite", s.cite);
    io.opt("url", s.url, std::string{});
}

// One place where a row can be bought; the first of a row's list is the one a
// tube supply takes.
struct Buy {
    static constexpr std::string_view json_name = "Buy";
    std::string supplier;
    std::optional<std::string> part_number;
    std::string url;
    bool verified = false;
    std::string checked;  // YYYY-MM-DD
    std::optional<std::string> price;
    bool operator==(const Buy&) const = default;
};

template <class Io>
void members(Io& io, Buy& b) {
    io.req("supplier", b.supplier);
    io.opt("part_number", b.part_number, std::optional<std::string>{});
    io.opt("url", b.url, std::string{});
    io.opt("verified", b.verified, false);
    io.opt("checked", b.checked, std::string{});
    io.opt("price", b.price, std::optional<std::string>{});
}

// Link templates of the searchable suppliers: "{q}" stands for the search
// words, "{pn}" for a McMaster-Carr part number.
struct Suppliers {
    static constexpr std::string_view json_name = "Suppliers";
    std::string mcmaster_search;
    std::string mcmaster_part;
    std::string onlinemetals_search;
    std::string notes;
    bool operator==(const Suppliers&) const = default;
};

template <class Io>
void members(Io& io, Suppliers& s) {
    io.req("mcmaster_search", s.mcmaster_search);
    io.req("mcmaster_part", s.mcmaster_part);
    io.req("onlinemetals_search", s.onlinemetals_search);
    io.opt("notes", s.notes, std::string{});
}

// Tube stock as sellers list it. Lengths in metres.
struct TubeStock {
    static constexpr std::string_view json_name = "TubeStock";
    std::string id;
    double od = 0;
    double wall = 0;
    std::vector<std::string> materials;
    std::string class_;  // "class" in JSON
    std::vector<Buy> buy;
    std::string note;
    std::string process;
    std::string spec;
    std::optional<double> od_tol;
    std::optional<double> wall_tol;
    double eccentricity = 0;      // fraction of the wall
    double eccentricity_min = 0;  // m
    bool special_order = false;
    bool pipe = false;
    bool operator==(const TubeStock&) const = default;
};

template <class Io>
void members(Io& io, TubeStock& t) {
    io.req("id", t.id);
    io.req("od", t.od);
    io.req("wall", t.wall);
    io.req("materials", t.materials);
    io.opt("class", t.class_, std::string{});
    io.opt("buy", t.buy, std::vector<Buy>{});
    io.opt("note", t.note, std::string{});
    io.opt("process", t.process, std::string{});
    io.opt("spec", t.spec, std::string{});
    io.opt("od_tol", t.od_tol, std::optional<double>{});
    io.opt("wall_tol", t.wall_tol, std::optional<double>{});
    io.opt("eccentricity", t.eccentricity, 0.0);
    io.opt("eccentricity_min", t.eccentricity_min, 0.0);
    io.opt("special_order", t.special_order, false);
    io.opt("pipe", t.pipe, false);
}

enum class ThreadSystem { unc, unf, un, metric };

constexpr std::array<std::string_view, 4> json_names(ThreadSystem) {
    return {"unc", "unf", "un", "metric"};
}

// A screw size (and, in the pin table, a dowel pin). Lengths in metres.
struct ScrewSize {
    static constexpr std::string_view json_name = "ScrewSize";
    std::string key;
    std::optional<ThreadSystem> system;
    double d = 0;
    double pitch = 0;
    double tap_drill = 0;
    double clearance = 0;
    double head_d = 0;
    double head_h = 0;
    double button_d = 0;
    double button_h = 0;
    std::vector<double> lengths;
    bool operator==(const ScrewSize&) const = default;
};

template <class Io>
void members(Io& io, ScrewSize& s) {
    io.req("key", s.key);
    io.null("system", s.system);
    io.req("d", s.d);
    io.req("pitch", s.pitch);
    io.req("tap_drill", s.tap_drill);
    io.req("clearance", s.clearance);
    io.req("head_d", s.head_d);
    io.req("head_h", s.head_h);
    io.opt("button_d", s.button_d, 0.0);
    io.opt("button_h", s.button_h, 0.0);
    io.req("lengths", s.lengths);
}

// An internal retaining ring. Lengths in metres, loads in newtons.
struct RetainingRing {
    static constexpr std::string_view json_name = "RetainingRing";
    std::string id;
    std::string series;
    double bore = 0;
    double groove_d = 0;
    double groove_w = 0;
    double thickness = 0;
    double thrust_ring = 0;       // allowable, maker's safety factor included
    double thrust_groove = 0;     // allowable for a groove of groove_basis_fty
    double groove_basis_fty = 0;  // Pa
    std::vector<Buy> buy;
    std::string source;
    bool operator==(const RetainingRing&) const = default;
};

template <class Io>
void members(Io& io, RetainingRing& r) {
    io.req("id", r.id);
    io.req("series", r.series);
    io.req("bore", r.bore);
    io.req("groove_d", r.groove_d);
    io.req("groove_w", r.groove_w);
    io.req("thickness", r.thickness);
    io.req("thrust_ring", r.thrust_ring);
    io.req("thrust_groove", r.thrust_groove);
    io.req("groove_basis_fty", r.groove_basis_fty);
    io.opt("buy", r.buy, std::vector<Buy>{});
    io.opt("source", r.source, std::string{});
}

// An AS568 O-ring size.
struct ORing {
    static constexpr std::string_view json_name = "ORing";
    std::string dash;  // "-010"
    double id = 0;
    double cs = 0;
    bool operator==(const ORing&) const = default;
};

template <class Io>
void members(Io& io, ORing& o) {
    io.req("dash", o.dash);
    io.req("id", o.id);
    io.req("cs", o.cs);
}

// Static gland dimensions and squeeze limits for one cross-section.
struct GlandRule {
    static constexpr std::string_view json_name = "GlandRule";
    double cs = 0;
    double depth_min = 0;
    double depth_max = 0;
    double width_min = 0;
    double width_max = 0;
    double squeeze_min_pct = 0;
    double squeeze_max_pct = 0;
    double max_diametral_clearance = 0;
    std::string source;
    bool operator==(const GlandRule&) const = default;
};

template <class Io>
void members(Io& io, GlandRule& g) {
    io.req("cs", g.cs);
    io.req("depth_min", g.depth_min);
    io.req("depth_max", g.depth_max);
    io.req("width_min", g.width_min);
    io.req("width_max", g.width_max);
    io.req("squeeze_min_pct", g.squeeze_min_pct);
    io.req("squeeze_max_pct", g.squeeze_max_pct);
    io.req("max_diametral_clearance", g.max_diametral_clearance);
    io.opt("source", g.source, std::string{});
}

// A bought liner or casting tube.
struct LinerTube {
    static constexpr std::string_view json_name = "LinerTube";
    std::string id;
    std::string name;
    std::string class_;
    std::optional<double> inner_d;
    std::optional<double> outer_d;
    std::optional<double> length;
    std::string material;
    std::vector<Buy> buy;
    bool operator==(const LinerTube&) const = default;
};

template <class Io>
void members(Io& io, LinerTube& l) {
    io.req("id", l.id);
    io.req("name", l.name);
    io.opt("class", l.class_, std::string{});
    io.null("inner_d", l.inner_d);
    io.null("outer_d", l.outer_d);
    io.null("length", l.length);
    io.req("material", l.material);
    io.opt("buy", l.buy, std::vector<Buy>{});
}

// A ready-made nozzle.
struct NozzleItem {
    static constexpr std::string_view json_name = "NozzleItem";
    std::string id;
    std::string name;
    std::string class_;
    std::optional<double> throat_d;
    std::optional<double> exit_d;
    std::optional<double> outer_d;
    std::optional<double> length;
    std::string material;
    std::vector<Buy> buy;
    bool operator==(const NozzleItem&) const = default;
};

template <class Io>
void members(Io& io, NozzleItem& n) {
    io.req("id", n.id);
    io.req("name", n.name);
    io.opt("class", n.class_, std::string{});
    io.null("throat_d", n.throat_d);
    io.null("exit_d", n.exit_d);
    io.null("outer_d", n.outer_d);
    io.null("length", n.length);
    io.req("material", n.material);
    io.opt("buy", n.buy, std::vector<Buy>{});
}

// A commercial motor case, listed for reference and never rated.
struct CaseItem {
    static constexpr std::string_view json_name = "CaseItem";
    std::string id;
    std::string name;
    std::string class_;
    std::optional<double> od;
    std::optional<double> wall;
    std::optional<double> length;
    std::optional<std::string> material;   // in words, not a material key
    std::optional<std::string> retention;  // in words
    std::optional<double> rated_pressure;  // Pa
    std::string note;
    std::vector<Buy> buy;
    bool operator==(const CaseItem&) const = default;
};

template <class Io>
void members(Io& io, CaseItem& c) {
    io.req("id", c.id);
    io.req("name", c.name);
    io.opt("class", c.class_, std::string{});
    io.opt("od", c.od, std::optional<double>{});
    io.opt("wall", c.wall, std::optional<double>{});
    io.opt("length", c.length, std::optional<double>{});
    io.opt("material", c.material, std::optional<std::string>{});
    io.opt("retention", c.retention, std::optional<std::string>{});
    io.opt("rated_pressure", c.rated_pressure, std::optional<double>{});
    io.opt("note", c.note, std::string{});
    io.opt("buy", c.buy, std::vector<Buy>{});
}

// A round bar size; an empty `materials` list offers it in any material.
struct BarStock {
    static constexpr std::string_view json_name = "BarStock";
    double od = 0;
    std::vector<std::string> materials;
    std::vector<Buy> buy;
    bool operator==(const BarStock&) const = default;
};

template <class Io>
void members(Io& io, BarStock& b) {
    io.req("od", b.od);
    io.req("materials", b.materials);
    io.opt("buy", b.buy, std::vector<Buy>{});
}

struct Catalog {
    static constexpr std::string_view json_name = "Catalog";
    std::string format;
    uint32_t version = 0;
    std::string checked;
    Suppliers suppliers;
    std::vector<TubeStock> tubes;
    std::vector<ScrewSize> screws;
    std::vector<RetainingRing> rings;
    std::vector<ORing> orings;
    std::vector<GlandRule> glands;
    std::vector<LinerTube> liners;
    std::vector<NozzleItem> nozzles;
    std::vector<CaseItem> cases;
    std::vector<BarStock> bar;
    std::vector<Source> sources;
    bool operator==(const Catalog&) const = default;
};

template <class Io>
void members(Io& io, Catalog& c) {
    io.req("format", c.format);
    io.req("version", c.version);
    io.req("checked", c.checked);
    io.req("suppliers", c.suppliers);
    io.req("tubes", c.tubes);
    io.req("screws", c.screws);
    io.req("rings", c.rings);
    io.req("orings", c.orings);
    io.req("glands", c.glands);
    io.opt("liners", c.liners, std::vector<LinerTube>{});
    io.opt("nozzles", c.nozzles, std::vector<NozzleItem>{});
    io.opt("cases", c.cases, std::vector<CaseItem>{});
    io.opt("bar", c.bar, std::vector<BarStock>{});
    io.opt("sources", c.sources, std::vector<Source>{});
}

// One of the standard aluminium tube sizes: a size label, the catalog stock
// it is bought as, and the finished outside diameter and wall (m), which are
// smaller than the stock's where the stock is turned down.
struct StandardTube {
    std::string label;
    std::string stock;
    std::string description;  // its finished diameter, where it is turned, as "{}"
    double od = 0;
    double wall = 0;
    bool operator==(const StandardTube&) const = default;
};

// A standard size as the page's tube picker offers it.
struct StandardTubeOption {
    static constexpr std::string_view json_name = "StandardTubeOption";
    std::string label;
    std::string option;
    bool special_order = false;
    Tube tube;
    bool operator==(const StandardTubeOption&) const = default;
};

template <class Io>
void members(Io& io, StandardTubeOption& o) {
    io.req("label", o.label);
    io.req("option", o.option);
    io.req("special_order", o.special_order);
    io.req("tube", o.tube);
}

// Reads a whole catalog text: one Catalog and then only white space. The
// message names the line and column where reading stopped.
std::expected<Catalog, std::string> parse_catalog_text(std::string_view text);

// The built-in catalog, read from the compiled-in text on first use and then
// shared read-only by every thread. A text that does not read ends the program.
const Catalog& catalog_table();

// The twelve standard dowel pins as screw-size rows: six inch, then six metric.
std::vector<ScrewSize> build_pin_table();
const std::vector<ScrewSize>& pin_table();

// The rings whose bore lies within `tolerance` of `bore` (bound included),
// nearest first; equally near rings keep their order in `rings`. The result
// points into `rings`.
std::vector<const RetainingRing*> catalog_rows_near(const std::vector<RetainingRing>& rings, double bore,
                                                    double tolerance);

// The tube supply bought as this stock: none unless the row gives both
// tolerances; the purchase details come from the row's first link.
std::optional<TubeSupply> tube_supply_from_stock(const TubeStock& row);

// The first tube row whose id equals `id` byte for byte, or null.
const TubeStock* find_tube_stock(const Catalog& catalog, std::string_view id);
const TubeStock* find_tube_stock(std::string_view id);

// The eight standard aluminium tube sizes, in the order the page offers them
// (two rows share the 54 mm label: a thick tube turned down, and a thinner
// special order). Built once, shared read-only.
const std::vector<StandardTube>& standard_tubes();

// The design tube for a standard size: 6061-T6, the entry's od and wall, the
// given length, and the stock and supply of the catalog row the entry names.
Tube find_catalog_tube(const StandardTube& entry, double length);
// How the standard size is made: "extruded 2.250 × 0.250 in tube turned to
// 2.126 in (54.00 mm)" (the stock a size's name, the finished diameter a
// length).
std::string standard_tube_description(const StandardTube& entry);

// The page's standard tube options, in the order of the standard tube table:
// each with its catalog stock's special-order flag (false without one) and
// its tube of length 0.
std::vector<StandardTubeOption> standard_tube_options();

// The `catalogs` answer, compact JSON: "catalog", "materials", "pins",
// "standard", each written in declaration order; each material ends with its
// "family" (write_page_material_json).
std::expected<std::string, std::string> write_catalogs_answer(const Catalog& catalog,
                                                              const std::vector<Material>& materials,
                                                              const std::vector<ScrewSize>& pins,
                                                              const std::vector<StandardTubeOption>& standard);

// The record kit's readers and writers of these records are made once, in engine/catalog.cpp.
extern template struct json::RecordCodec<Source>;
extern template struct json::RecordCodec<Buy>;
extern template struct json::RecordCodec<Suppliers>;
extern template struct json::RecordCodec<TubeStock>;
extern template struct json::RecordCodec<ScrewSize>;
extern template struct json::RecordCodec<RetainingRing>;
extern template struct json::RecordCodec<ORing>;
extern template struct json::RecordCodec<GlandRule>;
extern template struct json::RecordCodec<LinerTube>;
extern template struct json::RecordCodec<NozzleItem>;
extern template struct json::RecordCodec<CaseItem>;
extern template struct json::RecordCodec<BarStock>;
extern template struct json::RecordCodec<Catalog>;
extern template struct json::RecordCodec<StandardTubeOption>;

}  // namespace vessora
