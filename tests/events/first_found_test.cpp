// The questions "is there any food" and "is there anything to attack", answered by the first candidate
// found, against the nearest search, on a world made by play: before any hostile creature exists, with
// some walking among the colonists, and after they are gone again.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/played_world.hpp"
#include "components/place.hpp"
#include "events/threat.hpp"
#include "jobs/searches.hpp"
#include "world/event_payloads.hpp"

namespace {

struct Tally {
    std::size_t found = 0;
    std::size_t missed = 0;
};

std::optional<NearestTarget> attack_event(GameWorld& world, EntityHandle pawn, const jobs::ExcludeSet& exclude,
                                          bool any_will_do) {
    FindAttackableResult result;
    result.exclude = exclude;
    result.any_will_do = any_will_do;
    world.emit(Event::GetNearestAttackablePawn, pawn, result);
    return result.target;
}

// For every pawn, each nearest candidate excluded in turn until none is left: the first-found answer
// must follow the exclusions down to "none", and the event must give the nearest search's target.
void compare_everywhere(GameWorld& world, jobs::CandidateFilter filter, bool through_event, Tally& tally) {
    for (EntityHandle pawn : world.store.query<Pawn>()) {
        jobs::ExcludeSet exclude;
        for (int step = 0; step < 200; ++step) {
            const auto nearest = jobs::find_nearest(world, pawn, exclude, filter);
            const auto first = jobs::find_any(world, pawn, exclude, filter);
            ASSERT_EQ(first.has_value(), nearest.has_value()) << "excluded " << exclude.size();
            if (through_event) {
                EXPECT_EQ(attack_event(world, pawn, exclude, false), nearest);
                const auto any = attack_event(world, pawn, exclude, true);
                EXPECT_EQ(any.has_value(), nearest.has_value());
                if (any) {
                    EXPECT_TRUE(filter(world, pawn, any->entity));
                }
            }
            if (!nearest) {
                ++tally.missed;
                break;
            }
            ++tally.found;
            EXPECT_TRUE(filter(world, pawn, first->entity));
            EXPECT_EQ(exclude.count(first->entity), 0u);
            exclude.insert(nearest->entity);
        }
    }
}

TEST(FirstFound, AnswersAsTheNearestSearchForFoodAndForTargets) {
    played::PlayedWorld played;
    GameWorld& world = played.world;
    ASSERT_EQ(world.store.count<Hostile>(), 0u);
    Tally food, quiet, fight;

    for (int round = 0; round < 3; ++round) {
        compare_everywhere(world, &jobs::filter_edible, false, food);
        compare_everywhere(world, &events::threat::attackable, true, quiet);
        played.run_ticks(10);
    }
    // Hostile creatures beside some of the colonists, and one in each colonist's area.
    std::vector<EntityHandle> goblins;
    std::size_t n = 0;
    for (EntityHandle pawn : world.store.query<Pawn, Position>()) {
        const Position at = *world.store.get<Position>(pawn);
        if (n++ % 2 != 0) continue;
        goblins.push_back(
            world.spawn_raw(Position{at.x + 1, at.y, at.area}, Pawn{}, Hostile{}, Eyes{6}, Vitality{30.0, 30.0}).first);
    }
    ASSERT_FALSE(goblins.empty());
    for (int round = 0; round < 3; ++round) {
        compare_everywhere(world, &events::threat::attackable, true, fight);
        played.run_ticks(5);
    }
    for (EntityHandle g : goblins) world.despawn_now(g);
    ASSERT_EQ(world.store.count<Hostile>(), 0u);
    compare_everywhere(world, &events::threat::attackable, true, quiet);

    EXPECT_GT(food.found, 5u);
    EXPECT_GT(food.missed, 5u);
    EXPECT_EQ(quiet.found, 0u) << "colonists never fight colonists";
    EXPECT_GT(quiet.missed, 10u);
    EXPECT_GT(fight.found, 10u);
    EXPECT_GT(fight.missed, 10u);
}

}  // namespace
