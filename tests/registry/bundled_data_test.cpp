// The game's own data directory: it must load, hold everything the server spawns or names by
// itself, and make a small game that can actually be played.

#include "registry/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

const Registry& bundled() {
    static const Registry registry = [] {
        auto loaded = Registry::try_load(std::string(VOSKEL_SOURCE_DIR) + "/data");
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        return loaded.ok() ? std::move(*loaded) : Registry{};
    }();
    return registry;
}

const EntityDef& def(const std::string& id) {
    static const EntityDef none;
    const EntityDef* found = bundled().get(id);
    EXPECT_NE(found, nullptr) << id;
    return found ? *found : none;
}

bool yields(const std::vector<ItemCount>& list, const std::string& type) {
    return std::any_of(list.begin(), list.end(), [&](const ItemCount& e) { return e.type == type && e.count > 0; });
}

TEST(BundledData, LoadsAndPassesTheStartUpCheck) {
    EXPECT_FALSE(bundled().entities.empty());
    EXPECT_EQ(first_missing_required_definition(bundled()), std::nullopt);
}

TEST(BundledData, WildIslandThingsCanBeWorked) {
    for (const char* tree : {"Tree", "TreeAlt2"}) {
        EXPECT_TRUE(def(tree).blocking) << tree;
        EXPECT_TRUE(def(tree).choppable) << tree;
        EXPECT_TRUE(yields(def(tree).chop_yields, "Log")) << tree;
    }
    EXPECT_TRUE(def("Rocks").mineable);
    EXPECT_TRUE(yields(def("Rocks").mine_yields, "Stone"));
    for (const char* item : {"Apple", "Log", "Stone", "Berry", "BerrySeed", "CarrotSeed", "CornSeed", "AppleSeed",
                             "FlowerSeed"}) {
        EXPECT_TRUE(def(item).haulable) << item;
        EXPECT_FALSE(def(item).blocking) << item;
        EXPECT_FALSE(def(item).is_pawn) << item;
    }
}

TEST(BundledData, FoodSpoilsAndNeverBlocks) {
    int foods = 0;
    for (const auto& [id, d] : bundled().entities) {
        if (!d.edible) continue;
        ++foods;
        EXPECT_GT(d.edible->nutrition, 0.0) << id;
        EXPECT_TRUE(d.edible->perishable_hours) << id;
        EXPECT_FALSE(d.blocking) << id;
        EXPECT_TRUE(d.haulable) << id;
    }
    EXPECT_GE(foods, 2);
}

TEST(BundledData, EverySeedGrowsACrop) {
    for (const char* seed : {"BerrySeed", "CarrotSeed", "CornSeed", "AppleSeed", "FlowerSeed"}) {
        bool sown = false;
        for (const EntityDef* plant : bundled().plantables()) {
            if (yields(plant->plantable->requirements, seed)) {
                sown = true;
                EXPECT_TRUE(plant->growable) << plant->id;
                EXPECT_TRUE(plant->harvestable) << plant->id;
                EXPECT_FALSE(plant->harvest_yields.empty()) << plant->id;
                // A crop gives its seed back, or the seeds found on the island are the last ones.
                EXPECT_TRUE(yields(plant->harvest_yields, seed)) << plant->id;
            }
        }
        EXPECT_TRUE(sown) << seed;
    }
}

TEST(BundledData, PawnsAndTheDefinitionsTheServerNames) {
    const EntityDef& colonist = def("Colonist");
    EXPECT_TRUE(colonist.is_pawn);
    EXPECT_FALSE(colonist.hostile);
    EXPECT_GE(colonist.sprite.x, 10u);
    EXPECT_LE(colonist.sprite.x, 14u);
    EXPECT_GE(colonist.sprite.y, 1u);
    EXPECT_LE(colonist.sprite.y, 7u);
    EXPECT_TRUE(def("Goblin").is_pawn);
    EXPECT_TRUE(def("Goblin").hostile);
    EXPECT_TRUE(def("InteriorWall").blocking);
    EXPECT_FALSE(def("InteriorWall").buildable);

    const EntityDef& sapling = def("PlantedTree");
    EXPECT_TRUE(sapling.plantable);
    EXPECT_TRUE(sapling.growable);
    EXPECT_TRUE(sapling.choppable);
    EXPECT_TRUE(yields(sapling.chop_yields, "Log"));
    EXPECT_FALSE(sapling.buildable);
}

