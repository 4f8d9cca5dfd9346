#pragma once
// Components of place: where an entity stands, the ground it covers, and the terrain kinds of the
// tiles. Apart from the other components because the map store and the world's own bookkeeping (tile
// counts, the area index, moves) read them, and so every unit that includes the world.

#include <cstdint>
#include <string>

#include <boost/describe.hpp>

// Terrain kinds; only Water blocks movement.
enum class TileKind : std::uint8_t { Water, Grass, Sand, Stone, DirtPath };
BOOST_DESCRIBE_ENUM(TileKind, Water, Grass, Sand, Stone, DirtPath)

// Where an entity stands; an item carried in an inventory has none.
struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string area;

    friend bool operator==(const Position&, const Position&) = default;
};
BOOST_DESCRIBE_STRUCT(Position, (), (x, y, area))

// Footprint in tiles from the entity's Position; an entity without Size covers its own tile.
struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};
BOOST_DESCRIBE_STRUCT(Size, (), (width, height))
