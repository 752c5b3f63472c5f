// Design files no real case has (tests/fixtures/hostile), as a hostile page or
// a careless hand could send them. Each is refused with its sentence, or
// analysed with the rows that must fail, and its parts package written or
// refused with a sentence naming the part. Each runs in a child held to 10 s
// of CPU and 1 GiB more memory, and no answer and no file of a package holds
// a number that is not finite. The STEP files of the packages written are
// then read by OpenCASCADE: each one valid solid.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/analysis.hpp"
#include "engine/package.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/capped_child.hpp"
#include "tests/fixtures/not_finite.hpp"
#include "tests/fixtures/step_reader.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/read_file.hpp"

namespace vessora {
namespace {

using Probe = std::function<std::string(const app::AnalyzeAnswer&)>;

// Whether the row of that id, among the checks or the proof's, fails.
Probe row(std::string id) {
    return [id](const app::AnalyzeAnswer& a) {
        for (const auto* rows : {&a.analysis.checks, &a.analysis.proof.checks}) {
            for (const CheckRow& r : *rows) {
                if (r.id == id) return fmt::format("{} {}", id, r.pass ? "passes" : "fails");
            }
        }
        return fmt::format("no row {}", id);
    };
}

// A row's input of that label.
Probe input(std::string id, std::string label) {
    return [id, label](const app::AnalyzeAnswer& a) {
        for (const CheckRow& r : a.analysis.checks) {
            if (r.id != id) continue;
            for (const auto& [name, value] : r.inputs) {
                if (name == label) return fmt::format("{}: {}", label, value);
            }
        }
        return fmt::format("no input {} in {}", label, id);
    };
}

// Whether the case goes to the sibling programs as proof tested.
std::string proof_tested(const app::AnalyzeAnswer& a) {
    return a.interface.proof_tested ? "proof tested" : "not proof tested";
}

// What the proof procedure says first, after its case line.
std::string procedure_says(const app::AnalyzeAnswer& a) {
    const std::string& p = a.procedure;
    const std::size_t at = p.find("\n\n", p.find("\n\n") + 2) + 2;
    return p.substr(at, p.find('\n', at) - at);
}

// The forward screws as laid out, and the tube's holes for them.
std::string forward_screws(const app::AnalyzeAnswer& a) {
    const auto& s = a.analysis.forward.screws;
    if (!s) return "no screws";
    std::vector<std::uint32_t> holes;
    for (const MadePart& p : a.parts) {
        if (p.key != "tube") continue;
        for (const PartHole& h : p.holes) {
            if (h.z < a.analysis.design.tube.length / 2) holes.push_back(h.count);
        }
    }
    return fmt::format("{} screws in {} rows of {}; the tube's rows hold {}", s->count, s->rows, s->per_row,
                       fmt::join(holes, " and "));
}

struct Hostile {
    std::string file;
    std::string refusal;        // the analysis's sentence; empty: analysed
    std::vector<std::pair<Probe, std::string>> probes = {};
    std::string package = {};   // the package's sentence; empty: written
    std::function<void(CaseDesign&)> change = {};  // what the file does not hold
};

using tests_text::first_not_finite;

// The analysis, the probes, the package: one line each, as the child answers.
std::string outcome(const CaseDesign& design, const Hostile& c, const std::filesystem::path& models) {
    const auto a = app::analyze_case_blocking(design, nullptr);
    if (!a) return "refused: " + a.error();
    std::vector<std::string> lines;
    std::string answer;
    app::write_analyze_answer(*a, answer);
    if (auto at = first_not_finite(answer); !at.empty()) lines.push_back("not finite in the answer: " + at);
    for (const auto& [probe, _] : c.probes) lines.push_back(probe(*a));
    auto package = write_order_package(a->analysis, {}, parts_fixture::fixed_clock);
    if (!package) {
        lines.push_back("package refused: " + package.error());
        return fmt::format("{}", fmt::join(lines, "\n"));
    }
    lines.emplace_back("package written");
    for (const PackageEntry& e : *package) {
        if (e.path.ends_with(".pdf") || e.path.ends_with(".stl")) continue;
        if (auto at = first_not_finite(e.bytes); !at.empty()) lines.push_back(fmt::format("not finite in {}: {}", e.path, at));
        if (e.path.ends_with(".stp")) TempFolder::put(models / std::filesystem::path(e.path).filename(), e.bytes);
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string expected(const Hostile& c) {
    if (!c.refusal.empty()) return "refused: " + c.refusal;
    std::vector<std::string> lines;
    for (const auto& [_, want] : c.probes) lines.push_back(want);
    lines.push_back(c.package.empty() ? "package written" : "package refused: " + c.package);
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// The solid of a STEP file, whatever names the header and the product give it.
std::string solid_of(const std::string& step) {
    const std::size_t from = step.find("\nDATA;\n");
    return step.substr(from, step.find("CLOSED_SHELL", from) - from);
}

class HostileDesigns : public TempFolder {};

TEST_F(HostileDesigns, SentenceOrFailingRowWithinTheirBudget) {
    const std::string well =
        "The forward closure: the smoke/delay well must be at least 0.5 mm (0.020 in) across and deep, and its "
        "ejection port, when it has one, at least 0.5 mm (0.020 in) across.";
    const std::string cannot_proof = "**This case cannot be proof tested.** It is rated 0 psi (0.00 MPa) gauge: at ";
    const std::vector<Hostile> cases = {
        {"debond-fractions-21.json", "The EPDM settings list 21 debond fractions: at most 20, one check row each."},
        {"debond-fractions-21.json",
         "The EPDM settings list 2000000 debond fractions: at most 20, one check row each.",
         {},
         {},
         [](CaseDesign& d) { d.liner.epdm->settings.debond_fractions.assign(2'000'000, 0.01); }},
        // A test recorded as passed at the proof pressure of a case rated 0 proves nothing.
        {"rated-zero-snap-ring-at-the-end.json", "",
         {{row("proof.rated"), "proof.rated fails"},
          {proof_tested, "not proof tested"},
          {procedure_says, cannot_proof + "150 °C the governing check (Aft closure: Groove shear-out to the end "
                                          "(ultimate)) holds no pressure, so there is no proof pressure to pump to. "
                                          "Change the design until that check holds pressure; the procedure is "
                                          "written then."}},
         {},
         [](CaseDesign& d) { d.proofs.push_back(ProofRecord{0, "2026-12-01", 0, 60, true, ""}); }},
        {"rated-zero-insert-at-the-exit.json", "",
         {{row("proof.rated"), "proof.rated fails"},
          {procedure_says, cannot_proof + "150 °C the governing check (Aft closure: Throat insert seat bearing "
                                          "(ultimate)) holds no pressure, so there is no proof pressure to pump to. "
                                          "Change the design until that check holds pressure; the procedure is "
                                          "written then."}}},
        // Once rated 0 by its thrust bearing; the wound end now bears at the lamina's strength, and the case
        // gets a procedure as any rated case does.
        {"rated-zero-wound-without-thrust-ring.json", "",
         {{row("proof.rated"), "no row proof.rated"}, {procedure_says, "| | |"}}},
        // Bored out from the 54 mm preset's stock (2.250 × 0.250 in, a Ø1.750 in bore): the seals sit in the
        // bore the tube has, which the stock's band does not hold.
        {"bored-out-tube.json", "",
         {{input("fwd.seal.fill_bore_min", "Bore range"),
           "Bore range: bore Ø1.786 +0.002/−0.000 in, machined out from the stock's Ø1.750 in"},
          {row("fwd.seal.fill_bore_min"), "fwd.seal.fill_bore_min passes"}}},
        {"bored-out-half-wall.json", "",
         {{input("fwd.seal.fill_bore_min", "Bore range"),
           "Bore range: bore Ø1.938 +0.002/−0.000 in, machined out from the stock's Ø1.750 in"},
          {row("fwd.seal.fill_bore_min"), "fwd.seal.fill_bore_min passes"}}},
        {"well-20-pm-deep.json", well},
        {"well-port-3-pm.json", well},
        {"thrust-ring-lip-1e-320.json",
         "The forward closure: the thrust ring's thickness and lip must each be 0 (sized by Vessora) or from 0.5 mm "
         "(0.020 in) up to the tube's outside diameter."},
        {"thrust-1e300-at-1e-300.json",
         "The peak thrust must be zero or more and at most 100 MN (22,480,894 lbf), and the pressure it was "
         "taken at zero or more and under 1 GPa (145,000 psi)."},
        {"closure-shorter-than-its-grooves.json", "", {},
         "Forward closure (54_mm_case,_forward_closure_shorter_than_its_grooves-02-FWD) makes no valid STEP solid: "
         "its outline touches itself. Nothing was written; change the sizes that shape that part."},
        {"long-name.json", ""},
        // Twenty screws fit round the 12 in tube in a row.
        {"screws-40-in-2-rows.json", "",
         {{forward_screws, "40 screws in 2 rows of 20; the tube's rows hold 20 and 20"}}},
        {"screws-18-in-6-rows.json",
         "The forward closure: 1 to 20 screws per row (what fits round the tube), in one row or in two rows of as "
         "many each."},
        {"epdm-stock-1e308.json", "The EPDM sheet stock must list thicknesses above zero and at most 100 mm (3.94 in)."},
        {"throat-1e-300.json", "The nozzle's throat must be at least 0.5 mm (0.020 in) across."},
    };
    constexpr std::size_t GiB = std::size_t{1} << 30;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Hostile& c = cases[i];
        SCOPED_TRACE(c.file);
        const std::string got = in_capped_child(
            GiB,
            [&](const auto& cap) {
                const std::string path = fmt::format("{}/tests/fixtures/hostile/{}", VESSORA_SOURCE_DIR, c.file);
                auto text = tools::read_file(path.c_str());
                if (!text) return text.error();
                auto design = json::read_text<CaseDesign>(*text);
                if (!design) return design.error();
                if (c.change) c.change(*design);
                cap();
                return outcome(*design, c, dir_ / fmt::format("models-{}", i));
            },
            10);
        EXPECT_EQ(got, expected(c));
    }

    // The models of the packages written, but for those the presets' own
    // packages hold already (read in the engine's read-back test): the long
    // name's are all read, since their headers are the point.
    std::set<std::string> presets;
    for (const SizePreset& p : size_presets()) {
        const auto a = parts_fixture::analysed_template(p.key);
        ASSERT_TRUE(a) << a.error();
        const auto models = package_models(*a, {}, parts_fixture::fixed_clock);
        ASSERT_TRUE(models) << models.error();
        for (const PackageEntry& e : *models) presets.insert(solid_of(e.bytes));
    }
    std::vector<std::string> files;
    std::size_t long_name = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto folder = dir_ / fmt::format("models-{}", i);
        if (!std::filesystem::exists(folder)) continue;
        for (const auto& f : std::filesystem::directory_iterator(folder)) {
            const std::string text = get(f.path());
            if (cases[i].file == "long-name.json") {
                ++long_name;
            } else if (presets.contains(solid_of(text))) {
                continue;
            }
            files.push_back(f.path().string());
        }
    }
    EXPECT_GT(long_name, 0u);
    const StepReading read = read_step_files(VESSORA_STEP_READ, files, false);
    ASSERT_EQ(read.run.status, 0) << read.run.out;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const auto got = read.by_file.find(f);
        ASSERT_NE(got, read.by_file.end()) << read.run.out;
        EXPECT_TRUE(one_valid_solid(got->second)) << read.run.out;
    }
}

}  // namespace
}  // namespace vessora
