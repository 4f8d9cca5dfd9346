#pragma once
// The server's command line: "--load <file>" and "--data-dir <path>"; everything else is ignored.

#include "result.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace server {

struct Options {
    std::optional<std::string> load_path;
    std::optional<std::string> data_dir;
};

// `args` excludes the program's own name. A value is taken as it is, even when it begins with
// "--"; the last of repeated options wins; "--load=x" is not an option.
Result<Options> parse_options(std::span<const std::string_view> args);

}  // namespace server
