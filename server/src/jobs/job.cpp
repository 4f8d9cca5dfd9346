/*
 * Reads an entity's owner id; without an Owner component the result is none.
 */
#include "jobs/job.hpp"

#include "world/game_world.hpp"

namespace jobs {

std::optional<std::string> owner_id_of(const GameWorld& world, EntityHandle entity) {
    if (const Owner* owner = world.get<Owner>(entity)) return owner->id;
    return std::nullopt;
}

}  // namespace jobs
