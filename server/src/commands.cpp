/*
 * Carries out one client message against the game world. process_message looks up the sender's
 * player name, puts it in a Frame with the world and the connections, and visits the message, so
 * that overload resolution picks the handle function for its type. A handler makes its checks in
 * order and stops at the first that fails; otherwise it reads or changes the world and, for many
 * commands, replies through the frame. Messages depend on earlier ones: Connect binds the player
 * name that ownership tests compare with, and joining an area's room is what resolve_build_area
 * later asks for.
 */
#include "commands.hpp"

#include "faction/faction.hpp"
#include "jobs/job.hpp"
#include "log.hpp"

#include <fmt/format.h>
#include "metrics.hpp"
#include "text_escape.hpp"
#include "world/game_world.hpp"
#include "world/init.hpp"
#include "world/spawn.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace commands {

namespace {

// What one handler sees: who asks, and the two things it may change.
struct Frame {
    std::uint64_t conn_id;
    // True when connections.players holds a name for this connection. When false, player_id is the
    // empty string, which is why CheckPlayer, InitializeNewPlayer and RenameOwnedMap test this
    // before they use it.
    bool connected;
    // A copy taken when the message is dispatched. Connect changes the players table but not this
    // field, so a new name takes effect from the connection's next message on.
    std::string player_id;
    GameWorld& world;
    ConnectionManager& connections;

