// Hits, the death sequence and its taking effect once.

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events/damage.hpp"
#include "events/death.hpp"
#include "events/hunger.hpp"
#include "log.hpp"
#include "world/game_world.hpp"
#include "world/world_fixture.hpp"

namespace {

std::vector<EntityHandle> g_destroyed;
void record_destroy(GameWorld&, EntityHandle e, Payload) { g_destroyed.push_back(e); }

GameWorld combat_world() {
    Events events;
    events.add_handler(Event::OnDestroy, "Recorder", &record_destroy);
    events::damage::register_handlers(events);
    events::death::register_handlers(events);
    events::hunger::register_handlers(events);
    g_destroyed.clear();
    return make_test_world(std::move(events));
}

EntityHandle spawn_colonist(GameWorld& w, double health, std::string name = "Ada Stone") {
    return w.spawn_raw(Position{4, 4, "A"}, Pawn{}, Name{name, "", ""}, Vitality{health, 100.0}).first;
}

DamageData melee_hit() { return DamageData{12.0, EntityHandle{}, true}; }

// ---- Health ----

struct HitCase {
    const char* name;
    double health;
    double amount;
    double expected;
    bool dies;
};
void PrintTo(const HitCase& c, std::ostream* os) { *os << c.name; }

class Hit : public ::testing::TestWithParam<HitCase> {};

TEST_P(Hit, LowersHealthToNoLessThanZeroAndKillsAtZero) {
    const HitCase& c = GetParam();
    GameWorld w = combat_world();
    logging::Capture log;
    EntityHandle pawn = spawn_colonist(w, c.health);
    w.dirty_entities.clear();
    DamageData hit{c.amount, EntityHandle{}, false};
    w.emit(Event::Damage, pawn, hit);
    EXPECT_EQ(w.get<Vitality>(pawn)->current, c.expected);
    EXPECT_EQ(w.get<Vitality>(pawn)->max, 100.0);
    EXPECT_TRUE(w.dirty_entities.contains(pawn));
    EXPECT_EQ(w.is_pending_despawn(pawn), c.dies);
    EXPECT_EQ(log.contains("[death] Ada Stone has died"), c.dies);
}

constexpr double kEps = std::numeric_limits<double>::epsilon();
INSTANTIATE_TEST_SUITE_P(Health, Hit,
                         ::testing::Values(HitCase{"survives", 30.0, 12.0, 18.0, false},
                                           HitCase{"exactly_lethal", 12.0, 12.0, 0.0, true},
                                           HitCase{"overkill_held_at_zero", 5.0, 12.0, 0.0, true},
                                           HitCase{"left_at_epsilon_dies", kEps, 0.0, kEps, true},
                                           HitCase{"left_above_epsilon_lives", 2 * kEps, 0.0, 2 * kEps, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Interrupts ----

struct InterruptCase {
    const char* name;
    std::optional<JobType> job;
    bool interrupt;
    bool job_kept;
};
void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class Interrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupt, CancelsAllButCommandedFightingAndFleeingJobs) {
    const InterruptCase& c = GetParam();
    GameWorld w = combat_world();
    EntityHandle food = w.spawn_raw(Position{5, 4, "A"}, Reserved{"x"}).first;
    EntityHandle pawn = spawn_colonist(w, 100.0);
    if (c.job) w.world.insert(pawn, Job{*c.job, 1, job_data::TargetEntity{food}, {}});
    w.world.insert(pawn, ActiveTask{task::MoveTo{5, 4, "A"}, 2});
    DamageData hit{12.0, EntityHandle{}, c.interrupt};
    w.emit(Event::Damage, pawn, hit);
    EXPECT_EQ(w.get<Vitality>(pawn)->current, 88.0);
    EXPECT_EQ(w.has<Job>(pawn), c.job && c.job_kept);
    EXPECT_EQ(w.has<ActiveTask>(pawn), c.job_kept);
    // Only a job names the target whose reservation is released.
    EXPECT_EQ(w.has<Reserved>(food), !c.job || c.job_kept);
}

INSTANTIATE_TEST_SUITE_P(Jobs, Interrupt,
                         ::testing::Values(InterruptCase{"eating", JobType::Eat, true, false},
                                           InterruptCase{"hauling", JobType::Haul, true, false},
                                           InterruptCase{"no_job_task_still_ended", std::nullopt, true, false},
                                           InterruptCase{"move_command", JobType::MoveCommand, true, true},
                                           InterruptCase{"attacking", JobType::Attack, true, true},
                                           InterruptCase{"fleeing", JobType::Flee, true, true},
                                           InterruptCase{"not_interrupting", JobType::Eat, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Interrupt, WithoutVitalityOnlyTheJobIsCancelled) {
    GameWorld w = combat_world();
    EntityHandle golem = w.spawn_raw(Position{4, 4, "A"}, Pawn{}).first;
    w.world.insert(golem, Job{JobType::Wander, 1, job_data::None{}, {}});
    w.dirty_entities.clear();
    DamageData hit = melee_hit();
    w.emit(Event::Damage, golem, hit);
    EXPECT_FALSE(w.has<Job>(golem));
    EXPECT_FALSE(w.has<Vitality>(golem));
    EXPECT_TRUE(w.dirty_entities.empty());
    EXPECT_FALSE(w.is_pending_despawn(golem));
}

TEST(Interrupt, AForeignPayloadChangesNothing) {
    GameWorld w = combat_world();
    EntityHandle pawn = spawn_colonist(w, 10.0);
    w.world.insert(pawn, Job{JobType::Eat, 0, job_data::None{}, {}});
    NoData foreign;
    w.emit(Event::Damage, pawn, foreign);
    EXPECT_TRUE(w.has<Job>(pawn));
    EXPECT_EQ(w.get<Vitality>(pawn)->current, 10.0);
}

// ---- The death sequence ----

std::vector<Task> g_ended;
void record_ended(GameWorld&, EntityHandle, Payload p) {
    if (auto* d = p.get<ActiveTaskEndedData>()) g_ended.push_back(d->task);
}

TEST(Death, ClearsTheJobLogsAndDestroys) {
    Events events;
    events.add_handler(Event::ActiveTaskEnded, "Recorder", &record_ended);
    events.add_handler(Event::OnDestroy, "Recorder", &record_destroy);
    events::death::register_handlers(events);
    GameWorld w = make_test_world(std::move(events));
    g_destroyed.clear();
    g_ended.clear();
    logging::Capture log;
    EntityHandle food = w.spawn_raw(Position{5, 4, "A"}, Reserved{"x"}).first;
    auto [pawn, pawn_id] = w.spawn_raw(Position{4, 4, "A"}, Pawn{}, Name{"Ada Stone", "Ada", "Stone"});
    w.world.insert(pawn, Job{JobType::Eat, 1, job_data::TargetEntity{food}, {}});
    w.world.insert(pawn, ActiveTask{task::MoveTo{5, 4, "A"}, 1});
    w.world.insert(pawn, MovePath::from_single_area("A", {{5, 4}}));

    DeathData death;
    w.emit(Event::Death, pawn, death);
    EXPECT_FALSE(w.has<Reserved>(food));
    EXPECT_FALSE(w.has<Job>(pawn));
    EXPECT_FALSE(w.has<ActiveTask>(pawn));
    EXPECT_FALSE(w.has<MovePath>(pawn));
    EXPECT_EQ(g_ended, (std::vector<Task>{task::MoveTo{5, 4, "A"}}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[death] Ada Stone has died"});
    EXPECT_EQ(g_destroyed, std::vector<EntityHandle>{pawn});
    EXPECT_EQ(w.pending_despawns, (std::vector<PendingDespawn>{PendingDespawn{pawn, pawn_id, "A"}}));
    // Still in the store until the broadcast.
    EXPECT_TRUE(w.world.alive(pawn));
}

TEST(Death, AnUnnamedEntityDiesWithAnEmptyName) {
    GameWorld w = combat_world();
    logging::Capture log;
    EntityHandle beast = w.spawn_raw(Position{4, 4, "A"}, Vitality{1.0, 1.0}).first;
    DamageData hit = melee_hit();
    w.emit(Event::Damage, beast, hit);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[death]  has died"});
    EXPECT_TRUE(w.is_pending_despawn(beast));
}

TEST(Death, TwoLethalHitsInOneTickDestroyOnce) {
    GameWorld w = combat_world();
    logging::Capture log;
    EntityHandle pawn = spawn_colonist(w, 12.0);
    DamageData first = melee_hit();
    DamageData second = melee_hit();
    w.emit(Event::Damage, pawn, first);
    w.emit(Event::Damage, pawn, second);
    EXPECT_EQ(w.pending_despawns.size(), 1u);
    EXPECT_EQ(g_destroyed, std::vector<EntityHandle>{pawn});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[death] Ada Stone has died"});
    EXPECT_EQ(w.get<Vitality>(pawn)->current, 0.0);
}

TEST(Death, AHitAndStarvationInOneTickDestroyOnce) {
    GameWorld w = combat_world();
    logging::Capture log;
    EntityHandle pawn = spawn_colonist(w, 12.0);
    w.world.insert(pawn, Hunger{100.0, 100.0});
    DamageData hit = melee_hit();
    w.emit(Event::Damage, pawn, hit);
    NoData tick;
    w.emit(Event::NeedsTick, pawn, tick);
    EXPECT_EQ(w.pending_despawns.size(), 1u);
    EXPECT_EQ(g_destroyed, std::vector<EntityHandle>{pawn});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[death] Ada Stone has died"});
}

TEST(Death, StarvingAtTheMaximumDiesOnce) {
    GameWorld w = combat_world();
    logging::Capture log;
    EntityHandle pawn = spawn_colonist(w, 50.0);
    w.world.insert(pawn, Hunger{99.99, 100.0});
    NoData tick;
    w.emit(Event::NeedsTick, pawn, tick);
    w.emit(Event::NeedsTick, pawn, tick);
    EXPECT_EQ(w.get<Hunger>(pawn)->current, 100.0);
    EXPECT_EQ(w.pending_despawns.size(), 1u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[death] Ada Stone has died"});
}

}  // namespace
