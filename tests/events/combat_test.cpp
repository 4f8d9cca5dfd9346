// Hits, the death sequence and its taking effect once.

#include "common/world_internals.hpp"
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "events/damage.hpp"
#include "events/death.hpp"
#include "events/hunger.hpp"
#include "events/inventory.hpp"
#include "log.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"
#include "world/world_fixture.hpp"
#include "jobs/clear_job.hpp"

namespace {

// Handlers are plain function pointers and cannot capture, so the recorder writes to a global. It
// has to be emptied before each test that reads it.
std::vector<EntityHandle> g_destroyed;
void record_destroy(GameWorld&, EntityHandle e, Payload) { g_destroyed.push_back(e); }

// Registers the handlers before the world takes the table over by move. It also empties
// g_destroyed, so a test that builds its world here starts with no recorded destroys.
GameWorld combat_world() {
    Events events;
    events.add_handler(Event::OnDestroy, "Recorder", &record_destroy);
    events::damage::register_handlers(events);
    events::death::register_handlers(events);
    events::hunger::register_handlers(events);
    g_destroyed.clear();
    return make_test_world(std::move(events));
}

// Fills just the first part of the name, which is the part the death line prints. Maximum health
// is 100 whatever the starting health.
EntityHandle spawn_colonist(GameWorld& w, double health, std::string name = "Ada Stone") {
    return w.spawn_raw(Position{4, 4, "A"}, Pawn{}, Name{name, "", ""}, Vitality{health, 100.0}).first;
}

// The third field asks for the victim's job to be interrupted. With 12 points of damage, a pawn of
// 12 health dies from one such hit.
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

// The set of changed entities is emptied after the spawn, so finding the pawn there afterwards is
// the work of the hit. The hit does not ask for an interrupt, which keeps this test to health and
// death.
TEST_P(Hit, LowersHealthToNoLessThanZeroAndKillsAtZero) {
    const HitCase& c = GetParam();
    GameWorld w = combat_world();
    logging::Capture log;
    EntityHandle pawn = spawn_colonist(w, c.health);
    WorldInternals::changed(w).clear();
    DamageData hit{c.amount, EntityHandle{}, false};
    w.emit(Event::Damage, pawn, hit);
    EXPECT_EQ(w.store.get<Vitality>(pawn)->current, c.expected);
    EXPECT_EQ(w.store.get<Vitality>(pawn)->max, 100.0);
    EXPECT_TRUE(WorldInternals::changed(w).contains(pawn));
    EXPECT_EQ(w.is_pending_despawn(pawn), c.dies);
    EXPECT_EQ(log.contains("[death] Ada Stone has died"), c.dies);
}

// The smallest health that still counts as dead. The two epsilon cases deal no damage, so they
// test the threshold alone: health of exactly kEps dies and stays at kEps without being rounded to
// zero, while 2 * kEps lives.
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
    // Empty for a pawn that has an active task but no job.
    std::optional<JobType> job;
    bool interrupt;
    // Holds for the active task as well: a job and its task are kept or ended together.
    bool job_kept;
};
void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class Interrupt : public ::testing::TestWithParam<InterruptCase> {};

// The food is reserved for the pawn in each case, even without a job, so the reservation
// afterwards tells whether a job's target was released. The damage applies whether or not the job
// survives: 100 - 12 = 88.
TEST_P(Interrupt, CancelsAllButCommandedFightingAndFleeingJobs) {
    const InterruptCase& c = GetParam();
    GameWorld w = combat_world();
    EntityHandle food = w.spawn_raw(Position{5, 4, "A"}).first;
    EntityHandle pawn = spawn_colonist(w, 100.0);
    jobs::reserve(w, food, pawn);
    if (c.job) WorldInternals::insert_bare(w, pawn, Job{*c.job, 1, job_data::TargetEntity{food}, {}});
    WorldInternals::insert_bare(w, pawn, ActiveTask{task::MoveTo{5, 4, "A"}, 2});
    DamageData hit{12.0, EntityHandle{}, c.interrupt};
    w.emit(Event::Damage, pawn, hit);
    EXPECT_EQ(w.store.get<Vitality>(pawn)->current, 88.0);
    EXPECT_EQ(w.store.has<Job>(pawn), c.job && c.job_kept);
    EXPECT_EQ(w.store.has<ActiveTask>(pawn), c.job_kept);
    // Only a job names the target whose reservation is released.
    EXPECT_EQ(w.store.has<Reserved>(food), !c.job || c.job_kept);
}

