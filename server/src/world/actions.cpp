/*
 * Carries out what players ask of the world: embarking, marking zones, planting, setting work
 * priorities and managing faction goals. Requests that can be refused return a reason as a value,
 * and the checks come before the change they guard. Where a player or owner is named by a string,
 * it is first resolved to a faction entity, which is created when it does not exist yet; even
 * listing or removing goals can therefore add a faction. Text from callers is passed through
 * escape_control before it is logged.
 */
#include "world/actions.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/limits.hpp"
#include "client_messages.hpp"
#include "components/buildings.hpp"
#include "components/enums.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "flat_map.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "text_escape.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/init.hpp"
#include "world/spawn.hpp"

namespace world::actions {

std::optional<std::string> find_player_area(const GameWorld& world, std::string_view player) {
    // No map ownership is consulted: a player whose colonists and things are all gone owns nothing
    // here, and may embark again.
    std::optional<std::string> found;
    // The walk has no early exit, so the test of found keeps the first match and skips the
    // comparison for the rest.
    world.store.each<Position, Owner>([&](EntityHandle, const Position& position, const Owner& owner) {
        if (!found && owner.id == player) found = position.area;
    });
    return found;
}

Result<std::string, EmbarkRefusal> initialize_player(GameWorld& world, const std::string& player,
                                                     const std::string& island_name,
                                                     const std::vector<ColonistSetup>& colonists) {
    // The refusals all come before the faction is looked up or created, so a refused embarkation
    // leaves the world as it was. Exactly kMaxColonists colonists are still accepted.
    if (find_player_area(world, player)) return Err{EmbarkRefusal::AlreadyInitialized};
    if (colonists.size() > world::init::kMaxColonists) return Err{EmbarkRefusal::TooManyColonists};
    if (base::limits::too_long(island_name, base::limits::kMaxNameChars)) return Err{EmbarkRefusal::IslandNameTooLong};
    for (const ColonistSetup& c : colonists) {
        if (base::limits::too_long(c.name_first, base::limits::kMaxNameChars) || base::limits::too_long(c.name_last, base::limits::kMaxNameChars)) {
            return Err{EmbarkRefusal::ColonistNameTooLong};
        }
    }
    // The player's island may still stand from an earlier embarkation (or a camp of that id): it is
    // kept with everything on it, and the colonists land there. Only a new island counts against
    // the world's bound.
    std::string area = world::init::island_area_id(player);
    const bool island_stands = world.cartographer().get_map(area) != nullptr;
    if (!island_stands && !world::init::room_for_island(world)) return Err{EmbarkRefusal::WorldFull};

    const EntityHandle faction = world::faction::find_or_create_faction(world, player, player);
    const IslandColonists chosen{IslandColonists::Chosen{colonists}};
    // On a standing island the given name has been checked for length but is not used; it only
    // names a new one.
    if (island_stands) {
        world::init::land_colonists(world, faction, area, chosen);
    } else {
        const std::string display_name = island_name.empty() ? fmt::format("{}'s Island", player) : island_name;
        // The id returned by init_island replaces the one worked out above, so the log and the
        // caller get the id of the island as made.
        area = world::init::init_island(world, faction, player, display_name, chosen);
    }
    logging::log("[game] New player '{}' embarked -> area '{}' ({} entities)", escape_control(player),
                 escape_control(area), world.store.size());
    return area;
}

// Position, size and area go into the zone as given and nothing is reported back, so a caller that
// wants limits has to apply them first.
void create_zone(GameWorld& world, std::string_view owner, std::string_view area, std::int32_t x, std::int32_t y,
                 std::uint32_t width, std::uint32_t height, ZoneType zone_type, bool replant_trees) {
    const EntityHandle faction = world::faction::find_or_create_faction(world, owner, owner);
    // The owner id is read back from the faction instead of reusing the string passed in, so that
    // Owner and FactionMember of the zone come from the same faction.
    world.spawn_raw(Position{x, y, std::string(area)}, Zone{zone_type, width, height, replant_trees}, Render{0, 0, 1, 1, 0},
              Owner{world::spawn::faction_owner_id(world, faction)}, FactionMember{faction});
    logging::log("[game] Zone '{}' created at ({},{}) {}x{} in '{}' (replant={})", zone_type, x, y, width, height,
                 escape_control(area), replant_trees);
}

// On success the pointer is not null and its plantable part is set, which create_planting relies
// on when it reads the requirements.
Result<const EntityDef*, PlantRefusal> plantable_def(const GameWorld& world, std::string_view plant) {
    const EntityDef* def = world.registry().get(plant);
    if (!def) return Err{PlantRefusal::Unknown};
    // Tested before plantable, so a definition that is both is refused as BuiltOnly. One that is
    // neither gets the same answer as a name the registry lacks.
    if (def->buildable) return Err{PlantRefusal::BuiltOnly};
    if (!def->plantable) return Err{PlantRefusal::Unknown};
    return def;
}

Status<PlantRefusal> create_planting(GameWorld& world, EntityHandle faction, std::string_view area,
                                     std::string_view plant, std::int32_t x, std::int32_t y) {
    auto found = plantable_def(world, plant);
    if (!found.ok()) return Err{found.error()};
    const EntityDef* def = found.value();

    const EntityHandle site = world::spawn::spawn_site(world, *def, area, x, y, faction, world::spawn::SiteKind::Planting);
    // The site is spawned first because the component needs its handle. Progress starts at 0.0,
    // with the requirements taken from the definition.
    world.insert(site, BeingPlanted{0.0, requirement_pairs(def->plantable->requirements)});
    logging::log("[game] Planting '{}' at ({},{}) in '{}'", escape_control(plant), x, y, escape_control(area));
    return Unit{};
}

void set_work_preferences(GameWorld& world, EntityHandle entity, std::string_view entity_id,
                          std::map<std::string, std::uint32_t> preferences) {
    // Too high a priority is lowered to the maximum, not refused. The map was passed by value, so
    // the caller's own copy keeps its numbers.
    for (auto& [work, priority] : preferences) priority = std::min(priority, kMaxWorkPriority);
    const bool had = world.patch<WorkPreferences>(entity, [&](WorkPreferences& current) {
        // Replaces the whole set: work left out of the new map loses its earlier priority. An
        // entity without the component is not given one here.
        current.preferences = FlatMap<std::string, std::uint32_t>::from(preferences);
    });
    // Sent again even without preferences to replace.
    if (!had) world.resend(entity);
    logging::log("[game] WorkPreferences updated for '{}'", escape_control(short_id(entity_id)));
}

Status<GoalRefusal> add_faction_goal(GameWorld& world, std::string_view owner, std::string_view goal, std::string_view area) {
    // Checked before the faction is resolved, so an unknown goal does not create one.
    if (!world.registry().faction_goal(goal)) return Err{GoalRefusal::Unknown};
    const EntityHandle faction = world::faction::find_or_create_faction(world, owner, owner);
    auto* goals = world.store.get<FactionGoals>(faction);
    if (!goals) return Err{GoalRefusal::NoGoalList};
    // A goal is identified by definition and area together: the same goal may be active in two
    // areas, but not twice in one.
    const bool active = std::any_of(goals->goals.begin(), goals->goals.end(), [&](const FactionGoal& g) {
        return g.def_id == goal && g.area_id == area;
    });
    if (active) return Err{GoalRefusal::AlreadyActive};
    goals->goals.push_back(FactionGoal::make(goal, area));
    logging::log("[game] Faction '{}' added goal '{}' in '{}'", escape_control(owner), escape_control(goal),
                 escape_control(area));
    return Unit{};
}

Status<GoalRefusal> remove_faction_goal(GameWorld& world, std::string_view owner, std::string_view goal, std::string_view area) {
    const EntityHandle faction = world::faction::find_or_create_faction(world, owner, owner);
    auto* goals = world.store.get<FactionGoals>(faction);
    if (!goals) return Err{GoalRefusal::NoGoalList};
    // The registry is not asked here, so a goal can be removed even if its definition is gone; a
    // name that was never valid simply comes out as NotActive.
    const auto removed = std::erase_if(goals->goals, [&](const FactionGoal& g) {
        return g.def_id == goal && g.area_id == area;
    });
    if (removed == 0) return Err{GoalRefusal::NotActive};
    logging::log("[game] Faction '{}' removed goal '{}' in '{}'", escape_control(owner), escape_control(goal),
                 escape_control(area));
    return Unit{};
}

std::vector<FactionGoal> list_faction_goals(GameWorld& world, std::string_view owner) {
    const EntityHandle faction = world::faction::find_or_create_faction(world, owner, owner);
    const auto* goals = world.store.get<FactionGoals>(faction);
    // Returns a copy, so later changes to the faction's goals do not show in it. A faction without
    // a goal list gives an empty one, where adding and removing refuse with NoGoalList.
    return goals ? goals->goals : std::vector<FactionGoal>{};
}

}  // namespace world::actions
