#include "base/limits.hpp"

#include <fmt/format.h>

#include "unicode.hpp"

namespace base::limits {

bool too_long(std::string_view text, std::size_t max_chars) {
    // A character takes one to four bytes: most texts are decided by their length alone.
    if (text.size() <= max_chars) return false;
    if (text.size() / 4 > max_chars) return true;
    return unicode::char_count(text) > max_chars;
}

std::string too_long_text(std::string_view what, std::size_t max_chars) {
    return fmt::format("{} is too long (at most {} characters)", what, max_chars);
}

}  // namespace base::limits
