/*
 * Both handlers work through the Frame alone. The debug query gathers its reply without testing
 * for Connect; the rename passes a chain of tests before it changes the world, answers the
 * requester and tells the map's room.
 */
#include "commands/admin.hpp"

#include "base/metrics.hpp"
#include "registry/registry.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/portals.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace commands {

void handle(Frame& f, const ClientMessage::GetDebugWorldMeta&) {
    ServerMessage::DebugWorldMeta meta;
    meta.tick = f.world.current_tick;
    for (const auto& entry : f.world.cartographer().maps()) meta.area_ids.push_back(entry.first);
    // Sorted so the reply does not depend on the iteration order of maps().
    std::sort(meta.area_ids.begin(), meta.area_ids.end());
    meta.registry_entity_defs = f.world.registry().entities.size();
    meta.registry_recipes = f.world.registry().recipes.size();
    meta.ecs_entities = static_cast<std::uint32_t>(f.world.store.size());
    meta.connections = f.connections.connections.size();
    meta.connected_players = f.connections.debug_connection_list();
    // Sampled before the copy below, so the reply carries this sample.
    base::metrics::sample_process(f.metrics);
    meta.perf = f.metrics.perf;
    f.reply(std::move(meta));
}

void handle(Frame& f, const ClientMessage::RenameOwnedMap& m) {
    if (!f.connected) {
        f.error("Not connected");
        return;
    }
    // "  My   Isle " becomes "My Isle"; blanks alone become empty and are refused.
    std::string name = clean_map_name(m.display_name);
    if (name.empty()) {
        f.error("Map name cannot be empty");
        return;
    }
    // This helper and known_map send their own refusal, hence the bare returns.
    if (!f.area_id_fits(m.area_id)) return;
    const Carte* map = f.known_map(m.area_id);
    if (!map) return;
    // A map without an owner can be renamed by nobody.
    if (!map->owner_id || *map->owner_id != f.player_id) {
        f.error("You do not own this map");
        return;
    }
    world::portals::rename_map(f.world, m.area_id, name);
    f.reply(ServerMessage::Ok{});
    const Carte* renamed = f.world.cartographer().get_map(m.area_id);
    f.connections.broadcast_to_room(
        m.area_id, ServerMessage::MapMetaUpdated{m.area_id, name, renamed ? renamed->owner_id : std::nullopt});
}

}  // namespace commands
