#include "systems/growth.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "components/things.hpp"
#include "registry/registry.hpp"
#include "world/forestry.hpp"
#include "world/core/game_world.hpp"

namespace systems::growth {

void sync_choppable_for_growables(GameWorld& world) {
    for (const EntityHandle e : world.store.query<Growable>()) world::forestry::sync_choppable(world, e);
}

namespace {

// One pass of growth over every plant below maturity.
void grow_plants(GameWorld& world) {
    std::vector<EntityHandle> growing;
    world.store.each<Growable>([&](EntityHandle e, const Growable& g) {
        if (g.current < g.max) growing.push_back(e);
    });
    for (const EntityHandle e : growing) {
        bool stage_changed = false, mature = false;
        std::uint32_t stage = 0;
        // Every pass grows the plant; clients are sent it when it ripens or shows another stage, and
        // see the growth in between with those updates.
        const bool grew = world.patch_quietly<Growable>(e, [&](Growable& g) {
            g.current = std::min(g.current + kGrowthPerPass, g.max);
            stage = growth_stage(g.current, g.max, g.stages);
            stage_changed = stage != g.stage;
            g.stage = stage;
            mature = g.current >= g.max;
        });
        if (!grew) continue;
        if (mature || stage_changed) world.resend(e);
        if (!stage_changed) continue;
        const GrowthSprites* sprites = world.store.get<GrowthSprites>(e);
        if (sprites && stage < sprites->stages.size()) {
            const auto [sx, sy] = sprites->stages[stage];
            world.patch<Render>(e, [sx = sx, sy = sy](Render& render) {
                render.sprite_x = sx;
                render.sprite_y = sy;
            });
        }
    }
}

// Ripe plants of harvestable definitions are Harvestable; nothing else that grows is.
void sync_harvestable(GameWorld& world) {
    std::vector<std::pair<EntityHandle, std::uint32_t>> to_insert;
    std::vector<EntityHandle> to_remove;
    world.store.each<Growable>([&](EntityHandle e, const Growable& g) {
        const EntityType* type = world.store.get<EntityType>(e);
        const EntityDef* def = type ? world.registry().get(type->id) : nullptr;
        const bool has = world.store.has<Harvestable>(e);
        if (!def || !def->harvestable) {
            if (has) to_remove.push_back(e);
            return;
        }
        const bool mature = g.current >= g.max;
        if (mature && !has) to_insert.emplace_back(e, def->harvestable->work_required);
        if (!mature && has) to_remove.push_back(e);
    });
    for (const EntityHandle e : to_remove) world.remove<Harvestable>(e);
    for (const auto& [e, work] : to_insert) world.insert(e, Harvestable{true, work});
}

}  // namespace

std::uint32_t growth_stage(double current, double max, std::uint32_t stages) {
    if (stages == 0) return 0;
    const double raw = std::floor(current / max * static_cast<double>(stages));
    // Negative and undefined shares stand at the first stage; the last stage holds everything beyond.
    if (!(raw > 0.0)) return 0;
    if (raw >= static_cast<double>(stages - 1)) return stages - 1;
    return static_cast<std::uint32_t>(raw);
}

void growth_system(GameWorld& world) {
    grow_plants(world);
    sync_harvestable(world);
    sync_choppable_for_growables(world);
}

}  // namespace systems::growth
