// A faction camp set up by DebugSpawnFaction, planned by the tick pipeline: within three planner
// passes its map holds the zones, plots and blueprint of its four goals, laid out so that what its
// colonists produce can reach the stockpile.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/bounded_queue.hpp"
#include "base/metrics.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "systems/state.hpp"
#include "commands/save.hpp"
#include "commands/commands.hpp"
#include "common/bundled_world.hpp"
#include "faction/directives.hpp"
#include "faction_fixture.hpp"
#include "log.hpp"
#include "systems/systems.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"

namespace {

using faction_test::blocked;
using faction_test::done;

constexpr const char* kCamp = "npc:bandits";
constexpr const char* kCampArea = "map_npc:bandits";

struct Camp {
    GameWorld world;
    ConnectionManager cm;
    base::metrics::MetricsState metrics;
    commands::SaveService saves{commands::no_save_folder()};
    systems::State pipeline;
    std::uint64_t tick = 0;

    explicit Camp(std::uint64_t seed)
        : world(bundled::registry(), bundled::all_events(), ChaCha12::from_seed_u64(seed)) {
        auto queue = make_bounded_queue<OutboundItem>(kOutboundCapacity);
        cm.register_connection(1, std::move(queue.first));
        receiver.emplace(std::move(queue.second));
        commands::process_message(1, ClientMessage{ClientMessage::DebugSpawnFaction{"", 0}}, world, cm, saves, metrics);
    }
    // Runs the pipeline tick by tick up to and including `last`.
    void run_until(std::uint64_t last) {
        while (tick < last) {
            world.current_tick = ++tick;
            systems::run_systems(world, cm, pipeline, tick);
        }
    }
    EntityHandle faction() { return *world.entity_by_id(kCamp); }
    std::optional<TileRect> zone(ZoneType type) {
        auto found = faction::directives::faction_owned_zone(world, kCamp, kCampArea, type);
        return found ? std::optional<TileRect>(found->second) : std::nullopt;
    }

