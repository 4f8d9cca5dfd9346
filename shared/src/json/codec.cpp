#include "json/codec.hpp"

namespace json::detail {

bool fail_unknown_variant(Reader& r, const char* at, std::string_view found, const std::string_view* names,
                          std::size_t count) {
    std::string message = "unknown variant `";
    // The text comes from the file: its control characters are shown as escapes, so that the message
    // stays one line.
    message += escape_control(found);
    message += "`, expected ";
    const auto quoted = [&](std::size_t i) {
        message += '`';
        message += names[i];
        message += '`';
    };
    if (count == 1) {
        quoted(0);
    } else if (count == 2) {
        quoted(0);
        message += " or ";
        quoted(1);
    } else {
        message += "one of ";
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) message += ", ";
            quoted(i);
        }
    }
    return r.fail_at(at, std::move(message));
}

}  // namespace json::detail
