// Saving: the document of a world, and its write into a file that is either whole or not there.

#include "commands/save.hpp"
#include "common/world_internals.hpp"
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "components/place.hpp"
#include "log.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/paths.hpp"
#include "world/persistence/save.hpp"
#include "world/persistence/snapshot.hpp"
#include "world/world_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using world::persistence::FileCalls;

// The stream is opened in binary so that the bytes compare exactly with the text given to the
// save. A file that cannot be opened reads as an empty string, so a missing save shows up as a
// difference in the text, not as an error here.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names of everything directly in the folder, dot files, folders and links included, so that
// comparing with an exact set also catches a temporary file left behind. The iterator throws when
// the folder does not exist, so an empty set means a folder that is there and holds nothing.
std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// A fresh, empty folder of its own for each test.
struct SaveFolder : testing::Test {
    fs::path dir;
    void SetUp() override {
        // The path is built from the test's name without its suite. The suites below are aliases
        // of this fixture, so two of their tests with one name would share a folder. Removing it
        // first clears what a run that ended before TearDown may have left.
        dir = fs::path(testing::TempDir()) /
              ("voskel_save_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

// ---- The atomic write, with one system call made to fail --------------------------------------------

enum class Failing { Nothing, Open, Write, WriteNothing, FileSync, Close, Rename, FolderSync };
// Which call of the fakes below fails. It is a global because the fakes are plain function
// pointers with no state of their own, and it outlives a test, so whoever sets it has to put
// Nothing back.
Failing g_failing = Failing::Nothing;
// The descriptor of the folder while it is open through fake_open, otherwise -1. fake_fsync and
// fake_close are given just a number, and this is how they tell the folder from the file being
// written.
int g_folder_fd = -1;
int g_interruptions = 0;  // writes that are interrupted before any byte, then go on in short pieces

// O_DIRECTORY marks the open of the folder, which goes through even under Failing::Open, so that
// case fails on the file alone. The folder's descriptor is remembered for the later fsync and
// close.
int fake_open(const char* path, int flags, mode_t mode) {
    const bool folder = (flags & O_DIRECTORY) != 0;
    if (g_failing == Failing::Open && !folder) {
        errno = EACCES;
        return -1;
    }
    const int fd = ::open(path, flags, mode);
    if (folder) g_folder_fd = fd;
    return fd;
}
// The chosen failures come first, then the interruptions, then a real write of at most 7 bytes.
// The caller therefore has to loop: the 12 bytes of "the new text" take at least two calls, 7
// bytes and then 5. WriteNothing returns 0 without setting errno, which a loop that just tries
// again would spin on for ever.
ssize_t fake_write(int fd, const void* data, std::size_t size) {
    if (g_failing == Failing::Write) {
        errno = ENOSPC;
        return -1;
    }
    if (g_failing == Failing::WriteNothing) return 0;
    if (g_interruptions > 0) {
        --g_interruptions;
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, std::min<std::size_t>(size, 7));
}
// One function serves two failures, told apart by the descriptor: FileSync hits whatever is not
// the folder, FolderSync the folder alone. This relies on g_folder_fd being set at the folder's
// open and cleared at its close.
int fake_fsync(int fd) {
    if ((g_failing == Failing::FileSync && fd != g_folder_fd) || (g_failing == Failing::FolderSync && fd == g_folder_fd)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}
int fake_close(int fd) {
    // The descriptor is really closed before a failure is reported, so the failing case leaks
    // nothing. Whether it was the folder's must be worked out before g_folder_fd is cleared, as
    // the check for Failing::Close below still needs it.
    const int closed = ::close(fd);
    const bool folder = fd == g_folder_fd;
    if (folder) g_folder_fd = -1;  // the number goes back to the system, and may be the next file's
    if (g_failing == Failing::Close && !folder) {
        errno = EIO;
        return -1;
    }
    return closed;
}
// The failure comes before anything is moved, so the temporary file is still under its own name
// and an earlier save is still in place, which leaves the tidying to the caller.
int fake_rename(const char* from, const char* to) {
    if (g_failing == Failing::Rename) {
        errno = EXDEV;
        return -1;
    }
    return ::rename(from, to);
}
// The free room the file system reports, in blocks of 4 KiB; the system's own when negative.
long long g_free_blocks = -1;
// The real call runs first, so a path the system refuses still fails and the other fields stay
// real. Free room is f_frsize times f_bavail: 65536 blocks of 4096 bytes make 256 MiB. Both fields
// are set, since the file system's own block size may differ.
int fake_statvfs(const char* path, struct statvfs* out) {
    const int got = ::statvfs(path, out);
    if (got == 0 && g_free_blocks >= 0) {
        out->f_frsize = 4096;
        out->f_bavail = static_cast<fsblkcnt_t>(g_free_blocks);
    }
    return got;
}
// The members are filled by position, so the order here has to follow the one in FileCalls. unlink
// stays the system's own: a temporary file that the code removes after a failure is really gone,
// and files_in can check it.
const FileCalls kFake{fake_open, fake_write, fake_fsync, fake_close, fake_rename, ::unlink, fake_statvfs};

using AtomicWrite = SaveFolder;

TEST_F(AtomicWrite, WritesTheWholeTextEvenInShortAndInterruptedPieces) {
    g_failing = Failing::Nothing;
    g_interruptions = 3;
    // These 67 bytes need at least ten writes of up to 7 bytes, after the three that are
    // interrupted.
    const std::string text = R"({"version":1,"current_tick":3,"maps":[],"portals":[],"entities":[]})";
    ASSERT_TRUE(world::persistence::write_file_atomically(dir, "world-a.json", text, kFake).ok());
    EXPECT_EQ(read_file(dir / "world-a.json"), text);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"world-a.json"}));
    // A count of zero shows that the three interruptions were really met and tried again;
    // otherwise the test could pass without reaching that path.
    EXPECT_EQ(g_interruptions, 0);
}

TEST_F(AtomicWrite, ASecondSaveUnderTheSameNameReplacesTheFirstWhole) {
    // The first text is far longer than the second, so a write over the old file that did not
    // shorten it would leave a tail of x's behind.
    ASSERT_TRUE(world::persistence::write_file_atomically(dir, "world-a.json", std::string(5000, 'x')).ok());
    ASSERT_TRUE(world::persistence::write_file_atomically(dir, "world-a.json", "short").ok());
    EXPECT_EQ(read_file(dir / "world-a.json"), "short");
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"world-a.json"}));
}

