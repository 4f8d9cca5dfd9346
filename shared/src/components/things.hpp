#pragma once
// Components of appearance, items, what things offer, and the work markers; with the components of
// place (components/place.hpp).

#include <cstdint>
#include <string>
#include <utility>

#include <boost/describe.hpp>

#include "components/place.hpp"
#include "entity_types.hpp"

struct Render {
    std::uint32_t sprite_x = 0;
    std::uint32_t sprite_y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t layer = 0;

    friend bool operator==(const Render&, const Render&) = default;
};
BOOST_DESCRIBE_STRUCT(Render, (), (sprite_x, sprite_y, width, height, layer))

// A terrain tile shown as an entity.
struct Tile {
    TileKind kind = TileKind::Water;

    friend bool operator==(const Tile&, const Tile&) = default;
};
BOOST_DESCRIBE_STRUCT(Tile, (), (kind))

// Marker: the footprint tiles block movement.
struct Blocking {
    friend bool operator==(const Blocking&, const Blocking&) = default;
};
BOOST_DESCRIBE_STRUCT(Blocking, (), ())

// Extra path cost on each footprint tile.
struct MovementCost {
    std::uint32_t cost = 0;

    friend bool operator==(const MovementCost&, const MovementCost&) = default;
};
BOOST_DESCRIBE_STRUCT(MovementCost, (), (cost))

// Owning player's id, or the owner id of the owning faction.
struct Owner {
    std::string id;

    friend bool operator==(const Owner&, const Owner&) = default;
};
BOOST_DESCRIBE_STRUCT(Owner, (), (id))

struct ItemStack {
    std::uint32_t count = 1;
    std::uint32_t max = 1;

    friend bool operator==(const ItemStack&, const ItemStack&) = default;
};
BOOST_DESCRIBE_STRUCT(ItemStack, (), (count, max))

struct Edible {
    double nutrition = 0.0;

    friend bool operator==(const Edible&, const Edible&) = default;
};
BOOST_DESCRIBE_STRUCT(Edible, (), (nutrition))

// Tick from which the item has spoiled.
struct Perishable {
    std::uint64_t expires_at_tick = 0;

    friend bool operator==(const Perishable&, const Perishable&) = default;
};
BOOST_DESCRIBE_STRUCT(Perishable, (), (expires_at_tick))

struct LeisureItem {
    double quality = 0.0;

    friend bool operator==(const LeisureItem&, const LeisureItem&) = default;
};
BOOST_DESCRIBE_STRUCT(LeisureItem, (), (quality))

struct Sleepable {
    double recovery_rate = 0.0;

    friend bool operator==(const Sleepable&, const Sleepable&) = default;
};
BOOST_DESCRIBE_STRUCT(Sleepable, (), (recovery_rate))

// Marker: the thing can be carried to a stockpile.
struct Haulable {
    friend bool operator==(const Haulable&, const Haulable&) = default;
};
BOOST_DESCRIBE_STRUCT(Haulable, (), ())

struct Harvestable {
    bool harvestable = false;
    std::uint32_t work_required = 0;

    friend bool operator==(const Harvestable&, const Harvestable&) = default;
};
BOOST_DESCRIBE_STRUCT(Harvestable, (), (harvestable, work_required))

struct Choppable {
    std::uint32_t work_required = 0;

    friend bool operator==(const Choppable&, const Choppable&) = default;
};
BOOST_DESCRIBE_STRUCT(Choppable, (), (work_required))

struct Mineable {
    std::uint32_t work_required = 0;

    friend bool operator==(const Mineable&, const Mineable&) = default;
};
BOOST_DESCRIBE_STRUCT(Mineable, (), (work_required))

// Entity id of the pawn whose job holds this target (empty when that pawn has no id).
struct Reserved {
    std::string by;

    friend bool operator==(const Reserved&, const Reserved&) = default;
};
BOOST_DESCRIBE_STRUCT(Reserved, (), (by))
