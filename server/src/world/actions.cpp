#include "world/actions.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client_messages.hpp"
#include "components.hpp"
#include "limits.hpp"
#include "log.hpp"
#include "registry.hpp"
#include "text_escape.hpp"
#include "world/faction.hpp"
#include "world/game_world.hpp"
#include "world/init.hpp"
#include "world/spawn.hpp"

std::optional<std::string> GameWorld::find_player_area(std::string_view player) const {
    // No map ownership is consulted: a player whose colonists and things are all gone owns nothing
    // here, and may embark again.
    std::optional<std::string> found;
    store.each<Position, Owner>([&](EntityHandle, const Position& position, const Owner& owner) {
        if (!found && owner.id == player) found = position.area;
    });
    return found;
}

Result<std::string> GameWorld::initialize_player(const std::string& player, const std::string& island_name,
                                                 const std::vector<ColonistSetup>& colonists) {
    if (find_player_area(player)) return make_err(std::string(actions::kAlreadyInitialized));
    if (colonists.size() > init::kMaxColonists) return make_err(std::string(actions::kTooManyColonists));
    if (limits::too_long(island_name, limits::kMaxNameChars)) {
        return make_err(limits::too_long_text("Island name", limits::kMaxNameChars));
    }
    for (const ColonistSetup& c : colonists) {
        if (limits::too_long(c.name_first, limits::kMaxNameChars) || limits::too_long(c.name_last, limits::kMaxNameChars)) {
            return make_err(limits::too_long_text("Colonist name", limits::kMaxNameChars));
        }
    }
    // The player's island may still stand from an earlier embarkation (or a camp of that id): it is
    // kept with everything on it, and the colonists land there. Only a new island counts against
    // the world's bound.
    std::string area = init::island_area_id(player);
    const bool island_stands = cartographer.get_map(area) != nullptr;
    if (!island_stands && init::island_count(*this) >= limits::kMaxIslands) {
        return make_err(std::string(limits::kWorldFull));
    }

    const EntityHandle faction = faction::find_or_create_faction(*this, player, player);
    const IslandColonists chosen{IslandColonists::Chosen{colonists}};
    if (island_stands) {
        init::land_colonists(*this, faction, area, chosen);
    } else {
        const std::string display_name = island_name.empty() ? fmt::format("{}'s Island", player) : island_name;
        area = init::init_island(*this, faction, player, display_name, chosen);
    }
    logging::log("[game] New player '{}' embarked -> area '{}' ({} entities)", escape_control(player),
                 escape_control(area), store.size());
    return area;
}

void GameWorld::create_zone(std::string_view owner, std::string_view area, std::int32_t x, std::int32_t y,
                            std::uint32_t width, std::uint32_t height, ZoneType zone_type, bool replant_trees) {
    const EntityHandle faction = faction::find_or_create_faction(*this, owner, owner);
    spawn_raw(Position{x, y, std::string(area)}, Zone{zone_type, width, height, replant_trees}, Render{0, 0, 1, 1, 0},
              Owner{spawn::faction_owner_id(*this, faction)}, FactionMember{faction});
    logging::log("[game] Zone '{}' created at ({},{}) {}x{} in '{}' (replant={})", zone_type, x, y, width, height,
                 escape_control(area), replant_trees);
}

Result<const EntityDef*> GameWorld::plantable_def(std::string_view plant) const {
    const EntityDef* def = registry.get(plant);
    if (!def) return make_err(fmt::format("Unknown plant: {}", plant));
    if (def->buildable) return make_err(fmt::format("'{}' is built via construction, not planting", plant));
    if (!def->plantable) return make_err(fmt::format("Unknown plant: {}", plant));
    return def;
}

Status<> GameWorld::create_planting(EntityHandle faction, std::string_view area, std::string_view plant,
                                    std::int32_t x, std::int32_t y) {
    auto found = plantable_def(plant);
    if (!found.ok()) return make_err(found.take_error());
    const EntityDef* def = found.value();

    const EntityHandle site = spawn::spawn_site(*this, *def, area, x, y, faction, spawn::SiteKind::Planting);
    insert(site, BeingPlanted{0.0, requirement_pairs(def->plantable->requirements)});
    logging::log("[game] Planting '{}' at ({},{}) in '{}'", escape_control(plant), x, y, escape_control(area));
    return ok_status();
}

void GameWorld::set_work_preferences(EntityHandle entity, std::string_view entity_id,
                                     std::map<std::string, std::uint32_t> preferences) {
    for (auto& [work, priority] : preferences) priority = std::min(priority, actions::kMaxWorkPriority);
    const bool had = patch<WorkPreferences>(entity, [&](WorkPreferences& current) {
        current.preferences = FlatMap<std::string, std::uint32_t>::from(preferences);
    });
    // Sent again even without preferences to replace.
    if (!had) resend(entity);
    logging::log("[game] WorkPreferences updated for '{}'", escape_control(short_id(entity_id)));
}

namespace actions {

Status<> add_faction_goal(GameWorld& world, std::string_view owner, std::string_view goal, std::string_view area) {
    if (!world.registry.faction_goal(goal)) return make_err(fmt::format("Unknown faction goal '{}'", goal));
    const EntityHandle faction = faction::find_or_create_faction(world, owner, owner);
    auto* goals = world.store.get<FactionGoals>(faction);
    if (!goals) return make_err("Faction has no goal list");
    const bool active = std::any_of(goals->goals.begin(), goals->goals.end(), [&](const FactionGoal& g) {
        return g.def_id == goal && g.area_id == area;
    });
    if (active) return make_err(fmt::format("Goal '{}' already active in area '{}'", goal, area));
    goals->goals.push_back(FactionGoal::make(goal, area));
    logging::log("[game] Faction '{}' added goal '{}' in '{}'", escape_control(owner), escape_control(goal),
                 escape_control(area));
    return ok_status();
}

Status<> remove_faction_goal(GameWorld& world, std::string_view owner, std::string_view goal, std::string_view area) {
    const EntityHandle faction = faction::find_or_create_faction(world, owner, owner);
    auto* goals = world.store.get<FactionGoals>(faction);
    if (!goals) return make_err("Faction has no goal list");
    const auto removed = std::erase_if(goals->goals, [&](const FactionGoal& g) {
        return g.def_id == goal && g.area_id == area;
    });
    if (removed == 0) return make_err(fmt::format("No active goal '{}' in area '{}'", goal, area));
    logging::log("[game] Faction '{}' removed goal '{}' in '{}'", escape_control(owner), escape_control(goal),
                 escape_control(area));
    return ok_status();
}

std::vector<FactionGoal> list_faction_goals(GameWorld& world, std::string_view owner) {
    const EntityHandle faction = faction::find_or_create_faction(world, owner, owner);
    const auto* goals = world.store.get<FactionGoals>(faction);
    return goals ? goals->goals : std::vector<FactionGoal>{};
}

}  // namespace actions