    // Reaches the asking connection only. RenameOwnedMap also broadcasts to a room, and does so
    // through connections directly.
    void reply(ServerMessage message) { connections.send_to(conn_id, std::move(message)); }
    void error(std::string text) { reply(ServerMessage::Error{std::move(text)}); }
};

// True when `name` may be bound by Connect: no entity id is that name, or it is the id of the
// player's own faction (the faction entity that Connect under that name creates). A player name is
// used as an entity id for the player's faction, so any other holder would be taken over.
bool name_available(const GameWorld& world, const std::string& name) {
    auto it = world.id_to_entity.find(name);
    // An id still listed for an entity that is no longer alive counts as free.
    if (it == world.id_to_entity.end() || !world.world.alive(it->second)) return true;
    const Faction* f = world.get<Faction>(it->second);
    // A player "Ann" who comes back finds the faction entity "Ann" with the display name "Ann" and
    // is let in. A faction made by DebugSpawnFaction has the id "npc:bandits" but the name
    // "npc:bandits Camp", so nobody can connect as "npc:bandits".
    return f && f->display_name == name;
}

// The name is tested before anything is changed, so a refused Connect leaves an earlier name of
// this connection in place.
void handle(Frame& f, const ClientMessage::Connect& m) {
    if (!name_available(f.world, m.player_name)) {
        f.error("Player name '" + m.player_name + "' is not available");
        return;
    }
    logging::log("[game] Player '{}' connected (conn {})", escape_control(m.player_name), f.conn_id);
    // insert_or_assign lets a second Connect replace the name; a plain insert would keep the first
    // one.
    f.connections.players.insert_or_assign(f.conn_id, m.player_name);
    faction::find_or_create_faction(f.world, m.player_name, m.player_name);
    f.reply(ServerMessage::Welcome{m.player_name});
}

void handle(Frame& f, const ClientMessage::Ping&) { f.reply(ServerMessage::Pong{}); }

// Joining the room is also what later allows this connection to name the area in a build command,
// since resolve_build_area looks for the connection in that room.
void handle(Frame& f, const ClientMessage::SubscribeToArea& m) {
    f.connections.join_room(f.conn_id, m.area_id);
    f.reply(ServerMessage::Ok{});
}

void handle(Frame& f, const ClientMessage::UnsubscribeFromArea& m) {
    f.connections.leave_room(f.conn_id, m.area_id);
    f.reply(ServerMessage::Ok{});
}

std::string area_not_found(const std::string& area_id) { return "Area '" + area_id + "' not found"; }

// Sends the same state as GoToArea but leaves room membership alone, so it serves for a single
// look at an area.
void handle(Frame& f, const ClientMessage::FetchAreaState& m) {
    const Carte* map = f.world.cartographer.get_map(m.area_id);
    if (!map) {
        f.error(area_not_found(m.area_id));
        return;
    }
    auto entities = f.world.serialize_entities_in_area(m.area_id);
    logging::log("[game] FetchAreaState '{}': {} entities", escape_control(m.area_id), entities.size());
    f.reply(area_state_reply(f.world, m.area_id, *map, std::move(entities)));
}

void handle(Frame& f, const ClientMessage::GoToArea& m) {
    // The room is joined first: it stays joined even when the area turns out not to exist.
    f.connections.join_room(f.conn_id, m.area_id);
    // The pointer is null for an unknown area. It is used only within this call, to fill the reply
    // from the map's size, grid, name and owner.
    const Carte* map = f.world.cartographer.get_map(m.area_id);
    if (!map) {
        f.error(area_not_found(m.area_id));
        return;
    }
    auto entities = f.world.serialize_entities_in_area(m.area_id);
    logging::log("[game] GoToArea '{}': {} entities (conn {})", escape_control(m.area_id), entities.size(),
                 f.conn_id);
    f.reply(area_state_reply(f.world, m.area_id, *map, std::move(entities)));
}

void handle(Frame& f, const ClientMessage::CheckPlayer&) {
    if (!f.connected) {
        f.error("Not connected");
        return;
    }
    std::optional<std::string> area = f.world.find_player_area(f.player_id);
    // Taken before the reply is built, because area is moved into that reply.
    const bool is_new = !area.has_value();
    logging::log("[game] CheckPlayer '{}': is_new={}", escape_control(f.player_id), is_new);
    f.reply(ServerMessage::PlayerStatus{is_new, std::move(area)});
}

// The checks on the island name and the colonists are left to initialize_player; its error text
// goes to the client unchanged.
void handle(Frame& f, const ClientMessage::InitializeNewPlayer& m) {
    if (!f.connected) {
        f.error("Not connected");
        return;
    }
    auto result = f.world.initialize_player(f.player_id, m.island_name, m.colonists);
    if (!result.ok()) {
        f.error(result.take_error());
        return;
    }
    f.reply(ServerMessage::PlayerInitialized{std::move(result).value()});
}

// A connection without a player gets an empty list here, not the "Not connected" error that
// CheckPlayer sends.
void handle(Frame& f, const ClientMessage::GetMyColonists&) {
    ServerMessage::MyColonists reply;
    if (f.connected) reply.colonists = collect_my_colonists(f.world, f.player_id);
    f.reply(std::move(reply));
}

void handle(Frame& f, const ClientMessage::Move& m) {
    auto entity = f.world.entity_by_id(m.entity_id);
    if (!entity) {
        f.error("Entity not found");
        return;
    }
    auto owner = jobs::owner_id_of(f.world, *entity);
    // Stricter than open_owner_test: an entity without an owner cannot be moved either.
    if (!owner || *owner != f.player_id) {
        f.error("You don't own that entity");
        return;
    }
    logging::log("[game] Move command: '{}' -> ({},{})", escape_control(m.entity_id), m.x, m.y);
    // The current job is ended through clear_job before the move order is attached, the same way
    // clear_jobs_on takes pawns off a site.
    jobs::clear_job(f.world, *entity);
    f.world.world.insert(*entity, Job{JobType::MoveCommand, 0, job_data::MoveCommand{m.x, m.y, m.area_id}, {}});
}

// ---- World editing ----

// The owner test of the commands that edit one entity: true when its Owner id is the player id.
bool owned_by(const Frame& f, EntityHandle e) {
    // An entity without an Owner yields no id and so belongs to nobody: the result is false, where
    // open_owner_test would let it pass.
    auto owner = jobs::owner_id_of(f.world, e);
    return owner && *owner == f.player_id;
}


// The entity a command names, or the error "Entity not found" sent (then none).
std::optional<EntityHandle> look_up(Frame& f, const std::string& entity_id) {
    // Callers must return when this is empty and must not send a second error, since the client
    // has already been told.
    auto entity = f.world.entity_by_id(entity_id);
    if (!entity) f.error("Entity not found");
    return entity;
}

// The open ownership test: an entity without Owner passes.
bool open_owner_test(Frame& f, EntityHandle e) {
    auto owner = jobs::owner_id_of(f.world, e);
    // Refuses only when another player's id is found. Things that nobody owns may therefore be
    // designated or tagged by the sender.
    if (owner && *owner != f.player_id) {
        f.error("Not owner of target entity");
        return false;
    }
    return true;
}

// The match is exact and case-sensitive: "Chop" is accepted, "chop" gives an empty result, which
// CreateDesignation turns into an error.
std::optional<DesignationKind> designation_kind(std::string_view text) {
    if (text == "Harvest") return DesignationKind::Harvest;
    if (text == "Haul") return DesignationKind::Haul;
    if (text == "Chop") return DesignationKind::Chop;
    if (text == "Mine") return DesignationKind::Mine;
    return std::nullopt;
}

// Plain decimal, never an exponent, the fewest digits that read back as the same number: 1, 2.5.
std::string plain_decimal(double v) {
    // Infinity and NaN are handled first because they have no decimal digits. TagLeisure refuses
    // both before it formats its value.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Fixed notation can be long: the largest double has 309 digits, and the smallest positive one
    // needs 324 decimals. Both fit in this buffer.
    char buf[512];
    // Without a precision argument to_chars writes the shortest text that reads back as the same
    // value, so 2.5 gives "2.5" and 1.0 gives "1".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{}", v);
    return std::string(buf, end);
}

void handle(Frame& f, const ClientMessage::CreateDesignation& m) {
    auto entity = look_up(f, m.entity_id);
    if (!entity || !open_owner_test(f, *entity)) return;
    auto kind = designation_kind(m.kind);
    if (!kind) {
        f.error("Unknown designation kind '" + m.kind + "'");
        return;
    }
    // The marker keeps the sender's player id along with the kind, so it stays known who asked for
    // the work.
    f.world.world.insert(*entity, Designated{*kind, f.player_id});
    // The change is also recorded in dirty_entities, as TagLeisure, UntagLeisure and
    // ResumeSuspendedWork do for theirs. Keep the two steps together when adding a command of this
    // sort.
    f.world.dirty_entities.insert(*entity);
    // The kind needs no escaping here: it has passed designation_kind and is one of four fixed
    // words. The entity id is the client's own text, so it is escaped.
    logging::log("[game] Designation '{}' on '{}'", m.kind, escape_control(short_id(m.entity_id)));
}

void handle(Frame& f, const ClientMessage::TagLeisure& m) {
    auto entity = look_up(f, m.entity_id);
    if (!entity || !open_owner_test(f, *entity)) return;
    // A message without a quality tags the item with 1.0.
    const double quality = m.quality.value_or(1.0);
    if (!std::isfinite(quality)) {
        f.error("Leisure quality must be a finite number");  // it could never be compared with others
        return;
    }
    f.world.world.insert(*entity, LeisureItem{quality});
    f.world.dirty_entities.insert(*entity);
    logging::log("[game] LeisureItem (quality {}) on '{}'", plain_decimal(quality),
                 escape_control(short_id(m.entity_id)));
}

void handle(Frame& f, const ClientMessage::UntagLeisure& m) {
    auto entity = look_up(f, m.entity_id);
    if (!entity || !open_owner_test(f, *entity)) return;
    f.world.world.remove<LeisureItem>(*entity);
    f.world.dirty_entities.insert(*entity);
    logging::log("[game] LeisureItem removed from '{}'", escape_control(short_id(m.entity_id)));
}

// An empty area id stands for the player's home area. Only a failure is answered; a zone that is
// created brings no reply from this handler.
void handle(Frame& f, const ClientMessage::CreateZone& m) {
    auto area = resolve_build_area(f.world, f.connections, f.conn_id, f.player_id, m.area_id);
    if (!area.ok()) {
        f.error(area.take_error());
        return;
    }
    f.world.create_zone(f.player_id, area.value(), m.x, m.y, m.width, m.height, m.zone_type, m.replant_trees);
}

void handle(Frame& f, const ClientMessage::CreatePlanting& m) {
    auto area = resolve_build_area(f.world, f.connections, f.conn_id, f.player_id, m.area_id);
    if (!area.ok()) {
        f.error(area.take_error());
        return;
    }
    // The planting is placed in the name of the player's faction entity, whose id is the player
    // id. The call also covers the case where that entity does not exist yet.
    EntityHandle faction = faction::find_or_create_faction(f.world, f.player_id, f.player_id);
    auto placed = f.world.create_planting(faction, area.value(), m.plant_type, m.x, m.y);
    if (!placed.ok()) f.error(placed.take_error());
}

// The pawns whose job works on `site` (a blueprint or a planting site), collected before any is
// changed, then taken off that job.
template <class JobKind>
void clear_jobs_on(GameWorld& world, EntityHandle site) {
    std::vector<EntityHandle> workers;
    world.world.each<Job>([&](EntityHandle pawn, const Job& job) {
        // get_if gives null for a job of another kind, so a pawn is collected only if both the
        // kind of job and the site match.
        if (const auto* d = std::get_if<JobKind>(&job.data); d && d->entity == site) workers.push_back(pawn);
    });
    for (EntityHandle pawn : workers) jobs::clear_job(world, pawn);
}

// Shared by CancelConstruction and CancelPlanting. Marker is the component that shows the site is
// still unfinished, and JobKind is the job data of the pawns working on it; the two must be given
// as a matching pair, or workers would keep a job on a destroyed site.
template <class Marker, class JobKind>
void cancel_site(Frame& f, const std::string& entity_id, const char* not_marked, const char* not_owned,
                 const char* noun) {
    auto entity = look_up(f, entity_id);
    if (!entity) return;
    if (!f.world.has<Marker>(*entity)) {
        f.error(not_marked);
        return;
    }
    if (!owned_by(f, *entity)) {
        f.error(not_owned);
        return;
    }
    // Must come before destroy_entity: the jobs hold the site's handle, which would otherwise
    // outlive the site.
    clear_jobs_on<JobKind>(f.world, *entity);
    f.world.destroy_entity(*entity);
    logging::log("[game] {} '{}' cancelled by '{}'", noun, escape_control(entity_id), escape_control(f.player_id));
}

void handle(Frame& f, const ClientMessage::CancelConstruction& m) {
    cancel_site<UnderConstruction, job_data::Construction>(f, m.entity_id, "Not under construction",
                                                           "Not your construction", "Construction");
}

void handle(Frame& f, const ClientMessage::CancelPlanting& m) {
    cancel_site<BeingPlanted, job_data::Planting>(f, m.entity_id, "Not being planted", "Not your planting site",
                                                  "Planting");
}

// Ownership is tested before the kind of entity, so a stranger's entity gives "Not your zone"
// whether or not it is a zone.
void handle(Frame& f, const ClientMessage::RemoveZone& m) {
    auto entity = look_up(f, m.entity_id);
    if (!entity) return;
    if (!owned_by(f, *entity)) {
        f.error("Not your zone");
        return;
    }
    if (!f.world.has<Zone>(*entity)) {
        f.error("Not a zone");
        return;
    }
    // Logged before the entity is destroyed; the text comes from the message, not from the entity.
    logging::log("[game] Zone '{}' removed by player '{}'", escape_control(short_id(m.entity_id)),
                 escape_control(f.player_id));
    f.world.destroy_entity(*entity);
}

void handle(Frame& f, const ClientMessage::ResumeSuspendedWork& m) {
    auto entity = look_up(f, m.entity_id);
    if (!entity) return;
    if (!f.world.has<SuspendedWorkOrder>(*entity)) {
        f.error("Nothing suspended here");
        return;
    }
    if (!owned_by(f, *entity)) {
        f.error("Not your work order");
        return;
    }
    // Resuming means no more than taking the marker off; the rest of the work order is left as it
    // stands.
    f.world.world.remove<SuspendedWorkOrder>(*entity);
    f.world.dirty_entities.insert(*entity);
}

// ---- Factions and debug spawns ----

void handle(Frame& f, const ClientMessage::DebugSpawnGoblin& m) {
    std::string area = m.area_id;
    // Without an area in the message, the goblin goes to a room this connection has joined, or to
    // "map_0" if it has joined none.
    if (area.empty()) area = f.connections.first_room_for_conn(f.conn_id).value_or("map_0");
    // A blocked cell ends the command without a spawn or a reply.
    if (f.world.cartographer.is_blocking(area, m.x, m.y)) return;
    SpawnContext at;
    at.area = area;
    at.x = m.x;
    at.y = m.y;
    f.world.spawn("Goblin", std::move(at));
    logging::log("[game] DebugSpawnGoblin at ({},{}) in '{}'", m.x, m.y, escape_control(area));
}

void handle(Frame& f, const ClientMessage::DebugSpawnFaction& m) {
    const std::string faction_id = m.faction_id.empty() ? std::string("npc:bandits") : m.faction_id;
    // Zero stands for "not given" and becomes 3, so a faction cannot be asked for without
    // colonists.
    const std::uint32_t count = m.colonist_count == 0 ? 3 : m.colonist_count;
    const std::string area = init::island_area_id(faction_id);
    // The area id is worked out from the faction id, so a map under that id shows that this
    // faction has been set up before. The test comes first so that a refused command changes
    // nothing.
    if (f.world.cartographer.get_map(area)) {
        f.error("Faction '" + faction_id + "' already exists");
        return;
    }
    const std::string camp_name = faction_id + " Camp";
    EntityHandle faction = faction::find_or_create_faction(f.world, faction_id, camp_name);
    if (auto* goals = f.world.get<FactionGoals>(faction)) {
        // Whatever goals the faction has are replaced by these four, each tied to the area id
        // worked out above. This happens before init_island builds the island.
        goals->goals.clear();
        for (std::string_view def : {"FoodStockpile", "LogReserve", "WorkbenchInfrastructure", "PlankReserve"}) {
            goals->goals.push_back(FactionGoal::make(def, area));
        }
    }
    const std::string new_area =
        init::init_island(f.world, faction, faction_id, camp_name, IslandColonists{IslandColonists::Generated{count}});
    logging::log("[game] DebugSpawnFaction '{}' -> area '{}' ({} colonists)", escape_control(faction_id),
                 escape_control(new_area), count);
    // The room is joined before the state is sent, as in GoToArea, so the client can go on to
    // build there or follow the area.
    f.connections.join_room(f.conn_id, new_area);
    if (const Carte* map = f.world.cartographer.get_map(new_area)) {
        f.reply(area_state_reply(f.world, new_area, *map, f.world.serialize_entities_in_area(new_area)));
    }
}

void handle(Frame& f, const ClientMessage::AddFactionGoal& m) {
    auto area = resolve_build_area(f.world, f.connections, f.conn_id, f.player_id, m.area_id);
    if (!area.ok()) {
        f.error(area.take_error());
        return;
    }
    auto added = f.world.add_faction_goal(f.player_id, m.def_id, area.value());
    if (!added.ok()) {
        f.error(added.take_error());
        return;
    }
    // Answers with the whole list after the change, not just the added goal, so the client can
    // replace what it shows. RemoveFactionGoal does the same.
    f.reply(ServerMessage::MyFactionGoals{f.world.list_faction_goals(f.player_id)});
}

void handle(Frame& f, const ClientMessage::RemoveFactionGoal& m) {
    auto area = resolve_build_area(f.world, f.connections, f.conn_id, f.player_id, m.area_id);
    if (!area.ok()) {
        f.error(area.take_error());
        return;
    }
    auto removed = f.world.remove_faction_goal(f.player_id, m.def_id, area.value());
    if (!removed.ok()) {
        f.error(removed.take_error());
        return;
    }
    f.reply(ServerMessage::MyFactionGoals{f.world.list_faction_goals(f.player_id)});
}

void handle(Frame& f, const ClientMessage::GetMyFactionGoals&) {
    ServerMessage::MyFactionGoals reply;
    if (f.connected) reply.goals = f.world.list_faction_goals(f.player_id);
    f.reply(std::move(reply));
}

void handle(Frame& f, const ClientMessage::GetBuildables&) {
    f.reply(ServerMessage::BuildableList{f.world.get_buildables()});
}

void handle(Frame& f, const ClientMessage::GetPlantables&) {
    f.reply(ServerMessage::PlantableList{f.world.get_plantables()});
}

// Anyone may look at a workshop's recipes; adding one to its queue requires ownership.
void handle(Frame& f, const ClientMessage::GetRecipes& m) {
    auto workshop = f.world.entity_by_id(m.workshop_entity_id);
    if (!workshop) {
        f.error("Workshop not found");
        return;
    }
    f.reply(ServerMessage::RecipeList{f.world.get_recipes(*workshop)});
}

void handle(Frame& f, const ClientMessage::QueueRecipe& m) {
    auto workshop = f.world.entity_by_id(m.workshop_entity_id);
    if (!workshop) {
        f.error("Workshop not found");
        return;
    }
    if (!owned_by(f, *workshop)) {
        f.error("Not your workshop");
        return;
    }
    auto* state = f.world.get<WorkshopState>(*workshop);
    if (!state) return;
    // The id is queued as sent: the crafting job decides later what it can make of it.
    state->queue.push_back(m.recipe_id);
    // Workshop keeps its own copy of the queue's length. It is set from the queue's size, not
    // counted up, so it cannot drift from the queue through this command.
    if (auto* ws = f.world.get<Workshop>(*workshop)) ws->queue_count = static_cast<std::uint32_t>(state->queue.size());
    f.world.dirty_entities.insert(*workshop);
    logging::log("[game] Recipe '{}' queued", escape_control(m.recipe_id));
}

void handle(Frame& f, const ClientMessage::SetWorkPreferences& m) {
    auto entity = f.world.entity_by_id(m.entity_id);
    if (!entity) {
        f.error("Entity not found");
        return;
    }
    if (!owned_by(f, *entity)) {
        f.error("You don't own that entity");
        return;
    }
    f.world.set_work_preferences(*entity, m.entity_id, m.preferences);
}

void handle(Frame& f, const ClientMessage::UpdateWorkshopRadius& m) {
    constexpr std::uint32_t kMaxPickupRadius = 50;
    auto entity = f.world.entity_by_id(m.entity_id);
    if (!entity) {
        f.error("Entity not found");
        return;
    }
    if (!owned_by(f, *entity)) {
        f.error("Not your workshop");
        return;
    }
    // A larger request is cut down, not refused: 200 becomes 50, while 20 stays 20.
    const std::uint32_t radius = std::min(m.pickup_radius, kMaxPickupRadius);
    auto* ws = f.world.get<Workshop>(*entity);
    if (!ws) {
        f.error("Not a workshop");
        return;
    }
    ws->pickup_radius = radius;
    f.world.dirty_entities.insert(*entity);
    logging::log("[game] Workshop '{}' pickup_radius set to {}", escape_control(short_id(m.entity_id)), radius);
}

void handle(Frame& f, const ClientMessage::RenameOwnedMap& m) {
    if (!f.connected) {
        f.error("Not connected");
        return;
    }
    // Cleaned before the test for emptiness, so a name made only of spaces or control characters
    // is refused as well.
    std::string name = clean_map_name(m.display_name);
    if (name.empty()) {
        f.error("Map name cannot be empty");
        return;
    }
    const Carte* map = f.world.cartographer.get_map(m.area_id);
    if (!map) {
        f.error(area_not_found(m.area_id));
        return;
    }
    // A map without an owner cannot be renamed by anyone.
    if (!map->owner_id || *map->owner_id != f.player_id) {
        f.error("You do not own this map");
        return;
    }
    // The name is stored before the teleporter labels are refreshed, so that the refresh finds the
    // new one.
    f.world.cartographer.set_display_name(m.area_id, name);
    f.world.refresh_teleporter_labels_for_destination(m.area_id);
    f.reply(ServerMessage::Ok{});
    const Carte* renamed = f.world.cartographer.get_map(m.area_id);
    // Everyone in the room gets the cleaned name, not the text as requested. The map is looked up
    // again after the change to read its owner, which is left empty if the map is not found.
    f.connections.broadcast_to_room(
        m.area_id, ServerMessage::MapMetaUpdated{m.area_id, name, renamed ? renamed->owner_id : std::nullopt});
}

void handle(Frame& f, const ClientMessage::GetDebugWorldMeta&) {
    ServerMessage::DebugWorldMeta meta;
    meta.tick = f.world.current_tick;
    for (const auto& entry : f.world.cartographer.maps()) meta.area_ids.push_back(entry.first);
    // Sorted so that the same set of areas is always listed in the same order, whatever order the
    // map container has.
    std::sort(meta.area_ids.begin(), meta.area_ids.end());
    meta.registry_entity_defs = f.world.registry.entities.size();
    meta.registry_recipes = f.world.registry.recipes.size();
    meta.ecs_entities = static_cast<std::uint32_t>(f.world.world.size());
    meta.connections = f.connections.connections.size();
    meta.connected_players = f.connections.debug_connection_list();
    {
        // The lock covers both the fresh sample and the copy into meta.perf, so the figures belong
        // together. The block ends before the reply, which keeps the lock from being held while
        // sending.
        auto& m = metrics::METRICS();
        std::lock_guard lock(m.mutex);
        metrics::sample_process_locked(m.state);
        meta.perf = m.state.perf;
    }
    f.reply(std::move(meta));
}

// Commands whose handlers are not part of this build yet: nothing is sent, and the log says so.
template <class T>
void handle(Frame& f, const T&) {
    // A type arrives here only if it has no overload of its own, since a non-template match is
    // preferred; writing one is enough to take a command out of this fallback. The empty T is
    // built just to learn its position in the variant, which is also the position of its name in
    // kNames.
    std::size_t index = ClientMessage::Value(T{}).index();
    logging::log("[conn {}] {} is not handled yet", f.conn_id, ClientMessage::kNames[index]);
}

// One UTF-8 character of `text` at `i`: its code point and length (an invalid byte counts as one
// character of its own value, so nothing is lost or read past the end).
std::pair<std::uint32_t, std::size_t> next_char(std::string_view text, std::size_t i) {
    auto b = static_cast<std::uint8_t>(text[i]);
    // The leading bits give the length: 0x41 is 1 byte, 0xC3 is 2, 0xE2 is 3 and 0xF0 is 4. A
    // continuation byte such as 0x85 in this position matches none of them and counts as 1.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is taken as a single byte, so the loop below stays
    // inside the text.
    if (i + len > text.size()) len = 1;
    if (len == 1) return {b, 1};
    // Keeps the payload bits of the first byte. For 0xC3 0xA9 the mask is 0x7F >> 2 = 0x1F, which
    // leaves 3; the second byte adds 0x29, giving (3 << 6) | 0x29 = 0xE9.
    std::uint32_t cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<std::uint8_t>(text[i + k]);
        if ((c & 0xC0) != 0x80) return {b, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, len};
}

bool is_white_space(std::uint32_t cp) {
    // These are the code points with the Unicode White_Space property. The zero-width space U+200B
    // is not among them, so it counts as an ordinary character.
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace

std::string strip_control_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, len] = next_char(text, i);
        // Drops U+0000 to U+001F and U+007F to U+009F. The test is on whole characters because a
        // byte test would damage text: U+00C5 is stored as 0xC3 0x85, and its second byte alone
        // would look like a control character.
        if (!(cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F))) out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

