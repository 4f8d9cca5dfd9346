/*
 * Completes Consume, SleepAt and Relax tasks in small worlds and checks what is left of the pawn,
 * its target and the log. Most tests are tables: a row builds a new world, adds the components it
 * names, clears the changed set, starts a log capture and calls complete_task once, in that order,
 * so that the checks see the effects of the completion alone. An empty optional in a row stands
 * for a component left out or a log line that must not appear. Destroy events are counted in a
 * global that has to be reset before each world that uses it.
 */
#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "jobs/tasks/need_tasks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "jobs/tasks/tasks.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "tasks_fixture.hpp"

namespace {

using namespace tasks_test;

// Global because the handler is a plain function with no state of its own. It outlives the worlds,
// so a count left by one case would show up in the next without a reset.
int g_destroys = 0;
void count_destroy(GameWorld&, EntityHandle, Payload) { ++g_destroys; }

// Resets the counter while it builds the handlers, so a world given these events starts from 0.
// The events move into the world, which is why each case asks for a new set.
Events counting_destroys() {
    g_destroys = 0;
    Events ev;
    ev.add_handler(Event::OnDestroy, "Test", &count_destroy);
    return ev;
}

// Gives the expected line the shape of the captured lines. No line becomes an empty list, so a row
// without a log text demands silence instead of skipping the check.
std::vector<std::string> lines_of(std::optional<std::string> line) {
    return line ? std::vector<std::string>{*line} : std::vector<std::string>{};
}

// ---- Consume ----

TEST(ConsumeCompletion, EatsUnitsOffHungerAndUsesUpTheStack) {
    // When hunger is none, hunger_after is not looked at, and the 0.0 in that row only fills the
    // field.
    struct Case {
        const char* name;
        std::optional<double> nutrition;    // none: no Edible
        std::optional<std::uint32_t> stack;  // count of 10 at most; none: no ItemStack
        std::uint32_t units;
        std::optional<double> hunger;  // none: the pawn has no Hunger
        double hunger_after;
        std::optional<std::uint32_t> left;  // none: the item is used up
        std::optional<std::string> log;
    };
    // Units are held between 1 and what the stack has: 3 units asked of a stack of 2 eat 2, which
    // takes 2 x 10 off 50 and leaves 30. The log gives the full nutrition even where hunger stops
    // at 0: 30 x 2 is logged as 60 although only 50 could be taken off.
    const Case cases[] = {
        {"units 0 eats one", 10.0, 5, 0, 50.0, 40.0, 4, "[jobs] Ate: hunger reduced by 10 (1u)"},
        {"units 3 of a stack of 2 eats 2", 10.0, 2, 3, 50.0, 30.0, std::nullopt,
         "[jobs] Ate: hunger reduced by 20 (2u)"},
        {"30 twice on hunger 50 stops at 0", 30.0, 2, 2, 50.0, 0.0, std::nullopt,
         "[jobs] Ate: hunger reduced by 60 (2u)"},
        {"a fraction of nutrition", 12.5, 4, 1, 20.0, 7.5, 3, "[jobs] Ate: hunger reduced by 12.5 (1u)"},
        {"nutrition 0 eats without a word", 0.0, 3, 2, 50.0, 50.0, 1, std::nullopt},
        {"no Edible counts as nutrition 0", std::nullopt, 3, 1, 50.0, 50.0, 2, std::nullopt},
        {"negative nutrition reduces nothing", -5.0, 3, 1, 50.0, 50.0, 2, std::nullopt},
        {"a pawn without Hunger still eats", 10.0, 3, 1, std::nullopt, 0.0, 2, std::nullopt},
        {"no ItemStack is one unit", 10.0, std::nullopt, 4, 50.0, 40.0, std::nullopt,
         "[jobs] Ate: hunger reduced by 10 (1u)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = task_world(Registry{}, counting_destroys());
        EntityHandle pawn = pawn_at(w, 2, 2);
        if (c.hunger) WorldInternals::insert_bare(w, pawn, Hunger{*c.hunger, 100.0});
        WorldInternals::insert_bare(w, pawn, EatNeedCooldown{120});
        const auto [food, id] = carry(w, pawn, "Berry", c.stack.value_or(1), 10);
        // carry gives the item an ItemStack in any case, so the row without one takes it off
        // afterwards; the 1 from value_or is only there to make the call.
        if (!c.stack) WorldInternals::remove_bare<ItemStack>(w, food);
        if (c.nutrition) WorldInternals::insert_bare(w, food, Edible{*c.nutrition});
        // Drops whatever the setup marked. It has to stay between the last insert and the
        // completion, or the checks on the changed set could pass because of the setup.
        WorldInternals::changed(w).clear();
        logging::Capture log;

        jobs::tasks::complete_task(w, pawn, task::Consume{food, c.units});

        EXPECT_EQ(log.lines(), lines_of(c.log));
        if (c.hunger) {
            EXPECT_EQ(w.store.get<Hunger>(pawn)->current, c.hunger_after);
        }
        // The cooldown ends in every row, also where the food had no nutrition or the pawn has no
        // Hunger.
        EXPECT_FALSE(w.store.has<EatNeedCooldown>(pawn));
        // Asks for the pawn alone rather than comparing the whole set, since the food is marked as
        // well when some of it is left.
        EXPECT_TRUE(WorldInternals::changed(w).contains(pawn));
        if (c.left) {
            EXPECT_EQ(count_of(w, food), c.left);
            EXPECT_TRUE(WorldInternals::changed(w).contains(food));
            // The inventory holds ids, not units, so eating part of a stack leaves its entry in
            // place.
            EXPECT_EQ(items_of(w, pawn), std::vector<std::string>{id});
        } else {
            // Used up: gone from the world at once, unannounced (clients never saw it).
            EXPECT_FALSE(w.store.alive(food));
            EXPECT_TRUE(items_of(w, pawn).empty());
            EXPECT_FALSE(w.entity_by_id(id).has_value());
            EXPECT_FALSE(WorldInternals::entity_to_id(w).contains(food));
            EXPECT_TRUE(WorldInternals::pending_despawns(w).empty());
            // Together with the empty despawn list this tells immediate removal from
            // destroy_entity, which would have queued the food for later.
            EXPECT_EQ(g_destroys, 0);
        }
    }
}

TEST(ConsumeCompletion, UsedUpFoodLeavesEveryEntryOfItsId) {
    GameWorld w = task_world();
    EntityHandle pawn = pawn_at(w, 2, 2);
    const auto [food, id] = carry(w, pawn, "Berry", 1);
    const auto [other, other_id] = carry(w, pawn, "Wood", 1);
    // The inventory now reads Berry, Wood, Berry, with the same Berry id twice. Taking out just
    // the first match would leave an id that leads to no entity.
    WorldInternals::edit<Inventory>(w, pawn)->items.push_back(id);
    jobs::tasks::complete_task(w, pawn, task::Consume{food, 1});
    EXPECT_EQ(items_of(w, pawn), std::vector<std::string>{other_id});
    EXPECT_TRUE(w.store.alive(other));
}

// Food gone from the world, or spoiled this tick and only waiting for its removal.
TEST(ConsumeCompletion, FoodThatVanishedFeedsNothingButEndsTheCooldown) {
    // despawn_now takes the entity out at once, while destroy_entity leaves it in the store with
    // its components until a later removal. The completion has to treat both as food that is gone.
    for (bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "removed" : "destroyed this tick");
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 2, 2);
        WorldInternals::insert_bare(w, pawn, Hunger{60.0, 100.0});
        WorldInternals::insert_bare(w, pawn, EatNeedCooldown{10});
        const auto [food, id] = carry(w, pawn, "Berry", 3);
        const auto [other, other_id] = carry(w, pawn, "Wood", 1);
        WorldInternals::insert_bare(w, food, Edible{20.0});
        if (removed) {
            w.despawn_now(food);
        } else {
            w.destroy_entity(food);
        }
        // Both ways of removing the food may mark entities, so the set is cleared after them and
        // not before.
        WorldInternals::changed(w).clear();
        logging::Capture log;
        jobs::tasks::complete_task(w, pawn, task::Consume{food, 2});
        // Two units of 20 would have brought 60 down to 20, so an unchanged 60 shows that nothing
        // was eaten.
        EXPECT_EQ(w.store.get<Hunger>(pawn)->current, 60.0);
        EXPECT_FALSE(w.store.has<EatNeedCooldown>(pawn));
        EXPECT_EQ(WorldInternals::changed(w), EntitySet{pawn});
        // The id of the lost food stays in the inventory here; this completion only tidies up
        // after food it has used up itself.
        EXPECT_EQ(items_of(w, pawn), (std::vector<std::string>{id, other_id}));
        // A removed entity has no stack to read, while the destroyed one still has its 3 units,
        // untouched.
        EXPECT_EQ(count_of(w, food), removed ? std::nullopt : std::optional<std::uint32_t>(3));
        EXPECT_TRUE(w.store.alive(other));
        EXPECT_TRUE(log.lines().empty());
    }
}

