#pragma once
// The schema of save files: where the save form of a component, a map or a saved job differs from the
// general rules of the JSON forms (json/codec.hpp). Only these records have rules of their own; every
// other record is written whole and read with all its non-optional fields required.
//
// Every use of `SaveSchema` includes this header, so that each sees all of these rules.

#include <array>
#include <cstdint>

#include "components.hpp"
#include "components/designation.hpp"
#include "components/zone.hpp"
#include "json/codec.hpp"
#include "world/persistence/saved_job.hpp"

namespace world::persistence {

struct SaveSchema {};

// Bit i of a `defaulted` mask: field i may be missing.
constexpr std::uint64_t field_bit(std::size_t i) { return std::uint64_t{1} << i; }

}  // namespace world::persistence

// A zone saved before it could replant trees does not replant them.
template <>
struct json::Rules<world::persistence::SaveSchema, Zone> : json::RecordRules<Zone> {
    static constexpr std::uint64_t defaulted = world::persistence::field_bit(3);
};

template <>
struct json::Rules<world::persistence::SaveSchema, Pawn> : json::RecordRules<Pawn> {
    static constexpr std::uint64_t defaulted = world::persistence::field_bit(1);  // activity: ""
};

// The three optional pairs may be missing from an object (none), not from an array.
template <>
struct json::Rules<world::persistence::SaveSchema, Buildable> : json::RecordRules<Buildable> {
    static constexpr std::uint64_t defaulted = world::persistence::field_bit(6);  // drag_to_build: false
};

template <>
struct json::Rules<world::persistence::SaveSchema, Workshop> : json::RecordRules<Workshop> {
    static constexpr std::uint64_t defaulted = world::persistence::field_bit(2);  // pickup_radius: 0
};

// Older saves named the owner "player_id".
template <>
struct json::Rules<world::persistence::SaveSchema, Designated> : json::RecordRules<Designated> {
    static constexpr std::array<json::Alias, 1> aliases{{{"player_id", 1}}};
};

template <>
struct json::Rules<world::persistence::SaveSchema, WorkOrder> : json::RecordRules<WorkOrder> {
    static constexpr std::uint64_t defaulted = world::persistence::field_bit(2);  // detail: none
};

template <>
struct json::Rules<world::persistence::SaveSchema, PlannerState> : json::RecordRules<PlannerState> {
    static constexpr std::uint64_t defaulted = world::persistence::field_bit(1);  // farm_plots: []
};

template <>
struct json::Rules<world::persistence::SaveSchema, Job> : json::RecordRules<Job> {
    static constexpr std::uint64_t defaulted = world::persistence::field_bit(3);  // exclude: []
};

template <>
struct json::Rules<world::persistence::SaveSchema, task::PickUp> : json::RecordRules<task::PickUp> {
    static constexpr std::uint64_t defaulted = world::persistence::field_bit(2);  // max_take: no limit
};

// A Consume saved without its units eats one unit.
template <>
struct json::Rules<world::persistence::SaveSchema, task::Consume> : json::RecordRules<task::Consume> {
    static constexpr std::uint64_t defaulted = world::persistence::field_bit(1);
    static task::Consume initial() {
        task::Consume consume;
        consume.units = 1;
        return consume;
    }
};

// A mirror of a live record takes the live record's rules.
template <class Live>
struct json::Rules<world::persistence::SaveSchema, world::persistence::Mirror<Live>> : json::RecordRules<world::persistence::Mirror<Live>> {
    using LiveRules = json::Rules<world::persistence::SaveSchema, Live>;
    static constexpr std::uint64_t defaulted = LiveRules::defaulted;
    static constexpr auto aliases = LiveRules::aliases;
    static world::persistence::Mirror<Live> initial()
        requires requires { LiveRules::initial(); }
    {
        return world::persistence::to_saved(LiveRules::initial(), world::persistence::no_ids);
    }
};
