#pragma once
// Stand-ins for the handlers a job step asks: a skills handler that answers a chosen work modifier and
// remembers the skills it was asked for, and a count of sight queries.

#include "common/world_internals.hpp"
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "events/events.hpp"
#include "jobs/job.hpp"
#include "jobs_fixture.hpp"
#include "world/event_payloads.hpp"

namespace jobs_test {

struct WorkProbe {
    double modifier = 1.0;
    std::vector<std::string> skills_asked;
    int sight_queries = 0;
};

inline WorkProbe g_probe;

inline void probe_modifier(GameWorld&, EntityHandle, Payload p) {
    auto* data = p.get<GetSkillWorkModifierData>();
    if (!data) return;
    g_probe.skills_asked.emplace_back(data->skill);
    data->modifier = g_probe.modifier;
}

inline void probe_sight(GameWorld&, EntityHandle, Payload p) {
    if (p.get<SenseCaps>()) ++g_probe.sight_queries;
}

// seeing_world with the probe's handlers, the probe reset to a modifier of 1.0.
inline GameWorld probed_world() {
    g_probe = WorkProbe{};
    Events events;
    events.add_handler(Event::GetSkillWorkModifier, "Skills", &probe_modifier);
    events.add_handler(Event::GatherSenseCaps, "SightProbe", &probe_sight);
    return seeing_world(std::move(events));
}

// The task of an answer; fails the test (and gives a Wait) when the answer is not a task.
inline Task task_of(const NextAction& next) {
    if (const auto* t = std::get_if<next_action::Task>(&next)) return t->task;
    ADD_FAILURE() << "expected a task, got variant " << next.index();
    return task::Wait{};
}

}  // namespace jobs_test
