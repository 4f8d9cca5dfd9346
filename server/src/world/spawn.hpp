#pragma once
// Spawning entities from their definitions. A `SpawnContext` says where the entity goes and how it
// deviates from its definition; `world::spawn::spawn_from_def` builds the component set for the kind of the
// definition (colonist, hostile creature or thing) and registers the new entity's id. It does not
// finish the bookkeeping: every caller runs `GameWorld::finalize_spawn` right after (as
// `world::spawn::spawn` does).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/list.hpp"
#include "components/place.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

struct EntityDef;
struct GrowableDef;
struct ItemCount;

struct SpawnContext {
    std::string area;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Given and family name of a pawn; generated when absent; ignored for things.
    std::optional<std::pair<std::string, std::string>> name;
    // The faction entity the new entity joins; ignored for hostile creatures.
    std::optional<EntityHandle> faction;
    // Sprite-sheet cell (x, y) replacing the definition's; honoured for pawns only.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> sprite;
    // Initial stack count of a thing; 0 counts as 1.
    std::uint32_t stack_count = 1;
    // A blueprint or a planting site gets none of the components that make a finished thing work
    // or grow.
    bool is_blueprint = false;
    bool is_planting_site = false;
};

namespace world::spawn {

// Ticks in one game hour of a definition's perishable_hours.
inline constexpr std::uint64_t kTicksPerHour = 200;
// Sight range of spawned pawns.
inline constexpr std::uint32_t kPawnEyesRadius = 50;
// Sprite-sheet cell of a blueprint or a planting site while the work on it goes on.
inline constexpr std::uint32_t kSiteSpriteX = 28;
inline constexpr std::uint32_t kSiteSpriteY = 2;

// The entity spawned from definition `def_id` at the context's place, finalized; none (and nothing
// spawned, nothing drawn) when the registry has no such definition.
std::optional<EntityHandle> spawn(GameWorld& world, std::string_view def_id, SpawnContext context);

// The new entity, with its id in both id maps; not yet finalized. Cannot fail.
EntityHandle spawn_from_def(GameWorld& world, const EntityDef& def, SpawnContext context);

// Growable {0, max, stage 0, one stage per growth sprite} and a copy of the sprites, replacing any.
void insert_growable(GameWorld& world, EntityHandle entity, const GrowableDef& growable);

// A copy of the entity's Faction id; "" when it has no Faction or does not exist.
std::string faction_owner_id(const GameWorld& world, EntityHandle faction);

enum class SiteKind { Blueprint, Planting };

// A construction blueprint or a planting site of `def` for the faction at (area, x, y), finalized: it
// shows the site sprite and is named "{display name} (building)" or "{display name} (planting)".
EntityHandle spawn_site(GameWorld& world, const EntityDef& def, std::string_view area, std::int32_t x,
                        std::int32_t y, EntityHandle faction, SiteKind kind);

// A portal entity (Position, Render {sprite, 1 x 1, layer 8}, Teleporter) with a fresh id, finalized.
EntityHandle spawn_teleporter(GameWorld& world, Position position, std::uint32_t sprite_x, std::uint32_t sprite_y,
                              Teleporter teleporter);

}  // namespace world::spawn
