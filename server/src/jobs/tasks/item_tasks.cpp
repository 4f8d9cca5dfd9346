#include "jobs/tasks/item_tasks.hpp"

#include <limits>
#include <string>

#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "jobs/spare_paths.hpp"
#include "jobs/tasks/carried.hpp"
#include "log.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/item_stack.hpp"

namespace jobs::tasks {

namespace {

void take_whole(GameWorld& world, EntityHandle pawn, EntityHandle target) {
    const std::string* id_ptr = world.id_of(target);
    if (!id_ptr) return;  // an item without an id could not be named in an inventory
    const std::string id = *id_ptr;
    world::item_stack::take_item_off_map(world, target);
    // A structured binding cannot be captured by every compiler we build with: the lambda takes a copy.
    if (!world.patch<Inventory>(pawn, [&, carried_id = id](Inventory& inv) { inv.items.push_back(carried_id); })) {
        world.resend(pawn);
    }
    logging::log("[jobs] PickUp: {}", std::string_view(id).substr(0, 8));
}

void take_part(GameWorld& world, EntityHandle pawn, EntityHandle ground, std::uint32_t take) {
    const auto [count, max] = world::item_stack::units_of(world, ground);
    if (count <= take) return;
    world.insert(ground, ItemStack{count - take, max});

    const EntityType* type = world.store.get<EntityType>(ground);
    const Render* render = world.store.get<Render>(ground);
    if (!type || !render) return;
    const Name* ground_name = world.store.get<Name>(ground);
    Name name = ground_name ? *ground_name : Name{type->id, type->id, std::string()};
    const bool haulable = world.store.has<Haulable>(ground);
    const Edible* edible = world.store.get<Edible>(ground);
    const std::optional<Edible> edible_copy = edible ? std::optional(*edible) : std::nullopt;
    const Perishable* perishable = world.store.get<Perishable>(ground);
    const std::optional<Perishable> perishable_copy = perishable ? std::optional(*perishable) : std::nullopt;

    // Carried from the start: no Position, no tile, no area index, no "on_create".
    const auto [carried, id] = world.spawn_off_map(EntityType(*type), Render(*render), std::move(name), ItemStack{take, max});
    if (haulable) world.insert(carried, Haulable{});
    if (edible_copy) world.insert(carried, *edible_copy);
    if (perishable_copy) world.insert(carried, *perishable_copy);

    // A structured binding cannot be captured by every compiler we build with: the lambda takes a copy.
    if (!world.patch<Inventory>(pawn, [&, carried_id = id](Inventory& inv) { inv.items.push_back(carried_id); })) {
        world.resend(pawn);
    }
    logging::log("[jobs] PickUp partial: {} from stack on ground", take);
}

}  // namespace

std::optional<TilePos> offset_tile(std::int32_t x, std::int32_t y, std::int32_t dx, std::int32_t dy) {
    const std::int64_t nx = std::int64_t{x} + dx;
    const std::int64_t ny = std::int64_t{y} + dy;
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    if (nx < lo || nx > hi || ny < lo || ny > hi) return std::nullopt;
    return TilePos{std::int32_t(nx), std::int32_t(ny)};
}

void drop_around(GameWorld& world, EntityHandle item, std::string_view area, std::int32_t x, std::int32_t y) {
    const EntityType* type_ptr = world.store.get<EntityType>(item);
    if (!type_ptr) {
        world::item_stack::place_item_at(world, item, area, x, y);
        return;
    }
    const std::string type = type_ptr->id;
    for (const auto& [dx, dy] : kDropOrder) {
        const std::optional<TilePos> tile = offset_tile(x, y, dx, dy);
        if (tile && world::item_stack::absorb_onto_stacks_at(world, item, type, area, tile->first, tile->second, area)) {
            return;
        }
    }
    for (const auto& [dx, dy] : kDropOrder) {
        const std::optional<TilePos> tile = offset_tile(x, y, dx, dy);
        if (!tile || world.cartographer().is_blocking(area, tile->first, tile->second) ||
            world.areas().tile_occupied(area, tile->first, tile->second)) {
            continue;
        }
        world::item_stack::place_item_at(world, item, area, tile->first, tile->second);
        return;
    }
    // Hemmed in: the item lands on the tile itself, on whatever lies there.
    world::item_stack::place_item_at(world, item, area, x, y);
}

void complete_move_to(GameWorld& world, EntityHandle pawn, const task::MoveTo&) { spare_paths::take_off(world, pawn); }

void complete_move_toward(GameWorld& world, EntityHandle pawn, const task::MoveToward&) {
    spare_paths::take_off(world, pawn);
}

void complete_wait(GameWorld&, EntityHandle, const task::Wait&) {}

void complete_pick_up(GameWorld& world, EntityHandle pawn, const task::PickUp& task) {
    // Only an item lying on the map can be picked up. One without Position is in someone's hands
    // already (another pawn took it this tick): taking it again would put one id into two
    // inventories, or split a stack out of the other pawn's hands.
    if (is_gone(world, task.target) || !world.store.has<Position>(task.target)) return;
    const std::uint32_t available = world::item_stack::units_of(world, task.target).first;
    const std::uint32_t take = task.max_take ? std::min(available, *task.max_take) : available;
    if (take == 0) return;
    if (take >= available) {
        take_whole(world, pawn, task.target);
    } else {
        take_part(world, pawn, task.target, take);
    }
}

void complete_drop(GameWorld& world, EntityHandle pawn, const task::Drop&) {
    const Position* pos = world.store.get<Position>(pawn);
    if (!pos) return;
    const std::string area = pos->area;
    const std::int32_t x = pos->x;
    const std::int32_t y = pos->y;
    const Inventory* inv = world.store.get<Inventory>(pawn);
    if (!inv || inv->items.empty()) return;
    const std::string id = inv->items.back();
    const std::optional<EntityHandle> item = world.entity_by_id(id);
    if (!item) return;
    forget_carried(world, pawn, id);
    drop_around(world, *item, area, x, y);
    world.resend(pawn);
    logging::log("[jobs] Drop: placed item at ({},{})", x, y);
}

}  // namespace jobs::tasks