TEST_F(AtomicWrite, ANewFileMayBeReadAndWrittenByAllAsTheMaskAllows) {
    // With the mask 027, a file asked for with 0666 comes out as 0640: the group loses writing and
    // others lose everything. The mask belongs to the whole process, so it is put back before the
    // first assertion, which could leave the test early.
    const mode_t before = ::umask(027);
    const auto written = world::persistence::write_file_atomically(dir, "world-a.json", "{}");
    ::umask(before);
    ASSERT_TRUE(written.ok());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "world-a.json").c_str(), &st), 0);
    // st_mode also carries the kind of file; the mask 0777 keeps just the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(AtomicWrite, AFailureLeavesNoTemporaryFileAndTheEarlierSaveUntouched) {
    struct Case {
        Failing failing;
        std::string error;
    };
    // Each text is the system's message for the errno its fake sets, except for WriteNothing: a
    // write of 0 bytes sets no errno, so the message has to come from the writing code itself.
    const std::vector<Case> cases = {
        {Failing::Open, "Permission denied"},
        {Failing::Write, "No space left on device"},
        {Failing::WriteNothing, "failed to write whole buffer"},
        {Failing::FileSync, "Input/output error"},
        {Failing::Close, "Input/output error"},
        {Failing::Rename, "Invalid cross-device link"},
    };
    for (const Case& c : cases) {
        // The second round of the previous case leaves its "earlier" file behind, while the first
        // round of the next one needs an empty folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // One folder with an earlier save of the same name, one without.
        for (bool earlier : {false, true}) {
            // The unnamed stream is destroyed at the end of this statement, so the earlier save is
            // flushed and closed before the new write begins.
            if (earlier) std::ofstream(dir / "world-a.json") << "earlier";
            g_failing = c.failing;
            auto written = world::persistence::write_file_atomically(dir, "world-a.json", "the new text", kFake);
            // Put back before any assertion, because a failing ASSERT returns from the test and
            // the next test would then start with this failure still set.
            g_failing = Failing::Nothing;
            ASSERT_FALSE(written.ok()) << c.error;
            EXPECT_EQ(commands::save_failure_text(written.error()), c.error);
            if (earlier) {
                EXPECT_EQ(files_in(dir), (std::set<std::string>{"world-a.json"})) << c.error;
                EXPECT_EQ(read_file(dir / "world-a.json"), "earlier");
            } else {
                EXPECT_EQ(files_in(dir), (std::set<std::string>{})) << c.error;
            }
        }
    }
}

