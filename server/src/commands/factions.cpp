#include "commands/factions.hpp"

#include "base/limits.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "log.hpp"
#include "result.hpp"
#include "text_escape.hpp"
#include "world/actions.hpp"
#include "world/area_walks.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/init.hpp"
#include "world/serialize.hpp"
#include "world/spawn.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace commands {

namespace {

constexpr std::string_view kGoblinDef = "Goblin";
// The goals a camp starts with, in the order it gets them.
constexpr std::array<std::string_view, 4> kCampGoals{"FoodStockpile", "LogReserve", "WorkbenchInfrastructure",
                                                     "PlankReserve"};

// True when a live entity other than a faction holds the id.
bool names_other_entity(const GameWorld& world, std::string_view id) {
    const std::optional<EntityHandle> holder = world.entity_by_id(id);
    return holder && !world.store.has<Faction>(*holder);
}

// The camps in the world: factions with an island of their own and goals to pursue, which is what
// DebugSpawnFaction makes of a faction and what makes a faction cost the planner's time.
std::size_t camp_count(const GameWorld& world) {
    std::size_t n = 0;
    world.store.each<Faction, FactionGoals>([&](EntityHandle, const Faction& faction, const FactionGoals& goals) {
        if (goals.goals.empty()) return;
        const std::string area = world::init::island_area_id(faction.id);
        const Carte* map = world.cartographer().get_map(area);
        n += map && world::init::is_island(area, *map);
    });
    return n;
}

// The faction's colonists standing in the area.
std::size_t colonists_of(const GameWorld& world, EntityHandle faction, std::string_view area) {
    std::size_t n = 0;
    world::area_walks::each_in_area<Pawn, FactionMember>(world, 
        area, [&](EntityHandle, const Position&, const Pawn&, const FactionMember& m) { n += m.faction == faction; });
    return n;
}

// "{0}" is the goal id, "{1}" the area.
constexpr auto kGoalRefusals = std::to_array<OutcomeText<world::actions::GoalRefusal>>({
    {world::actions::GoalRefusal::Unknown, "Unknown faction goal '{0}'"},
    {world::actions::GoalRefusal::NoGoalList, "Faction has no goal list"},
    {world::actions::GoalRefusal::AlreadyActive, "Goal '{0}' already active in area '{1}'"},
    {world::actions::GoalRefusal::NotActive, "No active goal '{0}' in area '{1}'"},
});
static_assert(covers_every_outcome(kGoalRefusals), "a faction goal refusal without its text");

// Adds or removes one goal of the player's faction in the resolved area, then answers the faction's
// goal list.
void change_goals(Frame& f,
                  Status<world::actions::GoalRefusal> (*change)(GameWorld&, std::string_view, std::string_view, std::string_view),
                  const std::string& def_id, const std::string& area_id) {
    auto area = f.build_area(area_id);
    if (!area || !f.text_fits(def_id, "Goal id", base::limits::kMaxNameChars)) return;
    auto changed = change(f.world, f.player_id, def_id, *area);
    if (!changed.ok()) {
        f.error(goal_refusal_text(changed.error(), def_id, *area));
        return;
    }
    f.reply(ServerMessage::MyFactionGoals{world::actions::list_faction_goals(f.world, f.player_id)});
}

}  // namespace

std::string goal_refusal_text(world::actions::GoalRefusal refusal, std::string_view goal, std::string_view area) {
    return text_with(kGoalRefusals, refusal, goal, area);
}

void handle(Frame& f, const ClientMessage::DebugSpawnGoblin& m) {
    std::string area = m.area_id;
    if (area.empty()) area = f.connections.first_room_for_conn(f.conn_id).value_or("map_0");
    if (f.world.cartographer().is_blocking(area, m.x, m.y)) return;
    // Goblins are the hostile creatures, and only this command makes them; a dead one is gone from the
    // store once the broadcast of the tick it died in has run, before the next commands.
    if (world::area_walks::count_in_area<Hostile>(f.world, area) >= base::limits::kMaxGoblinsPerArea) {
        f.error(std::string(base::limits::kTooManyGoblinsInArea));
        return;
    }
    if (f.world.store.count<Hostile>() >= base::limits::kMaxGoblins) {
        f.error(std::string(base::limits::kTooManyGoblins));
        return;
    }
    SpawnContext at;
    at.area = area;
    at.x = m.x;
    at.y = m.y;
    // Data without the definition spawns nothing; the line is written all the same.
    world::spawn::spawn(f.world, kGoblinDef, std::move(at));
    logging::log("[game] DebugSpawnGoblin at ({},{}) in '{}'", m.x, m.y, escape_control(area));
}

void handle(Frame& f, const ClientMessage::DebugSpawnFaction& m) {
    // The id names the faction, its camp map and room, and every entity of the camp.
    if (!f.text_fits(m.faction_id, "Faction id", base::limits::kMaxFactionIdChars)) return;
    const std::string faction_id = m.faction_id.empty() ? std::string("npc:bandits") : m.faction_id;
    const std::uint32_t count = m.colonist_count == 0 ? 3 : m.colonist_count;
    const std::string area = world::init::island_area_id(faction_id);
    // A faction of that id is used as it is (only its goals become the camp's). An id that names any
    // other live entity would leave the camp's faction without its id, or the entity without its own.
    if (f.world.cartographer().get_map(area) || names_other_entity(f.world, faction_id)) {
        f.error("Faction '" + faction_id + "' already exists");
        return;
    }
    if (camp_count(f.world) >= base::limits::kMaxCamps) {
        f.error(std::string(base::limits::kTooManyCamps));
        return;
    }
    if (!world::init::room_for_island(f.world)) {
        f.error(std::string(kWorldFull));
        return;
    }
    // The camp's room is joined at the end; a connection that could not join it founds nothing.
    if (!f.connections.can_join(f.conn_id, area)) {
        f.error(std::string(base::limits::kTooManyRooms));
        return;
    }
    const std::string camp_name = faction_id + " Camp";
    EntityHandle faction = world::faction::find_or_create_faction(f.world, faction_id, camp_name);
    if (auto* goals = f.world.store.get<FactionGoals>(faction)) {
        // Stored as they are: data without these goal definitions leaves the camp idle, not refused.
        goals->goals.clear();
        for (std::string_view def : kCampGoals) goals->goals.push_back(FactionGoal::make(def, area));
    }
    const std::string new_area =
        world::init::init_island(f.world, faction, faction_id, camp_name, IslandColonists{IslandColonists::Generated{count}});
    logging::log("[game] DebugSpawnFaction '{}' -> area '{}' ({} colonists)", escape_control(faction_id),
                 escape_control(new_area), colonists_of(f.world, faction, new_area));
    f.connections.join_room(f.conn_id, new_area);
    if (const Carte* map = f.world.cartographer().get_map(new_area)) {
        f.reply(area_state_reply(f.world, new_area, *map, world::serialize::serialize_entities_in_area(f.world, new_area)));
    }
}

void handle(Frame& f, const ClientMessage::AddFactionGoal& m) {
    change_goals(f, &world::actions::add_faction_goal, m.def_id, m.area_id);
}

void handle(Frame& f, const ClientMessage::RemoveFactionGoal& m) {
    change_goals(f, &world::actions::remove_faction_goal, m.def_id, m.area_id);
}

void handle(Frame& f, const ClientMessage::GetMyFactionGoals&) {
    ServerMessage::MyFactionGoals reply;
    if (f.connected) reply.goals = world::actions::list_faction_goals(f.world, f.player_id);
    f.reply(std::move(reply));
}

}  // namespace commands