TEST(BundledData, BuildingsOfAPlayableColony) {
    bool bed = false, leisure = false, wall = false, workshop = false, interior = false, portal = false;
    for (const EntityDef* b : bundled().buildables()) {
        const BuildableDef& build = *b->buildable;
        if (!build.requirements.empty()) {
            EXPECT_GT(build.work_required, 0.0) << b->id;
        }
        if (b->sleepable) {
            bed = true;
            EXPECT_FALSE(b->blocking) << b->id;
        }
        leisure = leisure || b->leisure_item.has_value();
        wall = wall || (b->blocking && !b->workshop && !build.creates_interior);
        if (b->workshop) {
            // Recipe workshops are matched by hand: some recipe must name this type.
            const auto& recipes = bundled().recipes;
            bool crafts = std::any_of(recipes.begin(), recipes.end(), [&](const RecipeDef& r) {
                return std::find(r.workshops.begin(), r.workshops.end(), *b->workshop) != r.workshops.end();
            });
            EXPECT_TRUE(crafts) << b->id;
            workshop = true;
        }
        interior = interior || build.creates_interior;
        if (build.portal_offset) {
            portal = true;
            EXPECT_FALSE(b->blocking) << b->id;
        }
    }
    EXPECT_TRUE(bed && leisure && wall && workshop && interior && portal);
    for (const EntityDef* p : bundled().plantables()) {
        if (!p->plantable->requirements.empty()) {
            EXPECT_GT(p->plantable->work_required, 0.0) << p->id;
        }
    }
}

TEST(BundledData, PlankRecipeAtTheWorkbench) {
    const auto& recipes = bundled().recipes;
    auto planks = std::find_if(recipes.begin(), recipes.end(),
                               [](const RecipeDef& r) { return yields(r.outputs, "Plank"); });
    ASSERT_NE(planks, recipes.end());
    ASSERT_TRUE(def("Workbench").workshop);
    EXPECT_NE(std::find(planks->workshops.begin(), planks->workshops.end(), *def("Workbench").workshop),
              planks->workshops.end());
    EXPECT_GT(planks->work_required, 0.0);
}

TEST(BundledData, CampGoalsDoSomething) {
    std::set<std::string> kinds;
    for (const char* id : {"FoodStockpile", "LogReserve", "WorkbenchInfrastructure", "PlankReserve"}) {
        const GoalDef* goal = bundled().faction_goal(id);
        ASSERT_NE(goal, nullptr) << id;
        EXPECT_FALSE(goal->directives.empty()) << id;
        for (const auto& d : goal->directives) kinds.insert(d.kind);
    }
    EXPECT_TRUE(kinds.count("ensure_zone") && kinds.count("ensure_crop") && kinds.count("ensure_build") &&
                kinds.count("ensure_craft") && kinds.count("ensure_designation"));
}

// The four goals a faction camp starts with, in the order the planner runs them.
const std::vector<std::string> kCampGoals = {"FoodStockpile", "LogReserve", "WorkbenchInfrastructure", "PlankReserve"};

// Hauling only happens out of Harvest, Haul and Forestry zones, so an item counted on a stockpile
// must be produced inside such a zone: by a crop sown in the camp's Harvest zone (its harvest
// yields) or in its Forestry zone (its chop yields). `item` "Edible" matches any edible yield.
bool camp_zone_produces(const std::string& item) {
    std::set<std::string> zones;
    for (const auto& id : kCampGoals) {
        const GoalDef* goal = bundled().faction_goal(id);
        if (goal == nullptr) continue;
        for (const auto& d : goal->directives) {
            if (d.kind == "ensure_zone" && d.zone_type) zones.insert(*d.zone_type);
        }
    }
    auto matches = [&](const std::vector<ItemCount>& list) {
        return std::any_of(list.begin(), list.end(), [&](const ItemCount& e) {
            const EntityDef* yielded = bundled().get(e.type);
            return item == "Edible" ? yielded != nullptr && yielded->edible.has_value() : e.type == item;
        });
    };
    for (const auto& id : kCampGoals) {
        const GoalDef* goal = bundled().faction_goal(id);
        if (goal == nullptr) continue;
        for (const auto& d : goal->directives) {
            if (d.kind != "ensure_crop" || !d.plant || !d.placement) continue;
            const EntityDef* plant = bundled().get(*d.plant);
            if (plant == nullptr) continue;
            if (*d.placement == "in_harvest_zone" && zones.count("Harvest") && plant->harvestable &&
                matches(plant->harvest_yields)) {
                return true;
            }
            if (*d.placement == "in_forestry_zone" && zones.count("Forestry") && plant->choppable &&
                matches(plant->chop_yields)) {
                return true;
            }
        }
    }
    return false;
}

