#include "commands/admin.hpp"

#include "metrics.hpp"
#include "unicode.hpp"
#include "world/game_world.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace commands {

namespace {

// One UTF-8 character of `text` at `i`: its code point and length (an invalid byte counts as one
// character of its own value, so nothing is lost or read past the end).
std::pair<std::uint32_t, std::size_t> next_char(std::string_view text, std::size_t i) {
    const unicode::Decoded d = unicode::decode_at(text, i);
    if (!d.ok()) return {static_cast<std::uint8_t>(text[i]), 1};
    return {static_cast<std::uint32_t>(d.code_point), d.length};
}

}  // namespace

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
        auto& m = metrics::METRICS();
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
    const Carte* map = f.world.cartographer.get_map(m.area_id);
    if (!map) {
        f.error(area_not_found(m.area_id));
        return;
    }
    if (!map->owner_id || *map->owner_id != f.player_id) {
        f.error("You do not own this map");
        return;
    }
    f.world.cartographer.set_display_name(m.area_id, name);
    f.world.refresh_teleporter_labels_for_destination(m.area_id);
    f.reply(ServerMessage::Ok{});
    const Carte* renamed = f.world.cartographer.get_map(m.area_id);
    f.connections.broadcast_to_room(
        m.area_id, ServerMessage::MapMetaUpdated{m.area_id, name, renamed ? renamed->owner_id : std::nullopt});
}

std::string strip_control_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, len] = next_char(text, i);
        if (!(cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F))) out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

std::string clean_map_name(std::string_view requested) {
    constexpr std::size_t kMaxChars = 30;
    const std::string stripped = strip_control_chars(requested);
    std::string joined;
    bool pending_space = false;
    for (std::size_t i = 0; i < stripped.size();) {
        auto [cp, len] = next_char(stripped, i);
        if (unicode::is_white_space(static_cast<char32_t>(cp))) {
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
        if (chars == kMaxChars) return joined.substr(0, i);
        i += next_char(joined, i).second;
        ++chars;
    }
    return joined;
}

}  // namespace commands
