#pragma once
// SaveGame: the whole world written into a new file of the save folder, on any connection's request.
//
// Saves are spaced: at most base::limits::kMaxSavesInFlight save is written at a time, and one starts at
// most every base::limits::kSaveSpacing. A SaveGame that comes while a save is being written, or sooner
// than that after the last start, starts no save of its own: it is answered with the outcome of the
// next save, which starts (with the world as it then is) at the first tick that both bounds allow.
// So a client asking again and again costs at most one file per spacing, and every request is
// answered. Each request keeps its place in its connection's request window until its answer.
//
// A save copies the world inside the tick and writes the document and the file off the game loop;
// the requesters are answered at the start of the first tick after the write has finished.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "result.hpp"
#include "world/persistence/save.hpp"

namespace commands {

void handle(Frame& f, const ClientMessage::SaveGame& m);

// The reason a requester reads after "Save failed: ", and the save's log line with it.
std::string save_failure_text(const world::persistence::SaveFailure& failure);

// The folder of a service whose saves all fail at once, for a world that is never saved (tests,
// benchmarks, fuzz targets).
Result<std::filesystem::path, world::persistence::SaveFailure> no_save_folder();

// The saves of the server: the folder they go into, who waits for which, when the next may start,
// and the writer. The game loop owns the server's one service and hands it to the commands.
class SaveService {
public:
    using Clock = std::chrono::steady_clock::time_point (*)();

    // Saves into `folder` (made when missing, at each save); a folder that could not be had is the
    // failure every save answers.
    explicit SaveService(Result<std::filesystem::path, world::persistence::SaveFailure> folder, Clock now = &std::chrono::steady_clock::now,
                         world::persistence::WallClock wall = &std::chrono::system_clock::now,
                         const world::persistence::FileCalls& calls = world::persistence::FileCalls::system());

    // A SaveGame of `requester`, held (ConnectionManager::hold_reply) until it is answered: the
    // save starts now when nothing keeps it back, else the request waits for the next one. A save
    // that cannot start (the free space, the save folder or the clock) answers "Save failed: {}" to
    // every request it was to answer, at once, and counts as no start.
    void request(std::uint64_t requester, const GameWorld& world, ConnectionManager& connections);

    // At the start of each tick: a finished save answered, to each of its requesters SaveComplete,
    // with the line "[save] World saved to {path} ({bytes} bytes)" (after a "[save] Warning: …" line
    // when the folder could not be flushed), or "Save failed: {reason}" with a "[save]" line too;
    // then the next save started when requests wait for it and the bounds allow. A requester that
    // has gone meanwhile is skipped. The world is unchanged either way.
    void tick(const GameWorld& world, ConnectionManager& connections);

    // Until the save being written, if any, is done (for tests; the game loop never waits).
    void wait() { writer_.wait(); }

private:
    void start(const GameWorld& world, ConnectionManager& connections);
    bool may_start() const;

    Result<std::filesystem::path, world::persistence::SaveFailure> folder_;
    Clock now_;
    world::persistence::WallClock wall_;
    const world::persistence::FileCalls& calls_;
    world::persistence::SaveWriter writer_;
    std::vector<std::uint64_t> writing_;  // the requests the save being written answers
    std::vector<std::uint64_t> waiting_;  // the requests the next save answers
    std::optional<std::chrono::steady_clock::time_point> last_start_;
    std::size_t last_document_bytes_ = 0;
};

}  // namespace commands
