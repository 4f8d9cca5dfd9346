#include "commands/session.hpp"

#include "base/limits.hpp"
#include "components/jobs.hpp"
#include "jobs/clear_job.hpp"
#include "log.hpp"
#include "text_escape.hpp"
#include "world/actions.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/serialize.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace commands {

namespace {

// "{0}" is the longest name, in characters.
constexpr auto kEmbarkRefusals = std::to_array<OutcomeText<world::actions::EmbarkRefusal>>({
    {world::actions::EmbarkRefusal::AlreadyInitialized, "Player already initialized"},
    {world::actions::EmbarkRefusal::TooManyColonists, "Too many colonists (at most 18)"},
    {world::actions::EmbarkRefusal::IslandNameTooLong, "Island name is too long (at most {0} characters)"},
    {world::actions::EmbarkRefusal::ColonistNameTooLong, "Colonist name is too long (at most {0} characters)"},
    {world::actions::EmbarkRefusal::WorldFull, kWorldFull},
});
static_assert(covers_every_outcome(kEmbarkRefusals), "an embarkation refusal without its text");

// True when `name` may be bound by Connect: no entity id is that name, or it is the id of the
// player's own faction (the faction entity that Connect under that name creates). A player name is
// used as an entity id for the player's faction, so any other holder would be taken over.
bool name_available(const GameWorld& world, const std::string& name) {
    const std::optional<EntityHandle> holder = world.entity_by_id(name);
    if (!holder) return true;
    const Faction* f = world.store.get<Faction>(*holder);
    return f && f->display_name == name;
}

}  // namespace

std::string embark_refusal_text(world::actions::EmbarkRefusal refusal) {
    return text_with(kEmbarkRefusals, refusal, base::limits::kMaxNameChars);
}

void handle(Frame& f, const ClientMessage::Connect& m) {
    // The name is copied into everything the player owns.
    if (!f.text_fits(m.player_name, "Player name", base::limits::kMaxPlayerNameChars)) return;
    if (!name_available(f.world, m.player_name)) {
        f.error("Player name '" + m.player_name + "' is not available");
        return;
    }
    // A new name founds a faction that stays; one that has its faction founds nothing.
    if (!world::faction::find_faction(f.world, m.player_name) && world::faction::faction_count(f.world) >= base::limits::kMaxPlayers) {
        f.error(std::string(base::limits::kTooManyPlayers));
        return;
    }
    logging::log("[game] Player '{}' connected (conn {})", escape_control(m.player_name), f.conn_id);
    f.connections.players.insert_or_assign(f.conn_id, m.player_name);
    world::faction::find_or_create_faction(f.world, m.player_name, m.player_name);
    f.reply(ServerMessage::Welcome{m.player_name});
}

void handle(Frame& f, const ClientMessage::Ping&) { f.reply(ServerMessage::Pong{}); }

void handle(Frame& f, const ClientMessage::SubscribeToArea& m) {
    if (!f.area_id_fits(m.area_id) || !f.join_room(m.area_id)) return;
    f.reply(ServerMessage::Ok{});
}

void handle(Frame& f, const ClientMessage::UnsubscribeFromArea& m) {
    f.connections.leave_room(f.conn_id, m.area_id);
    f.reply(ServerMessage::Ok{});
}

void handle(Frame& f, const ClientMessage::FetchAreaState& m) {
    if (!f.area_id_fits(m.area_id)) return;
    const Carte* map = f.known_map(m.area_id);
    if (!map) return;
    auto entities = world::serialize::serialize_entities_in_area(f.world, m.area_id);
    logging::log("[game] FetchAreaState '{}': {} entities", escape_control(m.area_id), entities.size());
    f.reply(area_state_reply(f.world, m.area_id, *map, std::move(entities)));
}

void handle(Frame& f, const ClientMessage::GoToArea& m) {
    // The room is joined first: it stays joined even when the area turns out not to exist.
    if (!f.area_id_fits(m.area_id) || !f.join_room(m.area_id)) return;
    const Carte* map = f.known_map(m.area_id);
    if (!map) return;
    auto entities = world::serialize::serialize_entities_in_area(f.world, m.area_id);
    logging::log("[game] GoToArea '{}': {} entities (conn {})", escape_control(m.area_id), entities.size(),
                 f.conn_id);
    f.reply(area_state_reply(f.world, m.area_id, *map, std::move(entities)));
}

void handle(Frame& f, const ClientMessage::CheckPlayer&) {
    if (!f.connected) {
        f.error("Not connected");
        return;
    }
    std::optional<std::string> area = world::actions::find_player_area(f.world, f.player_id);
    const bool is_new = !area.has_value();
    logging::log("[game] CheckPlayer '{}': is_new={}", escape_control(f.player_id), is_new);
    f.reply(ServerMessage::PlayerStatus{is_new, std::move(area)});
}

void handle(Frame& f, const ClientMessage::InitializeNewPlayer& m) {
    if (!f.connected) {
        f.error("Not connected");
        return;
    }
    auto result = world::actions::initialize_player(f.world, f.player_id, m.island_name, m.colonists);
    if (!result.ok()) {
        f.error(embark_refusal_text(result.error()));
        return;
    }
    f.reply(ServerMessage::PlayerInitialized{std::move(result).value()});
}

void handle(Frame& f, const ClientMessage::GetMyColonists&) {
    ServerMessage::MyColonists reply;
    if (f.connected) reply.colonists = collect_my_colonists(f.world, f.player_id);
    f.reply(std::move(reply));
}

void handle(Frame& f, const ClientMessage::Move& m) {
    auto entity = f.entity(m.entity_id, {.not_owned = "You don't own that entity"});
    if (!entity || !f.area_id_fits(m.area_id)) return;
    logging::log("[game] Move command: '{}' -> ({},{})", escape_control(m.entity_id), m.x, m.y);
    jobs::clear_job(f.world, *entity);
    f.world.insert(*entity, Job{JobType::MoveCommand, 0, job_data::MoveCommand{m.x, m.y, m.area_id}, {}});
}

}  // namespace commands
