#include "common/world_internals.hpp"
#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "systems/state.hpp"
#include "systems/eat_cooldown.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "connections/connection_manager.hpp"
#include "log.hpp"
#include "systems/systems.hpp"
#include "world/event_payloads.hpp"
#include "world/world_fixture.hpp"

namespace {

std::optional<std::uint32_t> cooldown_of(const GameWorld& w, EntityHandle e) {
    const EatNeedCooldown* c = w.store.get<EatNeedCooldown>(e);
    return c ? std::optional(c->ticks) : std::nullopt;
}

TEST(EatCooldown, CountsDownAndGoesAtZero) {
    GameWorld w = make_test_world();
    const EntityHandle one = w.spawn_raw(Pawn{}, EatNeedCooldown{1}).first;
    const EntityHandle two = w.spawn_raw(Pawn{}, EatNeedCooldown{2}).first;
    const EntityHandle zero = w.spawn_raw(Pawn{}, EatNeedCooldown{0}).first;
    WorldInternals::changed(w).clear();
    systems::eat_cooldown::tick_need_cooldowns(w);
    EXPECT_EQ(cooldown_of(w, one), std::nullopt);
    EXPECT_EQ(cooldown_of(w, two), 1u);
    EXPECT_EQ(cooldown_of(w, zero), std::nullopt);
    systems::eat_cooldown::tick_need_cooldowns(w);
    EXPECT_EQ(cooldown_of(w, two), std::nullopt);
    EXPECT_TRUE(WorldInternals::changed(w).empty());
}

// Whether the pawn asking for offers (in the job step) still had its cooldown, per request.
std::vector<bool> g_cooldown_when_asked;
void record_offer_request(GameWorld& w, EntityHandle pawn, Payload p) {
    if (p.get<GetJobOffersData>()) g_cooldown_when_asked.push_back(w.store.has<EatNeedCooldown>(pawn));
}

TEST(EatCooldown, ACooldownGivenInTickTIsGoneBeforeTheJobStepOfTickTPlus500) {
    Events events;
    events.add_handler(Event::GetJobOffers, "Test", &record_offer_request);
    GameWorld w = make_test_world(std::move(events));
    ConnectionManager conns;
    systems::State pipeline;
    logging::Capture quiet;
    const EntityHandle pawn = w.spawn_raw(Position{1, 1, "map_a"}, Pawn{}).first;
    // An Eat job that ends before its meal (its data is of the wrong variant).
    w.insert(pawn, Job{JobType::Eat, 1, job_data::None{}, {}});
    const std::uint64_t t = 1000;
    g_cooldown_when_asked.clear();
    systems::run_systems(w, conns, pipeline, t);
    EXPECT_EQ(cooldown_of(w, pawn), 500u);
    systems::run_systems(w, conns, pipeline, t + 1);
    EXPECT_EQ(cooldown_of(w, pawn), 499u);
    for (std::uint64_t tick = t + 2; tick < t + 500; ++tick) systems::run_systems(w, conns, pipeline, tick);
    EXPECT_EQ(cooldown_of(w, pawn), 1u);
    systems::run_systems(w, conns, pipeline, t + 500);
    EXPECT_EQ(cooldown_of(w, pawn), std::nullopt);
    // The idle pawn asked for offers in every tick from T on: with the cooldown up to tick T+499, without
    // it in tick T+500.
    ASSERT_EQ(g_cooldown_when_asked.size(), 501u);
    EXPECT_EQ(std::count(g_cooldown_when_asked.begin(), g_cooldown_when_asked.end(), true), 500);
    EXPECT_FALSE(g_cooldown_when_asked.back());
}

}  // namespace
