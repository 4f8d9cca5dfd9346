/*
 * Turns the arguments into Options in two passes: the first refuses the whole command line if one
 * argument is not valid UTF-8, even one that would be ignored, and the second picks out options
 * and their values.
 */
#include "base/options.hpp"

#include "text_escape.hpp"
#include "unicode.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace base {

namespace {

// The argument with every byte outside printable ASCII shown as \xNN, so the message stays one
// readable line.
std::string escaped(std::string_view arg) {
    std::string out;
    for (char ch : arg) {
        auto b = static_cast<std::uint8_t>(ch);
        // The backslash is escaped too, as \x5c, so that a literal \x41 in the argument can't pass
        // for an escaped byte.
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
        if (!unicode::is_valid_utf8(args[i])) {
            return make_err(fmt::format("command-line argument {} is not valid UTF-8: \"{}\"", i + 1,
                                        escaped(args[i])));
        }
    }
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--load") {
            if (i + 1 >= args.size()) return make_err("--load requires a file path argument");
            // Stepping `i` onto the value keeps it from being read as an option: `--load
            // --data-dir x` loads "--data-dir" and ignores x.
            options.load_path = std::string(args[++i]);
        } else if (args[i] == "--data-dir") {
            if (i + 1 >= args.size()) return make_err("--data-dir requires a path argument");
            options.data_dir = std::string(args[++i]);
        } else {
            options.ignored.emplace_back(args[i]);
        }
    }
    return options;
}

std::string ignored_argument_line(std::string_view arg) {
    return fmt::format("Ignoring unknown argument '{}'", escape_control(arg));
}

}  // namespace base
