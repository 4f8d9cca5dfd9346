#include "commands/editing.hpp"

#include "base/limits.hpp"
#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/enums.hpp"
#include "components/jobs.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "jobs/clear_job.hpp"
#include "log.hpp"
#include "text_escape.hpp"
#include "text_form.hpp"
#include "world/actions.hpp"
#include "world/area_walks.hpp"
#include "world/cartographer.hpp"
#include "world/construction.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/placed.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace commands {

namespace {

// "{0}" is the plant type asked for.
constexpr auto kPlantRefusals = std::to_array<OutcomeText<world::actions::PlantRefusal>>({
    {world::actions::PlantRefusal::Unknown, "Unknown plant: {0}"},
    {world::actions::PlantRefusal::BuiltOnly, "'{0}' is built via construction, not planting"},
});
static_assert(covers_every_outcome(kPlantRefusals), "a planting refusal without its text");

// "{0}" is the building type asked for; "{1}", "{2}" and "{3}" are the refusal's found, expected and
// row.
constexpr auto kBlueprintRefusals = std::to_array<OutcomeText<world::construction::Reason>>({
    {world::construction::Reason::Unknown, "Unknown buildable: {0}"},
    {world::construction::Reason::PlantedOnly, "'{0}' is planted via the plant menu, not construction"},
    {world::construction::Reason::LayoutWithoutInterior, "Interior layout is only for buildings with an interior"},
    {world::construction::Reason::NoInterior, "interior dimensions must be positive"},
    {world::construction::Reason::WallsHeight, "walls height {1} does not match interior height {2}"},
    {world::construction::Reason::WallsRowWidth, "walls row {3} width {1} does not match interior width {2}"},
    {world::construction::Reason::DoorOutside, "interior door out of bounds"},
    {world::construction::Reason::DoorInside, "interior door must be on the outer edge of the interior map"},
    {world::construction::Reason::DoorOnCorner, "interior door cannot be on a map corner"},
    {world::construction::Reason::DoorOnWall, "interior door cannot overlap a wall"},
    {world::construction::Reason::WallOnEdge, "walls cannot be placed on the outer perimeter (default walls)"},
    {world::construction::Reason::FloorCutOff, "not all interior floor is reachable from the door (check walls)"},
    {world::construction::Reason::LayoutRejected, "Interior layout rejected"},
});
static_assert(covers_every_outcome(kBlueprintRefusals), "a blueprint refusal without its text");

// The test that the commands editing one entity make of its owner: the entity may have none.
constexpr EntityGuard kOpenOwnerTest{.owner = OwnerTest::OwnerOrUnowned, .not_owned = "Not owner of target entity"};

template <class Component>
bool has_component(const GameWorld& world, EntityHandle e) {
    return world.store.has<Component>(e);
}

// The pawns whose job works on `site` (a blueprint or a planting site), collected before any is
// changed, then taken off that job.
template <class JobKind>
void clear_jobs_on(GameWorld& world, EntityHandle site) {
    std::vector<EntityHandle> workers;
    world.store.each<Job>([&](EntityHandle pawn, const Job& job) {
        if (const auto* d = std::get_if<JobKind>(&job.data); d && d->entity == site) workers.push_back(pawn);
    });
    for (EntityHandle pawn : workers) jobs::clear_job(world, pawn);
}

// True when the w x h tiles from (x, y) include at least one tile of the map. A side of 0 counts as
// one tile: the one the entity stands on.
bool touches_map(const Carte* map, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    if (!map) return false;
    const std::int64_t right = std::int64_t{x} + std::max<std::uint32_t>(w, 1);
    const std::int64_t bottom = std::int64_t{y} + std::max<std::uint32_t>(h, 1);
    return x < std::int64_t{map->width} && right > 0 && y < std::int64_t{map->height} && bottom > 0;
}

// What a placing command may put into an area: something with a tile on the map, no more of its
// kind than `most` in the area, and nothing once the world holds its bound of placed things.
// Otherwise the refusal is sent and the result is false.
template <class Marker>
bool may_place(Frame& f, const std::string& area, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
               std::size_t most, std::string_view too_many) {
    if (!touches_map(f.world.cartographer().get_map(area), x, y, w, h)) {
        f.error(std::string(base::limits::kOutsideTheMap));
        return false;
    }
    if (world::area_walks::count_in_area<Marker>(f.world, area) >= most) {
        f.error(std::string(too_many));
        return false;
    }
    if (world::placed::budget_spent(f.world)) {
        f.error(std::string(base::limits::kTooManyPlacedThings));
        return false;
    }
    return true;
}

// may_place for a site of the definition: over the definition's size, one tile without one.
template <class Marker>
bool site_fits(Frame& f, const EntityDef& def, const std::string& area, std::int32_t x, std::int32_t y,
               std::size_t most, std::string_view too_many) {
    const auto [w, h] = def.size.value_or(U32Pair{1, 1});
    return may_place<Marker>(f, area, x, y, w, h, most, too_many);
}

template <class Marker, class JobKind>
void cancel_site(Frame& f, const std::string& entity_id, std::string_view not_marked, std::string_view not_owned,
                 const char* noun) {
    auto entity = f.entity(entity_id, {.is_kind = &has_component<Marker>, .not_kind = not_marked, .not_owned = not_owned});
    if (!entity) return;
    clear_jobs_on<JobKind>(f.world, *entity);
    f.world.destroy_entity(*entity);
    logging::log("[game] {} '{}' cancelled by '{}'", noun, escape_control(entity_id), escape_control(f.player_id));
}

}  // namespace

std::string plant_refusal_text(world::actions::PlantRefusal refusal, std::string_view plant) {
    return text_with(kPlantRefusals, refusal, plant);
}