TEST_F(AtomicWrite, AFolderThatCannotBeFlushedIsAWarningAndTheFileIsWholeInPlace) {
    std::ofstream(dir / "world-a.json") << "earlier";
    g_failing = Failing::FolderSync;
    auto written = world::persistence::write_file_atomically(dir, "world-a.json", "the new text", kFake);
    g_failing = Failing::Nothing;
    ASSERT_TRUE(written.ok()) << commands::save_failure_text(written.error());
    // The new text already stands under the final name when the folder's flush fails, so nothing
    // can be undone and the earlier save is gone. The result is therefore a success that carries
    // the system's message beside it, not an error.
    EXPECT_EQ(written.value().folder_flush_error, std::optional<std::string>("Input/output error"));
    EXPECT_EQ(read_file(dir / "world-a.json"), "the new text");
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"world-a.json"}));
    // A folder that flushes says nothing.
    auto flushed = world::persistence::write_file_atomically(dir, "world-a.json", "again", kFake);
    ASSERT_TRUE(flushed.ok());
    EXPECT_EQ(flushed.value().folder_flush_error, std::nullopt);
}

TEST_F(AtomicWrite, AFolderThatIsMissingOrAPlainFileIsTheSystemsError) {
    auto missing = world::persistence::write_file_atomically(dir / "missing", "world-a.json", "text");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(commands::save_failure_text(missing.error()), "No such file or directory");
    std::ofstream(dir / "plain") << "x";
    auto plain = world::persistence::write_file_atomically(dir / "plain", "world-a.json", "text");
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(commands::save_failure_text(plain.error()), "Not a directory");
    // The missing folder was not created either: write_file_atomically expects its folder to
    // exist, unlike prepare_save, which makes the save folder itself.
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"plain"}));
}

// ---- The whole save --------------------------------------------------------------------------------

using SaveWorld = SaveFolder;

// A system_clock time point made from nothing is the Unix epoch, so this is the nearest whole
// second before it.
std::chrono::system_clock::time_point before_1970() {
    return std::chrono::system_clock::time_point{} - std::chrono::seconds(1);
}
// The number is 20089 days of 86400 seconds, a midnight in UTC. Tests that use it expect 00-00-00
// as the time in the file name, which holds in every time zone because the name is made in UTC.
std::chrono::system_clock::time_point new_year_2025() {
    return std::chrono::system_clock::time_point{} + std::chrono::seconds(1735689600);
}

// The two halves of a save, one after the other.
Result<world::persistence::SavedFile, world::persistence::SaveFailure> save_now(
    const GameWorld& world, const std::filesystem::path& folder,
    world::persistence::WallClock clock = &std::chrono::system_clock::now) {
    // The 0 is the size of the last document, so just the fixed margin of 256 MiB has to be free.
    // The clock is a parameter so that a test can fix the file name. An error of either half is
    // returned as it is, and the text is made from the copy in the job, not from the world again.
    auto save = world::persistence::prepare_save(world, folder, 0, clock);
    if (!save.ok()) return Err{save.take_error()};
    const world::persistence::SaveJob& job = save.value();
    return world::persistence::write_save(job.folder, job.name, world::persistence::write_world_document(job.world));
}

TEST_F(SaveWorld, WritesTheDocumentIntoANewDatedFileOfTheSaveFolder) {
    GameWorld world = make_test_world();
    world.current_tick = 42;
    world.cartographer().create_map("map_a", 2, 1);
    world.spawn_raw(Position{1, 0, "map_a"}, Name{"Stone", "", ""});
    const std::filesystem::path folder = dir / "save";
    auto saved = save_now(world, folder);
    ASSERT_TRUE(saved.ok()) << commands::save_failure_text(saved.error());
    const std::string name = saved.value().path.filename().string();
    // The clock here is the real one, so only the shape of the name can be checked. regex_match
    // has to cover the whole name, so a leading dot or a temporary ending would fail.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(world-\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.json)"))) << name;
    EXPECT_EQ(saved.value().path, dir / "save" / name);
    const std::string text = world::persistence::save_to_json(world);
    EXPECT_EQ(read_file(saved.value().path), text);
    EXPECT_EQ(saved.value().bytes, text.size());
    EXPECT_EQ(files_in(dir / "save"), (std::set<std::string>{name}));
}

