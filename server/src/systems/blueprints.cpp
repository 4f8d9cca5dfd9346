/*
 * Each run gathers the sites whose work is complete, then converts them one by one. The handles
 * are collected into a list first, so that a conversion can add and remove components without
 * disturbing the walk over the store. Buildings are handed on to world::construction, while
 * planting sites are converted here.
 */
#include "systems/blueprints.hpp"

#include <vector>

#include "components/buildings.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "text_escape.hpp"
#include "world/construction.hpp"
#include "world/core/game_world.hpp"
#include "world/geometry.hpp"
#include "world/spawn.hpp"

namespace systems {

namespace {

// Work done reaches the work required (false when either is not a number) and nothing is owed.
template <class Progress, class Work>
std::vector<EntityHandle> finished_sites(GameWorld& world) {
    std::vector<EntityHandle> out;
    world.store.each<Progress, Work>([&](EntityHandle site, const Progress& progress, const Work& work) {
        // With 10 work required, 10 done passes and 9.5 does not; an entry left in needed holds
        // the site back either way.
        if (progress.work_done >= work.work_required && progress.needed.empty()) out.push_back(site);
    });
    return out;
}

}  // namespace

bool finalize_planting(GameWorld& world, EntityHandle site) {
    const EntityType* type = world.store.get<EntityType>(site);
    // Every check precedes the first change, and this one also covers the unchecked Position read
    // for the log.
    if (!type || !world.store.has<Plantable>(site) || !world.store.has<Position>(site)) return false;
    const EntityDef* def = world.registry().get(type->id);
    if (!def) return false;

    world::construction::dress_as_finished(world, site, *def);
    // Without BeingPlanted the site no longer matches finished_sites, so the next run does not
    // convert it again.
    world.remove<BeingPlanted>(site);
    world::construction::apply_finished_size(world, site, *def);
    // Growable takes precedence: a definition that is also harvestable skips the second branch.
    if (def->growable) {
        world::geometry::remove_blocking(world, site);
        world::spawn::insert_growable(world, site, *def->growable);
    } else if (def->harvestable) {
        world::geometry::remove_blocking(world, site);
        world.insert(site, Harvestable{true, def->harvestable->work_required});
    }
    // Choppable is held back from a growable plant, whereas Mineable is added either way.
    if (!def->growable && def->choppable) world.insert(site, Choppable{def->choppable->work_required});
    if (def->mineable) world.insert(site, Mineable{def->mineable->work_required});
    world.resend(site);  // sent finished, whatever it gained
    const Position& pos = *world.store.get<Position>(site);
    logging::log("[world] Planting '{}' finalized at ({},{}) in '{}'", escape_control(def->display_name), pos.x,
                 pos.y, escape_control(pos.area));
    return true;
}

void blueprint_system(GameWorld& world) {
    for (const EntityHandle blueprint : finished_sites<UnderConstruction, Buildable>(world)) {
        world::construction::finalize_construction(world, blueprint);
    }
    // A site refused here keeps BeingPlanted and is tried again on the next run.
    for (const EntityHandle site : finished_sites<BeingPlanted, Plantable>(world)) finalize_planting(world, site);
}

}  // namespace systems