// ---- SleepAt ----

TEST(SleepAtCompletion, ABedRestsMoreThanTheGround) {
    struct Case {
        const char* name;
        bool bed;
        std::optional<double> tiredness;
        double after;
        std::optional<std::string> log;
    };
    // A bed takes off 400 and the ground 200, with a floor of 0: 500 in a bed ends at 100, 350 in
    // a bed at 0. The log names the full amount even where less was left to take.
    const Case cases[] = {
        {"a bed from 350", true, 350.0, 0.0, "[jobs] Slept: tiredness reduced by 400"},
        {"a bed from 500", true, 500.0, 100.0, "[jobs] Slept: tiredness reduced by 400"},
        {"the ground from 350", false, 350.0, 150.0, "[jobs] Slept (ground): tiredness reduced by 200"},
        {"the ground from 120", false, 120.0, 0.0, "[jobs] Slept (ground): tiredness reduced by 200"},
        {"no Tiredness: only marked", true, std::nullopt, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 2, 2);
        if (c.tiredness) WorldInternals::insert_bare(w, pawn, Tiredness{*c.tiredness, 1000.0});
        // The bed's recovery rate plays no part.
        const EntityHandle target = c.bed ? w.spawn_raw(Position{2, 2, "map_a"}, Sleepable{9.0}).first : pawn;
        WorldInternals::changed(w).clear();
        logging::Capture log;

        // A pawn that is its own target has no Sleepable, and that makes it a sleep on the ground.
        // The 500 is the same in every row, so the difference in rest comes from the target alone.
        jobs::tasks::complete_task(w, pawn, task::SleepAt{target, 500});

        EXPECT_EQ(log.lines(), lines_of(c.log));
        if (c.tiredness) {
            EXPECT_EQ(w.store.get<Tiredness>(pawn)->current, c.after);
        }
        // The whole set is compared: the pawn is marked even without Tiredness, and the bed is not
        // marked at all.
        EXPECT_EQ(WorldInternals::changed(w), EntitySet{pawn});
    }
}