TEST_F(SaveWorld, PreparingTakesTheDocumentTheFolderAndTheNameAndWritesNothing) {
    GameWorld world = make_test_world();
    world.current_tick = 9;
    const std::filesystem::path folder = dir / "save";
    auto save = world::persistence::prepare_save(world, folder, 0, new_year_2025);
    ASSERT_TRUE(save.ok()) << commands::save_failure_text(save.error());
    EXPECT_EQ(save.value().folder, dir / "save");
    EXPECT_EQ(save.value().name, "world-2025-01-01_00-00-00.json");
    EXPECT_EQ(world::persistence::write_world_document(save.value().world), world::persistence::save_to_json(world));
    // files_in throws on a missing folder, so this line shows two things: preparing has created
    // the save folder, and it has put nothing into it, not even a temporary file.
    EXPECT_EQ(files_in(dir / "save"), (std::set<std::string>{}));
}

TEST_F(SaveWorld, ASaveFolderThatIsAPlainFileIsTheWritesError) {
    GameWorld world = make_test_world();
    std::ofstream(dir / "save") << "x";
    const std::filesystem::path folder = dir / "save";
    auto saved = save_now(world, folder);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(commands::save_failure_text(saved.error()), "Not a directory");
}

TEST_F(SaveWorld, AClockBefore1970IsAFailureAndWritesNothing) {
    GameWorld world = make_test_world();
    const std::filesystem::path folder = dir;
    auto saved = world::persistence::prepare_save(world, folder, 0, before_1970);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(commands::save_failure_text(saved.error()), "system clock before Unix epoch");
    EXPECT_EQ(files_in(dir), (std::set<std::string>{}));
}

TEST_F(SaveWorld, TwoSavesInOneSecondLeaveTheLaterWhole) {
    GameWorld world = make_test_world();
    // The 900 tiles make the first document the longer one, and clearing the maps below makes the
    // second shorter. A second save that did not replace the first whole would then show the old
    // tail; the size comparison further down checks that this premise holds.
    world.cartographer().create_map("map_a", 30, 30);
    const std::filesystem::path folder = dir;
    ASSERT_TRUE(save_now(world, folder, new_year_2025).ok());
    const std::string longer = read_file(dir / "world-2025-01-01_00-00-00.json");
    world.cartographer().clear();
    auto second = save_now(world, folder, new_year_2025);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value().path, dir / "world-2025-01-01_00-00-00.json");
    EXPECT_EQ(read_file(dir / "world-2025-01-01_00-00-00.json"), world::persistence::save_to_json(world));
    EXPECT_LT(world::persistence::save_to_json(world).size(), longer.size());
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"world-2025-01-01_00-00-00.json"}));
}

TEST_F(SaveWorld, ASaveNeedsTwiceTheLastDocumentAndTheMarginFreeOnItsFileSystem) {
    GameWorld world = make_test_world();
    const std::filesystem::path folder = dir / "save";
    constexpr long long kMiBBlocks = 256;  // blocks of 4 KiB in a MiB
    struct Case {
        long long free_blocks;
        std::size_t last_document_bytes;
        std::string refusal;  // empty: the save may start
    };
    // Needed is twice the last document plus 256 MiB, and exactly that much is enough: 2 x 22 +
    // 256 = 300 MiB passes. One byte more in the document needs two bytes more, shown as 301. Free
    // room is rounded down and needed room up, so one block short of 256 MiB reads 255, and a
    // refusal cannot show two equal numbers.
    const std::vector<Case> cases = {
        {256 * kMiBBlocks, 0, ""},
        {256 * kMiBBlocks - 1, 0, "not enough free disk space (255 MiB free, 256 MiB needed)"},
        {300 * kMiBBlocks, 22u * 1024 * 1024, ""},
        {300 * kMiBBlocks, 22u * 1024 * 1024 + 1, "not enough free disk space (300 MiB free, 301 MiB needed)"},
        {0, 5, "not enough free disk space (0 MiB free, 257 MiB needed)"},
    };
    for (const Case& c : cases) {
        g_free_blocks = c.free_blocks;
        auto save = world::persistence::prepare_save(world, folder, c.last_document_bytes, new_year_2025, kFake);
        // Back to the system's own numbers before the checks, so that an early return cannot leave
        // a made-up free space to other tests.
        g_free_blocks = -1;
        if (c.refusal.empty()) {
            EXPECT_TRUE(save.ok()) << c.free_blocks;
        } else {
            ASSERT_FALSE(save.ok()) << c.refusal;
            EXPECT_EQ(commands::save_failure_text(save.error()), c.refusal);
        }
    }
    EXPECT_EQ(world::persistence::free_space_needed(1000), 2000u + 256u * 1024 * 1024);
    EXPECT_EQ(files_in(dir / "save"), (std::set<std::string>{}));
}

// ---- The copy a save is written from ------------------------------------------------------------

