/*
 * Checks how events are dispatched, using small handlers written for the purpose. Each test fills
 * an Events table, moves it into a world and emits an event with a payload that it inspects
 * afterwards. Handlers of one kind run in turn on the same payload object, which is how they pass
 * results to each other and to the test. A handler asks the payload for the type it knows and does
 * nothing when it gets null. The nesting tests report through the global g_chain instead, which
 * must be reset before each run.
 */
#include "common/world_internals.hpp"
#include "components/jobs.hpp"
#include "events/events.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chacha12.hpp"
#include "components/pawn.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace {

// Takes over the handler table, so handlers have to be added before this call. The registry is
// empty and the seed fixed, so the worlds start out alike.
GameWorld world_with(Events events) { return GameWorld(Registry{}, std::move(events), ChaCha12::from_seed_u64(9)); }

// The table must list the kinds in enum order without gaps, since each row's position is compared
// with its enum value. The count is asserted first, so a new kind without a row fails here.
TEST(Events, KindsPrintTheirDisplayNames) {
    const std::pair<Event, const char*> names[] = {
        {Event::OnCreate, "on_create"},
        {Event::OnDestroy, "on_destroy"},
        {Event::NeedsTick, "needs_tick"},
        {Event::GetJobOffers, "get_job_offers"},
        {Event::GatherSenseCaps, "gather_sense_caps"},
        {Event::GetSkillWorkModifier, "get_skill_work_modifier"},
        {Event::GetNearestAttackablePawn, "get_nearest_attackable_pawn"},
        {Event::WorkTaskCompleted, "work_task_completed"},
        {Event::ActiveTaskStarted, "active_task_started"},
        {Event::ActiveTaskEnded, "active_task_ended"},
        {Event::Damage, "damage"},
        {Event::Death, "death"},
        {Event::ConsumeEnergy, "consume_energy"},
        {Event::RechargeEnergy, "recharge_energy"},
        {Event::ValidateInteriorLayout, "validate_interior_layout"},
    };
    ASSERT_EQ(std::size(names), kEventCount);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(std::size_t(names[i].first), i);
        EXPECT_EQ(fmt::format("{}", names[i].first), names[i].second);
    }
}

void offer_harvest(GameWorld&, EntityHandle, Payload p) {
    if (auto* d = p.get<GetJobOffersData>()) {
        d->offers.push_back(IdleOffer{job_data::None{}, "Harvest", 10, JobType::Harvest});
    }
}
// The priority shows the order of the calls: after the harvest offer of 10 it is 11, while running
// first it would find no offers and give 1.
void offer_haul_if_harvest_offered(GameWorld&, EntityHandle, Payload p) {
    if (auto* d = p.get<GetJobOffersData>()) {
        // Later handlers see what earlier ones wrote.
        std::uint32_t prio = d->offers.empty() ? 1 : d->offers.back().priority + 1;
        d->offers.push_back(IdleOffer{job_data::None{}, "Haul", prio, JobType::Haul});
    }
}

TEST(Events, HandlersRunInRegistrationOrderAndShareThePayload) {
    Events ev;
    ev.add_handler(Event::GetJobOffers, "Harvestable", &offer_harvest);
    ev.add_handler(Event::GetJobOffers, "Haulable", &offer_haul_if_harvest_offered);
    GameWorld w = world_with(std::move(ev));
    EntityHandle pawn = w.store.spawn(Pawn{});
    GetJobOffersData offers;
    w.emit(Event::GetJobOffers, pawn, offers);
    ASSERT_EQ(offers.offers.size(), 2u);
    EXPECT_EQ(offers.offers[0].job_type, JobType::Harvest);
    EXPECT_EQ(offers.offers[1].job_type, JobType::Haul);
    EXPECT_EQ(offers.offers[1].priority, 11u);
    EXPECT_EQ(w.event_depth, 0u);
    // Another kind has its own (empty) list.
    GetJobOffersData untouched;
    // The payload is one the two handlers could read, so an empty list shows that they were not
    // called for this kind.
    w.emit(Event::NeedsTick, pawn, untouched);
    EXPECT_TRUE(untouched.offers.empty());
}

// Leaves the payload at its defaults when the entity has no Eyes, which is what the blind case
// relies on.
void eyes_handler(GameWorld& w, EntityHandle e, Payload p) {
    auto* caps = p.get<SenseCaps>();
    if (!caps) return;
    if (const Eyes* eyes = w.store.get<Eyes>(e)) {
        caps->radius_tiles = eyes->radius_tiles;
        caps->has_eyes = true;
    }
}

