#include "commands/factions.hpp"

#include "faction/faction.hpp"
#include "limits.hpp"
#include "log.hpp"
#include "registry.hpp"
#include "result.hpp"
#include "text_escape.hpp"
#include "world/game_world.hpp"
#include "world/init.hpp"
#include "world/spawn.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace commands {

namespace {

// Adds or removes one goal of the player's faction in the resolved area, then answers the faction's
// goal list.
void change_goals(Frame& f, Status<> (GameWorld::*change)(std::string_view, std::string_view, std::string_view),
                  const std::string& def_id, const std::string& area_id) {
    auto area = f.build_area(area_id);
    if (!area || !f.text_fits(def_id, "Goal id", limits::kMaxNameChars)) return;
    auto changed = (f.world.*change)(f.player_id, def_id, *area);
    if (!changed.ok()) {
        f.error(changed.take_error());
        return;
    }
    f.reply(ServerMessage::MyFactionGoals{f.world.list_faction_goals(f.player_id)});
}

}  // namespace

void handle(Frame& f, const ClientMessage::DebugSpawnGoblin& m) {
    std::string area = m.area_id;
    if (area.empty()) area = f.connections.first_room_for_conn(f.conn_id).value_or("map_0");
    if (f.world.cartographer.is_blocking(area, m.x, m.y)) return;
    SpawnContext at;
    at.area = area;
    at.x = m.x;
    at.y = m.y;
    f.world.spawn(required_id(RequiredEntity::Goblin), std::move(at));
    logging::log("[game] DebugSpawnGoblin at ({},{}) in '{}'", m.x, m.y, escape_control(area));
}

void handle(Frame& f, const ClientMessage::DebugSpawnFaction& m) {
    // The id names the faction, its camp map and room, and every entity of the camp.
    if (!f.text_fits(m.faction_id, "Faction id", limits::kMaxFactionIdChars)) return;
    const std::string faction_id = m.faction_id.empty() ? std::string("npc:bandits") : m.faction_id;
    const std::uint32_t count = m.colonist_count == 0 ? 3 : m.colonist_count;
    const std::string area = init::island_area_id(faction_id);
    // An id that already names an entity (a player's faction, a camp, any other entity) would have
    // its owner's goals replaced by the camp's, or leave the camp's faction without its id.
    if (f.world.entity_by_id(faction_id) || f.world.cartographer.get_map(area)) {
        f.error("Faction '" + faction_id + "' already exists");
        return;
    }
    // The camp's room is joined at the end; a connection that could not join it founds nothing.
    if (!f.connections.can_join(f.conn_id, area)) {
        f.error(std::string(limits::kTooManyRooms));
        return;
    }
    const std::string camp_name = faction_id + " Camp";
    EntityHandle faction = faction::find_or_create_faction(f.world, faction_id, camp_name);
    if (auto* goals = f.world.get<FactionGoals>(faction)) {
        goals->goals.clear();
        for (std::string_view def : required_goal_ids()) {
            goals->goals.push_back(FactionGoal::make(def, area));
        }
    }
    const std::string new_area =
        init::init_island(f.world, faction, faction_id, camp_name, IslandColonists{IslandColonists::Generated{count}});
    logging::log("[game] DebugSpawnFaction '{}' -> area '{}' ({} colonists)", escape_control(faction_id),
                 escape_control(new_area), count);
    f.connections.join_room(f.conn_id, new_area);
    if (const Carte* map = f.world.cartographer.get_map(new_area)) {
        f.reply(area_state_reply(f.world, new_area, *map, f.world.serialize_entities_in_area(new_area)));
    }
}

void handle(Frame& f, const ClientMessage::AddFactionGoal& m) {
    change_goals(f, &GameWorld::add_faction_goal, m.def_id, m.area_id);
}

void handle(Frame& f, const ClientMessage::RemoveFactionGoal& m) {
    change_goals(f, &GameWorld::remove_faction_goal, m.def_id, m.area_id);
}

void handle(Frame& f, const ClientMessage::GetMyFactionGoals&) {
    ServerMessage::MyFactionGoals reply;
    if (f.connected) reply.goals = f.world.list_faction_goals(f.player_id);
    f.reply(std::move(reply));
}

}  // namespace commands
