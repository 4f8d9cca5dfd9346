/*
 * Checks that the needs step sends one NeedsTick to each living pawn, in spawn order here, and
 * none to other entities or to pawns waiting for removal.
 */
#include "components/place.hpp"
#include "systems/needs.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "components/pawn.hpp"
#include "world/event_payloads.hpp"
#include "world/world_fixture.hpp"

namespace {

// Filled by the handler, a plain function without state of its own, so the test must clear it
// before the step runs.
std::vector<EntityHandle> g_ticked;
void record(GameWorld&, EntityHandle e, Payload p) {
    if (p.get<NoData>()) g_ticked.push_back(e);
}

TEST(Needs, EveryPawnGetsOneNeedsTickButOneWaitingForRemoval) {
    Events events;
    events.add_handler(Event::NeedsTick, "Test", &record);
    GameWorld w = make_test_world(std::move(events));
    const EntityHandle a = w.spawn_raw(Position{1, 1, "map_a"}, Pawn{}).first;
    const EntityHandle dead = w.spawn_raw(Position{2, 1, "map_a"}, Pawn{}).first;
    w.spawn_raw(Position{3, 1, "map_a"}, Hunger{});  // not a pawn
    const EntityHandle b = w.spawn_raw(Position{4, 1, "map_a"}, Pawn{}).first;
    w.destroy_entity(dead);
    g_ticked.clear();
    systems::needs::needs_system(w);
    EXPECT_EQ(g_ticked, (std::vector<EntityHandle>{a, b}));
}

}  // namespace
