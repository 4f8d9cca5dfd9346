/*
 * Turns entity definitions into live entities. A pawn or thing builder spawns the basic components
 * in one store call, registers a fresh id, then inserts whatever else the definition or the
 * context asks for. The context travels down by reference from spawn_from_def, and the builders
 * move its strings out, so it serves for one entity. Finalizing is left to the outer functions:
 * the site and teleporter paths do it themselves, and so does the lookup by definition id.
 * Teleporters use no definition at all.
 */
#include "world/spawn.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "name_gen.hpp"
#include "registry/registry.hpp"
#include "world/core/game_world.hpp"

namespace {

// The tick `hours` game hours after `now`, held at the largest 64-bit value instead of wrapping to
// a tick in the past. With now = 1000 and hours = 48 the span is 9600 and the result 10600. The
// span is compared with the room left above `now`, because the sum itself could already have
// wrapped.
std::uint64_t saturating_expiry(std::uint64_t now, std::uint32_t hours) {
    const std::uint64_t span = std::uint64_t(hours) * world::spawn::kTicksPerHour;  // cannot overflow
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - now;
    return span > room ? std::numeric_limits<std::uint64_t>::max() : now + span;
}

// Stores the membership twice: Owner holds a copy of the faction's string id, FactionMember the
// handle. Both go in even when the handle has no Faction component; the Owner id is then empty.
void join_faction(GameWorld& world, EntityHandle entity, EntityHandle faction) {
    world.insert_quietly(entity, Owner{world::spawn::faction_owner_id(world, faction)});
    world.insert_quietly(entity, FactionMember{faction});
}

// Moves the name and the area out of `ctx`, so neither may be read from it afterwards.
EntityHandle spawn_pawn(GameWorld& world, const EntityDef& def, SpawnContext& ctx) {
    std::string first;
    std::string last;
    if (ctx.name) {
        first = std::move(ctx.name->first);
        last = std::move(ctx.name->second);
    } else {
        auto generated = name_gen::random_name();
        first = std::move(generated.first);
        last = std::move(generated.last);
    }
    // Put together before `first` and `last` are moved into Name below. An empty family name
    // leaves the given name alone, without a trailing space.
    std::string full = last.empty() ? first : fmt::format("{} {}", first, last);
    const auto [sprite_x, sprite_y] = ctx.sprite ? *ctx.sprite : std::pair{def.sprite.x, def.sprite.y};

    Position position{ctx.x, ctx.y, std::move(ctx.area)};
    Render render{sprite_x, sprite_y, def.render.width, def.render.height, def.render.layer};
    Name name{std::move(full), std::move(first), std::move(last)};
    Pawn pawn{0.0, std::string()};
    Eyes eyes{world::spawn::kPawnEyesRadius};
    Vitality vitality{100.0, 100.0};

    EntityHandle entity;
    // Hostile pawns go without Hunger, Tiredness, Mood, Inventory and CombatDisposition, so code
    // that handles pawns in general cannot count on finding these.
    if (def.hostile) {
        entity = world.store.spawn(std::move(position), render, std::move(name), std::move(pawn), eyes, vitality,
                                   EntityType(def.id), WorkPreferences::make_default(), Skills{}, Hostile{});
    } else {
        // Only the exact text "Timid" gives Timid; a missing disposition or any other text,
        // "timid" included, gives Brave.
        const CombatDisposition disposition =
            def.disposition && *def.disposition == "Timid" ? CombatDisposition::Timid : CombatDisposition::Brave;
        entity = world.store.spawn(std::move(position), render, std::move(name), std::move(pawn), eyes,
                                   Hunger{0.0, 100.0}, Tiredness{0.0, 100.0}, Mood{50.0}, Inventory{{}, 5},
                                   vitality, EntityType(def.id), WorkPreferences::make_default(), Skills{},
                                   disposition);
    }
    world.register_id(entity, world.new_id());
    if (!def.hostile && ctx.faction) join_faction(world, entity, *ctx.faction);
    return entity;
}

// Starts from the components every thing has, then adds one group for each section present in the
// definition. Moves the area out of `ctx`.
EntityHandle spawn_thing(GameWorld& world, const EntityDef& def, SpawnContext& ctx) {
    const EntityHandle entity =
        world.store.spawn(Position{ctx.x, ctx.y, std::move(ctx.area)},
                          Render{def.sprite.x, def.sprite.y, def.render.width, def.render.height, def.render.layer},
                          Name{def.display_name, def.display_name, std::string()}, EntityType(def.id));
    world.register_id(entity, world.new_id());

    // A blueprint or planting site is not yet the finished thing: nothing that works or grows.
    const bool site = ctx.is_blueprint || ctx.is_planting_site;
    // A definition without item_stack, or with a maximum of 0, stacks to 1.
    const std::uint32_t stack_max = def.item_stack ? std::max<std::uint32_t>(def.item_stack->max, 1) : 1;
    // The count is raised to at least 1 but not cut to stack_max here: a count of 10 with a
    // maximum of 5 is stored as {10, 5}.
    world.insert_quietly(entity, ItemStack{std::max<std::uint32_t>(ctx.stack_count, 1), stack_max});
    if (def.blocking) world.insert_quietly(entity, Blocking{});
    if (def.movement_cost) world.insert_quietly(entity, MovementCost{def.movement_cost->cost});
    if (def.haulable) world.insert_quietly(entity, Haulable{});
    if (def.edible) {
        world.insert_quietly(entity, Edible{def.edible->nutrition});
        // Perishable hours are read only from the edible section; food without them gets no
        // Perishable.
        if (def.edible->perishable_hours) {
            world.insert_quietly(entity, Perishable{saturating_expiry(world.current_tick, *def.edible->perishable_hours)});
        }
    }
    if (def.size) world.insert_quietly(entity, Size{(*def.size)[0], (*def.size)[1]});
    // A growable thing starts at growth 0, so it gets neither Choppable nor Harvestable here even
    // when it is no site. Mineable depends on the site flags alone.
    if (def.choppable && !def.growable && !site) world.insert_quietly(entity, Choppable{def.choppable->work_required});
    if (def.mineable && !site) world.insert_quietly(entity, Mineable{def.mineable->work_required});
    if (def.harvestable && !def.growable && !site) {
        world.insert_quietly(entity, Harvestable{true, def.harvestable->work_required});
    }
    // Buildable, like Plantable below, is inserted for sites too, so a site carries its own
    // requirements and the work it takes.
    if (def.buildable) {
        const auto& b = *def.buildable;
        Buildable buildable;
        buildable.requirements = requirement_pairs(b.requirements);
        buildable.work_required = b.work_required;
        buildable.creates_interior = b.creates_interior;
        // The offsets and the interior size stay unset when the definition has none, which keeps
        // "none" apart from (0, 0).
        if (b.door_offset) buildable.door_offset = std::pair{(*b.door_offset)[0], (*b.door_offset)[1]};
        if (b.interior_size) buildable.interior_size = std::pair{(*b.interior_size)[0], (*b.interior_size)[1]};
        if (b.portal_offset) buildable.portal_offset = std::pair{(*b.portal_offset)[0], (*b.portal_offset)[1]};
        buildable.drag_to_build = b.drag_to_build;
        world.insert_quietly(entity, std::move(buildable));
    }
    if (def.plantable) {
        world.insert_quietly(entity, Plantable{requirement_pairs(def.plantable->requirements), def.plantable->work_required});
    }
    if (def.workshop && !site) {
        world.insert_quietly(entity, Workshop{*def.workshop, 0, 0});
        world.insert_quietly(entity, WorkshopState{});
    }
    if (def.sleepable && !site) world.insert_quietly(entity, Sleepable{def.sleepable->recovery_rate});
    if (def.leisure_item && !site) world.insert_quietly(entity, LeisureItem{def.leisure_item->quality});
    if (def.growable && !site) world::spawn::insert_growable(world, entity, *def.growable);
    if (ctx.faction) join_faction(world, entity, *ctx.faction);
    return entity;
}

}  // namespace