TEST(WorldCopy, TheDocumentIsTheWorldsAtTheCopyWhateverTheWorldDoesAfter) {
    GameWorld world = make_test_world();
    world.current_tick = 17;
    world.cartographer().create_map("map_a", 4, 3);
    const auto [stone, stone_id] = world.spawn_raw(Position{1, 0, "map_a"}, Name{"Stone", "", ""});
    const auto [pawn, pawn_id] = world.spawn_raw(Position{2, 2, "map_a"}, Pawn{}, Hunger{0.25, 100.0});
    Job job;
    job.kind = JobType::Haul;
    // The job points at the stone by handle, while the document names it by id. Writing the copy
    // after the stone is gone therefore works only if the copy can still turn that handle into its
    // id.
    job.data = job_data::TargetEntity{stone};
    world.insert(pawn, job);
    world.store.spawn(Position{0, 0, "map_a"});  // no id: not saved
    const std::string before = world::persistence::write_document(world::persistence::snapshot_of(world));

    const world::persistence::WorldCopy copy = world::persistence::copy_world(world);
    // The world goes on: a value changed, an entity gone and its slot taken by a new one, a map added.
    WorldInternals::edit<Hunger>(world, pawn)->current = 0.75;
    // destroy_entity alone leaves the entity in the store, waiting to be removed; despawn_now
    // takes it out at once, which frees the slot that the log spawned next can take.
    world.destroy_entity(stone);
    world.despawn_now(stone);
    world.spawn_raw(Position{3, 1, "map_a"}, Name{"Log", "", ""});
    world.cartographer().create_map("map_b", 2, 2);
    world.current_tick = 18;

    const std::string text = world::persistence::write_world_document(copy);
    EXPECT_EQ(text, before);
    EXPECT_NE(text.find("\"" + stone_id + "\""), std::string::npos);
    // The ids are the copy's own text: the stone's is still there, though its slot now holds another.
    ASSERT_TRUE(copy.id_of(stone).has_value());
    EXPECT_EQ(*copy.id_of(stone), stone_id);
    const std::string& ids_text = copy.ids.at(0).text;
    // The view has to point into the copy's own block of text, not into a string of the running
    // world, which may be gone by now. Its end may coincide with the end of the block, hence the
    // comparison that allows equality. Both entities are among the first spawned, so block 0 is
    // the one to look in.
    EXPECT_GE(copy.id_of(stone)->data(), ids_text.data());
    EXPECT_LE(copy.id_of(stone)->data() + stone_id.size(), ids_text.data() + ids_text.size());
    EXPECT_EQ(copy.id_of(pawn), std::optional<std::string_view>(pawn_id));
    // The same slot with the next generation stands for a later entity, which the copy does not
    // know. The slot number in the check after it lies beyond the copied blocks and must give
    // nothing as well, not a read out of range.
    EXPECT_EQ(copy.id_of(EntityHandle{stone.index, stone.generation + 1}), std::nullopt);
    EXPECT_EQ(copy.id_of(EntityHandle{100000, 1}), std::nullopt);
}

TEST(WorldCopy, EveryIdIsCopiedAcrossItsBlocksOfSlots) {
    GameWorld world = make_test_world();
    world.cartographer().create_map("map_a", 8, 8);
    // Two full blocks and five entities more, so the ids cross two block borders and end in a
    // block that is mostly empty.
    const std::size_t count = 2 * world::persistence::WorldCopy::kBlock + 5;
    std::vector<EntityHandle> entities;
    for (std::size_t i = 0; i < count; ++i) {
        // Entities 3, 10, 17 and so on are spawned straight into the store and get no id. The gaps
        // fall at different places in the blocks, so an id stored one slot off would show.
        const bool with_id = i % 7 != 3;
        entities.push_back(with_id ? world.spawn_raw(Position{0, 0, "map_a"}).first : world.store.spawn(Position{0, 0, "map_a"}));
    }
    const world::persistence::WorldCopy copy = world::persistence::copy_world(world);
    EXPECT_GE(copy.ids.size(), 3u);  // the entities span three blocks of slots
    for (const EntityHandle e : entities) {
        const std::string* id = world.id_of(e);
        ASSERT_EQ(copy.id_of(e).has_value(), id != nullptr) << e.index;
        if (id != nullptr) {
            EXPECT_EQ(*copy.id_of(e), *id) << e.index;
        }
    }
    // The first slot of a fourth block, past every entity spawned here: a lookup beyond the last
    // block gives no id.
    EXPECT_EQ(copy.id_of(EntityHandle{static_cast<std::uint32_t>(3 * world::persistence::WorldCopy::kBlock), 1}), std::nullopt);
}

