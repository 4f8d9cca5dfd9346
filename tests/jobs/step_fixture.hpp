#pragma once
// Walking a job through its steps in the tests: what the planner answered, stand-ins for the skills
// and threat handlers, and the random draws the planner will see.

#include "common/world_internals.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "chacha12.hpp"
#include "jobs/planner.hpp"
#include "jobs_fixture.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"

namespace step_test {

// A copy of the task the planner answered, when it answered a task.
inline std::optional<Task> task_of(const NextAction& next) {
    const auto* run = std::get_if<next_action::Task>(&next);
    if (!run) return std::nullopt;
    return run->task;
}

// A copy of the task of type T the planner answered; none when it answered something else.
template <class T>
std::optional<T> task_as(const NextAction& next) {
    const auto* run = std::get_if<next_action::Task>(&next);
    const T* t = run ? std::get_if<T>(&run->task) : nullptr;
    if (!t) return std::nullopt;
    return *t;
}

inline bool is_done(const NextAction& next) { return std::holds_alternative<next_action::Done>(next); }

// The skills handler stand-in: every work modifier is `modifier`; each skill asked is recorded.
struct SkillHandler {
    inline static double modifier = 1.0;
    inline static std::vector<std::string> asked;

    static void handler(GameWorld&, EntityHandle, Payload p) {
        auto* data = p.get<GetSkillWorkModifierData>();
        if (!data) return;
        asked.emplace_back(data->skill);
        data->modifier = modifier;
    }
    static void reset(double m = 1.0) {
        modifier = m;
        asked.clear();
    }
};

// The threat handler stand-in: names `enemy` (none when unset) and records what it was asked with.
struct ThreatHandler {
    inline static std::optional<EntityHandle> enemy;
    inline static int calls = 0;
    inline static bool target_was_empty = true;
    inline static std::unordered_set<EntityHandle> exclude_seen;

    static void handler(GameWorld&, EntityHandle, Payload p) {
        auto* data = p.get<FindAttackableResult>();
        if (!data) return;
        ++calls;
        target_was_empty = target_was_empty && !data->target;
        exclude_seen = data->exclude;
        if (enemy) {
            data->target.emplace();
            data->target->entity = *enemy;
        }
    }
    static void reset(std::optional<EntityHandle> e = std::nullopt) {
        enemy = e;
        calls = 0;
        target_was_empty = true;
        exclude_seen.clear();
    }
};

// A seeing world (jobs_test::seeing_world) whose skills and threat handlers are the stand-ins above,
// both reset.
inline GameWorld stand_in_world(double modifier = 1.0) {
    SkillHandler::reset(modifier);
    ThreatHandler::reset();
    Events events;
    events.add_handler(Event::GetSkillWorkModifier, "Skills", &SkillHandler::handler);
    events.add_handler(Event::GetNearestAttackablePawn, "Threat", &ThreatHandler::handler);
    return jobs_test::seeing_world(std::move(events));
}

// One try of a random nearby tile as the planner draws it: dx, then dy, each from -reach to reach.
struct Offset {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool zero() const { return dx == 0 && dy == 0; }
};

// The next `count` tries a generator in this state hands out (the generator is a copy).
inline std::vector<Offset> upcoming_offsets(ChaCha12 rng, int count, std::int32_t reach) {
    std::vector<Offset> out;
    for (int i = 0; i < count; ++i) {
        const std::int32_t dx = rng.gen_range_i32(-reach, reach);
        const std::int32_t dy = rng.gen_range_i32(-reach, reach);
        out.push_back({dx, dy});
    }
    return out;
}

// The generator after `count` tries: what the world's generator must equal once a step drew them.
inline ChaCha12 after_offsets(ChaCha12 rng, int count, std::int32_t reach) {
    for (int i = 0; i < 2 * count; ++i) rng.gen_range_i32(-reach, reach);
    return rng;
}

// Whether two generators are in the same state: they hand out the same next words.
inline bool same_state(ChaCha12 a, ChaCha12 b) {
    for (int i = 0; i < 8; ++i) {
        if (a.next_u32() != b.next_u32()) return false;
    }
    return true;
}

// Blocks every tile within `reach` of (x, y) on each axis except (x, y) itself and `keep`.
inline void block_around(GameWorld& w, const std::string& area, std::int32_t x, std::int32_t y, std::int32_t reach,
                         std::optional<TilePos> keep = std::nullopt) {
    for (std::int32_t dy = -reach; dy <= reach; ++dy) {
        for (std::int32_t dx = -reach; dx <= reach; ++dx) {
            if (dx == 0 && dy == 0) continue;
            if (keep && *keep == TilePos{x + dx, y + dy}) continue;
            w.cartographer().insert_blocked(area, x + dx, y + dy);
        }
    }
}

}  // namespace step_test