// Works in three passes: control characters are removed, runs of white space become one plain
// space, and the result is cut to 30 characters. It can return an empty string, which the caller
// has to handle.
std::string clean_map_name(std::string_view requested) {
    constexpr std::size_t kMaxChars = 30;
    const std::string stripped = strip_control_chars(requested);
    std::string joined;
    bool pending_space = false;
    for (std::size_t i = 0; i < stripped.size();) {
        auto [cp, len] = next_char(stripped, i);
        if (is_white_space(cp)) {
            // A space is only noted here and written when another character follows. Leading white
            // space is never noted, and white space at the end of the input is never written: "  a
            // b  " gives "a b".
            pending_space = !joined.empty();
        } else {
            if (pending_space) joined.push_back(' ');
            pending_space = false;
            joined.append(stripped, i, len);
        }
        i += len;
    }
    std::size_t chars = 0;
    for (std::size_t i = 0; i < joined.size();) {
        // The limit counts characters, not bytes, and the cut falls on a character boundary: 40
        // two-byte characters are cut to 30, which is 60 bytes. A name of exactly 30 leaves the
        // loop and is returned whole.
        if (chars == kMaxChars) return joined.substr(0, i);
        i += next_char(joined, i).second;
        ++chars;
    }
    return joined;
}

// A named area must exist and have this connection in its room. An empty id falls back to the
// player's home area, for which no room membership is required.
Result<std::string> resolve_build_area(const GameWorld& world, const ConnectionManager& connections,
                                       std::uint64_t conn_id, const std::string& player_id,
                                       const std::string& area_id) {
    if (!area_id.empty()) {
        if (!world.cartographer.get_map(area_id)) return make_err("Unknown area '" + area_id + "'");
        auto room = connections.rooms.find(area_id);
        if (room == connections.rooms.end() || !room->second.contains(conn_id)) {
            return make_err("Subscribe to that area before building (use GoToArea / SubscribeToArea)");
        }
        return area_id;
    }
    if (auto home = world.find_player_area(player_id)) return std::move(*home);
    return make_err("No home area for player");
}