namespace world::spawn {

// The stage count and the sprite list come from the same definition list, so they agree: four
// growth sprites give Growable {0.0, max, 0, 4} and four stages. An empty list gives a count of 0
// and no sprites.
void insert_growable(GameWorld& world, EntityHandle entity, const GrowableDef& growable) {
    GrowthSprites sprites;
    sprites.stages.reserve(growable.growth_sprites.size());
    for (const auto& cell : growable.growth_sprites) sprites.stages.emplace_back(cell[0], cell[1]);
    world.insert_quietly(entity, Growable{0.0, growable.max, 0, static_cast<std::uint32_t>(growable.growth_sprites.size())});
    world.insert_quietly(entity, std::move(sprites));
}

// Only is_pawn picks the builder; `hostile` is looked at for pawns alone. The context is taken by
// value because the builder empties it.
EntityHandle spawn_from_def(GameWorld& world, const EntityDef& def, SpawnContext context) {
    return def.is_pawn ? spawn_pawn(world, def, context) : spawn_thing(world, def, context);
}

std::string faction_owner_id(const GameWorld& world, EntityHandle faction) {
    const Faction* f = world.store.get<Faction>(faction);
    return f ? f->id : std::string();
}

// The site flags must be set before spawning, since they decide which components are left out. The
// look is changed afterwards: a thing takes its sprite and name from the definition, whatever the
// context says, so both are patched over the stored ones.
EntityHandle spawn_site(GameWorld& world, const EntityDef& def, std::string_view area, std::int32_t x,
                        std::int32_t y, EntityHandle faction, SiteKind kind) {
    SpawnContext ctx;
    ctx.area = std::string(area);
    ctx.x = x;
    ctx.y = y;
    ctx.faction = faction;
    ctx.is_blueprint = kind == SiteKind::Blueprint;
    ctx.is_planting_site = kind == SiteKind::Planting;
    const EntityHandle site = spawn_from_def(world, def, std::move(ctx));
    world.finalize_spawn(site);
    world.patch<Render>(site, [](Render& render) {
        render.sprite_x = kSiteSpriteX;
        render.sprite_y = kSiteSpriteY;
    });
    world.patch<Name>(site, [&](Name& name) {
        // A display name "Wall" becomes "Wall (building)" for a blueprint; `first` keeps the plain
        // display name.
        name.full = fmt::format("{} ({})", def.display_name, kind == SiteKind::Blueprint ? "building" : "planting");
        name.first = def.display_name;
    });
    return site;
}

// The entity gets no Name and no EntityType, so code walking over entities must not expect them
// here.
EntityHandle spawn_teleporter(GameWorld& world, Position position, std::uint32_t sprite_x, std::uint32_t sprite_y,
                              Teleporter teleporter) {
    const EntityHandle entity =
        world.store.spawn(std::move(position), Render{sprite_x, sprite_y, 1, 1, 8}, std::move(teleporter));
    world.register_id(entity, world.new_id());
    world.finalize_spawn(entity);
    return entity;
}

// The definition is looked up before the context is moved, so an unknown id returns without
// touching the world.
std::optional<EntityHandle> spawn(GameWorld& world, std::string_view def_id, SpawnContext context) {
    const EntityDef* def = world.registry().get(def_id);
    if (!def) return std::nullopt;
    const EntityHandle entity = spawn_from_def(world, *def, std::move(context));
    world.finalize_spawn(entity);
    return entity;
}

}  // namespace world::spawn
