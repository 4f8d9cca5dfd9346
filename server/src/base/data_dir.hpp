#pragma once
// Choosing the data directory at start-up: the "--data-dir" option, else the VOSKEL_DATA_DIR
// variable, else "data" beside the executable. The chosen directory must hold "entities".

#include "result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base::data_dir {

inline constexpr std::string_view kEnvVar = "VOSKEL_DATA_DIR";

// `path` as an owned path when `path`/entities is a directory (a link to one counts).
Result<std::filesystem::path> validate_data_root(std::string_view path);

// The whole choice, with the environment value and the executable's path given by the caller.
// `env_value` is the variable's raw value (absent when unset); `exe_path` the running executable
// or the reason it could not be had.
Result<std::filesystem::path> try_resolve_data_dir(const std::optional<std::string>& option,
                                                   const std::optional<std::string>& env_value,
                                                   const Result<std::filesystem::path>& exe_path);

// The running executable, as /proc/self/exe names it.
Result<std::filesystem::path> executable_path();

// try_resolve_data_dir over the real environment; on failure writes the message and exits(1).
std::filesystem::path resolve_data_dir(const std::optional<std::string>& option);

}  // namespace base::data_dir
