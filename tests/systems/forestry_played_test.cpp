// The forestry step against a plain walk of the same rules, on a world made by play: every ready tree
// and loose thing is looked up in each zone of its area in turn, and every sowing zone counts its
// plot over the whole area and tests its tiles against each of its owner's other zones. Two copies
// of one played world, with many zones laid on top of each other, over the map's edge and beyond it,
// of two owners in one area, get the same designations and the same planting sites from both.

#include "components/designation.hpp"
#include "components/zone.hpp"
#include "systems/zones.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "components/buildings.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "faction/goals.hpp"
#include "log.hpp"
#include "systems/blueprints.hpp"
#include "world/actions.hpp"
#include "world/forestry.hpp"
#include "world/core/game_world.hpp"
#include "world/spawn.hpp"
#include "world/stockpile_index.hpp"

namespace {

using played::PlayedWorld;
using systems::zones::OwnedZone;

const OwnedZone* first_holding(const std::vector<OwnedZone>& zones, const Position& pos) {
    for (const OwnedZone& z : zones) {
        if (z.area == pos.area && rect_contains(z.rect, pos.x, pos.y)) return &z;
    }
    return nullptr;
}

world::forestry::Rect plot_rect(const TileRect& r) { return world::forestry::Rect{r.x, r.y, r.width, r.height}; }

// The step's rules walked plainly: each thing against every zone, each zone's plot counted anew.
void plain_forestry_pass(GameWorld& w) {
    const std::vector<OwnedZone> zones = systems::zones::collect_owned_zones(w, {ZoneType::Forestry});
    std::vector<std::pair<EntityHandle, std::string>> chop, haul;
    w.store.each<Position, Choppable>([&](EntityHandle e, const Position& pos, const Choppable&) {
        if (const Growable* g = w.store.get<Growable>(e); g && !world::forestry::growable_chop_work(w, e, *g).ready) return;
        if (w.store.has<Designated>(e)) return;
        if (const OwnedZone* z = first_holding(zones, pos)) chop.emplace_back(e, z->owner_id);
    });
    for (const auto& [e, owner] : chop) w.insert(e, Designated{DesignationKind::Chop, owner});
    w.store.each<Position, EntityType, Haulable>([&](EntityHandle e, const Position& pos, const EntityType&, const Haulable&) {
        if (w.store.has<Designated>(e) || w.store.has<Reserved>(e)) return;
        if (world::stockpile_index::on_stockpile(w, pos.area, pos.x, pos.y)) return;
        if (const OwnedZone* z = first_holding(zones, pos)) haul.emplace_back(e, z->owner_id);
    });
    systems::zones::apply_haul_designations(w, haul);
    for (const OwnedZone& z : zones) {
        const Zone* zone = w.store.get<Zone>(z.zone);
        const FactionMember* member = w.store.get<FactionMember>(z.zone);
        if (!zone || !zone->replant_trees || !member) continue;
        std::vector<world::forestry::Rect> keep_free;
        for (const TileRect& r : faction::goals::faction_owned_zone_rects_filtered(
                 w, z.owner_id, z.area, faction::goals::ZoneTypeFilter::every_type_but(ZoneType::Forestry))) {
            keep_free.push_back(plot_rect(r));
        }
        world::forestry::sow_forestry_trees(w, member->faction, z.owner_id, z.area, plot_rect(z.rect),
                                     systems::zones::kForestryPlant, systems::zones::kForestryTreeLimit, keep_free);
    }
}

using Outcome = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string, std::int32_t, std::int32_t, std::string,
                                       std::optional<Designated>>>;

// Every planted or plantable thing and every designation, with where it stands and whose it is.
Outcome outcome(const GameWorld& w) {
    Outcome out;
    w.store.each<Position>([&](EntityHandle e, const Position& p) {
        const bool sown = w.store.has<Plantable>(e);
        const Designated* d = w.store.get<Designated>(e);
        if (!sown && !d) return;
        const Owner* o = w.store.get<Owner>(e);
        out.emplace_back(e.index, e.generation, p.area, p.x, p.y, o ? o->id : "",
                         d ? std::optional<Designated>(*d) : std::nullopt);
    });
    return out;
}

class ForestryAgainstPlainWalk : public ::testing::Test {
protected:
    logging::Capture quiet;
    PlayedWorld indexed;
    PlayedWorld plain;

