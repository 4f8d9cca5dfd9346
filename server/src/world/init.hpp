#pragma once
// Generation of a new island: a 48 x 36 map with terrain, forests, scattered objects and the
// starting colonists, all spawned from definitions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client_messages.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

struct Carte;

// Who lands on a new island.
struct IslandColonists {
    // A new player's choice: one colonist per entry, in order, with the client's names and sprite cell.
    struct Chosen {
        std::vector<ColonistSetup> colonists;
    };
    // A faction camp: this many colonists with generated names and the definition's sprite.
    struct Generated {
        std::uint32_t count = 0;
    };
    std::variant<Chosen, Generated> who;
};

namespace world::init {

// Colonists stand in one row, two tiles apart from x = 12; this many fit inside the map.
inline constexpr std::uint32_t kMaxColonists = 18;

// "map_{owner}".
std::string island_area_id(std::string_view owner);

// True when the map is an island: "map_{owner}" of its own owner, as island generation makes them
// (a player's island or a faction camp; interiors and other maps are none).
bool is_island(std::string_view area, const Carte& map);
// The islands in the world.
std::size_t island_count(const GameWorld& world);
// True while the world may take one more island: it holds fewer than base::limits::kMaxIslands.
bool room_for_island(const GameWorld& world);

// Creates the map "map_{owner}" (owned by `owner`, shown as `display_name`), its terrain and objects,
// and the colonists joined to `faction`; returns the area id. The terrain and placement draws come
// from a copy of the world's generator, which replaces the world's generator before the colonists
// are spawned. An existing map is never replaced: when the area already has a map nothing is
// generated (callers check first). At most kMaxColonists colonists are spawned.
std::string init_island(GameWorld& world, EntityHandle faction, std::string_view owner, std::string_view display_name,
                        const IslandColonists& colonists);

// Lands colonists joined to `faction` on the existing map `area`, which is left as it is: colonist i
// on its tile of the colonist row when that tile is free (walkable, and no pawn stands there), else
// on the free tile nearest to it (straight-line distance; of equals, the first row by row). A
// colonist for whom the map has no free tile left is not spawned. At most kMaxColonists; the number
// spawned.
std::size_t land_colonists(GameWorld& world, EntityHandle faction, const std::string& area,
                           const IslandColonists& colonists);

}  // namespace world::init
