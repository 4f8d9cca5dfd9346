// SaveGame: any connection may save; the reply goes to it alone, with a log line either way.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_queue.hpp"
#include "commands/commands.hpp"
#include "commands_fixture.hpp"
#include "common/bundled_world.hpp"
#include "log.hpp"
#include "world/game_world.hpp"
#include "commands/save.hpp"
#include "world/persistence/paths.hpp"
#include "world/persistence/save.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class SaveGameTest : public testing::Test {
protected:
    SaveGameTest()
        : world(bundled::registry(), bundled::all_events(), ChaCha12::from_seed_u64(4)),
          dir(fs::path(testing::TempDir()) /
              ("voskel_savegame_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()))) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (std::uint64_t conn : {1, 2}) {
            inbox.emplace(conn, register_client(cm, conn));
        }
        run(2, ClientMessage::Connect{"ann"});
        run(2, ClientMessage::InitializeNewPlayer{"", {{"Ada", "One", 10, 2}}});
        world.current_tick = 321;
    }
    ~SaveGameTest() override { fs::remove_all(dir); }

    std::vector<ServerMessage> run(std::uint64_t conn, ClientMessage::Value message) {
        commands::process_message(conn, ClientMessage{std::move(message)}, world, cm);
        return take(conn);
    }
    // What the game loop does at the start of the next tick, once the file is written.
    void next_tick() {
        persistence::save_writer().wait();
        commands::deliver_finished_saves(cm);
    }
    std::vector<ServerMessage> take(std::uint64_t conn) { return take_all(inbox.at(conn)); }

    GameWorld world;
    ConnectionManager cm;
    std::map<std::uint64_t, OutboundReceiver> inbox;
    fs::path dir;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(SaveGameTest, AnyConnectionSavesAndIsToldAlone) {
    paths::SaveDirOverride folder(dir / "save");
    const std::string text = world.save_to_json();
    const std::size_t entities = world.size();
    logging::Capture capture;
    // Connection 1 has not connected: anyone may save. The answer comes once the file is written.
    run(1, ClientMessage::SaveGame{});
    next_tick();
    EXPECT_EQ(take(1), (std::vector<ServerMessage>{ServerMessage::SaveComplete{}}));
    EXPECT_TRUE(take(2).empty());

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir / "save")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(read_file(files[0]), text);
    EXPECT_EQ(capture.lines(), (Lines{"[save] World saved to " + files[0].string() + " (" +
                                      std::to_string(text.size()) + " bytes)"}));
    EXPECT_EQ(world.size(), entities);
    EXPECT_EQ(world.save_to_json(), text);
}

TEST_F(SaveGameTest, AFailedSaveIsRepliedAndLoggedAndTheGameGoesOn) {
    std::ofstream(dir / "save") << "a plain file where the folder should be";
    paths::SaveDirOverride folder(dir / "save");
    const std::string text = world.save_to_json();
    logging::Capture capture;
    run(2, ClientMessage::SaveGame{});
    next_tick();
    EXPECT_EQ(take(2), (std::vector<ServerMessage>{ServerMessage::Error{"Save failed: Not a directory"}}));
    EXPECT_TRUE(take(1).empty());
    EXPECT_EQ(capture.lines(), (Lines{"[save] Save failed: Not a directory"}));
    EXPECT_EQ(world.save_to_json(), text);
    // The connection goes on being served.
    EXPECT_EQ(run(2, ClientMessage::Ping{}), (std::vector<ServerMessage>{ServerMessage::Pong{}}));
}

TEST_F(SaveGameTest, ARequesterThatHasGoneIsNotToldAndNobodyElseIs) {
    paths::SaveDirOverride folder(dir / "save");
    logging::Capture capture;
    run(1, ClientMessage::SaveGame{});
    cm.unregister_connection(1);
    next_tick();
    EXPECT_TRUE(take(2).empty());
    EXPECT_TRUE(capture.contains("[save] World saved to "));
}

TEST_F(SaveGameTest, SavesAreAnsweredInTheOrderTheyWereAsked) {
    paths::SaveDirOverride folder(dir / "save");
    run(1, ClientMessage::SaveGame{});
    run(2, ClientMessage::SaveGame{});
    run(1, ClientMessage::SaveGame{});
    next_tick();
    EXPECT_EQ(take(1), (std::vector<ServerMessage>{ServerMessage::SaveComplete{}, ServerMessage::SaveComplete{}}));
    EXPECT_EQ(take(2), (std::vector<ServerMessage>{ServerMessage::SaveComplete{}}));
}

}  // namespace