// ---- Unfinished saves ----------------------------------------------------------------------------

TEST(UnfinishedSaves, OnlyTheSavesOwnTemporaryNamesAreUnfinishedSaves) {
    struct Case {
        std::string name;
        bool unfinished;
    };
    // A name counts when all of it fits: a dot, "world-", a date and time with a year of four
    // digits or more, ".json.tmp-" and exactly three numbers of digits joined by hyphens. In
    // ".tmp--0-0" the first number is empty, so the name is refused.
    const std::vector<Case> cases = {
        {".world-2025-03-01_07-05-09.json.tmp-1234-0-0", true},
        {".world-10000-12-31_23-59-59.json.tmp-7-15-3", true},
        {"world-2025-03-01_07-05-09.json", false},                 // a finished save
        {".world-2025-03-01_07-05-09.json", false},                // no mark
        {"world-2025-03-01_07-05-09.json.tmp-1234-0-0", false},    // no leading dot
        {".world-2025-03-01_07-05-09.json.tmp-1234-0", false},     // a number short
        {".world-2025-03-01_07-05-09.json.tmp-1234-0-0-1", false}, // a number too many
        {".world-2025-03-01_07-05-09.json.tmp-12a4-0-0", false},
        {".world-2025-03-01_07-05-09.json.tmp--0-0", false},
        {".world-2025-3-01_07-05-09.json.tmp-1234-0-0", false},    // a one-digit month
        {".world-25-03-01_07-05-09.json.tmp-1234-0-0", false},     // a two-digit year
        {".world-2025-03-01-07-05-09.json.tmp-1234-0-0", false},
        {".notes.json.tmp-1234-0-0", false},
        {".world-2025-03-01_07-05-09.txt.tmp-1234-0-0", false},
        {".world-2025-03-01_07-05-09.json.tmp-1234-0-0.bak", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(world::persistence::is_unfinished_save_name(c.name), c.unfinished) << c.name;
}

TEST_F(SaveFolder, UnfinishedSavesOfStoppedProcessesAreRemovedAndNothingElse) {
    // A process that has certainly ended: a child waited for.
    const pid_t gone = ::fork();
    // _exit ends the child at once, without running the exit handlers or flushing the output
    // buffers it has copied from the test process.
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    // Until it is waited for, an ended child still holds its process number and would look alive
    // to a check by number.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string stamp = ".world-2025-03-01_07-05-09.json.tmp-";
    const std::string by_gone = stamp + std::to_string(gone) + "-0-0";
    // This process is alive, yet its own file is expected to go, unlike the one of the live parent
    // below. A file under the caller's own number is thus treated as left over.
    const std::string by_me = stamp + std::to_string(::getpid()) + "-3-1";
    // The number does not fit a 32-bit process id, whose largest value is 2147483647. It has to
    // count as a process that is not there, and must not be cut down to some other number that may
    // be in use.
    const std::string beyond_any_process = stamp + "99999999999-0-0";
    const std::string by_live_parent = stamp + std::to_string(::getppid()) + "-0-0";
    for (const std::string& name : {by_gone, by_me, beyond_any_process, by_live_parent, std::string("world-2025-03-01_07-05-09.json"),
                                    std::string(".world-2025-03-01_07-05-09.json.tmp-x"), std::string("notes.txt")}) {
        std::ofstream(dir / name) << "text";
    }
    fs::create_directory(dir / (stamp + "1-0-0"));  // a folder of that name is not a file a save left
    // The link points to an ordinary file, so a check that followed links would take it for a
    // save. Both the link and notes.txt have to stay.
    fs::create_symlink(dir / "notes.txt", dir / (stamp + "2-0-0"));

    logging::Capture capture;
    const std::vector<fs::path> removed = world::persistence::remove_unfinished_saves(dir);
    std::vector<std::string> expected_lines;
    std::vector<fs::path> expected;
    // The set sorts the names, and removal is expected in that order whatever order the folder is
    // read in. Sorting at run time is needed because the process numbers, and so the order, differ
    // from run to run.
    for (const std::string& name : std::set<std::string>{by_gone, by_me, beyond_any_process}) {
        expected.push_back(dir / name);
        expected_lines.push_back("[save] Removed an unfinished save: " + (dir / name).string());
    }
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(capture.lines(), expected_lines);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{by_live_parent, "world-2025-03-01_07-05-09.json",
                                                    ".world-2025-03-01_07-05-09.json.tmp-x", "notes.txt",
                                                    stamp + "1-0-0", stamp + "2-0-0"}));
    // A folder that is not there is left alone.
    EXPECT_TRUE(world::persistence::remove_unfinished_saves(dir / "missing").empty());
}

