// The zone steps' kept walks on a world made by play, against the same world walked whole on every
// pass: two copies of one played world run tick by tick, one keeping what its zone steps worked out,
// the other dropping it before every pass, and the same things happen to both (things dropped into
// zones and outside them, picked up and put back, destroyed, reserved and let go without a record,
// zones and stockpiles laid out and removed, besides the colonists' own hauls, merges and drops).
// After every tick both hold the same designations.

#include "common/world_internals.hpp"
#include "components/designation.hpp"
#include "components/zone.hpp"
#include "systems/zones.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "log.hpp"
#include "world/actions.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/item_stack.hpp"
#include "world/spawn.hpp"

namespace {

using played::PlayedWorld;

using Designations = std::vector<std::tuple<std::uint32_t, std::uint32_t, Designated>>;

Designations designations(const GameWorld& w) {
    Designations out;
    w.store.each<Designated>([&](EntityHandle e, const Designated& d) { out.emplace_back(e.index, e.generation, d); });
    return out;
}

std::vector<EntityHandle> live_entities(const GameWorld& w) {
    std::vector<EntityHandle> out;
    w.store.each_entity([&](EntityHandle e) { out.push_back(e); });
    return out;
}

struct Home {
    std::string area;
    std::int32_t x = 0, y = 0;
};

Home home_of(const GameWorld& w, const std::string& player) {
    for (EntityHandle pawn : w.store.query<Pawn, Owner, Position>()) {
        if (w.store.get<Owner>(pawn)->id == player) {
            const Position& p = *w.store.get<Position>(pawn);
            return Home{p.area, p.x, p.y};
        }
    }
    ADD_FAILURE() << "no colonist of " << player;
    return {};
}

// The first free, walkable tile at or after (x, y) along the row, within the map.
std::pair<std::int32_t, std::int32_t> free_tile(const GameWorld& w, const std::string& area, std::int32_t x,
                                                std::int32_t y) {
    for (std::int32_t dy = 0; dy < 20; ++dy) {
        for (std::int32_t dx = 0; dx < 20; ++dx) {
            const std::int32_t tx = x + dx, ty = y + dy;
            if (!w.cartographer().is_blocking(area, tx, ty) && !w.areas().tile_occupied(area, tx, ty)) return {tx, ty};
        }
    }
    return {x, y};
}

// A loose haulable thing without designation or reservation, in query order; none when there is none.
std::optional<EntityHandle> first_loose(const GameWorld& w, const std::string& area) {
    std::optional<EntityHandle> out;
    w.store.each<Position, Haulable, EntityType>([&](EntityHandle e, const Position& p, const Haulable&, const EntityType&) {
        if (!out && p.area == area && !w.store.has<Designated>(e) && !w.store.has<Reserved>(e)) out = e;
    });
    return out;
}

class KeptAgainstWhole : public ::testing::Test {
protected:
    logging::Capture quiet;
    PlayedWorld kept;
    PlayedWorld whole;