    void both(const std::function<void(GameWorld&)>& change) {
        change(indexed.world);
        change(plain.world);
    }
};

TEST_F(ForestryAgainstPlainWalk, EveryPassDesignatesAndSowsAlike) {
    const std::string area = "map_ann";
    // Many zones of ann's and bob's in ann's area (more than are looked at in turn), of every type,
    // over each other and over the map's edge; some replant.
    both([&](GameWorld& w) {
        struct Z {
            const char* owner;
            std::int32_t x, y;
            std::uint32_t width, height;
            ZoneType type;
            bool replant;
        };
        const Z zones[] = {
            {"ann", 4, 4, 10, 8, ZoneType::Forestry, true},     {"ann", 8, 6, 12, 12, ZoneType::Forestry, true},
            {"ann", -5, -5, 12, 9, ZoneType::Forestry, true},   {"ann", 40, 30, 50, 50, ZoneType::Forestry, true},
            {"ann", 0, 0, 48, 36, ZoneType::Forestry, false},   {"ann", 6, 6, 3, 3, ZoneType::Haul, false},
            {"ann", 20, 2, 6, 30, ZoneType::Harvest, false},    {"ann", 30, 10, 4, 4, ZoneType::Stockpile, false},
            {"bob", 5, 5, 20, 20, ZoneType::Forestry, true},    {"bob", 6, 6, 1, 1, ZoneType::Forestry, true},
            {"bob", 10, 0, 4, 36, ZoneType::Haul, false},       {"bob", -1000, -1000, 2000000000u, 2000000000u, ZoneType::Forestry, true},
            {"ann", 12, 20, 0, 5, ZoneType::Forestry, true},    {"ann", 33, 3, 9, 9, ZoneType::Forestry, true},
            {"bob", 2, 25, 30, 8, ZoneType::Forestry, true},    {"ann", 1, 14, 40, 3, ZoneType::Stockpile, false},
        };
        for (const Z& z : zones) world::actions::create_zone(w, z.owner, area, z.x, z.y, z.width, z.height, z.type, z.replant);
    });
    int sown_seen = 0;
    for (int round = 0; round < 12; ++round) {
        systems::zones::forestry_zone_system(indexed.world, indexed.pipeline.zone_walks);
        plain_forestry_pass(plain.world);
        ASSERT_EQ(outcome(indexed.world), outcome(plain.world)) << "round " << round;
        sown_seen = std::max<int>(sown_seen, static_cast<int>(indexed.world.store.count<BeingPlanted>()));
        // The sites of one round planted and grown, some felled, a zone removed: the next pass
        // counts trees, sites and gaps.
        both([&](GameWorld& w) {
            std::vector<EntityHandle> sites = w.store.query<BeingPlanted>();
            for (std::size_t i = 0; i < sites.size(); i += 2) systems::finalize_planting(w, sites[i]);
            std::vector<EntityHandle> trees = w.store.query<Growable, Plantable>();
            for (std::size_t i = 0; i < trees.size(); i += 5) w.destroy_entity(trees[i]);
            if (round == 5) {
                for (EntityHandle z : w.store.query<Zone, Owner>()) {
                    if (w.store.get<Owner>(z)->id == "ann" && w.store.get<Zone>(z)->zone_type == ZoneType::Haul) w.destroy_entity(z);
                }
            }
        });
        indexed.run_ticks(3);
        plain.run_ticks(3);
    }
    EXPECT_GT(sown_seen, 20);
}

}  // namespace
