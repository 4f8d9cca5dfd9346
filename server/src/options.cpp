/*
 * Turns the argument list into Options in two passes: every argument is first checked as UTF-8,
 * then the two known options are picked out. Because the check covers the whole list, a malformed
 * byte in an otherwise ignored argument also fails the parse. Failures are returned as an error
 * text, with the argument's one-based position in the UTF-8 case.
 */
#include "options.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace server {

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // 0xC0 and 0xC1 could only begin overlong two-byte forms, so they are refused here and
        // length 2 needs no range check below.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        // Since i < n the subtraction cannot wrap, and it keeps text[i + k] inside the text.
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto c = static_cast<std::uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Refuses overlong forms, values past the Unicode range and surrogates: E0 80 80 decodes
        // to 0, F4 90 80 80 to 0x110000 and ED A0 80 to 0xD800.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

namespace {

// The argument with every byte outside printable ASCII shown as \xNN, so the message stays one
// readable line.
std::string escaped(std::string_view arg) {
    std::string out;
    for (char ch : arg) {
        auto b = static_cast<std::uint8_t>(ch);
        // A backslash is escaped too, so a \x in the output can only come from an escaped byte.
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out.push_back(ch);
        } else {
            out += fmt::format("\\x{:02x}", b);
        }
    }
    return out;
}

}  // namespace

Result<Options> parse_options(std::span<const std::string_view> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!is_valid_utf8(args[i])) {
            return make_err(fmt::format("command-line argument {} is not valid UTF-8: \"{}\"", i + 1,
                                        escaped(args[i])));
        }
    }
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--load") {
            if (i + 1 >= args.size()) return make_err("--load requires a file path argument");
            options.load_path = std::string(args[++i]);
        } else if (args[i] == "--data-dir") {
            if (i + 1 >= args.size()) return make_err("--data-dir requires a path argument");
            options.data_dir = std::string(args[++i]);
        }
    }
    return options;
}

}  // namespace server
