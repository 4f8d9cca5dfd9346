/*
 * Carries out the results of finished work on the map. Harvesting, chopping and mining share one
 * path: the target's definition gives a yield list, its chances are rolled, and the survivors
 * spawn on the target's tile before the target is changed or destroyed. Building and planting
 * share a template that only fills in the work done. Crafting takes its recipe from the pawn's
 * job, finds a tile for each output and then resets the workshop. Several steps patch components
 * quietly and rely on a resend at the end.
 */
#include "jobs/tasks/work_tasks.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/jobs.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "jobs/tasks/carried.hpp"
#include "jobs/tasks/item_tasks.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"
#include "world/forestry.hpp"
#include "world/core/game_world.hpp"
#include "world/item_stack.hpp"
#include "world/spawn.hpp"

namespace jobs::tasks {

namespace {

const std::vector<ItemCount>* yield_list(const EntityDef& def, std::string_view kind) {
    if (kind == "harvest") return &def.harvest_yields;
    if (kind == "chop") return &def.chop_yields;
    if (kind == "mine") return &def.mine_yields;
    return nullptr;
}

// Null both for an entity without EntityType and for a type the registry does not know, so callers
// need one check for the two cases.
const EntityDef* definition_of(const GameWorld& world, EntityHandle entity) {
    const EntityType* type = world.store.get<EntityType>(entity);
    return type ? world.registry().get(type->id) : nullptr;
}

SpawnContext stack_at(const std::string& area, std::int32_t x, std::int32_t y, std::uint32_t count) {
    SpawnContext ctx;
    ctx.area = area;
    ctx.x = x;
    ctx.y = y;
    ctx.stack_count = std::max(count, 1u);
    return ctx;
}

// The plant set back after a harvest: to the definition's post-harvest stage, half-way through it, or
// to the very start without one.
void regrow(Growable& g, std::optional<std::uint32_t> post) {
    if (!post) {
        g.current = 0.0;
        g.stage = 0;
        return;
    }
    // At least one stage, so that neither the subtraction nor the division below goes wrong when
    // the stage count is 0.
    const std::uint32_t stages = std::max(g.stages, 1u);
    // With 4 stages and max 100, a post-harvest stage of 2 gives current 2.5 * 100 / 4 = 62.5. A
    // stage of 9 is held to 3, the last one, and gives 87.5.
    g.stage = std::min(*post, stages - 1);
    g.current = (g.stage + 0.5) * g.max / stages;
}

// Sets the sprite from the plant's present stage, so it has to run after the stage was changed. A
// plant without Growable counts as stage 0, and one without growth sprites or Render keeps its
// look.
void show_growth_stage(GameWorld& world, EntityHandle plant) {
    const Growable* g = world.store.get<Growable>(plant);
    const std::uint32_t stage = g ? g->stage : 0;
    const GrowthSprites* sprites = world.store.get<GrowthSprites>(plant);
    if (!sprites || sprites->stages.empty() || !world.store.has<Render>(plant)) return;
    // A stage beyond the sprite list falls back to the first sprite.
    const auto& [sx, sy] = stage < sprites->stages.size() ? sprites->stages[stage] : sprites->stages.front();
    // Sent when the caller resends the plant.
    world.patch_quietly<Render>(plant, [sx = sx, sy = sy](Render& render) {
        render.sprite_x = sx;
        render.sprite_y = sy;
    });
}

void yield_and_destroy(GameWorld& world, EntityHandle target, std::string_view kind) {
    // Already destroyed (two swings ending in one tick): it yields once and is removed once.
    if (is_gone(world, target)) return;
    // The yields come first because they read the target's position and type, which must still be
    // there.
    spawn_yields(world, target, kind);
    world.remove<Designated>(target);
    world.destroy_entity(target);
}

// A blueprint's or planting site's work is complete: the blueprint step finishes it once nothing
// remains to deliver.
template <class Progress, class Required>
void complete_site_work(GameWorld& world, EntityHandle site, std::string_view line) {
    const Required* required = world.store.get<Required>(site);
    // The resend covers a site that lacks either component; a successful patch already marks the
    // site changed.
    if (!required || !world.patch<Progress>(site, [&](Progress& p) { p.work_done = required->work_required; })) {
        world.resend(site);
    }
    logging::write_line(line);
}

// Where a workshop puts its outputs: the straight neighbours, then the diagonals; never its own tile.
constexpr std::array<TilePos, 8> kOutputOrder{{
    {0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1},
}};

std::optional<std::uint64_t> output_expiry(const GameWorld& world, const EntityDef* def) {
    if (!def || !def->edible || !def->edible->perishable_hours) return std::nullopt;
    // Widened to 64 bits before multiplying, so that a large number of hours does not wrap in 32
    // bits.
    const std::uint64_t span = std::uint64_t{*def->edible->perishable_hours} * world::spawn::kTicksPerHour;
    const std::uint64_t now = world.current_tick;
    // Compares the span with the room left above now instead of adding first, since an unsigned
    // sum would wrap round to an early expiry. At tick 1000 a span of 500 gives 1500; a span that
    // does not fit gives the largest tick.
    return span > std::numeric_limits<std::uint64_t>::max() - now ? std::numeric_limits<std::uint64_t>::max()
                                                                   : now + span;
}

// Picks the tile for one output by trying the neighbours in order. The stack limit and expiry are
// worked out as for a fresh item of that type, because both bear on whether a stack already lying
// there can take it. A type without a stack definition has a limit of 1.
TilePos output_tile(const GameWorld& world, const std::string& area, std::int32_t wx, std::int32_t wy,
                    const ItemCount& output) {
    const EntityDef* def = world.registry().get(output.type);
    const std::uint32_t max = def && def->item_stack ? def->item_stack->max : 1;
    const std::optional<std::uint64_t> expiry = output_expiry(world, def);
    for (const auto& [dx, dy] : kOutputOrder) {
        const std::optional<TilePos> tile = offset_tile(wx, wy, dx, dy);
        // Free, or holding a stack of its kind with room for the whole output.
        if (tile && world::item_stack::tile_takes_whole_stack(world, area, tile->first, tile->second, output.type,
                                                       output.count, max, expiry)) {
            return *tile;
        }
    }
    logging::log("[world] Workshop at ({},{}) in '{}' has no adjacent drop tile; spawning output on workshop tile",
                 wx, wy, area);
    return {wx, wy};
}

// The workshop's current recipe is done: out of the queue, its inputs spent, its progress reset.
void close_queue_entry(GameWorld& world, EntityHandle workshop, const std::string& recipe_id) {
    // Takes the finished recipe off the queue before the delivered inputs and progress are
    // cleared, so the next entry starts from nothing. The patch is quiet: the caller resends the
    // workshop.
    remove_queued_recipe(world, workshop, recipe_id);
    world.patch_quietly<WorkshopState>(workshop, [](WorkshopState& state) {
        state.craft_inputs_delivered.clear();
        state.work_done = 0.0;
        state.work_required = 0.0;
    });
}

}  // namespace

// Drops the low 8 bits and scales the other 24: 0x80000000 gives 0.5, and the largest input gives
// 1 - 2^-24. The result never reaches 1, so a chance of 1 always survives and a chance of 0 never
// does.
double yield_draw(std::uint32_t u) { return double(u >> 8) * 0x1p-24; }

void spawn_yields(GameWorld& world, EntityHandle entity, std::string_view kind) {
    const Position* pos = world.store.get<Position>(entity);
    if (!pos) return;
    // Position is copied out, so the spawns below do not depend on the component staying where it
    // is.
    const std::string area = pos->area;
    const std::int32_t x = pos->x;
    const std::int32_t y = pos->y;

    const EntityDef* def = definition_of(world, entity);
    const std::vector<ItemCount>* list = def ? yield_list(*def, kind) : nullptr;

    // The whole roll first, then the spawns, which draw ids from the same generator.
    std::vector<const ItemCount*> survivors;
    if (list) {
        for (const ItemCount& entry : *list) {
            // The test for a missing chance comes first and skips the draw. Giving an entry a
            // chance, or reordering the list, therefore shifts which random numbers later entries
            // get.
            if (!entry.chance || yield_draw(world.rng.next_u32()) < double(*entry.chance)) survivors.push_back(&entry);
        }
    }
    for (const ItemCount* entry : survivors) world::spawn::spawn(world, entry->type, stack_at(area, x, y, entry->count));

    std::string label(kind);
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = char(label[0] - 'a' + 'A');
    // The count is of surviving list entries, not of items: one entry of 20 units logs as 1.
    logging::log("[jobs] {} complete at ({},{}): {} yield types", label, x, y, survivors.size());
}

void complete_harvest(GameWorld& world, EntityHandle, const task::Harvest& task) {
    const EntityHandle target = task.target;
    if (is_gone(world, target)) return;
    spawn_yields(world, target, "harvest");
    world.remove<Designated>(target);
    const EntityDef* def = definition_of(world, target);
    // Runs after the yields, and before the sprite and chop readiness, which follow from the new
    // growth. The quiet changes go out with the resend at the end.
    world.patch_quietly<Growable>(target, [&](Growable& g) {
        regrow(g, def && def->growable ? def->growable->post_harvest_stage : std::nullopt);
    });
    show_growth_stage(world, target);
    world.remove<Harvestable>(target);
    world::forestry::sync_choppable(world, target);
    world.resend(target);
}

void complete_chop(GameWorld& world, EntityHandle, const task::Chop& task) {
    yield_and_destroy(world, task.target, "chop");
}

void complete_mine(GameWorld& world, EntityHandle, const task::Mine& task) {
    yield_and_destroy(world, task.target, "mine");
}

void complete_build(GameWorld& world, EntityHandle, const task::Build& task) {
    complete_site_work<UnderConstruction, Buildable>(world, task.target, "[jobs] Build: construction complete");
}

void complete_plant(GameWorld& world, EntityHandle, const task::Plant& task) {
    complete_site_work<BeingPlanted, Plantable>(world, task.target, "[jobs] Plant: planting work complete");
}

void complete_craft_work(GameWorld& world, EntityHandle pawn, const task::CraftWork& task) {
    const Job* job = world.store.get<Job>(pawn);
    const auto* craft = job ? std::get_if<job_data::CraftJob>(&job->data) : nullptr;
    // Without a craft job, a known recipe or a placed workshop, nothing is spawned and the queue
    // entry and delivered inputs stay as they are.
    if (!craft) return;
    // Copied, as the id is still needed after the outputs have spawned and the workshop has
    // changed.
    const std::string recipe_id = craft->recipe_id;
    const RecipeDef* recipe = find_recipe(world.registry(), recipe_id);
    if (!recipe) return;
    const EntityHandle workshop = task.target;
    if (is_gone(world, workshop)) return;
    const Position* wpos = world.store.get<Position>(workshop);
    if (!wpos) return;
    const std::string area = wpos->area;
    const std::int32_t wx = wpos->x;
    const std::int32_t wy = wpos->y;

    for (const ItemCount& output : recipe->outputs) {
        // Each tile is looked for just before its spawn, so the search for a later output runs
        // with the earlier ones already on the map.
        const auto [x, y] = output_tile(world, area, wx, wy, output);
        world::spawn::spawn(world, output.type, stack_at(area, x, y, output.count));
    }

    close_queue_entry(world, workshop, recipe_id);
    world.remove<SuspendedWorkOrder>(workshop);
    world.resend(workshop);
    logging::log("[world] Crafting '{}' complete, outputs spawned", recipe_id);
}

void complete_melee(GameWorld& world, EntityHandle pawn, const task::Melee& task) {
    // A target destroyed during the swing (it waits for removal) takes no more hits.
    if (is_gone(world, task.target)) return;
    DamageData damage{};
    damage.amount = kMeleeDamage;
    damage.attacker = pawn;
    damage.interrupt = true;
    // Health is not touched here; the hit goes out as an event carrying the amount and the
    // attacker.
    world.emit(Event::Damage, task.target, damage);
}

}  // namespace jobs::tasks
