#pragma once
// The server's command line: "--load <file>" and "--data-dir <path>"; everything else is ignored,
// and each ignored argument is named on standard error so that a misspelt option does not pass for
// a recognised one.

#include "result.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct Options {
    std::optional<std::string> load_path;
    std::optional<std::string> data_dir;
    // The arguments that were neither an option nor an option's value, in command-line order.
    std::vector<std::string> ignored;
};

// `args` excludes the program's own name. A value is taken as it is, even when it begins with
// "--"; the last of repeated options wins; "--load=x" is not an option.
Result<Options> parse_options(std::span<const std::string_view> args);

// The line written for one ignored argument, its control characters escaped so that it stays one line.
std::string ignored_argument_line(std::string_view arg);

}  // namespace base