    std::optional<OutboundReceiver> receiver;
};

std::vector<std::string> labels(const std::vector<WorkOrder>& orders) {
    std::vector<std::string> out;
    for (const auto& o : orders) out.push_back(o.directive);
    return out;
}

TEST(Camp, WithinThreePassesTheMapHoldsTheCampsZonesAndBlueprint) {
    logging::Capture cap;
    Camp camp(11);
    camp.run_until(19);
    EXPECT_FALSE(camp.zone(ZoneType::Stockpile));
    camp.run_until(60);  // passes on ticks 20, 40 and 60

    for (ZoneType type : {ZoneType::Stockpile, ZoneType::Harvest, ZoneType::Forestry, ZoneType::Haul}) {
        EXPECT_TRUE(camp.zone(type)) << enum_name(type);
    }
    std::vector<EntityHandle> blueprints;
    camp.world.store.each<UnderConstruction, EntityType, Position>(
        [&](EntityHandle e, const UnderConstruction&, const EntityType& t, const Position& p) {
            if (t == "Workbench" && p.area == kCampArea) blueprints.push_back(e);
        });
    ASSERT_EQ(blueprints.size(), 1u);
    EXPECT_EQ(camp.world.store.get<Owner>(blueprints[0])->id, kCamp);
    std::size_t berry_sites = 0, saplings = 0;
    camp.world.store.each<BeingPlanted, EntityType>([&](EntityHandle, const BeingPlanted&, const EntityType& t) {
        berry_sites += t == "BerryBush";
        saplings += t == "PlantedTree";
    });
    EXPECT_EQ(berry_sites, 8u);
    EXPECT_EQ(saplings, 8u);

    const auto& orders = camp.world.store.get<FactionWorkOrders>(camp.faction())->orders;
    EXPECT_EQ(labels(orders), (std::vector<std::string>{
                                  "ensure_zone:Stockpile", "ensure_zone:Harvest", "ensure_crop:BerryBush",
                                  "ensure_zone:Stockpile", "ensure_zone:Forestry", "ensure_crop:PlantedTree",
                                  "ensure_designation:Chop", "ensure_build:Workbench", "ensure_zone:Haul",
                                  "ensure_craft:planks"}));
    // Nothing is built yet, so the craft waits for its workbench; everything else is in place.
    EXPECT_EQ(orders.back(), blocked("ensure_craft:planks", "no faction-owned carpentry in 'map_npc:bandits'"));
    EXPECT_EQ(orders[7], done("ensure_build:Workbench", "already exists"));
    EXPECT_EQ(camp.world.store.get<PlannerState>(camp.faction())->last_run_tick, 60u);
    // The camp was laid out on the first pass; the later ones only designate more trees.
    std::size_t established = 0;
    for (const auto& line : cap.lines()) established += line.find("established") != std::string::npos;
    EXPECT_EQ(established, 4u);
}

// What the planner lays out, the camp's colonists finish on their own, with no one else in the world.
// With seed 11 the camp goes through: the layout on tick 20; planting sites sown from tick ~120 on;
// trees chopped and their logs carried to the Workbench blueprint, which is finished on tick ~645;
// the next pass (tick 660) finds the faction's carpentry and queues the plank sawing. The run stops
// at tick 700, a few passes later.
TEST(Camp, ItsColonistsBuildTheWorkbenchAndTendTheSitesThePlannerLaidOut) {
    logging::Capture cap;
    Camp camp(11);
    camp.run_until(60);
    std::optional<Position> bench;
    camp.world.store.each<UnderConstruction, EntityType, Position>(
        [&](EntityHandle, const UnderConstruction&, const EntityType& t, const Position& p) {
            if (t == "Workbench") bench = p;
        });
    ASSERT_TRUE(bench);
    std::vector<EntityHandle> sites;
    camp.world.store.each<BeingPlanted, Owner>([&](EntityHandle e, const BeingPlanted&, const Owner& o) {
        if (o.id == kCamp) sites.push_back(e);
    });
    ASSERT_FALSE(sites.empty());
    EXPECT_EQ(camp.world.store.get<FactionWorkOrders>(camp.faction())->orders.back(),
              blocked("ensure_craft:planks", "no faction-owned carpentry in 'map_npc:bandits'"));

    camp.run_until(700);

    // Nobody but the camp's colonists could have done the work.
    std::size_t colonists = 0;
    camp.world.store.each<Pawn>([&](EntityHandle e, const Pawn&) {
        const FactionMember* m = camp.world.store.get<FactionMember>(e);
        EXPECT_TRUE(m && m->faction == camp.faction());
        ++colonists;
    });
    EXPECT_EQ(colonists, 3u);

    // The blueprint is gone: one finished Workbench of the faction stands where it was laid out.
    std::size_t unfinished = 0;
    std::vector<EntityHandle> benches;
    camp.world.store.each<EntityType, Position>([&](EntityHandle e, const EntityType& t, const Position& p) {
        if (t != "Workbench") return;
        if (camp.world.store.has<UnderConstruction>(e)) {
            ++unfinished;
        } else if (p == *bench) {
            benches.push_back(e);
        }
    });
    EXPECT_EQ(unfinished, 0u);
    ASSERT_EQ(benches.size(), 1u);
    EXPECT_EQ(camp.world.store.get<Owner>(benches[0])->id, kCamp);
    const Workshop* workshop = camp.world.store.get<Workshop>(benches[0]);
    ASSERT_TRUE(workshop);
    EXPECT_EQ(workshop->workshop_type, "carpentry");
    std::size_t built = 0;
    for (const auto& line : cap.lines()) built += line == "[jobs] Build: construction complete";
    EXPECT_EQ(built, 1u);

    // The planner saw it: the sawing waits no longer and is queued at the new workbench.
    const WorkOrder& craft = camp.world.store.get<FactionWorkOrders>(camp.faction())->orders.back();
    EXPECT_EQ(craft.directive, "ensure_craft:planks");
    EXPECT_TRUE(std::holds_alternative<work_order_status::Done>(craft.status)) << variant_name_of(craft.status);

    // Sites laid out on the first passes have been planted and grow.
    std::size_t grown = 0;
    for (EntityHandle site : sites) {
        grown += camp.world.store.alive(site) && !camp.world.store.has<BeingPlanted>(site) && camp.world.store.has<Growable>(site);
    }
    EXPECT_GE(grown, 1u);
}

// With seed 21 the berry seed nearest to the planting sites lies in a pocket walled in by trees. The
// colonists, who cannot walk there, fetch the seeds they can reach instead, and the Workbench is
// finished on tick ~811, where before it was never finished: every colonist tried to walk to
// that seed on every tick. The run stops at tick 900.
TEST(Camp, ASeedWalledInByTreesHoldsUpNeitherThePlantingNorTheWorkbench) {
    logging::Capture cap;
    Camp camp(21);
    camp.run_until(900);
    std::size_t built = 0, walled_in = 0;
    for (const auto& line : cap.lines()) {
        built += line == "[jobs] Build: construction complete";
        walled_in += line.starts_with("[jobs] MoveTo failed") && line.ends_with("to (7,25) in 'map_npc:bandits'");
    }
    EXPECT_EQ(built, 1u);
    std::size_t unfinished = 0, benches = 0;
    camp.world.store.each<EntityType, Position>([&](EntityHandle e, const EntityType& t, const Position&) {
        if (t != "Workbench") return;
        (camp.world.store.has<UnderConstruction>(e) ? unfinished : benches) += 1;
    });
    EXPECT_EQ(unfinished, 0u);
    EXPECT_EQ(benches, 1u);
    // A colonist tries the walled-in seed once per job and then fetches another, or finds its site
    // missing seeds; it no longer tries that seed again on every tick.
    EXPECT_GT(walled_in, 0u);
    EXPECT_LT(walled_in, 90u);
}

// Wherever the island puts the camp, its haul zone lies on the workbench: a sawing's planks that reach
// the workbench's second tile are hauled to the stockpile (with stacks of one sawing, each sawing
// moves on to the next free tile around the workbench until it gets there).
TEST(Camp, TheHaulZoneLiesOnTheWorkbench) {
    for (std::uint64_t seed : {1, 2, 3, 5, 8, 13, 21}) {
        logging::Capture cap;
        Camp camp(seed);
        camp.run_until(20);
        std::optional<Position> bench;
        camp.world.store.each<UnderConstruction, Position>(
            [&](EntityHandle, const UnderConstruction&, const Position& p) { bench = p; });
        ASSERT_TRUE(bench) << seed;
        EXPECT_EQ(camp.zone(ZoneType::Haul), (TileRect{bench->x, bench->y, 2, 1})) << seed;
        EXPECT_FALSE(camp.world.cartographer().is_blocking(kCampArea, bench->x + 1, bench->y)) << seed;
        // The zones keep apart from each other.
        const auto rects = faction::goals::faction_owned_zone_rects(camp.world, kCamp, kCampArea);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                const auto ends_before = [](std::int32_t a, std::uint32_t side, std::int32_t b) {
                    return std::int64_t{a} + side <= b;
                };
                const TileRect& a = rects[i];
                const TileRect& b = rects[j];
                const bool apart = ends_before(a.x, a.width, b.x) || ends_before(b.x, b.width, a.x) ||
                                   ends_before(a.y, a.height, b.y) || ends_before(b.y, b.height, a.y);
                EXPECT_TRUE(apart) << seed << ": zones " << i << " and " << j;
            }
        }
    }
}

}  // namespace