// ---- Relax ----

TEST(RelaxCompletion, QualityTimesFortyUpToAHundred) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::optional<double> quality;  // none: the target has no LeisureItem
        std::optional<double> mood;
        double after;
        std::optional<std::string> log;
    };
    // The gain is quality x 40 and not below 0, and the mood that results is held to 100. Quality
    // 2 gives +80, so 50 becomes 130 and is cut to 100, while the log still says +80. The ceiling
    // also applies without a gain, which is how 120 comes down to 100; at the other end -30 + 40
    // stays a plain 10.
    const Case cases[] = {
        {"quality 2 from 50 is capped", 2.0, 50.0, 100.0, "[jobs] Relaxed at quality 2: mood +80"},
        {"quality -1 gains nothing", -1.0, 50.0, 50.0, "[jobs] Relaxed at quality -1: mood +0"},
        {"no LeisureItem is quality 1", std::nullopt, 30.0, 70.0, "[jobs] Relaxed at quality 1: mood +40"},
        {"a quarter", 0.25, 10.0, 20.0, "[jobs] Relaxed at quality 0.25: mood +10"},
        {"not-a-number gains nothing", kNaN, 50.0, 50.0, "[jobs] Relaxed at quality NaN: mood +0"},
        {"no lower clamp", 1.0, -30.0, 10.0, "[jobs] Relaxed at quality 1: mood +40"},
        {"a mood above the ceiling comes down to it", 0.0, 120.0, 100.0, "[jobs] Relaxed at quality 0: mood +0"},
        {"no Mood: only marked", 1.0, std::nullopt, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 2, 2);
        if (c.mood) WorldInternals::insert_bare(w, pawn, Mood{*c.mood});
        EntityHandle item = w.spawn_raw(Position{3, 2, "map_a"}).first;
        // Without this insert the item is a bare entity with a Position, which must still count as
        // quality 1 and not as a failed task.
        if (c.quality) WorldInternals::insert_bare(w, item, LeisureItem{*c.quality});
        WorldInternals::changed(w).clear();
        logging::Capture log;

        jobs::tasks::complete_task(w, pawn, task::Relax{item, 200});

        EXPECT_EQ(log.lines(), lines_of(c.log));
        if (c.mood) {
            EXPECT_EQ(w.store.get<Mood>(pawn)->current, c.after);
        }
        // Relaxing changes nothing on the item, so the pawn is the sole entity marked, with or
        // without a Mood.
        EXPECT_EQ(WorldInternals::changed(w), EntitySet{pawn});
    }
}

}  // namespace
