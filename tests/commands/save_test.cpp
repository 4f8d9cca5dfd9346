// SaveGame: any connection may save; the reply goes to it alone, with a log line either way.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/bounded_queue.hpp"
#include "base/metrics.hpp"
#include "commands/commands.hpp"
#include "commands_fixture.hpp"
#include "common/bundled_world.hpp"
#include "base/limits.hpp"
#include "log.hpp"
#include "world/core/game_world.hpp"
#include "commands/save.hpp"
#include "world/persistence/paths.hpp"
#include "world/persistence/save.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The steady clock the saves are spaced by, moved by the test.
std::chrono::steady_clock::time_point g_now{std::chrono::hours(1)};
std::chrono::steady_clock::time_point test_now() { return g_now; }

// The free room the save folder's file system reports, in MiB; the system's own when negative.
long long g_free_mib = -1;
int test_statvfs(const char* path, struct statvfs* out) {
    const int got = ::statvfs(path, out);
    if (got == 0 && g_free_mib >= 0) {
        out->f_frsize = 1024 * 1024;
        out->f_bavail = static_cast<fsblkcnt_t>(g_free_mib);
    }
    return got;
}
// The folder's flush fails when set.
bool g_folder_flush_fails = false;
int g_folder_fd = -1;
int test_open(const char* path, int flags, mode_t mode) {
    const int fd = ::open(path, flags, mode);
    if ((flags & O_DIRECTORY) != 0) g_folder_fd = fd;
    return fd;
}
int test_fsync(int fd) {
    if (g_folder_flush_fails && fd == g_folder_fd) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}
int test_close(int fd) {
    if (fd == g_folder_fd) g_folder_fd = -1;
    return ::close(fd);
}
const world::persistence::FileCalls kCalls{test_open, ::write, test_fsync, test_close, ::rename, ::unlink, test_statvfs};

// Every save of a test gets its own second, so that no two files share a name.
std::chrono::system_clock::time_point g_wall{std::chrono::seconds(1735689600)};
std::chrono::system_clock::time_point test_wall() {
    g_wall += std::chrono::seconds(1);
    return g_wall;
}

