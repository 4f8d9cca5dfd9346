#pragma once
// Writing the world into a save file (the text itself is `GameWorld::save_to_json`).
//
// A save has two halves. The document is built on the game loop, inside the SaveGame command, since
// it reads the world (`prepare_save`); the file is written on a thread of its own (`SaveWriter`), so
// that the tick in which a client saves is not also held up by the disk. The outcome goes back to the
// game loop, which tells the client.
//
// A file is never left half-written under a save's name: the text goes into a new temporary file
// beside it, which is filled, flushed to disk and closed, and only then renamed over the final name;
// the folder is flushed last, so that the rename itself survives a crash. A failure at any step
// removes the temporary file and leaves whatever the final name held before untouched.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "result.hpp"

struct GameWorld;

namespace persistence {

// The system calls the write makes, so that tests can make any one of them fail.
struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);

    // The operating system's own.
    static const FileCalls& system();
};

// Writes `text` as the whole content of `folder`/`name`, replacing any file of that name whole.
// Permissions of a new file: read and write for everyone, as narrowed by the file-creation mask.
// The error is the system's text of the call that failed ("failed to write whole buffer" for a write
// that took no byte).
Status<> write_file_atomically(const std::filesystem::path& folder, std::string_view name, std::string_view text,
                               const FileCalls& calls = FileCalls::system());

// A save ready to be written: where, and what.
struct SaveFile {
    std::filesystem::path folder;
    std::string name;
    std::string text;
};

// A save that was written: the file's full path and the document's length in bytes.
struct SavedFile {
    std::filesystem::path path;
    std::size_t bytes = 0;
};

using WallClock = std::chrono::system_clock::time_point (*)();

// The game loop's half of SaveGame: the world's document, the save folder (`paths::save_dir`), then
// the file name from the wall clock read at that point (`paths::save_file_name_at`). The error is
// the host's or the clock's reason alone, without "Save failed: ".
Result<SaveFile> prepare_save(const GameWorld& world, WallClock clock = &std::chrono::system_clock::now);

// The disk's half: the atomic write of the file. The error is the file system's reason.
Result<SavedFile> write_save(const SaveFile& save, const FileCalls& calls = FileCalls::system());

// Writes saves on a thread of its own, one at a time and in the order they were started, and keeps
// each outcome until the game loop takes it. Used by the game loop alone.
class SaveWriter {
public:
    struct Finished {
        std::uint64_t requester;
        Result<SavedFile> result;
    };

    explicit SaveWriter(const FileCalls& calls = FileCalls::system()) : calls_(calls) {}
    ~SaveWriter() { wait(); }
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;

    // Starts writing the save for the connection `requester`. A write still running is waited for
    // first, so that at most one document waits in memory and two saves under one name land in order.
    void start(std::uint64_t requester, SaveFile save);
    // The outcomes of the writes finished since the last call, in the order they were started.
    std::vector<Finished> take_finished();
    // Until the write running, if any, has finished.
    void wait();

private:
    void write_current();

    const FileCalls& calls_;
    // The save being written; touched by the writing thread alone while it runs.
    std::uint64_t requester_ = 0;
    SaveFile current_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Finished> finished_;
};

// The writer of the process's saves.
SaveWriter& save_writer();

}  // namespace persistence
