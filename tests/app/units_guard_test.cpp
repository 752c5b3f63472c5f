// The units guard: designs drawn from a seed over every choice the engine's
// sentences read (each retention and washer, bonded, pinned and wound ends,
// bored-out tubes, metric hardware, snap rings, nozzles, EPDM and charring
// liners, hot and failing cases with their fixes, fitted cases, a request's
// candidates and refusals), each sent through the commands the page calls.
// Every answer with its marks taken out must be the answer written without
// any (files and kept answers stay as they were), and every text of every
// answer is then read by tests/page/units_guard.mjs with the page's own
// units module, in both systems: each figure with a unit stands in a mark
// or in a named aside, and each converted figure is worked again from its
// SI value.
//
// CI draws a few hundred designs. By hand, thousands:
//   VESSORA_GUARD_DESIGNS=3000 VESSORA_GUARD_SEED=7 build/tests/app_tests --gtest_filter='UnitsGuard.*'
// (VESSORA_GUARD_KEEP=DIR keeps the answers there for a look.)
//
// A second run sends seeded designs through the page's commands first, so
// that whatever those leave behind in the process is there, then exports
// each one every way the page can (drawings, bill, proof test, liner
// report, the parts package with its STEP and DXF files, the saved case, a
// suggestion to Granulon): no mark byte may reach a file, an answer or a
// sentence. By hand: VESSORA_GUARD_EXPORTS=200.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/analysis.hpp"
#include "app/answers.hpp"
#include "app/fitting.hpp"
#include "app/inbox.hpp"
#include "app/presence.hpp"
#include "app/studies.hpp"
#include "engine/catalog.hpp"
#include "engine/epdm.hpp"
#include "engine/marks.hpp"
#include "engine/materials.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "engine/request/candidates.hpp"
#include "tests/app/backend_fixture.hpp"
#include "tests/fixtures/seeded_random.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/run_tool.hpp"