std::string blueprint_refusal_text(const world::construction::Refusal& refusal, std::string_view building) {
    return text_with(kBlueprintRefusals, refusal.reason, building, refusal.found, refusal.expected, refusal.row);
}

void handle(Frame& f, const ClientMessage::CreateDesignation& m) {
    auto entity = f.entity(m.entity_id, kOpenOwnerTest);
    if (!entity) return;
    auto kind = enum_from_name<DesignationKind>(m.kind);
    if (!kind) {
        // The refusal repeats the kind: it is not sent back whatever its length.
        if (!f.text_fits(m.kind, "Designation kind", base::limits::kMaxNameChars)) return;
        f.error("Unknown designation kind '" + m.kind + "'");
        return;
    }
    f.world.insert(*entity, Designated{*kind, f.player_id});
    logging::log("[game] Designation '{}' on '{}'", m.kind, escape_control(short_id(m.entity_id)));
}

void handle(Frame& f, const ClientMessage::TagLeisure& m) {
    auto entity = f.entity(m.entity_id, kOpenOwnerTest);
    if (!entity) return;
    const double quality = m.quality.value_or(1.0);
    if (!std::isfinite(quality)) {
        f.error("Leisure quality must be a finite number");  // it could never be compared with others
        return;
    }
    f.world.insert(*entity, LeisureItem{quality});
    logging::log("[game] LeisureItem (quality {}) on '{}'", text_form::fixed(quality),
                 escape_control(short_id(m.entity_id)));
}

void handle(Frame& f, const ClientMessage::UntagLeisure& m) {
    auto entity = f.entity(m.entity_id, kOpenOwnerTest);
    if (!entity) return;
    // Sent again whether or not it was tagged.
    if (!f.world.remove<LeisureItem>(*entity)) f.world.resend(*entity);
    logging::log("[game] LeisureItem removed from '{}'", escape_control(short_id(m.entity_id)));
}

void handle(Frame& f, const ClientMessage::CreateZone& m) {
    auto area = f.build_area(m.area_id);
    if (!area) return;
    if (!may_place<Zone>(f, *area, m.x, m.y, m.width, m.height, base::limits::kMaxZonesPerArea, base::limits::kTooManyZones)) {
        return;
    }
    world::actions::create_zone(f.world, f.player_id, *area, m.x, m.y, m.width, m.height, m.zone_type, m.replant_trees);
}

void handle(Frame& f, const ClientMessage::CreateConstruction& m) {
    auto area = f.build_area(m.area_id);
    if (!area || !f.text_fits(m.building_type, "Building type", base::limits::kMaxNameChars)) return;
    // The building and its floor plan are judged before the place: the world's own refusals come first.
    std::optional<InteriorLayout> layout = m.interior_layout;
    auto def = world::construction::construction_def(f.world, m.building_type, layout);
    if (!def.ok()) {
        f.error(blueprint_refusal_text(def.error(), m.building_type));
        return;
    }
    if (!site_fits<UnderConstruction>(f, *def.value(), *area, m.x, m.y, base::limits::kMaxBlueprintsPerArea,
                                      base::limits::kTooManyBlueprints)) {
        return;
    }
    auto placed = world::construction::create_construction(f.world, f.player_id, *area, m.building_type, m.x, m.y, std::move(layout));
    if (!placed.ok()) f.error(blueprint_refusal_text(placed.error(), m.building_type));
}

void handle(Frame& f, const ClientMessage::CreatePlanting& m) {
    auto area = f.build_area(m.area_id);
    if (!area) return;
    EntityHandle faction = world::faction::find_or_create_faction(f.world, f.player_id, f.player_id);
    if (!f.text_fits(m.plant_type, "Plant type", base::limits::kMaxNameChars)) return;
    auto def = world::actions::plantable_def(f.world, m.plant_type);
    if (!def.ok()) {
        f.error(plant_refusal_text(def.error(), m.plant_type));
        return;
    }
    if (!site_fits<BeingPlanted>(f, *def.value(), *area, m.x, m.y, base::limits::kMaxPlantingSitesPerArea,
                                 base::limits::kTooManyPlantingSites)) {
        return;
    }
    auto placed = world::actions::create_planting(f.world, faction, *area, m.plant_type, m.x, m.y);
    if (!placed.ok()) f.error(plant_refusal_text(placed.error(), m.plant_type));
}

void handle(Frame& f, const ClientMessage::CancelConstruction& m) {
    cancel_site<UnderConstruction, job_data::Construction>(f, m.entity_id, "Not under construction",
                                                           "Not your construction", "Construction");
}

void handle(Frame& f, const ClientMessage::CancelPlanting& m) {
    cancel_site<BeingPlanted, job_data::Planting>(f, m.entity_id, "Not being planted", "Not your planting site",
                                                  "Planting");
}

void handle(Frame& f, const ClientMessage::RemoveZone& m) {
    // Unlike the cancel commands, the owner is tested before the kind.
    auto entity = f.entity(m.entity_id, {.not_owned = "Not your zone"});
    if (!entity) return;
    if (!f.world.store.has<Zone>(*entity)) {
        f.error("Not a zone");
        return;
    }
    logging::log("[game] Zone '{}' removed by player '{}'", escape_control(short_id(m.entity_id)),
                 escape_control(f.player_id));
    f.world.destroy_entity(*entity);
}

void handle(Frame& f, const ClientMessage::ResumeSuspendedWork& m) {
    auto entity = f.entity(m.entity_id, {.is_kind = &has_component<SuspendedWorkOrder>,
                                         .not_kind = "Nothing suspended here",
                                         .not_owned = "Not your work order"});
    if (!entity) return;
    f.world.remove<SuspendedWorkOrder>(*entity);
}

}  // namespace commands