class SaveGameTest : public testing::Test {
protected:
    SaveGameTest()
        : world(bundled::registry(), bundled::all_events(), ChaCha12::from_seed_u64(4)),
          dir(fs::path(testing::TempDir()) /
              ("voskel_savegame_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()))),
          service(dir / "save", test_now, test_wall, kCalls) {
        g_free_mib = -1;
        g_folder_flush_fails = false;
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (std::uint64_t conn : {1, 2}) {
            inbox.emplace(conn, register_client(cm, conn));
        }
        run(2, ClientMessage::Connect{"ann"});
        run(2, ClientMessage::InitializeNewPlayer{"", {{"Ada", "One", 10, 2}}});
        world.current_tick = 321;
    }
    ~SaveGameTest() override {
        service.wait();
        g_free_mib = -1;
        g_folder_flush_fails = false;
        fs::remove_all(dir);
    }

    std::vector<ServerMessage> run(std::uint64_t conn, ClientMessage::Value message) {
        commands::process_message(conn, ClientMessage{std::move(message)}, world, cm, service, metrics);
        cm.settle(conn);  // as the game loop does after each command
        return take(conn);
    }
    // What the game loop does at the start of the next tick, once the save being written is done.
    void next_tick() {
        service.wait();
        service.tick(world, cm);
    }
    std::vector<ServerMessage> take(std::uint64_t conn) { return take_all(inbox.at(conn)); }
    std::vector<fs::path> files(const fs::path& folder) const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    GameWorld world;
    ConnectionManager cm;
    std::map<std::uint64_t, OutboundReceiver> inbox;
    fs::path dir;
    base::metrics::MetricsState metrics;
    commands::SaveService service;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::vector<ServerMessage> kComplete{ServerMessage::SaveComplete{}};

TEST_F(SaveGameTest, AnyConnectionSavesAndIsToldAlone) {
    const std::string text = world::persistence::save_to_json(world);
    const std::size_t entities = world.store.size();
    logging::Capture capture;
    // Connection 1 has not connected: anyone may save. The answer comes once the file is written.
    EXPECT_TRUE(run(1, ClientMessage::SaveGame{}).empty());
    next_tick();
    EXPECT_EQ(take(1), kComplete);
    EXPECT_TRUE(take(2).empty());

    const std::vector<fs::path> saved = files(dir / "save");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(read_file(saved[0]), text);
    EXPECT_EQ(capture.lines(), (Lines{"[save] World saved to " + saved[0].string() + " (" +
                                      std::to_string(text.size()) + " bytes)"}));
    EXPECT_EQ(world.store.size(), entities);
    EXPECT_EQ(world::persistence::save_to_json(world), text);
}

TEST_F(SaveGameTest, AFailedSaveIsRepliedAndLoggedAndTheGameGoesOn) {
    std::ofstream(dir / "save") << "a plain file where the folder should be";
    const std::string text = world::persistence::save_to_json(world);
    logging::Capture capture;
    run(2, ClientMessage::SaveGame{});
    next_tick();
    EXPECT_EQ(take(2), (std::vector<ServerMessage>{ServerMessage::Error{"Save failed: Not a directory"}}));
    EXPECT_TRUE(take(1).empty());
    EXPECT_EQ(capture.lines(), (Lines{"[save] Save failed: Not a directory"}));
    EXPECT_EQ(world::persistence::save_to_json(world), text);
    // The connection goes on being served.
    EXPECT_EQ(run(2, ClientMessage::Ping{}), (std::vector<ServerMessage>{ServerMessage::Pong{}}));
}

// Each service saves into the folder it was given; one that was given none answers why at once.
TEST_F(SaveGameTest, EachServiceSavesIntoItsOwnFolderAndOneWithoutAFolderSaysWhy) {
    logging::Capture capture;
    commands::SaveService elsewhere(dir / "other", test_now, test_wall, kCalls);
    commands::process_message(2, ClientMessage{ClientMessage::SaveGame{}}, world, cm, elsewhere, metrics);
    cm.settle(2);
    elsewhere.wait();
    elsewhere.tick(world, cm);
    EXPECT_EQ(take(2), kComplete);
    EXPECT_EQ(files(dir / "other").size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "save"));

    const std::string reason = "server executable has no parent directory: voskel-server";
    commands::SaveService nowhere(
        Err{world::persistence::SaveFailure{.cause = world::persistence::SaveFailure::Cause::NoParentFolder, .detail = "voskel-server"}},
        test_now, test_wall, kCalls);
    capture.clear();
    commands::process_message(2, ClientMessage{ClientMessage::SaveGame{}}, world, cm, nowhere, metrics);
    cm.settle(2);
    EXPECT_EQ(take(2), (std::vector<ServerMessage>{ServerMessage::Error{"Save failed: " + reason}}));
    EXPECT_EQ(capture.lines(), (Lines{"[save] Save failed: " + reason}));
}

TEST_F(SaveGameTest, ARequesterThatHasGoneIsNotToldAndNobodyElseIs) {
    logging::Capture capture;
    run(1, ClientMessage::SaveGame{});
    cm.unregister_connection(1);
    next_tick();
    EXPECT_TRUE(take(2).empty());
    EXPECT_TRUE(capture.contains("[save] World saved to "));
}

TEST_F(SaveGameTest, RequestsWhileASaveIsWrittenOrTooSoonAfterItsStartAreAnsweredByTheNextSave) {
    logging::Capture capture;
    run(1, ClientMessage::SaveGame{});
    const std::string first_text = world::persistence::save_to_json(world);
    // While the first is being written: no save of their own.
    run(2, ClientMessage::SaveGame{});
    run(1, ClientMessage::SaveGame{});
    next_tick();
    EXPECT_EQ(take(1), kComplete);  // the first request alone
    EXPECT_TRUE(take(2).empty());
    ASSERT_EQ(files(dir / "save").size(), 1u);

    // The world changes meanwhile; another request comes after the first save is done but within
    // the spacing: it waits with the others.
    world.current_tick = 400;
    g_now += base::limits::kSaveSpacing - std::chrono::milliseconds(50);
    run(2, ClientMessage::SaveGame{});
    next_tick();
    EXPECT_TRUE(take(1).empty());
    EXPECT_TRUE(take(2).empty());
    ASSERT_EQ(files(dir / "save").size(), 1u);

    // The spacing is over: the next tick starts the next save, with the world as it then is, and it
    // answers all three waiting requests, each in its connection's order.
    g_now += std::chrono::milliseconds(50);
    world.current_tick = 401;
    const std::string second_text = world::persistence::save_to_json(world);
    next_tick();
    EXPECT_TRUE(take(1).empty());
    next_tick();
    EXPECT_EQ(take(1), kComplete);
    EXPECT_EQ(take(2), (std::vector<ServerMessage>{ServerMessage::SaveComplete{}, ServerMessage::SaveComplete{}}));
    const std::vector<fs::path> saved = files(dir / "save");
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(read_file(saved[0]), first_text);
    EXPECT_EQ(read_file(saved[1]), second_text);
    EXPECT_EQ(capture.lines().size(), 2u);

    // Nothing waits: no save starts by itself.
    g_now += 2 * base::limits::kSaveSpacing;
    next_tick();
    EXPECT_EQ(files(dir / "save").size(), 2u);
}

TEST_F(SaveGameTest, AClientAskingOverAndOverMakesOneFilePerSpacingAndEveryRequestIsAnswered) {
    std::map<std::uint64_t, int> asked;
    std::map<std::uint64_t, int> answered;
    // 61 s of ticks of 50 ms; each connection asks again as soon as it has its answer.
    std::map<std::uint64_t, bool> waiting{{1, false}, {2, false}};
    for (int tick = 0; tick < 61 * 20; ++tick) {
        g_now += std::chrono::milliseconds(50);
        next_tick();
        for (auto& [conn, waits] : waiting) {
            for (const ServerMessage& m : take(conn)) {
                EXPECT_EQ(m, ServerMessage{ServerMessage::SaveComplete{}});
                ++answered[conn];
                waits = false;
            }
            if (!waits) {
                run(conn, ClientMessage::SaveGame{});
                ++asked[conn];
                waits = true;
            }
        }
    }
    // Saves started at 0 s, 30 s and 60 s: three files. Each connection has asked again after its
    // last answer, and that request waits for the save due at 90 s.
    EXPECT_EQ(files(dir / "save").size(), 3u);
    EXPECT_EQ(asked[1], 4);  // at once, and again after each of the three answers
    EXPECT_EQ(asked[2], 3);  // while the first save was written, and after each later answer
    for (std::uint64_t conn : {1, 2}) EXPECT_EQ(answered[conn], asked[conn] - 1) << conn;
    g_now += base::limits::kSaveSpacing;
    next_tick();
    next_tick();
    for (std::uint64_t conn : {1, 2}) EXPECT_EQ(take(conn), kComplete) << conn;
    EXPECT_EQ(files(dir / "save").size(), 4u);
}

TEST_F(SaveGameTest, ASaveIsRefusedWithoutTwiceTheLastDocumentAndTheMarginFreeAndARefusalStartsNothing) {
    run(1, ClientMessage::SaveGame{});
    next_tick();
    ASSERT_EQ(take(1), kComplete);
    const std::size_t last = world::persistence::save_to_json(world).size();
    const long long needed = static_cast<long long>((2 * last + base::limits::kSaveFreeSpaceMarginBytes + (1 << 20) - 1) >> 20);
    ASSERT_EQ(needed, 257);  // a document of a few KiB

    g_now += base::limits::kSaveSpacing;
    g_free_mib = needed - 1;
    logging::Capture capture;
    const std::string refusal = "not enough free disk space (256 MiB free, 257 MiB needed)";
    // Answered at once: no save was started for it.
    EXPECT_EQ(run(2, ClientMessage::SaveGame{}),
              (std::vector<ServerMessage>{ServerMessage::Error{"Save failed: " + refusal}}));
    EXPECT_EQ(capture.lines(), (Lines{"[save] Save failed: " + refusal}));
    EXPECT_EQ(files(dir / "save").size(), 1u);

    // A refused save is no start: with the room there, the next request saves at once.
    g_free_mib = needed;
    run(2, ClientMessage::SaveGame{});
    next_tick();
    EXPECT_EQ(take(2), kComplete);
    EXPECT_EQ(files(dir / "save").size(), 2u);
}

TEST_F(SaveGameTest, AFolderThatCannotBeFlushedAfterTheRenameIsASavedGameWithAWarning) {
    const std::string text = world::persistence::save_to_json(world);
    g_folder_flush_fails = true;
    logging::Capture capture;
    run(1, ClientMessage::SaveGame{});
    next_tick();
    EXPECT_EQ(take(1), kComplete);
    const std::vector<fs::path> saved = files(dir / "save");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(read_file(saved[0]), text);
    EXPECT_EQ(capture.lines(),
              (Lines{"[save] Warning: the save folder " + (dir / "save").string() +
                         " could not be flushed after the rename: Input/output error",
                     "[save] World saved to " + saved[0].string() + " (" + std::to_string(text.size()) + " bytes)"}));
}

TEST_F(SaveGameTest, AWaitingRequestKeepsItsPlaceInTheRequestWindowUntilItIsAnswered) {
    // A connection whose reader admits requests through the gate, as the network code does.
    auto [tx, rx] = make_bounded_queue<OutboundItem>(outbound_limits());
    OutboundGate gate = tx.gate();
    cm.register_connection(3, std::move(tx));
    const auto admit = [&] {
        if (!gate.room_or_wait([] {})) return false;
        gate.admit();
        return true;
    };
    for (std::size_t i = 0; i < kRequestWindow; ++i) {
        ASSERT_TRUE(admit()) << i;
        commands::process_message(3, ClientMessage{ClientMessage::SaveGame{}}, world, cm, service, metrics);
        cm.settle(3);
    }
    // Every place is taken by a request waiting for its save.
    EXPECT_FALSE(admit());
    next_tick();
    g_now += base::limits::kSaveSpacing;
    next_tick();
    next_tick();
    // All answered, and the places free again.
    EXPECT_EQ(take_all(rx).size(), kRequestWindow);
    EXPECT_TRUE(admit());
}

}  // namespace
