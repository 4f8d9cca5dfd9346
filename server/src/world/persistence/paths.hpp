#pragma once
// Where save files go and what they are called: the folder "save" beside the running executable,
// and a name made of the wall clock's UTC date and time, "world-2025-03-01_07-05-09.json".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "result.hpp"
#include "world/persistence/save_failure.hpp"

namespace world::persistence::paths {

// "save" inside the folder that holds `executable` (the running executable, or why it could not be
// had); refused as NoExecutable or NoParentFolder. Creates nothing.
Result<std::filesystem::path, world::persistence::SaveFailure> save_dir_beside(const Result<std::filesystem::path>& executable);

// `folder` (the save folder the server was given, or why it has none), created with its missing
// parents when absent (a failure to create it is not reported here: writing into it then fails and
// says why).
Result<std::filesystem::path, world::persistence::SaveFailure> make_save_dir(
    const Result<std::filesystem::path, world::persistence::SaveFailure>& folder);

// "world-{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.json" for `secs` whole seconds after 1970-01-01 00:00:00
// UTC, in the proleptic Gregorian calendar.
std::string save_file_name_for_seconds(std::uint64_t secs);

// The file name for the moment `now` (its fraction of a second dropped); ClockBeforeEpoch for a
// moment before 1970.
Result<std::string, world::persistence::SaveFailure> save_file_name_at(std::chrono::system_clock::time_point now);

// The file name for the wall clock's current reading.
Result<std::string, world::persistence::SaveFailure> save_file_name();

}  // namespace world::persistence::paths