namespace vessora {
namespace {

namespace fs = std::filesystem;
using fixtures::SeededRandom;
using testing::design_args;
using testing::TestBackend;
using testing::without_marks;
constexpr double in = units::inch;

std::size_t env_count(const char* name, std::size_t otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : otherwise;
}

template <class T>
const T& pick(SeededRandom& r, const std::vector<T>& items) {
    return items[r.below(items.size())];
}

std::vector<std::string> template_ids() {
    std::vector<std::string> out;
    for (const SizePreset& p : size_presets()) out.push_back(p.key);
    for (const ReferenceCase& c : reference_cases()) {
        for (const ReferenceReload& reload : c.reloads) out.push_back(c.key + ":" + reload.name);
    }
    return out;
}

const std::vector<std::string> closure_metals = {"6061-T6", "7075-T6", "7050-T7451", "steel-4130", "ss-304"};
const std::vector<std::string> compounds = {"nitrile-70", "nitrile-90", "fkm-75", "fkm-90", "silicone-70", "epdm-70"};
const std::vector<std::string> adhesives = {"ea9394", "ea9430", "dp420", "dp460"};
const std::vector<std::string> charring = {"silica-phenolic", "linen-phenolic", "paper-phenolic", "paper"};

// One end's retention, drawn over every kind the checks write of.
Retention draw_retention(SeededRandom& r, const CaseDesign& d, bool metric) {
    const bool wound = d.tube.winding.has_value();
    // A wound tube takes no groove and no thread.
    switch (wound ? std::array{0, 1, 5}[r.below(3)] : r.below(6)) {
        case 0: {
            const std::array heads = {ScrewHead::button, ScrewHead::socket_cap, ScrewHead::flat_countersunk};
            Screws s{true, metric ? "M5x0.8" : "10-24", 6, static_cast<std::uint32_t>(1 + r.below(2)),
                     wound ? 3.0 : 2.0, wound ? 4.0 : 3.0, heads[r.below(heads.size())],
                     r.chance(0.3) ? ShearPlane::shank : ShearPlane::threads, 1.5};
            return s;
        }
        case 1: {
            std::vector<std::string> pins;
            for (const ScrewSize& p : pin_table()) {
                if ((p.system == ThreadSystem::metric) == metric) pins.push_back(p.key);
            }
            return Screws{true, pick(r, pins), 6, 1, wound ? 3.0 : 2.0, 3, ScrewHead::dowel_pin, ShearPlane::shank, 1.5};
        }
        case 2:
        case 3: {
            SnapRing s{true, "", 0, std::nullopt, std::nullopt, std::nullopt};
            if (r.chance(0.5)) s.washer = r.uniform(0.5e-3, 3e-3);
            if (s.washer && r.chance(0.5)) s.washer_material = pick(r, closure_metals);
            return s;
        }
        case 4: return Thread{true, 0, 0, r.chance(0.7), std::nullopt, std::nullopt, r.chance(0.3)};
        default: return Bonded{true, pick(r, adhesives), 0, r.uniform(0.1e-3, 0.4e-3)};
    }
}

struct Drawn {
    CaseDesign design;
    bool refused_on_purpose = false;
};

Drawn draw_design(SeededRandom& r, const std::vector<std::string>& ids) {
    const std::string& id = pick(r, ids);
    const bool preset = id.find(':') == std::string::npos;
    const bool metric = preset && r.chance(0.3);
    auto made = template_design(id, metric ? Hardware::metric : Hardware::imperial);
    EXPECT_TRUE(made) << id << ": " << made.error();
    Drawn out{made.value_or(CaseDesign{})};
    CaseDesign& d = out.design;
    d.name = r.chance(0.2) ? "My 3.000 in motor, 20 °C" : d.name;

    if (r.chance(0.2)) {
        d.tube.material = r.chance(0.6) ? "cf-wet" : "gf-wet";
        d.tube.supply.reset();
        d.tube.stock.reset();
        d.tube.wall = r.uniform(1e-3, 3e-3);
        Winding w;
        w.angle_deg = r.uniform(45, 75);
        w.helical_layers = static_cast<std::uint32_t>(1 + r.below(4));
        w.helical_layer_t = r.uniform(0.3e-3, 0.6e-3);
        w.hoop_layers = static_cast<std::uint32_t>(1 + r.below(3));
        w.hoop_layer_t = r.uniform(0.3e-3, 0.5e-3);
        w.tg_c = r.uniform(90, 180);
        w.sealed = r.chance(0.5);
        w.auto_ = r.chance(0.3);
        d.tube.winding = w;
        if (r.chance(0.5)) d.forward.thrust_ring = ThrustRing{};
    } else if (d.tube.supply && r.chance(0.3)) {
        d.tube.supply->stock_wall = d.tube.wall * r.uniform(1.3, 2.5);  // bored out of thicker stock
    }

    if (r.chance(0.15)) {
        d.liner.material = "epdm";
        d.liner.catalog.reset();
        d.liner.epdm = default_epdm_liner();
    } else if (r.chance(0.25)) {
        d.liner.material = pick(r, charring);
        d.liner.catalog.reset();
        d.liner.thickness = r.uniform(0.8e-3, 3e-3);
        d.liner.auto_ = r.chance(0.3);
    }

    for (Closure* c : {&d.forward, &d.aft}) {
        // A wound tube mostly takes a retention it can hold (its refusal now and then).
        if (r.chance(d.tube.winding ? 0.95 : 0.7)) c->retention = draw_retention(r, d, metric);
        if (r.chance(0.4)) c->material = pick(r, closure_metals);
        if (r.chance(0.3)) c->insulation.reset();
        c->seal.count = static_cast<std::uint32_t>(1 + r.below(2));
        if (r.chance(0.4)) c->seal.compound = pick(r, compounds);
    }
    if (r.chance(0.1)) d.forward.well = Well{r.uniform(6e-3, 12e-3), r.uniform(5e-3, 15e-3),
                                             r.chance(0.5) ? std::optional<double>(3e-3) : std::nullopt};
    if (!d.tube.winding && r.chance(0.1)) d.forward.thrust_ring = ThrustRing{};
    if (r.chance(0.2)) d.nozzle.catalog.reset();
    if (r.chance(0.15)) d.nozzle.integral = !d.nozzle.integral;
    if (r.chance(0.15)) d.nozzle.insert.reset();

    d.loads.meop *= r.log_uniform(0.6, 2.5);
    d.loads.burn_time *= r.log_uniform(0.5, 3);

    if (r.chance(0.06)) {
        out.refused_on_purpose = true;
        switch (r.below(4)) {
            case 0: d.tube.wall = d.tube.od; break;
            case 1: d.tube.length = -0.1; break;
            case 2: d.nozzle.throat_d = d.nozzle.exit_d * 1.5; break;
            default: d.forward.fit_clearance = 0.01; break;
        }
    }
    return out;
}

class UnitsGuard : public TempFolder {
protected:
    fs::path shared() const { return dir_ / "Documents" / "Kestrel Forge"; }

