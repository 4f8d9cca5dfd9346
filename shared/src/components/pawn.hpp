#pragma once
// Components of pawns: colonists of a player or faction, and hostile creatures.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/describe.hpp>

#include "flat_map.hpp"

// Energy store: lowered while working, raised while sleeping, never clamped.
struct Pawn {
    double energy = 0.0;
    std::string activity;

    friend bool operator==(const Pawn&, const Pawn&) = default;
};
BOOST_DESCRIBE_STRUCT(Pawn, (), (energy, activity))

// `full` is "{first} {last}" (the given name alone when there is no family name); a thing's `full` and
// `first` are its definition's display name.
struct Name {
    std::string full;
    std::string first;
    std::string last;

    friend bool operator==(const Name&, const Name&) = default;
};
BOOST_DESCRIBE_STRUCT(Name, (), (full, first, last))

struct Hunger {
    double current = 0.0;
    double max = 0.0;

    friend bool operator==(const Hunger&, const Hunger&) = default;
};
BOOST_DESCRIBE_STRUCT(Hunger, (), (current, max))

struct Tiredness {
    double current = 0.0;
    double max = 0.0;

    friend bool operator==(const Tiredness&, const Tiredness&) = default;
};
BOOST_DESCRIBE_STRUCT(Tiredness, (), (current, max))

struct Mood {
    double current = 0.0;

    friend bool operator==(const Mood&, const Mood&) = default;
};
BOOST_DESCRIBE_STRUCT(Mood, (), (current))

struct Vitality {
    double current = 0.0;
    double max = 0.0;

    friend bool operator==(const Vitality&, const Vitality&) = default;
};
BOOST_DESCRIBE_STRUCT(Vitality, (), (current, max))

// Experience per skill name.
struct Skills {
    FlatMap<std::string, std::uint32_t> xp;

    friend bool operator==(const Skills&, const Skills&) = default;
};
BOOST_DESCRIBE_STRUCT(Skills, (), (xp))

// Priority multiplier per kind of work.
struct WorkPreferences {
    FlatMap<std::string, std::uint32_t> preferences;

    // What every spawned pawn starts with: each of the nine kinds of work at 3.
    static WorkPreferences make_default() {
        WorkPreferences p;
        for (const char* kind : {"Harvest", "Chop", "Mine", "Haul", "Construction", "Growing", "Craft",
                                 "Attack", "Flee"}) {
            p.preferences.emplace(kind, 3u);
        }
        return p;
    }

    friend bool operator==(const WorkPreferences&, const WorkPreferences&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkPreferences, (), (preferences))

// Sight range in tiles.
struct Eyes {
    std::uint32_t radius_tiles = 0;

    friend bool operator==(const Eyes&, const Eyes&) = default;
};
BOOST_DESCRIBE_STRUCT(Eyes, (), (radius_tiles))

// Marker: the pawn is asleep.
struct Sleeping {
    friend bool operator==(const Sleeping&, const Sleeping&) = default;
};
BOOST_DESCRIBE_STRUCT(Sleeping, (), ())

// Marker: the pawn is a hostile creature.
struct Hostile {
    friend bool operator==(const Hostile&, const Hostile&) = default;
};
BOOST_DESCRIBE_STRUCT(Hostile, (), ())

// How a colonist reacts to hostile creatures; attached directly as a component.
enum class CombatDisposition : std::uint8_t { Brave, Timid };
BOOST_DESCRIBE_ENUM(CombatDisposition, Brave, Timid)

// Entity ids of the carried item entities (which have no Position while carried).
struct Inventory {
    std::vector<std::string> items;
    std::uint32_t capacity = 0;

    friend bool operator==(const Inventory&, const Inventory&) = default;
};
BOOST_DESCRIBE_STRUCT(Inventory, (), (items, capacity))

// One area's stretch of a walk: the tiles (x, y) to step on, in order.
struct AreaStep {
    std::string area;
    std::vector<std::pair<std::int32_t, std::int32_t>> steps;

    friend bool operator==(const AreaStep&, const AreaStep&) = default;
};
BOOST_DESCRIBE_STRUCT(AreaStep, (), (area, steps))

// The path being walked: one segment per area, with the segment and the next step within it.
struct MovePath {
    std::vector<AreaStep> segments;
    std::uint64_t seg_idx = 0;
    std::uint64_t step_idx = 0;

    static MovePath from_single_area(std::string area, std::vector<std::pair<std::int32_t, std::int32_t>> steps) {
        MovePath p;
        p.segments.push_back(AreaStep{std::move(area), std::move(steps)});
        return p;
    }

    friend bool operator==(const MovePath&, const MovePath&) = default;
};
BOOST_DESCRIBE_STRUCT(MovePath, (), (segments, seg_idx, step_idx))
