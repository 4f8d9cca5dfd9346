// Portals and teleporters: destination names, teleporter labels and reachability through portals.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "world/game_world.hpp"

namespace {

// Decodes the code point starting at s[i]; 0 bytes consumed for a malformed sequence.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The text without leading and trailing Unicode white space. Trimming stops at a malformed byte.
std::string_view trim_unicode_white_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t cp = 0;
        const std::size_t len = decode_at(s, begin, cp);
        if (len == 0 || !is_unicode_white_space(cp)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last code point (at most 4 bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        char32_t cp = 0;
        const std::size_t len = decode_at(s, start, cp);
        if (len == 0 || start + len != end || !is_unicode_white_space(cp)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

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
        const std::string_view trimmed = trim_unicode_white_space(map->display_name);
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