    // A Granulon motor of `grain_od` and its loads, for a fitted case.
    void motor(const std::string& id, double grain_od, double length) {
        put(shared() / "Motors" / "motor.gmd",
            fmt::format(R"({{"format":"kestrelforge.granulon.design","version":1,"motor":{{"id":"{}","revision":4,)"
                        R"("name":"M-guard","grains":[{{"od":{},"length":{}}},{{"od":{},"length":{}}}],)"
                        R"("nozzle":{{"throat_d":{},"exit_d":{},"sizing":"kn"}}}}}})",
                        id, grain_od, length, grain_od, length, grain_od * 0.28, grain_od * 0.7));
    }
    // Granulon's loads for a motor: a chamber pressure rising to `peak` and
    // ending with the burn.
    void loads(const std::string& motor, double peak, double burn) {
        put(shared() / "CaseLoads" / (motor + ".json"),
            fmt::format(R"({{"format":"kestrelforge.case-loads","version":1,"motor":{{"id":"{}","revision":4}},)"
                        R"("gas":{{"chamber_t":3000,"gamma":1.2,"molar_mass":25}},)"
                        R"("runs":[{{"label":"standard","burn_end":{},"t":[0,{}],"pressure":[101325,{}]}}]}})",
                        motor, burn, burn, peak));
    }
    // A request for a case, its peak pressure and burn given when `peak` is.
    void request(const std::string& id, const std::string& motor, double grain_od, double stack, double peak,
                 double burn) {
        const std::string given =
            peak > 0 ? fmt::format(R"("pressure":{{"basis":"absolute","peak_standard":{},"meop_target":{}}},)"
                                   R"("performance":{{"burn_time":{},"peak_thrust":{}}},)"
                                   R"("gas":{{"chamber_t":1600,"gamma":1.13,"molar_mass":39.9}})",
                                   peak, peak * 1.1, burn, peak * grain_od * grain_od * 0.4)
                     : std::string(R"("pressure":{"basis":"absolute"})");
        put(shared() / "Inbox" / "Vessora" / (id + ".json"),
            fmt::format(R"({{"format":"kestrelforge.case-request","version":1,"id":"{}","created_utc":"2026-01-01T00:00:00Z",)"
                        R"("motor":{{"id":"{}","revision":4,"name":"M-guard"}},"column":{{"grain_od":{},"stack_length":{}}},)"
                        R"("nozzle":{{"throat_d":{},"exit_d":{}}},{}}})",
                        id, motor, grain_od, stack, grain_od * 0.28, grain_od * 0.7, given));
    }
};

TEST_F(UnitsGuard, EveryTextOfEveryAnswerInBothSystems) {
    const std::size_t designs = env_count("VESSORA_GUARD_DESIGNS", 160);
    const std::uint64_t seed = env_count("VESSORA_GUARD_SEED", 103);
    const char* keep = std::getenv("VESSORA_GUARD_KEEP");
    const fs::path out = keep && *keep ? fs::path(keep) : dir_ / "answers";
    fs::create_directories(out);

    TestBackend b;
    b.documents = dir_ / "Documents";
    for (const char* f : {"Motors", "CaseLoads", "Inbox/Vessora", "Cases"}) fs::create_directories(shared() / f);

    // The page's built-in words: the catalog, the library and the presets.
    put(out / "builtin.json", b.ok("catalogs") + "\n");
    put(out / "presets.json", b.ok("presets") + "\n");
    put(out / "references.json", b.ok("references") + "\n");

    SeededRandom r(seed);
    const std::vector<std::string> ids = template_ids();
    std::vector<std::string> refusals;
    std::size_t answers = 0, differing = 0, refused = 0;
    auto keep_answer = [&](std::size_t n, std::string_view command, const std::string& text) {
        put(out / fmt::format("{:05}-{}.json", n, command), text);
        ++answers;
    };
    // A marked answer, without its marks, must be the answer written with no log.
    auto same_as_plain = [&](std::string_view what, const app::Answer& marked, const app::Answer& plain) {
        ASSERT_EQ(marked.has_value(), plain.has_value()) << what;
        if (!marked) {
            EXPECT_EQ(marked.error(), plain.error()) << what;
            EXPECT_FALSE(has_marks(marked.error())) << what;
            return;
        }
        EXPECT_FALSE(has_marks(*marked)) << what;
        // A stress map says how long it took.
        static const std::regex took(R"("ms":\d+)");
        if (std::regex_replace(without_marks(*marked), took, "") != std::regex_replace(*plain, took, "")) {
            ++differing;
            put(out / fmt::format("differs-{}-{}.marked", differing, what), without_marks(*marked));
            put(out / fmt::format("differs-{}-{}.plain", differing, what), *plain);
            ADD_FAILURE() << what << ": the marked answer differs from the plain one";
        }
    };
    for (std::size_t n = 0; n < designs; ++n) {
        SCOPED_TRACE(fmt::format("design {} of seed {}", n, seed));
        const Drawn drawn = draw_design(r, ids);
        const CaseDesign& d = drawn.design;
        const std::string args = design_args(d);
        const app::Answer answer = b.call("analyze_case", args);
        const auto direct = app::analyze_case_blocking(d, nullptr);
        if (!answer) {
            ++refused;
            refusals.push_back(answer.error());
            EXPECT_FALSE(direct.has_value());
            if (direct) ADD_FAILURE() << answer.error();
            else EXPECT_EQ(answer.error(), direct.error());
            EXPECT_FALSE(has_marks(answer.error()));
            continue;
        }
        std::string plain;
        ASSERT_TRUE(direct) << direct.error();
        app::write_analyze_answer(*direct, plain);
        same_as_plain("analyze_case", answer, plain);
        keep_answer(n, "analyze_case", *answer);

        const bool failing = direct->fix_needed || !direct->analysis.ok;
        if (failing && r.chance(0.35)) {
            const app::Answer fixes = b.call("suggest_fixes", args);
            const auto search = app::suggest_fixes_blocking(d, nullptr);
            same_as_plain("suggest_fixes", fixes, search ? app::fix_search_answer(*search) : std::unexpected(search.error()));
            if (fixes) keep_answer(n, "suggest_fixes", *fixes);
            else refusals.push_back(fixes.error());
        }
        if (r.chance(0.12)) {
            const app::Answer options = b.call("nozzle_options", args);
            same_as_plain("nozzle_options", options, app::nozzle_options_answer(nozzle_layout_options(d, nullptr), d));
            if (options) keep_answer(n, "nozzle_options", *options);
        }
        if (r.chance(0.015)) {
            const app::Answer map = b.call("stress_map", args);
            const auto direct_map = app::stress_map_blocking(d, nullptr);
            std::string plain_map;
            if (direct_map) write_stress_map_json(*direct_map, plain_map);
            same_as_plain("stress_map", map, direct_map ? app::Answer(plain_map) : std::unexpected(direct_map.error()));
            if (map) keep_answer(n, "stress_map", *map);
        }
        const double bore = direct->analysis.bore_d;
        if (r.chance(0.04)) {
            const std::string motor_id = fmt::format("gnd_{:024x}", n + 1);
            motor(motor_id, bore * r.uniform(0.9, 0.99), r.uniform(0.05, 0.3));
            if (r.chance(0.5)) loads(motor_id, r.uniform(2e6, 8e6), r.uniform(0.5, 4));
            const double spacer = r.chance(0.5) ? 0 : r.uniform(0, 0.02);
            const app::Answer fit = b.call(
                "fit_case", design_args(d, fmt::format(R"("file":"motor.gmd","spacer":{})", spacer)));
            app::FitFolders folders{shared() / "Motors", shared() / "CaseLoads", shared() / "Inbox" / "Vessora"};
            const auto direct_fit = app::fit_case_blocking(d, folders, "motor.gmd", spacer);
            same_as_plain("fit_case", fit, direct_fit ? app::case_fit_answer(*direct_fit) : std::unexpected(direct_fit.error()));
            if (fit) keep_answer(n, "fit_case", *fit);
            else refusals.push_back(fit.error());
        }
        if (r.chance(0.04)) {
            const std::string request_id = fmt::format("vkq_20260101T000000_{:06x}", n + 1);
            const std::string motor_id = fmt::format("gnd_{:024x}", n + 100001);
            // A grain for the standard sizes mostly, now and then one too wide for them; a
            // request without its pressures now and then, each of its candidates refused.
            const double grain = r.chance(0.8) ? r.uniform(0.02, 0.094) : bore * r.uniform(0.85, 0.99);
            const double peak = r.chance(0.85) ? r.uniform(2e6, 8e6) : 0;
            request(request_id, motor_id, grain, r.uniform(0.1, 1.0), peak, r.uniform(0.5, 4));
            if (r.chance(0.6)) loads(motor_id, peak > 0 ? peak : 5e6, r.uniform(0.5, 4));
            const std::string wants = r.chance(0.5) ? "" : fmt::format(
                R"(,"wants":{{"retention":"{}","material":"","hardware":"{}","spacer_allowance":0,"rate_for":"peak"}})",
                r.chance(0.5) ? "snap_ring" : "screws", r.chance(0.3) ? "metric" : "imperial");
            const app::Answer set = b.call("design_case_request", fmt::format(R"({{"id":"{}"{}}})", request_id, wants));
            if (set) keep_answer(n, "design_case_request", *set);
            else refusals.push_back(set.error());
            EXPECT_TRUE(set ? !has_marks(*set) : !has_marks(set.error()));
        }
    }
    json::Array list;
    for (const std::string& s : refusals) list.emplace_back(s);
    put(out / "refusals.json", json::to_compact(json::Value(std::move(list))) + "\n");

    const auto checked = tools::run_tool("node", {std::string(VESSORA_SOURCE_DIR) + "/tests/page/units_guard.mjs", out.string()});
    std::cout << fmt::format("units guard, seed {}: {} designs, {} answers, {} refusals, {} refused designs\n", seed,
                             designs, answers, refusals.size(), refused)
              << checked.out;
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(differing, 0u);
}

// Where a mark byte stands in a file: in a text file its byte (none occurs in
// UTF-8); in a PDF, whose strings are WinAnsi, the "?" its writer puts for a
// byte it cannot encode, inside a shown string. A binary STL carries no text.
std::optional<std::size_t> mark_in_file(const fs::path& p, const std::string& bytes) {
    const std::string ext = p.extension().string();
    if (ext == ".stl") return std::nullopt;
    if (ext == ".pdf") {
        static const std::regex shown(R"(\(((?:[^()\\]|\\.)*)\) Tj)");
        for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), shown); it != std::sregex_iterator(); ++it) {
            if ((*it)[1].str().contains('?')) return static_cast<std::size_t>(it->position());
        }
        return std::nullopt;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (is_mark_byte(bytes[i])) return i;
    }
    return std::nullopt;
}