TEST(BundledData, CampStockpileSensorsCanBeMet) {
    // A gate whose sensor can never be met keeps its directive working for ever.
    for (const char* id : {"FoodStockpile", "LogReserve"}) {
        const GoalDef* goal = bundled().faction_goal(id);
        ASSERT_NE(goal, nullptr) << id;
        bool has_stock_sensor = false;
        for (const auto& d : goal->directives) {
            for (const auto& s : d.sensors) {
                if (s.kind != "stockpile_count") continue;
                has_stock_sensor = true;
                const std::string item = s.item.value_or("Edible");
                EXPECT_TRUE(camp_zone_produces(item)) << id << ": nothing brings " << item << " to a stockpile";
            }
        }
        EXPECT_TRUE(has_stock_sensor) << id;
    }
}

// Crafted goods land next to their workshop, not in a zone the camp sows. The camp's plank goal can
// only close when a hauled-from zone covers the workshop: laid out right after the building in the
// same goal with the building's footprint (so the placement search puts it on the building, which
// therefore must not block), with stacks of one recipe's output so that each craft moves on to the
// next free tile around the workshop until one lies in the zone.
TEST(BundledData, CampPlanksAreHauledFromTheirWorkshop) {
    const GoalDef* plank_goal = bundled().faction_goal("PlankReserve");
    ASSERT_NE(plank_goal, nullptr);
    std::set<std::string> products;
    for (const auto& d : plank_goal->directives) {
        for (const auto& s : d.sensors) {
            if (s.kind == "stockpile_count" && s.item) products.insert(*s.item);
        }
    }
    ASSERT_TRUE(products.count("Plank"));

    for (const RecipeDef& recipe : bundled().recipes) {
        for (const ItemCount& out : recipe.outputs) {
            if (out.type != "Plank") continue;
            ASSERT_TRUE(def("Plank").item_stack) << recipe.id;
            EXPECT_EQ(def("Plank").item_stack->max, out.count) << recipe.id;
            bool hauled = false;
            for (const auto& goal_id : kCampGoals) {
                const GoalDef* goal = bundled().faction_goal(goal_id);
                if (goal == nullptr) continue;
                for (std::size_t i = 0; i + 1 < goal->directives.size(); ++i) {
                    const DirectiveDef& build = goal->directives[i];
                    const DirectiveDef& zone = goal->directives[i + 1];
                    if (build.kind != "ensure_build" || !build.building) continue;
                    const EntityDef& building = def(*build.building);
                    if (!building.workshop || std::find(recipe.workshops.begin(), recipe.workshops.end(),
                                                        *building.workshop) == recipe.workshops.end()) {
                        continue;
                    }
                    EXPECT_FALSE(building.blocking) << building.id;
                    const bool hauled_from = zone.kind == "ensure_zone" && zone.zone_type &&
                                             (*zone.zone_type == "Haul" || *zone.zone_type == "Harvest" ||
                                              *zone.zone_type == "Forestry");
                    const U32Pair footprint{building.render.width, building.render.height};
                    if (hauled_from && zone.placement.value_or("near_camp") != "map_wide" &&
                        zone.size == footprint) {
                        hauled = true;
                    }
                }
            }
            EXPECT_TRUE(hauled) << "nothing hauls the output of " << recipe.id;
        }
    }
}

TEST(BundledData, CampCropsHaveTheirZones) {
    // A crop sown into a zone stays blocked until the camp's goals have laid that zone out.
    for (const auto& id : kCampGoals) {
        const GoalDef* goal = bundled().faction_goal(id);
        ASSERT_NE(goal, nullptr) << id;
        std::set<std::string> laid_out;
        for (const auto& d : goal->directives) {
            if (d.kind == "ensure_zone" && d.zone_type) laid_out.insert(*d.zone_type);
            if (d.kind != "ensure_crop" || !d.placement) continue;
            if (*d.placement == "in_harvest_zone") {
                EXPECT_TRUE(laid_out.count("Harvest")) << id;
            }
            if (*d.placement == "in_forestry_zone") {
                EXPECT_TRUE(laid_out.count("Forestry")) << id;
            }
        }
    }
}

}  // namespace
