// Where saves go and what they are called.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/save.hpp"
#include "world/persistence/paths.hpp"

namespace {

namespace fs = std::filesystem;

// Checks how a save gets its name and its folder: seconds since 1970 become a UTC date and time in
// the file name, and the folder is worked out from the path of the server executable and then
// created. The folder steps take either a path or an earlier failure, so a reason found early
// travels through to the caller. Failures are compared as the text commands::save_failure_text
// makes of them, so new wording there breaks these tests too.
TEST(SaveFileName, IsTheUtcDateAndTimeOfTheSave) {
    struct Case {
        std::uint64_t secs;
        const char* name;
    };
    // Several pairs sit on either side of a rollover: 951782399 is the last second of 28 February
    // 2000 and 951782400 the first of the 29th. 68191628 is 789 days and 22028 seconds, so
    // 06:07:08 on 29 February 1972, with single digits padded to two.
    const std::vector<Case> cases = {
        {0, "world-1970-01-01_00-00-00.json"},
        {68191628, "world-1972-02-29_06-07-08.json"},
        {951782399, "world-2000-02-28_23-59-59.json"},
        {951782400, "world-2000-02-29_00-00-00.json"},  // 2000 is a leap year (divisible by 400)
        {951825600, "world-2000-02-29_12-00-00.json"},
        {951868800, "world-2000-03-01_00-00-00.json"},
        {1735689599, "world-2024-12-31_23-59-59.json"},
        {1735689600, "world-2025-01-01_00-00-00.json"},
        {1740812709, "world-2025-03-01_07-05-09.json"},
        {4107456000, "world-2100-02-28_00-00-00.json"},
        {4107456000 + 86400, "world-2100-03-01_00-00-00.json"},  // 2100 is not
        {253402300799, "world-9999-12-31_23-59-59.json"},
        {253402300800, "world-10000-01-01_00-00-00.json"},
    };
    for (const Case& c : cases) EXPECT_EQ(world::persistence::paths::save_file_name_for_seconds(c.secs), c.name) << c.secs;
}

TEST(SaveFileName, DropsTheFractionAndRefusesAClockBefore1970) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    auto name = world::persistence::paths::save_file_name_at(epoch + milliseconds(999));
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(name.value(), "world-1970-01-01_00-00-00.json");
    auto late = world::persistence::paths::save_file_name_at(epoch + seconds(1735689599) + milliseconds(999));
    ASSERT_TRUE(late.ok());
    EXPECT_EQ(late.value(), "world-2024-12-31_23-59-59.json");
    // Cast to whole seconds, one microsecond before the epoch rounds toward zero and becomes
    // second 0, a valid name. The refusal therefore has to look at the time before its fraction is
    // dropped.
    for (auto before : {epoch - microseconds(1), epoch - hours(24 * 365)}) {
        auto refused = world::persistence::paths::save_file_name_at(before);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(commands::save_failure_text(refused.error()), "system clock before Unix epoch");
    }
    // No time is passed in, so no exact name can be expected, only success.
    EXPECT_TRUE(world::persistence::paths::save_file_name().ok());
}

TEST(SaveDir, IsSaveBesideTheExecutable) {
    auto dir = world::persistence::paths::save_dir_beside(fs::path("/opt/voskel/bin/voskel-server"));
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(dir.value(), fs::path("/opt/voskel/bin/save"));

    // A bare file name has an empty parent_path(). That is refused rather than turned into a
    // relative "save", which would depend on the working directory.
    auto no_parent = world::persistence::paths::save_dir_beside(fs::path("voskel-server"));
    ASSERT_FALSE(no_parent.ok());
    EXPECT_EQ(commands::save_failure_text(no_parent.error()), "server executable has no parent directory: voskel-server");

    // The error takes the place of the executable's path; its text must survive behind the prefix.
    auto unknown = world::persistence::paths::save_dir_beside(make_err("No such file or directory"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(commands::save_failure_text(unknown.error()),
              "could not resolve path to server executable (needed for save/): No such file or directory");
}

TEST(SaveDir, IsCreatedWithItsParentsAndAFolderNotHadIsItsReason) {
    const fs::path root = fs::path(testing::TempDir()) / "voskel_paths_test";
    // The folder name is fixed and a failed ASSERT returns before the clean-up at the end, so
    // remains of an earlier run are cleared first.
    fs::remove_all(root);
    auto dir = world::persistence::paths::make_save_dir(root / "a" / "b");
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(dir.value(), root / "a" / "b");
    EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
    // Made again, it is the same folder, and what it holds stays.
    std::ofstream(root / "a" / "b" / "kept") << "x";
    EXPECT_EQ(world::persistence::paths::make_save_dir(root / "a" / "b").value(), root / "a" / "b");
    EXPECT_TRUE(fs::exists(root / "a" / "b" / "kept"));
    {
        // A folder that cannot be made is not reported here: the write into it says why.
        std::ofstream(root / "a" / "b" / "file") << "x";
        // "file" is a regular file, so no directory can be made below it, whatever rights the test
        // runs with.
        auto blocked = world::persistence::paths::make_save_dir(root / "a" / "b" / "file" / "save");
        ASSERT_TRUE(blocked.ok());
        EXPECT_EQ(blocked.value(), root / "a" / "b" / "file" / "save");
        EXPECT_FALSE(fs::exists(blocked.value()));
    }
    // A server that could not find its folder passes the reason on, and makes nothing.
    auto unknown = world::persistence::paths::make_save_dir(
        Err{world::persistence::SaveFailure{.cause = world::persistence::SaveFailure::Cause::NoParentFolder, .detail = "voskel-server"}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(commands::save_failure_text(unknown.error()), "server executable has no parent directory: voskel-server");
    // The folder the server is given: the one beside its executable.
    EXPECT_EQ(world::persistence::paths::save_dir_beside(fs::read_symlink("/proc/self/exe")).value(),
              fs::read_symlink("/proc/self/exe").parent_path() / "save");
    fs::remove_all(root);
}

}  // namespace