TEST_F(UnitsGuard, NoMarkReachesAFileOrASentence) {
    const std::size_t designs = env_count("VESSORA_GUARD_EXPORTS", 8);
    const std::uint64_t seed = env_count("VESSORA_GUARD_SEED", 103);
    TestBackend b;
    b.documents = dir_ / "Documents";
    for (const char* f : {"Motors", "CaseLoads", "Inbox/Vessora", "Cases", "Apps"}) fs::create_directories(shared() / f);
    put(shared() / "Apps" / "Granulon.json",
        R"({"format":"kestrelforge.app","version":1,"app":"Granulon","app_version":"0.23.0",)"
        R"("deep_link_scheme":"granulon","accepts":["kestrelforge.case-suggestion/1"],"written_utc":""})");
    const std::optional<app::Presence> granulon = app::read_presence(dir_ / "Documents", "Granulon");
    ASSERT_TRUE(granulon);

    SeededRandom r(seed + 1);
    const std::vector<std::string> ids = template_ids();
    std::size_t answers = 0, files = 0;
    auto plain = [&](std::string_view what, const app::Answer& a) {
        ++answers;
        EXPECT_FALSE(a ? has_marks(*a) : has_marks(a.error())) << what;
    };
    for (std::size_t n = 0; n < designs; ++n) {
        SCOPED_TRACE(fmt::format("design {} of seed {}", n, seed + 1));
        CaseDesign d = draw_design(r, ids).design;
        d.id = fmt::format("vsc_{:024x}", n + 1);
        d.motor = MotorLink{fmt::format("gnd_{:024x}", n + 1), 4, "M-guard", std::nullopt, std::nullopt};
        const std::string args = design_args(d);
        // What the page asks first, with marks.
        plain("analyze_case", b.call("analyze_case", args));
        plain("suggest_fixes", b.call("suggest_fixes", args));
        plain("nozzle_options", b.call("nozzle_options", args));
        // Then every way out of the program.
        const std::string units = n % 2 ? "si" : "imperial";
        for (const auto& [kind, ext] : {std::pair{"pdf", "pdf"}, {"bom_csv", "csv"}, {"bom_html", "html"},
                                       {"proof_md", "md"}, {"epdm_md", "md"}}) {
            b.dialog_answers.push_back(dir_ / "out" / fmt::format("{:03}-{}.{}", n, kind, ext));
            plain(kind, b.call("export_one", design_args(d, fmt::format(R"("kind":"{}","units":"{}")", kind, units))));
        }
        b.dialog_answers.push_back(dir_ / "out" / fmt::format("{:03}-package", n));
        fs::create_directories(dir_ / "out" / fmt::format("{:03}-package", n));
        plain("export_package", b.call("export_package", design_args(d, fmt::format(R"("units":"{}")", units))));
        plain("save_case", b.call("save_case", design_args(d, R"("as_new":true)")));
        const auto sent = app::send_to_granulon_blocking(
            d, std::nullopt, shared() / "Inbox", {"grain_od", "max_pressure"}, "a guard's design", granulon,
            [](std::string_view) -> std::expected<void, std::string> { return {}; });
        if (!sent) plain("send_to_granulon", std::unexpected(sent.error()));
        b.dialog_answers.clear();
    }
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
        if (!e.is_regular_file()) continue;
        ++files;
        const std::string bytes = get(e.path());
        if (const auto at = mark_in_file(e.path(), bytes)) {
            ADD_FAILURE() << e.path() << " holds a mark at byte " << *at << ": "
                          << bytes.substr(*at > 60 ? *at - 60 : 0, 120);
        }
    }
    std::cout << fmt::format("units guard, exports of seed {}: {} designs, {} answers and sentences, {} files\n",
                             seed + 1, designs, answers, files);
    EXPECT_GT(files, designs * 10);
}

}  // namespace
}  // namespace vessora