// Builds the one AreaState form that FetchAreaState, GoToArea and DebugSpawnFaction send. The
// caller passes in the entities it has collected and a map that it has already found.
ServerMessage area_state_reply(const GameWorld& world, std::string_view area_id, const Carte& map,
                               std::vector<SerializedEntity> entities) {
    ServerMessage::AreaState state;
    state.area_id = std::string(area_id);
    state.entities = std::move(entities);
    state.grid = map.grid;
    state.map_width = map.width;
    state.map_height = map.height;
    state.map_display_name = map.display_name;
    state.map_owner_id = map.owner_id;
    state.world_tick = world.current_tick;
    return state;
}

std::vector<SerializedEntity> collect_my_colonists(const GameWorld& world, std::string_view player_id) {
    // The handles are gathered first and serialized afterwards, so serialize_entity does not run
    // inside the iteration over the components.
    std::vector<EntityHandle> mine;
    world.world.each<Owner, Pawn>([&](EntityHandle e, const Owner& owner, const Pawn&) {
        if (owner.id == player_id) mine.push_back(e);
    });
    std::vector<SerializedEntity> out;
    out.reserve(mine.size());
    for (EntityHandle e : mine) out.push_back(world.serialize_entity(e));
    return out;
}

void process_message(std::uint64_t conn_id, const ClientMessage& message, GameWorld& world,
                     ConnectionManager& connections) {
    Frame frame{conn_id, false, std::string(), world, connections};
    // Without an entry the message is still dispatched, with connected false and an empty player
    // id; Connect and Ping have to work in that state.
    if (auto it = connections.players.find(conn_id); it != connections.players.end()) {
        frame.connected = true;
        frame.player_id = it->second;
    }
    std::visit([&frame](const auto& m) { handle(frame, m); }, message.value);
}

}  // namespace commands
