/*
 * Start-up settles on one directory here by trying sources in a fixed order and stopping at the
 * first that is usable as a setting. try_resolve_data_dir chooses from values passed in, while
 * resolve_data_dir gathers them from the process and ends it on failure. Once a source is chosen,
 * a directory without "entities" is an error and does not fall through to the next source.
 */
#include "base/data_dir.hpp"

#include "log.hpp"
#include "unicode.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

namespace base::data_dir {

namespace {

// The error_code overload makes a missing or unreadable path count as false instead of throwing.
bool has_entities_dir(const std::filesystem::path& root) {
    std::error_code ec;
    return std::filesystem::is_directory(root / "entities", ec);
}

}  // namespace

Result<std::filesystem::path> validate_data_root(std::string_view path) {
    std::filesystem::path root{std::string(path)};
    if (!has_entities_dir(root)) {
        return make_err(fmt::format(
            "data directory '{}' does not contain an 'entities' subdirectory (or it is not a directory)", path));
    }
    return root;
}

Result<std::filesystem::path> try_resolve_data_dir(const std::optional<std::string>& option,
                                                   const std::optional<std::string>& env_value,
                                                   const Result<std::filesystem::path>& exe_path) {
    if (option) return validate_data_root(*option);
    // An empty or non-UTF-8 variable counts as unset, and the search goes on to the executable.
    if (env_value && !env_value->empty() && unicode::is_valid_utf8(*env_value)) {
        return validate_data_root(*env_value);
    }
    if (!exe_path.ok()) {
        return make_err(fmt::format("could not resolve path to executable (needed for data/ resolution): {}",
                                    exe_path.error()));
    }
    std::filesystem::path parent = exe_path.value().parent_path();
    // A bare "server" has an empty parent, and "data" would then be looked up in the working
    // directory.
    if (parent.empty()) {
        return make_err(fmt::format("executable has no parent directory: {}", exe_path.value().string()));
    }
    std::filesystem::path candidate = parent / "data";
    if (has_entities_dir(candidate)) return candidate;
    return make_err(fmt::format(
        "could not find game data directory (expected `data/entities` next to the executable).\n"
        "Release: place a `data` directory next to the server binary (same as `save/`).\n"
        "Or set {} or pass --data-dir <path>.",
        kEnvVar));
}

Result<std::filesystem::path> executable_path() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return make_err(ec.message());
    return p;
}

std::filesystem::path resolve_data_dir(const std::optional<std::string>& option) {
    std::optional<std::string> env;
    // Only read when the option is absent: an option given means the variable is never looked at.
    if (!option) {
        if (const char* v = std::getenv(std::string(kEnvVar).c_str())) env = std::string(v);
    }
    // With an option, the empty path only fills the argument: try_resolve_data_dir returns before
    // reading it.
    auto exe = option ? Result<std::filesystem::path>(std::filesystem::path{}) : executable_path();
    auto result = try_resolve_data_dir(option, env, exe);
    if (!result.ok()) {
        logging::write_line(result.error());
        std::exit(1);
    }
    return std::move(result).value();
}

}  // namespace base::data_dir
