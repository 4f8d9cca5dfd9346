/*
 * Turns the registry's definitions into the rows a client is shown for building, planting and
 * crafting. Each call builds a fresh list in the registry's own order and changes nothing in the
 * world, so the calls need no order among themselves. The lists share the helpers above them: one
 * picks the footprint, the others join an id to its sprite cell and render size. Only the recipe
 * list also depends on an entity, whose workshop type filters it.
 */
#include "world/catalogue.hpp"

#include "components/buildings.hpp"
#include "interior_layout.hpp"
#include "registry/registry.hpp"
#include "server_messages.hpp"
#include "world/core/game_world.hpp"

#include <string_view>

namespace {

// The footprint a client draws: the definition's size, else its render size.
std::pair<std::uint32_t, std::uint32_t> footprint_of(const EntityDef& def) {
    if (def.size) return {(*def.size)[0], (*def.size)[1]};
    return {def.render.width, def.render.height};
}

// Sprite cell and render size by definition id; zeros for an id without definition (the registry
// refuses those at start-up, so this only guards).
struct SpriteCell {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
};
SpriteCell sprite_of(const Registry& registry, std::string_view id) {
    SpriteCell c;
    if (auto found = registry.sprite_render(id)) {
        c.x = found->first.x;
        c.y = found->first.y;
        c.w = found->second.width;
        c.h = found->second.height;
    }
    return c;
}

// The item type doubles as the definition id for the sprite look-up; an item without a sprite
// keeps its type and count and gets zeros for the rest.
RecipeItemLine line_of(const Registry& registry, const ItemCount& item) {
    SpriteCell c = sprite_of(registry, item.type);
    return RecipeItemLine{item.type, item.count, c.x, c.y, c.w, c.h};
}

}  // namespace

namespace world::catalogue {

std::vector<BuildableInfo> buildables(const GameWorld& world) {
    const Registry& registry = world.registry();
    std::vector<BuildableInfo> rows;
    for (const EntityDef* def : registry.buildables()) {
        // Dereferenced unchecked: relies on the registry listing only definitions that have a
        // buildable part.
        const BuildableDef& b = *def->buildable;
        // Footprint and render size travel separately: a size of 2 x 1 with a 2 x 3 sprite gives
        // width 2, height 1, render_w 2, render_h 3.
        auto [w, h] = footprint_of(*def);
        SpriteCell c = sprite_of(registry, def->id);
        BuildableInfo row;
        row.id = def->id;
        row.name = def->display_name;
        row.requirements = requirement_pairs(b.requirements);
        row.width = w;
        row.height = h;
        row.creates_interior = b.creates_interior;
        // Without an interior both sides keep the row's initial values; with one, the defaults
        // stand in only when the definition gives no interior size.
        if (b.creates_interior) {
            row.interior_w = b.interior_size ? (*b.interior_size)[0] : interior_layout::kDefaultWidth;
            row.interior_h = b.interior_size ? (*b.interior_size)[1] : interior_layout::kDefaultHeight;
        }
        row.sprite_x = c.x;
        row.sprite_y = c.y;
        row.render_w = c.w;
        row.render_h = c.h;
        row.drag_to_build = b.drag_to_build;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<PlantableInfo> plantables(const GameWorld& world) {
    const Registry& registry = world.registry();
    std::vector<PlantableInfo> rows;
    for (const EntityDef* def : registry.plantables()) {
        const PlantableDef& p = *def->plantable;
        auto [w, h] = footprint_of(*def);
        SpriteCell c = sprite_of(registry, def->id);
        // Filled by position: the footprint comes before the sprite cell and the render size after
        // it, so a change to the field order of PlantableInfo must be mirrored here.
        rows.push_back(PlantableInfo{def->id, def->display_name, requirement_pairs(p.requirements), w, h, c.x, c.y,
                                     c.w, c.h, p.drag_to_build});
    }
    return rows;
}

std::vector<RecipeInfo> recipes(const GameWorld& world, EntityHandle workshop) {
    const Registry& registry = world.registry();
    const Workshop* ws = world.store.get<Workshop>(workshop);
    // A view into the component's own string, so the component must stay in place during the loop.
    // An entity without a Workshop gets an empty type instead of an error.
    const std::string_view type = ws ? std::string_view(ws->workshop_type) : std::string_view();
    std::vector<RecipeInfo> rows;
    for (const RecipeDef& recipe : registry.recipes) {
        bool here = false;
        // Folding into one flag gives a recipe a single row even if it names the type twice; a
        // recipe naming no workshop is left out.
        for (const auto& w : recipe.workshops) here = here || w == type;
        if (!here) continue;
        RecipeInfo row;
        row.id = recipe.id;
        row.name = recipe.name;
        for (const auto& item : recipe.inputs) row.inputs.push_back(line_of(registry, item));
        for (const auto& item : recipe.outputs) row.outputs.push_back(line_of(registry, item));
        row.work_required = recipe.work_required;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace world::catalogue
