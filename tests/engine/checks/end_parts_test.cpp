// The parts each end's rows read and the temperatures they read them at,
// against the rows themselves; and where a strength read runs past its
// material's data.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/catalog.hpp"
#include "engine/checks.hpp"
#include "tests/fixtures/joint_case.hpp"

namespace vessora {
namespace {

// Every part a different temperature: the wall, each end of it, each closure.
PartTemps spread_temps() {
    PartTemps t;
    t.tube = 330;
    t.forward = 350;
    t.aft = 450;
    t.tube_fwd = 360;
    t.tube_aft = 380;
    return t;
}

using Parts = std::vector<std::pair<std::string, double>>;

Parts keys_and_temperatures(const std::vector<EndPart>& parts) {
    Parts out;
    for (const EndPart& p : parts) out.emplace_back(std::string(p.key), p.temperature);
    return out;
}

TEST(EndParts, EachRetentionAndAftKindAtTheTemperatureItsRowsRead) {
    struct Case {
        std::string name;
        CaseDesign design;
        Parts forward, aft;
    };
    CaseDesign pinned = base_design();
    pinned.forward.retention = screws(pin_table().front().key, 8, 1);
    std::get<Screws>(pinned.forward.retention).head = ScrewHead::dowel_pin;
    CaseDesign bonded_fwd = base_design();
    bonded_fwd.forward.retention = bonded();
    CaseDesign ringed = base_design();
    ringed.aft.retention = snap_ring("HO-275");
    std::get<SnapRing>(ringed.aft.retention).washer = 0.003;
    std::get<SnapRing>(ringed.aft.retention).washer_material = "ss-304";
    CaseDesign retained = base_design();
    retained.aft.retention = thread(true);
    const std::vector<Case> cases = {
        // The seated graphite nozzle takes the carrier's temperature.
        {"screws and a carrier", base_design(), {{"closure", 350}, {"screws", 350}},
         {{"closure", 450}, {"screws", 450}, {"nozzle", 450}}},
        {"dowel pins", pinned, {{"closure", 350}, {"pins", 350}}, {{"closure", 450}, {"screws", 450}, {"nozzle", 450}}},
        // The adhesive at the hotter of the tube's end and the closure.
        {"a bond", bonded_fwd, {{"closure", 350}, {"adhesive", 360}},
         {{"closure", 450}, {"screws", 450}, {"nozzle", 450}}},
        {"a snap ring with a washer", ringed, {{"closure", 350}, {"screws", 350}},
         {{"closure", 450}, {"washer", 450}, {"nozzle", 450}}},
        // A retainer takes the tube's end it threads into, where that is
        // hotter than the wall.
        {"a threaded retainer", retained, {{"closure", 350}, {"screws", 350}},
         {{"closure", 450}, {"retainer", 380}, {"nozzle", 450}}},
        {"a one-piece nozzle with an insert", with_aft(base_design(), AftKind::integral_with_insert),
         {{"closure", 350}, {"screws", 350}}, {{"closure", 450}, {"screws", 450}, {"insert", 450}}},
    };
    const PartTemps temps = spread_temps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClosureLayout fwd = laid_out(c.design, 0);
        const ClosureLayout aft = laid_out(c.design, 1);
        const std::vector<EndPart> f = end_parts(c.design, fwd, temps);
        const std::vector<EndPart> a = end_parts(c.design, aft, temps);
        EXPECT_EQ(keys_and_temperatures(f), c.forward);
        EXPECT_EQ(keys_and_temperatures(a), c.aft);

        // The rows take each part's strengths at that temperature.
        const std::vector<CheckRow> rows = checked(c.design, fwd, aft, temps);
        int seen = 0;
        for (const auto* parts : {&f, &a}) {
            const std::string_view prefix = parts == &f ? "fwd." : "aft.";
            for (const EndPart& p : *parts) {
                for (const CheckRow& r : rows) {
                    // A retainer of the closure's alloy is told apart by its rows' part.
                    const bool retainer_row = r.part == "Nozzle retainer" || r.part == "Forward cap";
                    if (!r.id.starts_with(prefix) || retainer_row != (p.key == "retainer")) continue;
                    for (const StrengthSource& s : r.strengths) {
                        if (s.material != p.material->name || p.key == "closure") continue;
                        EXPECT_EQ(s.t_k, p.temperature) << r.id << " " << s.what;
                        ++seen;
                    }
                }
            }
        }
        EXPECT_GT(seen, 1);
        // The bond's strength: its capacity at the adhesive's temperature.
        if (const auto* b = std::get_if<Bonded>(&c.design.forward.retention)) {
            const BondCapacity cap = bond_capacity(c.design, 0, b->length, b->bondline, *f[1].material, fwd, 360);
            EXPECT_EQ(find_row(rows, "fwd.bond_u").allowable, cap.capacity);
        }
    }
}

TEST(EndParts, ABondWithoutAnEndTemperatureTakesTheWallsHottest) {
    PartTemps t = spread_temps();
    EXPECT_EQ(bond_temperature(t, CaseEnd::forward), 360);
    EXPECT_EQ(bond_temperature(t, CaseEnd::aft), 450);  // its closure is hotter than the tube's end
    t.tube_fwd.reset();
    t.forward = 300;
    EXPECT_EQ(bond_temperature(t, CaseEnd::forward), 330);
    // Where the bond's own temperature is worked out (its hottest through
    // the soak), it stands.
    t.bond_fwd = 400;
    EXPECT_EQ(bond_temperature(t, CaseEnd::forward), 400);
    EXPECT_EQ(bond_joins(t, CaseEnd::forward), 330);
    EXPECT_EQ(bond_temperature(t, CaseEnd::aft), 450);
}

// Past the last point of a material's data by more than half a degree: its
// derating table for the exposure, or an adhesive's lap-shear list.
TEST(PastData, TheEndOfEachMaterialsData) {
    struct Case {
        std::string key;
        double t_c;
        std::optional<double> last;
    };
    const std::vector<Case> cases = {
        {"6061-T6", 370.5, std::nullopt},
        {"6061-T6", 370.6, 370},
        {"alloy-steel-f835", 290, std::nullopt},
        {"alloy-steel-f835", 380, 300},
        {"ea9394", 177, std::nullopt},
        {"ea9394", 293, 177},
        {"dp460", 121.4, std::nullopt},
        {"dp460", 122, 121},
        {"graphite", 1200, 1000},
        // Strengths that do not vary with temperature have no end.
        {"nitrile-90", 400, std::nullopt},
        {"cf-wet", 400, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {} °C", c.key, c.t_c));
        EXPECT_EQ(past_data_c(*material_by_key(c.key), c.t_c + 273.15, 0.5), c.last);
    }
}

}  // namespace
}  // namespace vessora
