// Portals and teleporters: destination names, teleporter labels and reachability through portals.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "unicode.hpp"
#include "world/game_world.hpp"

namespace {

// Every non-overlapping occurrence of `what`, left to right, removed.
std::string remove_all(std::string_view s, std::string_view what) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (true) {
        const std::size_t at = s.find(what, i);
        if (at == std::string_view::npos) break;
        out.append(s.substr(i, at - i));
        i = at + what.size();
    }
    out.append(s.substr(i));
    return out;
}

}  // namespace

std::string GameWorld::map_destination_display_name(std::string_view area) const {
    if (const Carte* map = cartographer.get_map(area)) {
        const std::string_view trimmed = unicode::trim_white_space(map->display_name);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return remove_all(area, "map_");
}

std::string GameWorld::teleporter_label_for(const Teleporter& teleporter) const {
    if (teleporter.to_area.empty()) return teleporter.label;
    return fmt::format("Go to {}", map_destination_display_name(teleporter.to_area));
}

std::set<std::string, std::less<>> GameWorld::get_reachable_areas_from(std::string_view area) const {
    return cartographer.reachable_areas(area);
}
