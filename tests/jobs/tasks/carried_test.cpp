/*
 * Checks how one recipe is taken out of a workshop's queue. A table of queues goes through
 * remove_queued_recipe, with a fresh world per row, and a row is judged by the return value, the
 * queue left over, the count stored in Workshop and the change mark. A second test covers an
 * entity without WorkshopState and one that has already been despawned.
 */
#include "common/world_internals.hpp"
#include "components/buildings.hpp"
#include "components/place.hpp"
#include "jobs/tasks/carried.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tasks_fixture.hpp"

namespace {

using namespace tasks_test;

TEST(RemoveQueuedRecipe, TakesTheFirstMatchAndKeepsTheCountInStep) {
    using Queue = std::vector<std::string>;
    struct Case {
        const char* name;
        Queue queue;
        std::uint32_t count_before;
        bool has_workshop;
        const char* recipe;
        bool removed;
        Queue queue_after;
    };
    const Case cases[] = {
        {"the first of two equal entries", {"plank", "beam", "plank"}, 3, true, "plank", true, {"beam", "plank"}},
        {"the only entry", {"beam"}, 1, true, "beam", true, {}},
        {"not queued", {"beam"}, 1, true, "plank", false, {"beam"}},
        {"an empty queue", {}, 0, true, "plank", false, {}},
        {"a count out of step is set again", {"beam"}, 7, true, "plank", false, {"beam"}},
        {"a state without Workshop", {"plank"}, 0, false, "plank", true, {}},
    };
    for (const Case& c : cases) {
        GameWorld w = task_world();
        const EntityHandle ws =
            w.spawn_raw(Position{3, 3, "map_a"}, WorkshopState{c.queue, 0.0, 0.0, {}}).first;
        if (c.has_workshop) w.insert(ws, Workshop{"Bench", c.count_before, 0});
        // Spawning and inserting can leave marks of their own, so the set is emptied here and the
        // last check sees just what the call marked.
        WorldInternals::changed(w).clear();

        EXPECT_EQ(jobs::tasks::remove_queued_recipe(w, ws, c.recipe), c.removed) << c.name;
        EXPECT_EQ(w.store.get<WorkshopState>(ws)->queue, c.queue_after) << c.name;
        if (c.has_workshop) {
            // The count is set from the queue even when nothing is removed: 7 before, with one
            // entry queued, reads 1 afterwards. The next check still expects no change mark for
            // that row.
            EXPECT_EQ(w.store.get<Workshop>(ws)->queue_count, c.queue_after.size()) << c.name;
        }
        EXPECT_EQ(WorldInternals::changed(w).contains(ws), c.removed) << c.name;
    }
}

TEST(RemoveQueuedRecipe, AnEntityWithoutWorkshopStateIsLeftAlone) {
    GameWorld w = task_world();
    // A Workshop alone has no queue to recount from, so its count of 2 has to survive the call.
    const EntityHandle rock = w.spawn_raw(Position{3, 3, "map_a"}, Workshop{"Bench", 2, 0}).first;
    WorldInternals::changed(w).clear();
    EXPECT_FALSE(jobs::tasks::remove_queued_recipe(w, rock, "plank"));
    EXPECT_EQ(w.store.get<Workshop>(rock)->queue_count, 2u);
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    const EntityHandle gone = w.spawn_raw(Position{4, 4, "map_a"}, WorkshopState{{"plank"}, 0.0, 0.0, {}}).first;
    w.despawn_now(gone);
    EXPECT_FALSE(jobs::tasks::remove_queued_recipe(w, gone, "plank")) << "an entity no longer there";
}

}  // namespace