// ---- The save writer ---------------------------------------------------------------------------------

world::persistence::SaveJob job_for(const GameWorld& world, const fs::path& folder, std::string name) {
    // The world is copied here, at the call, so the job no longer depends on the world given.
    return world::persistence::SaveJob{folder, std::move(name), world::persistence::copy_world(world)};
}

using SaveWriterTest = SaveFolder;

TEST_F(SaveWriterTest, WritesTheDocumentOfTheCopyAndKeepsTheOutcomeUntilTaken) {
    GameWorld world = make_test_world();
    world.cartographer().create_map("map_a", 5, 5);
    world.spawn_raw(Position{1, 1, "map_a"}, Name{"Stone", "", ""});
    const std::string text = world::persistence::save_to_json(world);
    world::persistence::SaveWriter writer;
    EXPECT_FALSE(writer.busy());
    EXPECT_FALSE(writer.take_finished());
    writer.start(job_for(world, dir, "world-a.json"));
    EXPECT_TRUE(writer.busy());
    writer.wait();
    EXPECT_TRUE(writer.busy());  // until the outcome is taken
    auto finished = writer.take_finished();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(finished->result.ok()) << commands::save_failure_text(finished->result.error());
    EXPECT_EQ(finished->result.value().path, dir / "world-a.json");
    EXPECT_EQ(finished->result.value().bytes, text.size());
    // The size of the document stands beside the result, not just inside it, so it is known even
    // when the write fails, as the second save below checks.
    EXPECT_EQ(finished->document_bytes, text.size());
    EXPECT_EQ(read_file(dir / "world-a.json"), text);
    EXPECT_FALSE(writer.busy());
    // An outcome is handed over once; after that the writer is idle again and can take the next
    // job.
    EXPECT_FALSE(writer.take_finished());

    // The next save, into a folder that is not there, is an outcome like any other.
    writer.start(job_for(world, dir / "missing", "world-b.json"));
    writer.wait();
    auto failed = writer.take_finished();
    ASSERT_TRUE(failed);
    ASSERT_FALSE(failed->result.ok());
    EXPECT_EQ(commands::save_failure_text(failed->result.error()), "No such file or directory");
    EXPECT_EQ(failed->document_bytes, text.size());
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"world-a.json"}));
}

TEST_F(SaveWriterTest, AFailedWriteIsAnOutcomeLikeAnyOther) {
    GameWorld world = make_test_world();
    g_failing = Failing::FileSync;
    {
        // The writer lives in a block of its own so that it is destroyed before g_failing is put
        // back: its file calls read that global.
        world::persistence::SaveWriter writer(kFake);
        writer.start(job_for(world, dir, "world-a.json"));
        writer.wait();
        auto finished = writer.take_finished();
        ASSERT_TRUE(finished);
        ASSERT_FALSE(finished->result.ok());
        EXPECT_EQ(commands::save_failure_text(finished->result.error()), "Input/output error");
    }
    g_failing = Failing::Nothing;
    EXPECT_EQ(files_in(dir), (std::set<std::string>{}));
}

// ---- The document --------------------------------------------------------------------------------

TEST(SaveToJson, AnEmptyWorldIsItsTickAndEmptyLists) {
    GameWorld world = make_test_world();
    world.current_tick = 1234;
    // The whole text is compared, so the order of the keys, the lack of spaces and the empty lists
    // are all part of what is held fixed.
    EXPECT_EQ(world::persistence::save_to_json(world), R"({"version":1,"current_tick":1234,"maps":[],"portals":[],"entities":[]})");
}

TEST(SaveToJson, OnlyEntitiesWithAnIdAreSavedAndSavingChangesNothing) {
    GameWorld world = make_test_world();
    world.store.spawn(Position{1, 1, "map_a"});  // no id
    const auto [bare, bare_id] = world.spawn_raw();
    const std::string text = world::persistence::save_to_json(world);
    EXPECT_EQ(text, R"({"version":1,"current_tick":0,"maps":[],"portals":[],"entities":[{"id":")" + bare_id + R"("}]})");
    // Saving must not disturb what the next broadcast will send, so the set of changed entities is
    // taken after the first save and has to be the same after the second.
    const auto dirty = WorldInternals::changed(world);
    EXPECT_EQ(world::persistence::save_to_json(world), text);
    EXPECT_EQ(world.store.size(), 2u);
    EXPECT_EQ(WorldInternals::changed(world), dirty);
}

