#include "limits.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace limits {

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}

bool too_long(std::string_view text, std::size_t max_chars) {
    // A character takes one to four bytes: most texts are decided by their length alone.
    if (text.size() <= max_chars) return false;
    if (text.size() / 4 > max_chars) return true;
    return char_count(text) > max_chars;
}

std::string too_long_text(std::string_view what, std::size_t max_chars) {
    return fmt::format("{} is too long (at most {} characters)", what, max_chars);
}

}  // namespace limits