// The last case repeats the eating job of the first with the interrupt flag off, so the flag alone
// accounts for the different outcome. Without a job the task still ends, but the food stays
// reserved.
INSTANTIATE_TEST_SUITE_P(Jobs, Interrupt,
                         ::testing::Values(InterruptCase{"eating", JobType::Eat, true, false},
                                           InterruptCase{"hauling", JobType::Haul, true, false},
                                           InterruptCase{"no_job_task_still_ended", std::nullopt, true, false},
                                           InterruptCase{"move_command", JobType::MoveCommand, true, true},
                                           InterruptCase{"attacking", JobType::Attack, true, true},
                                           InterruptCase{"fleeing", JobType::Flee, true, true},
                                           InterruptCase{"not_interrupting", JobType::Eat, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An entity without Vitality has no health to lower: the hit neither adds the component, nor marks
// the entity as changed, nor kills it. The interrupt does not depend on health and still removes
// the job.
TEST(Interrupt, WithoutVitalityOnlyTheJobIsCancelled) {
    GameWorld w = combat_world();
    EntityHandle golem = w.spawn_raw(Position{4, 4, "A"}, Pawn{}).first;
    WorldInternals::insert_bare(w, golem, Job{JobType::Wander, 1, job_data::None{}, {}});
    WorldInternals::changed(w).clear();
    DamageData hit = melee_hit();
    w.emit(Event::Damage, golem, hit);
    EXPECT_FALSE(w.store.has<Job>(golem));
    EXPECT_FALSE(w.store.has<Vitality>(golem));
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    EXPECT_FALSE(w.is_pending_despawn(golem));
}

// The Damage event carries NoData in place of DamageData, so the handlers cannot read a hit from
// it. Health of 10 would not survive the usual 12 points, and the job would go, if the payload
// were taken for a hit.
TEST(Interrupt, AForeignPayloadChangesNothing) {
    GameWorld w = combat_world();
    EntityHandle pawn = spawn_colonist(w, 10.0);
    WorldInternals::insert_bare(w, pawn, Job{JobType::Eat, 0, job_data::None{}, {}});
    NoData foreign;
    w.emit(Event::Damage, pawn, foreign);
    EXPECT_TRUE(w.store.has<Job>(pawn));
    EXPECT_EQ(w.store.get<Vitality>(pawn)->current, 10.0);
}

// ---- The death sequence ----

std::vector<Task> g_ended;
// Keeps the task carried by the payload, since the component itself is gone from the pawn by the
// time the test looks.
void record_ended(GameWorld&, EntityHandle, Payload p) {
    if (auto* d = p.get<ActiveTaskEndedData>()) g_ended.push_back(d->task);
}

// Emits Death directly, in a world with neither damage nor hunger handlers, so what is seen comes
// from the death sequence. The pawn gets a reservation, a job, a task and a path, and each must be
// gone afterwards. The ended task is reported once, with its own data.
TEST(Death, ClearsTheJobLogsAndDestroys) {
    Events events;
    events.add_handler(Event::ActiveTaskEnded, "Recorder", &record_ended);
    events.add_handler(Event::OnDestroy, "Recorder", &record_destroy);
    events::death::register_handlers(events);
    GameWorld w = make_test_world(std::move(events));
    // This world is not built by combat_world(), so both recorders are emptied by hand.
    g_destroyed.clear();
    g_ended.clear();
    logging::Capture log;
    EntityHandle food = w.spawn_raw(Position{5, 4, "A"}).first;
    auto [pawn, pawn_id] = w.spawn_raw(Position{4, 4, "A"}, Pawn{}, Name{"Ada Stone", "Ada", "Stone"});
    jobs::reserve(w, food, pawn);
    WorldInternals::insert_bare(w, pawn, Job{JobType::Eat, 1, job_data::TargetEntity{food}, {}});
    WorldInternals::insert_bare(w, pawn, ActiveTask{task::MoveTo{5, 4, "A"}, 1});
    WorldInternals::insert_bare(w, pawn, MovePath::from_single_area("A", {{5, 4}}));

    DeathData death;
    w.emit(Event::Death, pawn, death);
    EXPECT_FALSE(w.store.has<Reserved>(food));
    EXPECT_FALSE(w.store.has<Job>(pawn));
    EXPECT_FALSE(w.store.has<ActiveTask>(pawn));
    EXPECT_FALSE(w.store.has<MovePath>(pawn));
    EXPECT_EQ(g_ended, (std::vector<Task>{task::MoveTo{5, 4, "A"}}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[death] Ada Stone has died"});
    EXPECT_EQ(g_destroyed, std::vector<EntityHandle>{pawn});
    // The pending entry keeps the id and the area beside the handle, and the entity must be queued
    // exactly once.
    EXPECT_EQ(WorldInternals::pending_despawns(w), (std::vector<PendingDespawn>{PendingDespawn{pawn, pawn_id, WorldInternals::area_id(w, "A")}}));
    // Still in the store until the broadcast.
    EXPECT_TRUE(w.store.alive(pawn));
}

// A missing Name reads as an empty string, which leaves two spaces in the log line. The beast is
// no Pawn either: Vitality is enough to die from a hit.
TEST(Death, AnUnnamedEntityDiesWithAnEmptyName) {
    GameWorld w = combat_world();
    logging::Capture log;
    EntityHandle beast = w.spawn_raw(Position{4, 4, "A"}, Vitality{1.0, 1.0}).first;
    DamageData hit = melee_hit();
    w.emit(Event::Damage, beast, hit);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[death]  has died"});
    EXPECT_TRUE(w.is_pending_despawn(beast));
}

// The line break and the tab come out as a backslash and a letter. Written raw, the rest of the
// name would start a line of its own and read like a genuine [game] entry.
TEST(Death, AClientChosenNameWithALineBreakWritesOneLine) {
    GameWorld w = combat_world();
    logging::Capture log;
    EntityHandle pawn = spawn_colonist(w, 1.0, "Ada\n[game] Bo\t");
    DamageData hit = melee_hit();
    w.emit(Event::Damage, pawn, hit);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[death] Ada\\n[game] Bo\\t has died"});
    EXPECT_TRUE(w.is_pending_despawn(pawn));
}

// The first hit takes 12 to 0 and queues the despawn. The pawn stays in the store, so the second
// hit still reaches an entity with health 0; it must not log, destroy or queue again.
TEST(Death, TwoLethalHitsInOneTickDestroyOnce) {
    GameWorld w = combat_world();
    logging::Capture log;
    EntityHandle pawn = spawn_colonist(w, 12.0);
    DamageData first = melee_hit();
    DamageData second = melee_hit();
    w.emit(Event::Damage, pawn, first);
    w.emit(Event::Damage, pawn, second);
    EXPECT_EQ(WorldInternals::pending_despawns(w).size(), 1u);
    EXPECT_EQ(g_destroyed, std::vector<EntityHandle>{pawn});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[death] Ada Stone has died"});
    EXPECT_EQ(w.store.get<Vitality>(pawn)->current, 0.0);
}

// Hunger already stands at its maximum, so the needs tick is a second cause of death, reached
// through a different event than the hit. Both have to end in the same single death.
TEST(Death, AHitAndStarvationInOneTickDestroyOnce) {
    GameWorld w = combat_world();
    logging::Capture log;
    EntityHandle pawn = spawn_colonist(w, 12.0);
    WorldInternals::insert_bare(w, pawn, Hunger{100.0, 100.0});
    DamageData hit = melee_hit();
    w.emit(Event::Damage, pawn, hit);
    NoData tick;
    w.emit(Event::NeedsTick, pawn, tick);
    EXPECT_EQ(WorldInternals::pending_despawns(w).size(), 1u);
    EXPECT_EQ(g_destroyed, std::vector<EntityHandle>{pawn});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[death] Ada Stone has died"});
}

// The first tick lifts hunger from 99.99 to the maximum and it is held at 100. The second tick
// finds it still there and must not start another death. No hit is involved, so the pawn dies with
// its health of 50 having played no part.
TEST(Death, StarvingAtTheMaximumDiesOnce) {
    GameWorld w = combat_world();
    logging::Capture log;
    EntityHandle pawn = spawn_colonist(w, 50.0);
    WorldInternals::insert_bare(w, pawn, Hunger{99.99, 100.0});
    NoData tick;
    w.emit(Event::NeedsTick, pawn, tick);
    w.emit(Event::NeedsTick, pawn, tick);
    EXPECT_EQ(w.store.get<Hunger>(pawn)->current, 100.0);
    EXPECT_EQ(WorldInternals::pending_despawns(w).size(), 1u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[death] Ada Stone has died"});
}

// ---- Spilling what the dying carry ----

// The whole handler table, and a 20 x 20 map "A" of open ground.
GameWorld table_world() {
    // The destroy recorder is not added here, so tests on this world look at the pending despawns
    // instead of g_destroyed.
    Events events;
    events::register_all(events);
    GameWorld w = make_test_world(std::move(events));
    w.cartographer().create_map("A", 20, 20);
    return w;
}

// Both keys are needed: an inventory lists its items by id, while the store is asked by handle.
struct Carried {
    EntityHandle entity;
    std::string id;
};

// A carried item: no Position, so on no tile.
Carried carried(GameWorld& w, const char* type, std::uint32_t count, std::uint32_t max) {
    auto [e, id] = w.spawn_raw(EntityType(type), ItemStack{count, max});
    return Carried{e, id};
}

// The default health equals the damage of one melee_hit(), so a single hit kills. At (10, 10) the
// carrier is far from the edges of the 20 x 20 map, so all eight neighbouring tiles exist. The
// order of the items is the order in which they are spilled.
EntityHandle spawn_carrier(GameWorld& w, const std::vector<Carried>& items, double health = 12.0) {
    Inventory inventory;
    for (const Carried& c : items) inventory.items.push_back(c.id);
    inventory.capacity = 10;
    return w.spawn_raw(Position{10, 10, "A"}, Pawn{}, Name{"Ada Stone", "", ""}, Vitality{health, 100.0},
                       std::move(inventory))
        .first;
}

// Gives nullopt for an item that lies on no tile, so a comparison with a tile fails instead of
// reading through a null pointer.
std::optional<TilePos> tile_of(const GameWorld& w, EntityHandle e) {
    const Position* p = w.store.get<Position>(e);
    if (!p) return std::nullopt;
    return TilePos{p->x, p->y};
}

std::string spilled_line(const Carried& c) { return "[death] Spilled inventory item " + c.id.substr(0, 8); }

// The 3 apples land first and the 4 that follow join them, 7 of at most 10, so the second stack is
// despawned. Stone cannot join apples and goes to the next candidate; wood finds two tiles taken
// and goes to the third. Changing the order of the items changes these tiles.
TEST(Spill, ItemsMergeOrTakeTheNextFreeTile) {
    GameWorld w = table_world();
    logging::Capture log;
    const Carried apples = carried(w, "apple", 3, 10);
    const Carried more_apples = carried(w, "apple", 4, 10);
    const Carried stone = carried(w, "stone", 1, 5);
    const Carried wood = carried(w, "wood", 2, 5);
    EntityHandle pawn = spawn_carrier(w, {apples, more_apples, stone, wood});
    DamageData hit = melee_hit();
    w.emit(Event::Damage, pawn, hit);

    EXPECT_EQ(tile_of(w, apples.entity), (TilePos{10, 10}));  // its own tile first
    EXPECT_EQ(w.store.get<ItemStack>(apples.entity)->count, 7u);     // the second merged into it
    EXPECT_TRUE(w.is_pending_despawn(more_apples.entity));
    EXPECT_EQ(tile_of(w, stone.entity), (TilePos{10, 9}));  // (0, -1)
    EXPECT_EQ(tile_of(w, wood.entity), (TilePos{10, 11}));  // (0, +1)
    EXPECT_TRUE(w.store.get<Inventory>(pawn)->items.empty());
    // A merged item gets its line like a placed one, and the spill lines come before the death
    // line.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{spilled_line(apples), spilled_line(more_apples),
                                                     spilled_line(stone), spilled_line(wood),
                                                     "[death] Ada Stone has died"}));
    EXPECT_TRUE(w.is_pending_despawn(pawn));
}

struct TakenCase {
    const char* name;
    int taken;  // the first `taken` candidates are unusable
    TilePos expected;
};
void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.name; }

class SpillOrder : public ::testing::TestWithParam<TakenCase> {};

// The candidates in order: own tile, then up, down, left, right, then the diagonals.
constexpr TilePos kCandidates[] = {{10, 10}, {10, 9}, {10, 11}, {9, 10}, {11, 10},
                                   {9, 9},   {11, 9}, {9, 11},  {11, 11}};

// Fills the first candidates and expects the next one. With 3 taken, the own tile is blocked, the
// one above holds a rock and the one below is blocked, so the stone goes left to (9, 10).
TEST_P(SpillOrder, FirstTileNeitherBlockingNorOccupied) {
    const TakenCase& c = GetParam();
    GameWorld w = table_world();
    for (int i = 0; i < c.taken; ++i) {
        const TilePos t = kCandidates[i];
        // Alternately blocked ground and a stack of another kind that cannot take the item.
        if (i % 2 == 0) {
            w.cartographer().insert_blocked("A", t.first, t.second);
        } else {
            w.spawn_raw(Position{t.first, t.second, "A"}, EntityType("rock"), ItemStack{1, 1});
        }
    }
    const Carried stone = carried(w, "stone", 2, 5);
    EntityHandle pawn = spawn_carrier(w, {stone});
    DeathData death;
    w.emit(Event::Death, pawn, death);
    EXPECT_EQ(tile_of(w, stone.entity), c.expected);
    // The area index must agree with the item's Position; an item placed without updating it would
    // leave the tile looking free.
    EXPECT_TRUE(w.areas().tile_occupied("A", c.expected.first, c.expected.second));
}

// Each step from 0 to 8 moves the result one candidate on. With all 9 taken the item falls back to
// the carrier's own tile, even though that tile is blocked ground in this setup: an item is never
// dropped from the world for want of room.
INSTANTIATE_TEST_SUITE_P(Candidates, SpillOrder,
                         ::testing::Values(TakenCase{"own_tile", 0, {10, 10}}, TakenCase{"up", 1, {10, 9}},
                                           TakenCase{"down", 2, {10, 11}}, TakenCase{"left", 3, {9, 10}},
                                           TakenCase{"right", 4, {11, 10}}, TakenCase{"up_left", 5, {9, 9}},
                                           TakenCase{"up_right", 6, {11, 9}}, TakenCase{"down_left", 7, {9, 11}},
                                           TakenCase{"down_right", 8, {11, 11}},
                                           TakenCase{"hemmed_in_lands_on_own_tile", 9, {10, 10}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Of the 8 apples, 3 fill the stack of 7 on the own tile and 5 fill the stack of 5 below. The tile
// above is free and comes earlier in the order, yet nothing is put there: merging is tried over
// the candidates before a free tile is taken. The emptied item is despawned without ever getting a
// Position.
TEST(Spill, MergingGoesOnOverTheCandidatesUntilTheItemIsAbsorbed) {
    GameWorld w = table_world();
    EntityHandle here = w.spawn_raw(Position{10, 10, "A"}, EntityType("apple"), ItemStack{7, 10}).first;
    EntityHandle down = w.spawn_raw(Position{10, 11, "A"}, EntityType("apple"), ItemStack{5, 10}).first;
    const Carried apples = carried(w, "apple", 8, 10);
    EntityHandle pawn = spawn_carrier(w, {apples});
    DeathData death;
    w.emit(Event::Death, pawn, death);
    EXPECT_EQ(w.store.get<ItemStack>(here)->count, 10u);
    EXPECT_EQ(w.store.get<ItemStack>(down)->count, 10u);
    EXPECT_TRUE(w.is_pending_despawn(apples.entity));
    EXPECT_FALSE(w.store.has<Position>(apples.entity));
}

// Without an EntityType the item is not moved on to a free neighbour: it shares the own tile with
// the rock, giving an occupancy of 2. The id that matches no entity gets no log line and does not
// stop the item after it.
TEST(Spill, AnUntypedItemGoesOntoTheOwnTileAndUnknownIdsAreSkipped) {
    GameWorld w = table_world();
    logging::Capture log;
    w.spawn_raw(Position{10, 10, "A"}, EntityType("rock"), ItemStack{1, 1});
    auto [odd, odd_id] = w.spawn_raw(ItemStack{1, 1});
    Inventory inventory{{"no-such-item", odd_id}, 10};
    EntityHandle pawn = w.spawn_raw(Position{10, 10, "A"}, Pawn{}, std::move(inventory)).first;
    DeathData death;
    w.emit(Event::Death, pawn, death);
    EXPECT_EQ(tile_of(w, odd), (TilePos{10, 10}));
    EXPECT_EQ(WorldInternals::tile_occupancy(w).at(TileKey{"A", 10, 10}), 2u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[death] Spilled inventory item " + odd_id.substr(0, 8),
                                                     "[death]  has died"}));
}

// With no Position there is no tile to spill around, so the item stays in the inventory. The death
// itself still goes ahead.
TEST(Spill, WithoutPositionNothingIsSpilled) {
    GameWorld w = table_world();
    const Carried stone = carried(w, "stone", 1, 5);
    EntityHandle ghost = w.spawn_raw(Pawn{}, Inventory{{stone.id}, 10}).first;
    DeathData death;
    w.emit(Event::Death, ghost, death);
    EXPECT_FALSE(w.store.has<Position>(stone.entity));
    EXPECT_EQ(w.store.get<Inventory>(ghost)->items, std::vector<std::string>{stone.id});
    EXPECT_TRUE(w.is_pending_despawn(ghost));
}

// Three lethal events reach the same pawn. The first empties the inventory, so the later ones must
// find nothing more to place. Occupancy counts are checked because a second placement could leave
// the Position unchanged and still count the tile twice. The carrier standing on (10, 10) is not
// in the count: the 1 there is the stone.
TEST(Spill, TwoDeathsInOneTickPlaceEveryItemOnce) {
    GameWorld w = table_world();
    logging::Capture log;
    const Carried stone = carried(w, "stone", 1, 5);
    const Carried wood = carried(w, "wood", 1, 5);
    EntityHandle pawn = spawn_carrier(w, {stone, wood}, 12.0);
    WorldInternals::insert_bare(w, pawn, Hunger{100.0, 100.0});
    DamageData first = melee_hit();
    DamageData second = melee_hit();
    w.emit(Event::Damage, pawn, first);
    w.emit(Event::Damage, pawn, second);
    NoData tick;
    w.emit(Event::NeedsTick, pawn, tick);
    EXPECT_EQ(WorldInternals::tile_occupancy(w).at(TileKey{"A", 10, 10}), 1u);
    EXPECT_EQ(WorldInternals::tile_occupancy(w).at(TileKey{"A", 10, 9}), 1u);
    EXPECT_EQ(WorldInternals::tile_occupancy(w).size(), 2u);
    EXPECT_EQ(WorldInternals::pending_despawns(w).size(), 1u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{spilled_line(stone), spilled_line(wood),
                                                     "[death] Ada Stone has died"}));
}

}  // namespace
