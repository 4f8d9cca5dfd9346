/*
 * Runs the decay step on small worlds built for each test and checks which perishables end up
 * waiting for removal. Expiry alone is not enough: the tick must also be a multiple of ten. The
 * step also takes decayed ids out of inventories and passes over entities already waiting for
 * removal.
 */
#include "common/world_internals.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "systems/decay.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/world_fixture.hpp"

namespace {

struct DecayCase {
    std::uint64_t expires;
    std::uint64_t tick;
    bool destroyed;
};

TEST(Decay, PerishablesGoAtTheFirstMultipleOfTenAtOrAfterTheirExpiry) {
    // With expiry 1001, tick 1000 is too early and ticks 1001 and 1009 are not multiples of ten,
    // so 1010 is the first to remove it. Expiry 1010 at tick 1010 shows that the bound is
    // inclusive.
    const DecayCase cases[] = {
        {1001, 1000, false}, {1001, 1001, false}, {1001, 1009, false}, {1001, 1010, true},
        {1010, 1010, true},  {1010, 1000, false}, {0, 0, true},        {5, 10, true},
    };
    for (const auto& c : cases) {
        GameWorld w = make_test_world();
        const EntityHandle apple = w.spawn_raw(Position{1, 1, "map_a"}, Perishable{c.expires}).first;
        systems::decay_system(w, c.tick);
        EXPECT_EQ(w.is_pending_despawn(apple), c.destroyed) << c.expires << " at " << c.tick;
    }
}

TEST(Decay, ACarriedPerishableLeavesItsCarriersInventoryInTheSameTick) {
    GameWorld w = make_test_world();
    auto [apple, apple_id] = w.spawn_raw(Perishable{100});
    auto [bread, bread_id] = w.spawn_raw(Perishable{5000});
    // The apple's id is listed twice, so taking out only the first match would leave one behind.
    const EntityHandle pawn =
        w.spawn_raw(Position{2, 2, "map_a"}, Pawn{}, Inventory{{apple_id, bread_id, apple_id}, 5}).first;
    const EntityHandle bystander = w.spawn_raw(Position{3, 3, "map_a"}, Pawn{}, Inventory{{bread_id}, 5}).first;
    // Cleared so that the marks checked below come from the decay step alone.
    WorldInternals::changed(w).clear();
    systems::decay_system(w, 200);
    EXPECT_EQ(w.store.get<Inventory>(pawn)->items, (std::vector<std::string>{bread_id}));
    EXPECT_TRUE(WorldInternals::changed(w).contains(pawn));
    EXPECT_FALSE(WorldInternals::changed(w).contains(bystander));
    EXPECT_TRUE(w.is_pending_despawn(apple));
    EXPECT_FALSE(w.is_pending_despawn(bread));
}

TEST(Decay, AnEntityDestroyedEarlierInTheTickIsNotDestroyedAgain) {
    std::vector<EntityHandle> told;
    // A static needs no capture in the lambda; it is pointed at this run's vector.
    static std::vector<EntityHandle>* seen = nullptr;
    seen = &told;
    Events events;
    events.add_handler(Event::OnDestroy, "Test", [](GameWorld&, EntityHandle e, Payload) { seen->push_back(e); });
    GameWorld w = make_test_world(std::move(events));
    const EntityHandle apple = w.spawn_raw(Position{1, 1, "map_a"}, Perishable{5}).first;
    w.destroy_entity(apple);
    systems::decay_system(w, 10);
    EXPECT_EQ(told, (std::vector<EntityHandle>{apple}));
    EXPECT_EQ(WorldInternals::pending_despawns(w).size(), 1u);
}

}  // namespace
