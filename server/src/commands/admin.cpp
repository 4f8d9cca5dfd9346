#include "commands/admin.hpp"

#include "metrics.hpp"
#include "unicode.hpp"
#include "world/game_world.hpp"
#include "world/portals.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace commands {

void handle(Frame& f, const ClientMessage::GetDebugWorldMeta&) {
    ServerMessage::DebugWorldMeta meta;
    meta.tick = f.world.current_tick;
    for (const auto& entry : f.world.cartographer.maps()) meta.area_ids.push_back(entry.first);
    std::sort(meta.area_ids.begin(), meta.area_ids.end());
    meta.registry_entity_defs = f.world.registry.entities.size();
    meta.registry_recipes = f.world.registry.recipes.size();
    meta.ecs_entities = static_cast<std::uint32_t>(f.world.size());
    meta.connections = f.connections.connections.size();
    meta.connected_players = f.connections.debug_connection_list();
    {
        auto& m = metrics::process_metrics();
        std::lock_guard lock(m.mutex);
        metrics::sample_process_locked(m.state);
        meta.perf = m.state.perf;
    }
    f.reply(std::move(meta));
}

void handle(Frame& f, const ClientMessage::RenameOwnedMap& m) {
    if (!f.connected) {
        f.error("Not connected");
        return;
    }
    std::string name = clean_map_name(m.display_name);
    if (name.empty()) {
        f.error("Map name cannot be empty");
        return;
    }
    if (!f.area_id_fits(m.area_id)) return;
    const Carte* map = f.known_map(m.area_id);
    if (!map) return;
    if (!map->owner_id || *map->owner_id != f.player_id) {
        f.error("You do not own this map");
        return;
    }
    portals::rename_map(f.world, m.area_id, name);
    f.reply(ServerMessage::Ok{});
    const Carte* renamed = f.world.cartographer.get_map(m.area_id);
    f.connections.broadcast_to_room(
        m.area_id, ServerMessage::MapMetaUpdated{m.area_id, name, renamed ? renamed->owner_id : std::nullopt});
}

std::string strip_control_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    unicode::for_each_char(text, [&out](char32_t c, std::string_view bytes) {
        if (!(c <= 0x1F || (c >= 0x7F && c <= 0x9F))) out.append(bytes);
    });
    return out;
}

std::string clean_map_name(std::string_view requested) {
    constexpr std::size_t kMaxChars = 30;
    std::string joined;
    bool pending_space = false;
    unicode::for_each_char(strip_control_chars(requested), [&](char32_t c, std::string_view bytes) {
        if (unicode::is_white_space(c)) {
            pending_space = !joined.empty();
            return;
        }
        if (pending_space) joined.push_back(' ');
        pending_space = false;
        joined.append(bytes);
    });
    joined.resize(unicode::first_chars(joined, kMaxChars).size());
    return joined;
}

}  // namespace commands