// Two handlers that expect different payload types share one kind. Whichever payload is emitted,
// one of them gets null from get() and must return without touching it.
TEST(Events, AForeignPayloadIsIgnored) {
    Events ev;
    ev.add_handler(Event::GatherSenseCaps, "Eyes", &eyes_handler);
    ev.add_handler(Event::GatherSenseCaps, "Harvestable", &offer_harvest);
    GameWorld w = world_with(std::move(ev));
    EntityHandle seeing = w.store.spawn(Eyes{50});
    EntityHandle blind = w.store.spawn(Pawn{});

    SenseCaps caps;
    w.emit(Event::GatherSenseCaps, seeing, caps);
    EXPECT_EQ(caps.radius_tiles, 50u);
    EXPECT_TRUE(caps.has_eyes);

    SenseCaps none;
    w.emit(Event::GatherSenseCaps, blind, none);
    EXPECT_EQ(none.radius_tiles, 0u);
    EXPECT_FALSE(none.has_eyes);

    // The eyes handler gets offers it cannot read and leaves them alone.
    GetJobOffersData offers;
    w.emit(Event::GatherSenseCaps, seeing, offers);
    EXPECT_EQ(offers.offers.size(), 1u);  // only the offers handler wrote
}

// With no handler to object, the flag keeps the false it started with and the layout comes back as
// it was.
TEST(Events, AnEventWithoutHandlersLeavesItsPayloadUnchanged) {
    GameWorld w = world_with(Events{});
    ValidateInteriorLayoutData data{InteriorLayout{{{true, false}}, 1, 0}, 2, 1, false};
    w.emit(Event::ValidateInteriorLayout, w.store.spawn(), data);
    EXPECT_FALSE(data.rejected);
    EXPECT_EQ(data.layout.walls.size(), 1u);
}

// Each dispatch records the depth it ran at, then nests one level further while the entity's count lasts.
struct Chain {
    std::vector<std::uint32_t> depths;
    // Counts the further dispatches to start. It is lowered on each call, also on the last one, so
    // it ends at -1 after a full run.
    int remaining = 0;
};
Chain g_chain;
void nest(GameWorld& w, EntityHandle e, Payload p) {
    if (!p.get<NoData>()) return;
    // The depth is already raised when a handler runs, so the outermost dispatch records 1.
    g_chain.depths.push_back(w.event_depth);
    if (g_chain.remaining-- > 0) {
        NoData inner;
        w.emit(Event::Death, e, inner);
    }
}

// Starting from 2, the calls find 2, 1 and 0 remaining. The first two nest and the third stops,
// which gives depths 1, 2 and 3.
TEST(Events, DepthRisesInsideNestedDispatchAndIsRestored) {
    Events ev;
    ev.add_handler(Event::Death, "Chain", &nest);
    GameWorld w = world_with(std::move(ev));
    g_chain = Chain{{}, 2};
    NoData d;
    w.emit(Event::Death, w.store.spawn(), d);
    EXPECT_EQ(g_chain.depths, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(w.event_depth, 0u);
}

// The limit is inclusive: depth 32 still runs. In the second run the handler at depth 32 emits
// once more, and that dispatch is refused with one log line naming depth 33. The refused emit
// returns normally, so the outer dispatches finish and the depth goes back to 0.
TEST(Events, ThirtyTwoNestedDispatchesRunAndTheThirtyThirdIsRefused) {
    Events ev;
    ev.add_handler(Event::Death, "Chain", &nest);
    GameWorld w = world_with(std::move(ev));
    w.store.spawn();
    EntityHandle e = w.store.spawn();

    logging::Capture log;
    g_chain = Chain{{}, 31};  // 32 dispatches in all
    NoData d;
    w.emit(Event::Death, e, d);
    EXPECT_EQ(g_chain.depths.size(), 32u);
    EXPECT_EQ(g_chain.depths.back(), 32u);
    EXPECT_TRUE(log.lines().empty());

    g_chain = Chain{{}, 40};
    w.emit(Event::Death, e, d);
    EXPECT_EQ(g_chain.depths.size(), 32u);  // the 33rd never ran its handlers
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               fmt::format("event recursion limit exceeded at depth 33 while dispatching death({}v{})",
                                           e.index, e.generation)});
    EXPECT_EQ(w.event_depth, 0u);

    // The world goes on dispatching afterwards.
    g_chain = Chain{{}, 0};
    w.emit(Event::Death, e, d);
    EXPECT_EQ(g_chain.depths, std::vector<std::uint32_t>{1});
}

}  // namespace
