// Needs rising and falling each needs tick, the sleep marker, and experience with its work-time modifier.

#include "common/world_internals.hpp"
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "events/eyes.hpp"
#include "events/hunger.hpp"
#include "events/leisure.hpp"
#include "events/offer_print.hpp"
#include "events/skills.hpp"
#include "events/sleep_overlay.hpp"
#include "events/tiredness.hpp"
#include "jobs/clear_job.hpp"
#include "jobs/job.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"
#include "world/world_fixture.hpp"

namespace {

// Every ordered comparison with NaN is false, so these cases show which way a threshold or limit
// test falls when it can't decide.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t kXpMax = std::numeric_limits<std::uint32_t>::max();

// Handlers are plain functions without captures, so the recorder needs a global to write to.
// needs_world empties it, so a test must build its world before causing deaths and read the list
// before building another.
std::vector<EntityHandle> g_deaths;
void record_death(GameWorld&, EntityHandle e, Payload p) {
    // An entity is recorded just when the payload really is DeathData, so a Death event sent with
    // another type shows up as a missing death.
    if (p.get<DeathData>()) g_deaths.push_back(e);
}

// The three needs modules, and a recorder in place of the death sequence.
GameWorld needs_world() {
    Events events;
    events.add_handler(Event::Death, "Recorder", &record_death);
    events::hunger::register_handlers(events);
    events::tiredness::register_handlers(events);
    events::leisure::register_handlers(events);
    // Drops deaths recorded by earlier tests in the same process.
    g_deaths.clear();
    return make_test_world(std::move(events));
}

// ---- Rates per needs tick ----

enum class Need { Hunger, Tiredness, Mood };

struct RateCase {
    const char* name;
    Need need;
    double current;
    double max;  // unused for mood
    double expected;
    // Whether the pawn is among the changed entities afterwards, which here goes with the value
    // having actually moved.
    bool marked;
    // Whether the tick emits a Death event for the pawn; of the three needs, only hunger has cases
    // that do.
    bool dies;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class NeedsTick : public ::testing::TestWithParam<RateCase> {};

// Gives a pawn a single need, sends one NeedsTick and checks the new value, the change mark and
// the deaths. All three modules are registered, so the two whose component is missing must stay
// silent.
TEST_P(NeedsTick, MovesTheNeedMarksAndKills) {
    const RateCase& c = GetParam();
    GameWorld w = needs_world();
    EntityHandle pawn;
    switch (c.need) {
        case Need::Hunger: pawn = w.store.spawn(Pawn{}, Hunger{c.current, c.max}); break;
        case Need::Tiredness: pawn = w.store.spawn(Pawn{}, Tiredness{c.current, c.max}); break;
        case Need::Mood: pawn = w.store.spawn(Pawn{}, Mood{c.current}); break;
    }
    NoData tick;
    w.emit(Event::NeedsTick, pawn, tick);
    double now = 0.0;
    switch (c.need) {
        case Need::Hunger: now = w.store.get<Hunger>(pawn)->current; break;
        case Need::Tiredness: now = w.store.get<Tiredness>(pawn)->current; break;
        case Need::Mood: now = w.store.get<Mood>(pawn)->current; break;
    }
    // NaN is not equal to itself, so an equality check could not confirm that the value stayed
    // NaN.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(now));
    } else {
        EXPECT_DOUBLE_EQ(now, c.expected);
    }
    EXPECT_EQ(WorldInternals::changed(w).contains(pawn), c.marked);
    // Compares the whole list, so a second death for the same tick would fail as well as a missing
    // one.
    EXPECT_EQ(g_deaths, c.dies ? std::vector<EntityHandle>{pawn} : std::vector<EntityHandle>{});
}

// Hunger 99.99 + 0.02 would be 100.01, is held at 100 and kills in that same tick. Starting at 100
// it kills again but is not marked, since nothing moved, and 120 is not pulled back to 100.
// Tiredness 99.99 + 0.015 is held at 100 without a death. Mood 0.005 - 0.01 would be -0.005 and
// stops at 0, while a mood already at -3 is not raised. A NaN value or maximum leaves the need as
// it was and kills nobody.
INSTANTIATE_TEST_SUITE_P(
    Rates, NeedsTick,
    ::testing::Values(RateCase{"hunger_rises_by_0_02", Need::Hunger, 10.0, 100.0, 10.02, true, false},
                      RateCase{"hunger_reaching_max_kills_in_the_same_call", Need::Hunger, 99.99, 100.0, 100.0, true,
                               true},
                      RateCase{"hunger_held_at_max", Need::Hunger, 99.995, 100.0, 100.0, true, true},
                      RateCase{"hunger_at_max_kills_again_unmarked", Need::Hunger, 100.0, 100.0, 100.0, false, true},
                      RateCase{"hunger_above_max_kills_unchanged", Need::Hunger, 120.0, 100.0, 120.0, false, true},
                      RateCase{"hunger_nan_changes_and_kills_nothing", Need::Hunger, kNaN, 100.0, kNaN, false, false},
                      RateCase{"hunger_nan_max_changes_and_kills_nothing", Need::Hunger, 10.0, kNaN, 10.0, false,
                               false},
                      RateCase{"tiredness_rises_by_0_015", Need::Tiredness, 10.0, 100.0, 10.015, true, false},
                      RateCase{"tiredness_held_at_max", Need::Tiredness, 99.99, 100.0, 100.0, true, false},
                      RateCase{"tiredness_at_max_stays_unmarked", Need::Tiredness, 100.0, 100.0, 100.0, false, false},
                      RateCase{"mood_falls_by_0_01", Need::Mood, 50.0, 0.0, 49.99, true, false},
                      RateCase{"mood_held_at_zero", Need::Mood, 0.005, 0.0, 0.0, true, false},
                      RateCase{"mood_at_zero_stays_unmarked", Need::Mood, 0.0, 0.0, 0.0, false, false},
                      RateCase{"mood_negative_stays_unmarked", Need::Mood, -3.0, 0.0, -3.0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The handler keeps no memory of a death it has reported: three ticks at the maximum give three
// Death events. The ticks after the first leave the value alone and so add no mark.
TEST(NeedsTick, HungerHeldExactlyAtMaxAfterManyTicks) {
    GameWorld w = needs_world();
    EntityHandle pawn = w.store.spawn(Pawn{}, Hunger{99.99, 100.0});
    NoData tick;
    w.emit(Event::NeedsTick, pawn, tick);
    EXPECT_EQ(w.store.get<Hunger>(pawn)->current, 100.0);  // exactly, not 100.00999...
    // Forgets the mark of the first tick, so that the final check speaks for the two later ticks
    // alone.
    WorldInternals::changed(w).clear();
    w.emit(Event::NeedsTick, pawn, tick);
    w.emit(Event::NeedsTick, pawn, tick);
    EXPECT_EQ(g_deaths.size(), 3u);
    EXPECT_TRUE(WorldInternals::changed(w).empty());
}

TEST(NeedsTick, AnEntityWithoutNeedsIsLeftAlone) {
    GameWorld w = needs_world();
    EntityHandle rock = w.store.spawn(Position{1, 1, "A"});
    NoData tick;
    w.emit(Event::NeedsTick, rock, tick);
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    EXPECT_TRUE(g_deaths.empty());
}

// ---- Sleep offer threshold (the Eat and Leisure thresholds also need their searches: see offers) ----

struct SleepCase {
    const char* name;
    // Without a value the pawn has no Tiredness component.
    std::optional<double> tiredness;
    bool offered;
};
void PrintTo(const SleepCase& c, std::ostream* os) { *os << c.name; }

class SleepOffer : public ::testing::TestWithParam<SleepCase> {};

// The hunger and leisure modules are registered too, but the pawn has neither need, so the list
// may hold the sleep offer or nothing.
TEST_P(SleepOffer, FromSixty) {
    const SleepCase& c = GetParam();
    GameWorld w = needs_world();
    EntityHandle pawn = w.store.spawn(Pawn{});
    if (c.tiredness) WorldInternals::insert_bare(w, pawn, Tiredness{*c.tiredness, 100.0});
    GetJobOffersData offers;
    w.emit(Event::GetJobOffers, pawn, offers);
    if (c.offered) {
        // Compares complete offers, so a duplicate or a change in any field fails, not just a
        // missing offer.
        EXPECT_EQ(offers.offers,
                  (std::vector<IdleOffer>{IdleOffer{job_data::None{}, std::nullopt, 108, JobType::Sleep}}));
    } else {
        EXPECT_TRUE(offers.offers.empty());
    }
}

// The threshold is inclusive: 60 offers sleep and 59.99 does not. NaN falls on the side of no
// offer.
INSTANTIATE_TEST_SUITE_P(Thresholds, SleepOffer,
                         ::testing::Values(SleepCase{"below_sixty", 59.99, false}, SleepCase{"sixty", 60.0, true},
                                           SleepCase{"above", 95.0, true}, SleepCase{"nan", kNaN, false},
                                           SleepCase{"no_tiredness", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Eat and Leisure offers: a threshold, then a search ----

// Sight and the two offers that search the map.
GameWorld search_offer_world() {
    // The tiredness module is left out, so no sleep offer can get into the results.
    Events events;
    events::eyes::register_handlers(events);
    events::hunger::register_handlers(events);
    events::leisure::register_handlers(events);
    return make_test_world(std::move(events));
}

// One struct serves both tables; which need its number fills is decided by the eat flag passed to
// search_offers.
struct SearchOfferCase {
    const char* name;
    double need;        // hunger for Eat, mood for Leisure
    bool cooldown;      // EatNeedCooldown on the pawn
    int target;         // 0: none, 1: in sight, 2: in sight but reserved, 3: out of sight
    bool offered;
};
void PrintTo(const SearchOfferCase& c, std::ostream* os) { *os << c.name; }

// A pawn at (5, 5) in "A" (default sight 10); the target 3 tiles away, or 12 tiles away out of sight.
std::vector<IdleOffer> search_offers(const SearchOfferCase& c, bool eat) {
    // A new world for each call, so no target or reservation carries over between cases.
    GameWorld w = search_offer_world();
    EntityHandle pawn = w.spawn_raw(Position{5, 5, "A"}, Pawn{}).first;
    if (eat) {
        // The pawn gets Hunger or Mood but not both, so an offer in the result can only come from
        // the module under test.
        WorldInternals::insert_bare(w, pawn, Hunger{c.need, 100.0});
    } else {
        WorldInternals::insert_bare(w, pawn, Mood{c.need});
    }
    if (c.cooldown) WorldInternals::insert_bare(w, pawn, EatNeedCooldown{500});
    if (c.target != 0) {
        // The pawn is at x = 5 in the same row, so x = 8 is 3 tiles away and x = 17 is 12, past
        // the sight of 10.
        const std::int32_t x = c.target == 3 ? 17 : 8;
        EntityHandle thing = w.spawn_raw(Position{x, 5, "A"}).first;
        if (eat) {
            WorldInternals::insert_bare(w, thing, Edible{20.0});
        } else {
            WorldInternals::insert_bare(w, thing, LeisureItem{50.0});
        }
        // The item stays in plain sight, so its reservation is the sole difference from target 1.
        if (c.target == 2) WorldInternals::insert_bare(w, thing, Reserved{"x"});
    }
    GetJobOffersData data;
    w.emit(Event::GetJobOffers, pawn, data);
    return data.offers;
}

class EatOffer : public ::testing::TestWithParam<SearchOfferCase> {};

// Hunger alone is not enough: the offer also needs something edible that the search can find and
// that isn't reserved.
TEST_P(EatOffer, FromFiftyWhenFoodIsKnown) {
    const SearchOfferCase& c = GetParam();
    const std::vector<IdleOffer> expected =
        c.offered ? std::vector<IdleOffer>{IdleOffer{job_data::None{}, std::nullopt, 110, JobType::Eat}}
                  : std::vector<IdleOffer>{};
    EXPECT_EQ(search_offers(c, true), expected);
}

// Exactly 50 counts as hungry, 49.99 does not. The later rows use a hunger of 99, far past the
// threshold, so that the cooldown or the target must be what withholds the offer.
INSTANTIATE_TEST_SUITE_P(Thresholds, EatOffer,
                         ::testing::Values(SearchOfferCase{"below_fifty", 49.99, false, 1, false},
                                           SearchOfferCase{"fifty", 50.0, false, 1, true},
                                           SearchOfferCase{"starving", 99.0, false, 1, true},
                                           SearchOfferCase{"nan", kNaN, false, 1, false},
                                           SearchOfferCase{"cooldown", 99.0, true, 1, false},
                                           SearchOfferCase{"no_food", 99.0, false, 0, false},
                                           SearchOfferCase{"food_reserved", 99.0, false, 2, false},
                                           SearchOfferCase{"food_out_of_sight", 99.0, false, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class LeisureOffer : public ::testing::TestWithParam<SearchOfferCase> {};

// The opposite direction to hunger: a low mood raises the offer, so the threshold is an upper
// bound.
TEST_P(LeisureOffer, FromThirtyDownWhenALeisureItemIsKnown) {
    const SearchOfferCase& c = GetParam();
    const std::vector<IdleOffer> expected =
        c.offered ? std::vector<IdleOffer>{IdleOffer{job_data::None{}, std::nullopt, 107, JobType::Leisure}}
                  : std::vector<IdleOffer>{};
    EXPECT_EQ(search_offers(c, false), expected);
}

// The bound is inclusive, with 30 offering and 30.01 not. The rows about the target use a mood of
// 10, so the missing offer there comes from the search and not from the threshold. NaN gives no
// offer although an item is in sight.
INSTANTIATE_TEST_SUITE_P(Thresholds, LeisureOffer,
                         ::testing::Values(SearchOfferCase{"above_thirty", 30.01, false, 1, false},
                                           SearchOfferCase{"thirty", 30.0, false, 1, true},
                                           SearchOfferCase{"gloomy", 0.0, false, 1, true},
                                           SearchOfferCase{"nan", kNaN, false, 1, false},
                                           SearchOfferCase{"no_item", 10.0, false, 0, false},
                                           SearchOfferCase{"item_reserved", 10.0, false, 2, false},
                                           SearchOfferCase{"item_out_of_sight", 10.0, false, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Food lies one tile away from the start, so the first empty result is due to the missing Hunger
// alone.
TEST(EatOffer, WithoutHungerOrWithAForeignPayloadNothing) {
    GameWorld w = search_offer_world();
    EntityHandle pawn = w.spawn_raw(Position{5, 5, "A"}, Pawn{}).first;
    w.spawn_raw(Position{6, 5, "A"}, Edible{20.0});
    GetJobOffersData data;
    w.emit(Event::GetJobOffers, pawn, data);
    EXPECT_TRUE(data.offers.empty());
    WorldInternals::insert_bare(w, pawn, Hunger{80.0, 100.0});
    // A mood of 0 passes the leisure threshold, but the world holds food and no leisure item, so
    // that module still offers nothing.
    WorldInternals::insert_bare(w, pawn, Mood{0.0});
    NoData foreign;
    w.emit(Event::GetJobOffers, pawn, foreign);  // nothing to write into, nothing breaks
    // Reuses the payload that was checked to be empty, so the single offer counted below comes
    // from this emit.
    w.emit(Event::GetJobOffers, pawn, data);
    EXPECT_EQ(data.offers.size(), 1u);  // Eat; no leisure item to be found
}

// ---- Sleep overlay ----

GameWorld overlay_world() {
    Events events;
    events::sleep_overlay::register_handlers(events);
    return make_test_world(std::move(events));
}

// Follows one sleep from start to end: the start event adds the Sleeping marker and the end event
// removes it, and each marks the pawn as changed.
TEST(SleepOverlay, ASleepTaskMarksThePawnAndItsEndUnmarksIt) {
    GameWorld w = overlay_world();
    EntityHandle pawn = w.store.spawn(Pawn{});
    ActiveTaskStartedData started{task::SleepAt{pawn, 500}};
    w.emit(Event::ActiveTaskStarted, pawn, started);
    EXPECT_TRUE(w.store.has<Sleeping>(pawn));
    EXPECT_TRUE(WorldInternals::changed(w).contains(pawn));

    // Clears the mark left by the start, so that the next one must come from the end event.
    WorldInternals::changed(w).clear();
    ActiveTaskEndedData ended{task::SleepAt{pawn, 500}};
    w.emit(Event::ActiveTaskEnded, pawn, ended);
    EXPECT_FALSE(w.store.has<Sleeping>(pawn));
    EXPECT_TRUE(WorldInternals::changed(w).contains(pawn));

    // Ending a sleep without the marker still marks the pawn.
    WorldInternals::changed(w).clear();
    w.emit(Event::ActiveTaskEnded, pawn, ended);
    EXPECT_TRUE(WorldInternals::changed(w).contains(pawn));
}

TEST(SleepOverlay, ACancelledSleepLosesTheMarker) {
    GameWorld w = overlay_world();
    EntityHandle bed = w.store.spawn(Position{2, 2, "A"});
    // Writes a sleep in progress straight into the store: job, active task and marker are there
    // without a start event. clear_job then has to take away both the task and the marker.
    EntityHandle pawn = w.store.spawn(Pawn{}, Sleeping{}, Job{JobType::Sleep, 1, job_data::TargetEntity{bed}, {}},
                                      ActiveTask{task::SleepAt{bed, 500}, 40});
    jobs::clear_job(w, pawn);
    EXPECT_FALSE(w.store.has<Sleeping>(pawn));
    EXPECT_FALSE(w.store.has<ActiveTask>(pawn));
}

// Checks that the marker depends on the task kind, on the entity being a pawn and on the payload
// type. The pawn begins with the marker so that a wrong removal would show.
TEST(SleepOverlay, OtherTasksAndOtherEntitiesAreLeftAlone) {
    GameWorld w = overlay_world();
    EntityHandle pawn = w.store.spawn(Pawn{}, Sleeping{});
    EntityHandle bed = w.store.spawn(Position{2, 2, "A"});
    ActiveTaskStartedData relax_started{task::Relax{bed, 200}};
    w.emit(Event::ActiveTaskStarted, bed, relax_started);
    ActiveTaskEndedData relax_ended{task::Relax{bed, 200}};
    w.emit(Event::ActiveTaskEnded, pawn, relax_ended);
    EXPECT_TRUE(w.store.has<Sleeping>(pawn));  // an ended Relax leaves the marker alone
    ActiveTaskStartedData sleep_started{task::SleepAt{bed, 500}};
    w.emit(Event::ActiveTaskStarted, bed, sleep_started);  // not a pawn
    EXPECT_FALSE(w.store.has<Sleeping>(bed));
    // The event matches the end of a task, but the payload doesn't say which task, so the marker
    // must stay.
    NoData foreign;
    w.emit(Event::ActiveTaskEnded, pawn, foreign);
    EXPECT_TRUE(w.store.has<Sleeping>(pawn));
    // Covers all four events above: none of them may leave any entity marked.
    EXPECT_TRUE(WorldInternals::changed(w).empty());
}

// ---- Skills ----

GameWorld skills_world() {
    Events events;
    events::skills::register_handlers(events);
    return make_test_world(std::move(events));
}

struct ModifierCase {
    const char* name;
    std::optional<std::uint32_t> xp;  // none: the skill has no entry
    // The modifier after the event, where 1.0 is no reduction and 0.55 is the smallest the table
    // expects.
    double expected;
};
void PrintTo(const ModifierCase& c, std::ostream* os) { *os << c.name; }

class SkillModifier : public ::testing::TestWithParam<ModifierCase> {};

TEST_P(SkillModifier, ThreePercentPerLevelDownToFiftyFive) {
    const ModifierCase& c = GetParam();
    GameWorld w = skills_world();
    Skills skills;
    skills.xp["Chop"] = 5000;  // another skill's experience plays no part
    if (c.xp) skills.xp["Mine"] = *c.xp;
    EntityHandle pawn = w.store.spawn(Pawn{}, skills);
    // The handler replaces what the caller set; it does not multiply into it.
    GetSkillWorkModifierData data{"Mine", 0.5};
    w.emit(Event::GetSkillWorkModifier, pawn, data);
    EXPECT_DOUBLE_EQ(data.modifier, c.expected);
}

// Each full 100 experience is one level and takes 0.03 off 1.0. So 199 is still level 1 with 0.97,
// and 1400 is level 14 with 1 - 0.42 = 0.58. Level 15 gives 0.55, and level 16 would give 0.52 but
// is held at 0.55. The largest 32-bit value checks that a huge level stays at that floor too. A
// skill with no entry counts as level 0.
INSTANTIATE_TEST_SUITE_P(Levels, SkillModifier,
                         ::testing::Values(ModifierCase{"missing_skill", std::nullopt, 1.0},
                                           ModifierCase{"xp_0", 0u, 1.0}, ModifierCase{"xp_99", 99u, 1.0},
                                           ModifierCase{"xp_100", 100u, 0.97}, ModifierCase{"xp_199", 199u, 0.97},
                                           ModifierCase{"xp_1000", 1000u, 0.7}, ModifierCase{"xp_1400", 1400u, 0.58},
                                           ModifierCase{"xp_1500", 1500u, 0.55},
                                           ModifierCase{"xp_1600", 1600u, 0.55},
                                           ModifierCase{"xp_max", kXpMax, 0.55}),
                         [](const auto& info) { return std::string(info.param.name); });

// Having no Skills component differs from having one without the entry: here the handler writes
// nothing, whereas for a missing entry it sets 1.0.
TEST(SkillModifier, WithoutSkillsTheCallersValueStays) {
    GameWorld w = skills_world();
    EntityHandle pawn = w.store.spawn(Pawn{});
    GetSkillWorkModifierData data{"Mine", 1.0};
    w.emit(Event::GetSkillWorkModifier, pawn, data);
    EXPECT_EQ(data.modifier, 1.0);
}

struct TrainedCase {
    const char* name;
    Task task;
    // No value means that finishing the task trains nothing.
    std::optional<std::string_view> skill;
};
void PrintTo(const TrainedCase& c, std::ostream* os) { *os << c.name; }

class SkillTrained : public ::testing::TestWithParam<TrainedCase> {};

// Checks the mapping twice, once through skill_trained_by itself and once through the event, so
// the handler can't drift away from the function.
TEST_P(SkillTrained, FinishedTaskAddsFifteenToItsSkill) {
    const TrainedCase& c = GetParam();
    EXPECT_EQ(events::skills::skill_trained_by(c.task), c.skill);
    GameWorld w = skills_world();
    EntityHandle pawn = w.store.spawn(Pawn{}, Skills{});
    WorkTaskCompletedData done{c.task};
    w.emit(Event::WorkTaskCompleted, pawn, done);
    const Skills* skills = w.store.get<Skills>(pawn);
    if (c.skill) {
        // Compares the entire map: the entry is created on first use with 15, and no other skill
        // may appear.
        EXPECT_EQ(skills->xp, (FlatMap<std::string, std::uint32_t>{{std::string(*c.skill), 15u}}));
        EXPECT_TRUE(WorldInternals::changed(w).contains(pawn));
    } else {
        EXPECT_TRUE(skills->xp.empty());
        // A task that trains nothing must not mark the pawn either.
        EXPECT_FALSE(WorldInternals::changed(w).contains(pawn));
    }
}

// Just fills the target field of the tasks; the skill tests spawn no entity for it, so the results
// must not depend on the target being alive.
const EntityHandle kThing{7, 1};
// For PickUp, Drop and Deliver the number decides: 0 trains nothing, while 6 or 8 trains Haul. For
// the others the task type decides, and the skill name may differ from it: Build trains
// Construction, Plant trains Growing and Melee trains Attack. Wait, Consume, SleepAt and Relax
// carry nonzero numbers as well but train nothing.
INSTANTIATE_TEST_SUITE_P(
    Tasks, SkillTrained,
    ::testing::Values(TrainedCase{"eat_pickup_without_work", task::PickUp{kThing, 0, std::nullopt}, std::nullopt},
                      TrainedCase{"haul_pickup", task::PickUp{kThing, 6, 2u}, "Haul"},
                      TrainedCase{"drop_without_work", task::Drop{0}, std::nullopt},
                      TrainedCase{"drop", task::Drop{6}, "Haul"},
                      TrainedCase{"deliver_without_work", task::Deliver{kThing, 0}, std::nullopt},
                      TrainedCase{"deliver", task::Deliver{kThing, 8}, "Haul"},
                      TrainedCase{"harvest", task::Harvest{kThing, 40}, "Harvest"},
                      TrainedCase{"chop", task::Chop{kThing, 40}, "Chop"},
                      TrainedCase{"mine", task::Mine{kThing, 60}, "Mine"},
                      TrainedCase{"build", task::Build{kThing, 60}, "Construction"},
                      TrainedCase{"plant", task::Plant{kThing, 60}, "Growing"},
                      TrainedCase{"craft", task::CraftWork{kThing, 30}, "Craft"},
                      TrainedCase{"melee", task::Melee{kThing, 12}, "Attack"},
                      TrainedCase{"move_to", task::MoveTo{1, 2, "A"}, std::nullopt},
                      TrainedCase{"move_toward", task::MoveToward{1, 2, "A"}, std::nullopt},
                      TrainedCase{"wait", task::Wait{20}, std::nullopt},
                      TrainedCase{"consume", task::Consume{kThing, 1}, std::nullopt},
                      TrainedCase{"sleep", task::SleepAt{kThing, 500}, std::nullopt},
                      TrainedCase{"relax", task::Relax{kThing, 200}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Experience in one skill before and after a single finished task, to show what happens near the
// top of the 32-bit range.
struct SaturationCase {
    const char* name;
    std::uint32_t before;
    std::uint32_t after;
};
void PrintTo(const SaturationCase& c, std::ostream* os) { *os << c.name; }

class SkillExperience : public ::testing::TestWithParam<SaturationCase> {};

// Starts from an existing entry, so this covers adding to a skill, where the SkillTrained cases
// cover creating one.
TEST_P(SkillExperience, Saturates) {
    const SaturationCase& c = GetParam();
    GameWorld w = skills_world();
    EntityHandle pawn = w.store.spawn(Pawn{}, Skills{{{"Mine", c.before}}});
    WorkTaskCompletedData done{task::Mine{kThing, 60}};
    w.emit(Event::WorkTaskCompleted, pawn, done);
    EXPECT_EQ(w.store.get<Skills>(pawn)->xp.at("Mine"), c.after);
}

// Each task adds 15. From 15 below the maximum the sum fits exactly. From 14 below, a plain
// unsigned addition would wrap round to 0 and wipe out the skill, so the sum stops at the maximum
// instead.
INSTANTIATE_TEST_SUITE_P(Sums, SkillExperience,
                         ::testing::Values(SaturationCase{"zero", 0u, 15u}, SaturationCase{"plain", 85u, 100u},
                                           SaturationCase{"exactly_fits", kXpMax - 15, kXpMax},
                                           SaturationCase{"less_than_15_below", kXpMax - 14, kXpMax},
                                           SaturationCase{"at_max_stays", kXpMax, kXpMax}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SkillExperience, WithoutSkillsOrWithAForeignPayloadNothingChanges) {
    GameWorld w = skills_world();
    // Has no Skills component, and finishing a task must not give it one.
    EntityHandle plain = w.store.spawn(Pawn{});
    WorkTaskCompletedData done{task::Mine{kThing, 60}};
    w.emit(Event::WorkTaskCompleted, plain, done);
    EXPECT_FALSE(w.store.has<Skills>(plain));
    EntityHandle skilled = w.store.spawn(Pawn{}, Skills{});
    NoData foreign;
    w.emit(Event::WorkTaskCompleted, skilled, foreign);
    GetSkillWorkModifierData modifier{"Mine", 1.0};
    // This payload belongs to another event of the same module and names a skill, yet it must be
    // turned down by its type just like NoData.
    w.emit(Event::WorkTaskCompleted, skilled, modifier);
    EXPECT_TRUE(w.store.get<Skills>(skilled)->xp.empty());
    EXPECT_TRUE(WorldInternals::changed(w).empty());
}

}  // namespace