    // The same change made to both worlds; handles are the same in both, as they play alike.
    void both(const std::function<void(GameWorld&)>& change) {
        change(kept.world);
        change(whole.world);
    }
    void tick() {
        systems::zones::forget_kept_walks(whole.world, whole.pipeline.zone_walks);
        kept.run_ticks(1);
        whole.run_ticks(1);
    }
    EntityHandle drop_log(const std::string& area, std::int32_t x, std::int32_t y) {
        std::optional<EntityHandle> made;
        both([&](GameWorld& w) {
            const auto [tx, ty] = free_tile(w, area, x, y);
            SpawnContext at;
            at.area = area;
            at.x = tx;
            at.y = ty;
            const std::optional<EntityHandle> e = world::spawn::spawn(w, "Log", std::move(at));
            EXPECT_TRUE(e.has_value());
            if (made && e) {
                EXPECT_EQ(*made, *e);
            }
            made = e;
        });
        return made.value_or(EntityHandle{});
    }
};

TEST_F(KeptAgainstWhole, EveryPassDesignatesWhatAWalkOverTheWholeWorldDesignates) {
    ASSERT_EQ(live_entities(kept.world), live_entities(whole.world));
    const Home ann = home_of(kept.world, "ann");
    const Home bob = home_of(kept.world, "bob");
    std::optional<EntityHandle> haul_zone, stockpile, reserved, carried;

    both([&](GameWorld& w) {
        world::actions::create_zone(w, "ann", ann.area, ann.x - 6, ann.y - 6, 8, 8, ZoneType::Haul, false);
        world::actions::create_zone(w, "bob", bob.area, bob.x - 6, bob.y - 6, 8, 8, ZoneType::Harvest, false);
    });
    for (int round = 0; round < 45; ++round) {
        // Just before a pass (ticks ending in 9) or between passes (ending in 3).
        for (int t = 1; t <= 10; ++t) {
            const std::uint64_t next = kept.tick + 1;
            if (next % 10 == 9) {
                // What each round does; a round that lays out or removes no zone follows the reservation,
                // so that the pass after its release looks at the written things only.
                constexpr int kOrder[] = {0, 1, 5, 7, 2, 3, 4, 6, 8};
                switch (kOrder[round % 9]) {
                    case 0:  // dropped into a zone, and one outside every zone
                        drop_log(ann.area, ann.x - 5, ann.y - 5);
                        drop_log(ann.area, ann.x + 5, ann.y + 5);
                        break;
                    case 1: {  // dropped and reserved at once: the pass passes it by
                        reserved = drop_log(bob.area, bob.x - 5, bob.y - 4);
                        both([&](GameWorld& w) { w.store.insert(*reserved, Reserved{"someone"}); });
                        break;
                    }
                    case 2: {  // a haul zone laid over things that lay outside every zone
                        both([&](GameWorld& w) {
                            world::actions::create_zone(w, "ann", ann.area, ann.x + 2, ann.y + 2, 8, 8, ZoneType::Haul, false);
                        });
                        haul_zone.reset();
                        for (EntityHandle z : kept.world.store.query<Zone, Position>()) {
                            if (kept.world.store.get<Zone>(z)->zone_type == ZoneType::Haul) haul_zone = z;
                        }
                        break;
                    }
                    case 3: {  // a stockpile over a thing dropped into a zone
                        const EntityHandle log = drop_log(ann.area, ann.x - 3, ann.y - 3);
                        const Position at = *kept.world.store.get<Position>(log);
                        both([&](GameWorld& w) { world::actions::create_zone(w, "carl", at.area, at.x, at.y, 1, 1, ZoneType::Stockpile, false); });
                        stockpile.reset();
                        for (EntityHandle z : kept.world.store.query<Zone, Position>()) {
                            if (kept.world.store.get<Zone>(z)->zone_type == ZoneType::Stockpile) stockpile = z;
                        }
                        break;
                    }
                    case 4:  // the stockpile removed: what it held is loose again
                        if (stockpile) both([&](GameWorld& w) { w.destroy_entity(*stockpile); });
                        break;
                    case 5:  // a loose thing picked up
                        carried = first_loose(kept.world, ann.area);
                        if (carried) both([&](GameWorld& w) { world::item_stack::take_item_off_map(w, *carried); });
                        break;
                    case 6:  // the haul zone removed, and a thing dropped where it lay
                        if (haul_zone) both([&](GameWorld& w) { w.destroy_entity(*haul_zone); });
                        drop_log(ann.area, ann.x + 4, ann.y + 4);
                        break;
                    case 7:  // a thing destroyed
                        if (const auto loose = first_loose(kept.world, bob.area)) {
                            both([&](GameWorld& w) { w.destroy_entity(*loose); });
                        }
                        break;
                    case 8: {  // a zone handed to another owner, and a thing dropped into it
                        for (EntityHandle z : kept.world.store.query<Zone, Owner>()) {
                            if (kept.world.store.get<Zone>(z)->zone_type == ZoneType::Harvest) {
                                both([&](GameWorld& w) { w.insert(z, Owner{"dora"}); });
                            }
                        }
                        drop_log(bob.area, bob.x - 4, bob.y - 5);
                        break;
                    }
                }
            } else if (next % 10 == 3) {
                // The reservation let go without a record; the carried thing put down in a zone.
                if (reserved && kept.world.store.alive(*reserved)) {
                    both([&](GameWorld& w) { w.store.remove<Reserved>(*reserved); });
                    reserved.reset();
                }
                if (carried && kept.world.store.alive(*carried)) {
                    const auto [x, y] = free_tile(kept.world, ann.area, ann.x - 4, ann.y - 2);
                    both([&](GameWorld& w) { world::item_stack::place_item_at(w, *carried, ann.area, x, y); });
                    carried.reset();
                }
            }
            tick();
            ASSERT_EQ(designations(kept.world), designations(whole.world)) << "tick " << kept.tick;
            ASSERT_EQ(live_entities(kept.world), live_entities(whole.world)) << "tick " << kept.tick;
        }
    }
    // The colonists did haul: things were designated and stored on the way.
    EXPECT_FALSE(designations(kept.world).empty());
}

}  // namespace
