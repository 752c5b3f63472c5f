// O-ring choice and gland rules: the AS568 ring and groove for a seal bore,
// how the ring sits in its groove, and the extrusion gap a ring tolerates.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/catalog.hpp"
#include "engine/record.hpp"

namespace vessora {

// Where the groove is cut: in the inner part (piston) or in the bore (rod).
enum class GlandKind { piston, rod };
constexpr std::array<std::string_view, 2> json_names(GlandKind) { return {"piston", "rod"}; }

// One O-ring in its groove, with its squeeze, fill and stretch. Lengths in
// metres, the *_pct members in percent.
struct GlandCheck {
    static constexpr std::string_view json_name = "GlandCheck";
    GlandKind kind = GlandKind::piston;
    ORing oring;
    double seal_d = 0;  // the bore the ring seals against
    double groove_d = 0;
    double groove_w = 0;
    double depth = 0;
    double squeeze_pct = 0;
    double squeeze_min_pct = 0;
    double squeeze_max_pct = 0;
    double squeeze_min = 0;
    double fill_pct = 0;
    double fill_max_pct = 0;
    double stretch_pct = 0;
    GlandRule rule;
    std::optional<std::string> recommended;  // set only for a reference case's ring
    bool operator==(const GlandCheck&) const = default;
};

template <class Io>
void members(Io& io, GlandCheck& g) {
    io.req("kind", g.kind);
    io.req("oring", g.oring);
    io.req("seal_d", g.seal_d);
    io.req("groove_d", g.groove_d);
    io.req("groove_w", g.groove_w);
    io.req("depth", g.depth);
    io.req("squeeze_pct", g.squeeze_pct);
    io.req("squeeze_min_pct", g.squeeze_min_pct);
    io.req("squeeze_max_pct", g.squeeze_max_pct);
    io.req("squeeze_min", g.squeeze_min);
    io.req("fill_pct", g.fill_pct);
    io.req("fill_max_pct", g.fill_max_pct);
    io.req("stretch_pct", g.stretch_pct);
    io.req("rule", g.rule);
    io.req("recommended", g.recommended);
}

// How much a ring's cross-section shrinks (percent) when the ring is
// stretched by `stretch` percent (Parker's curve).
double stretch_reduction(double stretch);

// The ± tolerance (m) of an AS568 ring's cross-section `cs`, by its size.
double cross_section_tolerance(double cs);

// The diametral gap (m) that a ring of `hardness` Shore A tolerates at
// `pressure` Pa gauge, from the handbook table interpolated in pressure.
// A pressure that is not a number gives NaN.
double extrusion_gap_limit(double pressure, std::uint32_t hardness);

// The numbers of one piston gland for a seal bore `seal_d`: radial depth `a`
// at the largest bore over the smallest groove, groove width `w` (all m).
GlandCheck gland_geometry(double seal_d, const ORing& ring, const GlandRule& rule, double a, double w);

// How deep a piston gland's groove (±0.001 in) stands below a bore between
// b_min and b_max, or a rod gland's above one: the shallowest and the
// deepest it can be (m, radial). No depth left is 0 or less.
struct GlandDepths {
    double shallow = 0;
    double deep = 0;
    bool operator==(const GlandDepths&) const = default;
};
GlandDepths gland_depths(const GlandCheck& gland, double b_min, double b_max);

// Whether a gland meets the squeeze, fill and stretch rules, with the ring
// allowed to stretch up to `stretch_limit` percent.
bool gland_passes(const GlandCheck& g, double stretch_limit);

// The gland for one ring: the rule's own groove when it passes, else the
// best passing groove of a search over depths and widths, else the rule's
// groove unchanged. None when no gland rule fits the ring's cross-section.
std::optional<GlandCheck> gland_for_ring(double seal_d, const ORing& ring, double stretch_limit);

// The ring and gland for a seal bore (m): the named ring when `dash` is
// given, else a reference case's ring or the best-fitting catalog ring.
// Choices, refusals included, are remembered for the process.
std::expected<GlandCheck, std::string> oring_for_seal(double seal_d, std::optional<std::string_view> dash);

// The remembered O-ring choices. The key is the seal diameter's bit pattern
// (so a diameter one bit apart is another key) and the requested dash. An
// ordered map keeps look-ups cheap without a hash that designs could flood.
struct OringChoiceCache {
    using Key = std::pair<std::uint64_t, std::optional<std::string>>;
    std::mutex lock;
    std::map<Key, std::expected<GlandCheck, std::string>> choices;
};

// The one cache of the process; take its lock for each look-up or store.
OringChoiceCache& oring_choice_cache();

// More entries than this and the cache is emptied before the next store.
inline constexpr std::size_t oring_cache_limit = 4096;

// The record kit's readers and writers of these records are made once, in engine/oring.cpp.
extern template struct json::RecordCodec<GlandCheck>;

}  // namespace vessora
