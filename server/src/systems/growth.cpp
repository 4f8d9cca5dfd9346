#include "systems/growth.hpp"

#include <utility>
#include <vector>

#include "registry.hpp"
#include "world/game_world.hpp"

namespace systems::growth {

ChopReadiness growable_chop_work(const GameWorld& world, EntityHandle entity, const Growable& growable) {
    const EntityType* type = world.get<EntityType>(entity);
    const EntityDef* def = type ? world.registry.get(type->id) : nullptr;
    if (!def || !def->choppable) return {};
    const bool mature = growable.current >= growable.max;
    const bool at_post_harvest_stage =
        def->growable && def->growable->post_harvest_stage && *def->growable->post_harvest_stage == growable.stage;
    return {mature || at_post_harvest_stage, def->choppable->work_required};
}

void sync_choppable_for_growables(GameWorld& world) {
    std::vector<std::pair<EntityHandle, std::uint32_t>> to_insert;
    std::vector<EntityHandle> to_remove;
    world.world.each<Growable>([&](EntityHandle e, const Growable& g) {
        const ChopReadiness chop = growable_chop_work(world, e, g);
        const bool has = world.has<Choppable>(e);
        if (chop.ready && !has) to_insert.emplace_back(e, chop.work);
        if (!chop.ready && has) to_remove.push_back(e);
    });
    for (EntityHandle e : to_remove) {
        world.world.remove<Choppable>(e);
        world.dirty_entities.insert(e);
    }
    for (const auto& [e, work] : to_insert) {
        world.world.insert(e, Choppable{work});
        world.dirty_entities.insert(e);
    }
}

}  // namespace systems::growth
