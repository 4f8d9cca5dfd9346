/*
 * Works out a save's folder and file name, handing each refusal back as a SaveFailure value. The
 * folder result passes from save_dir_beside through make_save_dir, which lets an earlier refusal
 * through unchanged. The name is built from a clock reading cut to whole seconds, then split by
 * integer arithmetic into UTC date and time.
 */
#include "world/persistence/paths.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace world::persistence::paths {

using world::persistence::SaveFailure;

Result<std::filesystem::path, SaveFailure> save_dir_beside(const Result<std::filesystem::path>& executable) {
    if (!executable.ok()) return Err{SaveFailure{.cause = SaveFailure::Cause::NoExecutable, .detail = executable.error()}};
    const std::filesystem::path parent = executable.value().parent_path();
    // A bare file name such as "server" has no parent path; without this check the result would be
    // a relative "save", resolved against the working directory.
    if (parent.empty()) {
        return Err{SaveFailure{.cause = SaveFailure::Cause::NoParentFolder, .detail = executable.value().string()}};
    }
    return parent / "save";
}

Result<std::filesystem::path, SaveFailure> make_save_dir(const Result<std::filesystem::path, SaveFailure>& folder) {
    Result<std::filesystem::path, SaveFailure> dir = folder;
    if (dir.ok()) {
        std::error_code ignored;
        std::filesystem::create_directories(dir.value(), ignored);
    }
    return dir;
}

std::string save_file_name_for_seconds(std::uint64_t secs) {
    const std::uint64_t days = secs / 86400;
    const std::uint64_t sod = secs % 86400;
    const std::uint64_t hour = sod / 3600;
    const std::uint64_t minute = (sod % 3600) / 60;
    const std::uint64_t second = sod % 60;

    // The civil date of a day number, counted in 400-year eras from 0000-03-01 so that the leap day
    // falls at the end of each counted year.
    const std::uint64_t z = days + 719468;
    const std::uint64_t era = z / 146097;
    const std::uint64_t doe = z - era * 146097;
    // Takes out the leap days so that 365 divides evenly: on the era's last day, 146096, it gives
    // 145999 / 365 = 399, where leaving out the last term would give 400.
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so January and February are 10 and 11 and belong to the next
    // civil year.
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    return fmt::format("world-{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.json", year, month, day, hour, minute, second);
}

Result<std::string, SaveFailure> save_file_name_at(std::chrono::system_clock::time_point now) {
    const auto since_epoch = now.time_since_epoch();
    // Checked before the cast, which truncates toward zero: half a second before 1970 would
    // otherwise pass as second 0.
    if (since_epoch < std::chrono::system_clock::duration::zero()) {
        return Err{SaveFailure{.cause = SaveFailure::Cause::ClockBeforeEpoch}};
    }
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return save_file_name_for_seconds(static_cast<std::uint64_t>(secs));
}

Result<std::string, SaveFailure> save_file_name() { return save_file_name_at(std::chrono::system_clock::now()); }

}  // namespace world::persistence::paths