TEST(SaveToJson, AnEntityDestroyedThisTickIsNotSavedAndDoesNotComeBack) {
    GameWorld world = make_test_world();
    world.cartographer().create_map("map_a", 4, 4);
    const auto [log, log_id] = world.spawn_raw(Position{1, 1, "map_a"}, Name{"Log", "", ""});
    const auto [pawn, pawn_id] = world.spawn_raw(Position{2, 2, "map_a"}, Pawn{});
    Job job;
    job.kind = JobType::Haul;
    job.data = job_data::TargetEntity{log};
    world.insert(pawn, job);
    world.destroy_entity(log);
    ASSERT_TRUE(world.is_pending_despawn(log));

    const std::string text = world::persistence::save_to_json(world);
    EXPECT_EQ(text, world::persistence::write_document(world::persistence::snapshot_of(world)));
    // The search is for an entity's own record, with the "id" key in front, because the bare id
    // may still stand in the document as the target of the pawn's job. That leftover reference is
    // what the load below reports.
    EXPECT_EQ(text.find(R"("id":")" + log_id + "\""), std::string::npos);
    EXPECT_NE(text.find(R"("id":")" + pawn_id + "\""), std::string::npos);
    // Still in the world until the broadcast removes it.
    EXPECT_TRUE(world.store.alive(log));

    logging::Capture capture;
    GameWorld loaded = make_test_world();
    ASSERT_TRUE(world::persistence::load_from_json(loaded, text).ok());
    EXPECT_EQ(loaded.store.size(), 1u);
    EXPECT_FALSE(loaded.entity_by_id(log_id));
    const EntityHandle back = *loaded.entity_by_id(pawn_id);
    // The pawn comes back without its job: a job whose target is not in the document is dropped
    // with a log line, so no handle to a missing entity is kept.
    EXPECT_FALSE(loaded.store.has<Job>(back));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{fmt::format(
                                   "[load] Dropping job for entity {}: target entity not found", back)});
}

}  // namespace

namespace {

TEST(SaveToJson, ALargeWorldWrittenInPartsIsTheSameDocument) {
    GameWorld world = make_test_world();
    world.cartographer().create_map("map_a", 8, 8);
    // The count is large enough for the document to be written in parts, and the entities differ
    // so that a part lost or out of place shows: each has its number as name, and every third has
    // a Hunger of its own. Number 13 stands on tile (5, 1).
    for (std::int32_t i = 0; i < 40000; ++i) {
        const auto [e, id] = world.spawn_raw(Position{i % 8, i / 8 % 8, "map_a"}, Name{std::to_string(i), "", ""});
        if (i % 3 == 0) world.insert(e, Hunger{0.5 * i, 100.0});
        // Numbers 7, 1007 and so on up to 39007 are destroyed, 40 in all. They are left out of the
        // document, which gives the 40000 - 40 entities expected after the load.
        if (i % 1000 == 7) world.destroy_entity(e);
    }
    const std::string text = world::persistence::save_to_json(world);
    EXPECT_EQ(text, world::persistence::write_document(world::persistence::snapshot_of(world)));
    GameWorld loaded = make_test_world();
    ASSERT_TRUE(world::persistence::load_from_json(loaded, text).ok());
    EXPECT_EQ(loaded.store.size(), 40000u - 40u);
}

TEST(SaveToJson, AFloatJsonCannotHoldIsNamedAsTheSnapshotsWriterNamesIt) {
    GameWorld world = make_test_world();
    const auto [pawn, id] = world.spawn_raw(Pawn{-std::numeric_limits<double>::infinity(), ""},
                                            Hunger{std::nan(""), 1.0});
    logging::Capture direct;
    const std::string text = world::persistence::save_to_json(world);
    // The lines are copied out before the second capture starts, so what the snapshot's writer
    // logs cannot mix with those of the direct save.
    const auto direct_lines = direct.lines();
    logging::Capture via_snapshot;
    EXPECT_EQ(world::persistence::write_document(world::persistence::snapshot_of(world)), text);
    EXPECT_EQ(direct_lines, via_snapshot.lines());
    // Minus infinity becomes the lowest finite double and NaN becomes 0.0, so the document stays
    // valid JSON. Each replacement is logged with the entity, the component and the field, in the
    // order in which they are written.
    EXPECT_EQ(direct_lines, (std::vector<std::string>{
                                "[save] Entity " + id + ": pawn.energy is -inf, which JSON cannot hold; written as -1.7976931348623157e+308",
                                "[save] Entity " + id + ": hunger.current is NaN, which JSON cannot hold; written as 0.0"}));
}

}  // namespace
