#pragma once
// Writing the world into a save file.
//
// A save has two halves. On the game loop, inside the tick, the world is copied (`prepare_save`):
// its maps, portal edges, ids and components, in bulk, and nothing more. On a thread of its own
// (`SaveWriter`) the document is written from that copy and then into the file, so that the tick
// in which a client saves is held up neither by the text nor by the disk. The outcome goes back to
// the game loop, which tells the client.
//
// A file is never left half-written under a save's name: the text goes into a new temporary file
// beside it, which is filled, flushed to disk and closed, and only then renamed over the final name;
// the folder is flushed last, so that the rename itself survives a crash. A failure up to the rename
// removes the temporary file and leaves whatever the final name held before untouched; a folder that
// cannot be flushed after the rename leaves the file whole and in place, and is only a warning.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/statvfs.h>
#include <sys/types.h>

#include "result.hpp"
#include "world/core/fwd.hpp"
#include "world/persistence/save_failure.hpp"

namespace world::persistence {

// The whole world as one compact JSON save document: the tick, every map, every portal edge and
// every entity that has an id, except those destroyed this tick (they would come back alive).
// Only reads the world.
std::string save_to_json(const GameWorld& world);

// The system calls a save makes, so that tests can make any one of them fail.
struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*statvfs)(const char* path, struct statvfs* out);

    // The operating system's own.
    static const FileCalls& system();
};

// A file that is whole and in place. `folder_flush_error` is the system's text when the folder could
// not be flushed after the rename (a crash might then still take the rename back).
struct FileWritten {
    std::optional<std::string> folder_flush_error;
};

// Writes `text` as the whole content of `folder`/`name`, replacing any file of that name whole.
// Permissions of a new file: read and write for everyone, as narrowed by the file-creation mask.
// Refused as System with the errno of the call that failed, or NothingWritten for a write that took
// no byte.
Result<FileWritten, SaveFailure> write_file_atomically(const std::filesystem::path& folder, std::string_view name,
                                          std::string_view text, const FileCalls& calls = FileCalls::system());

// Whether `file_name` is the name of a temporary file that a save of this server writes before its
// rename (".world-{date}_{time}.json.tmp-{process}-{count}-{attempt}").
bool is_unfinished_save_name(std::string_view file_name);

// Removes from `folder` every regular file named as a save's temporary file that no running process
// is still writing (its process is gone, or is this one): what an interrupted save left behind. One
// "[save] Removed an unfinished save: {path}" line each; nothing else in the folder is touched, and a
// folder that cannot be read is left alone. Returns the removed files' paths.
std::vector<std::filesystem::path> remove_unfinished_saves(const std::filesystem::path& folder,
                                                           const FileCalls& calls = FileCalls::system());

// What must be free on the save folder's file system before a save starts: twice the last
// document's size, plus a margin (base::limits::kSaveFreeSpaceMarginBytes).
std::uint64_t free_space_needed(std::size_t last_document_bytes);

// A save ready to be written off the game loop (world/persistence/snapshot.hpp).
struct SaveJob;

// A save that was written: the file's full path, the document's length in bytes, and the folder's
// flush error if it could not be flushed.
struct SavedFile {
    std::filesystem::path path;
    std::size_t bytes = 0;
    std::optional<std::string> folder_flush_error;
};

using WallClock = std::chrono::system_clock::time_point (*)();

// The game loop's half of SaveGame: the save folder `folder` (`world::persistence::paths::make_save_dir`); the free space
// on its file system (`free_space_needed`, refused as NoRoom with the free and the needed MiB, the
// needed rounded up; a file system that cannot be asked is not a refusal, the write then says what is
// wrong); the file name from the wall clock read at that point (`world::persistence::paths::save_file_name_at`); then the
// world's copy.
Result<SaveJob, SaveFailure> prepare_save(const GameWorld& world, const Result<std::filesystem::path, SaveFailure>& folder,
                                          std::size_t last_document_bytes = 0,
                             WallClock clock = &std::chrono::system_clock::now,
                             const FileCalls& calls = FileCalls::system());

// The disk's half: the atomic write of a document (write_file_atomically's refusals).
Result<SavedFile, SaveFailure> write_save(const std::filesystem::path& folder, std::string_view name, std::string_view text,
                             const FileCalls& calls = FileCalls::system());

// Writes one save at a time on a thread of its own: the document from the copy, then the file. The
// game loop starts a save only when none is being written (`busy`), and takes the outcome once it is
// done. Used by the game loop alone.
class SaveWriter {
public:
    struct Finished {
        Result<SavedFile, SaveFailure> result;
        std::size_t document_bytes = 0;  // the document's length, written or not
    };

    explicit SaveWriter(const FileCalls& calls = FileCalls::system());
    ~SaveWriter();
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;

    // Starts writing `job`; only when not `busy`.
    void start(SaveJob job);
    // A save has been started and its outcome not yet taken.
    bool busy() const { return started_; }
    // The outcome of the save started, once it is done; none while it is still being written (or
    // when none was started). Never waits.
    std::optional<Finished> take_finished();
    // Until the save being written, if any, is done.
    void wait();

private:
    void write_current();

    const FileCalls& calls_;
    bool started_ = false;
    // The save being written; touched by the writing thread alone while it runs.
    std::unique_ptr<SaveJob> current_;
    std::thread thread_;
    std::mutex mutex_;
    std::optional<Finished> finished_;
};

}  // namespace world::persistence
