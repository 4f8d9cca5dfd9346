#pragma once
// Writing the world into a save file (the text itself is `GameWorld::save_to_json`).
//
// A file is never left half-written under a save's name: the text goes into a new temporary file
// beside it, which is filled, flushed to disk and closed, and only then renamed over the final name;
// the folder is flushed last, so that the rename itself survives a crash. A failure at any step
// removes the temporary file and leaves whatever the final name held before untouched.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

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

// A save that was written: the file's full path and the document's length in bytes.
struct SavedFile {
    std::filesystem::path path;
    std::size_t bytes = 0;
};

using WallClock = std::chrono::system_clock::time_point (*)();

// The SaveGame steps: the world's document, the save folder (`paths::save_dir`), the file name from
// the wall clock read then (`paths::save_file_name_at`), then the atomic write. The error is the
// reason alone (the host's, the clock's or the file system's), without "Save failed: ".
Result<SavedFile> save_world(const GameWorld& world, WallClock clock = &std::chrono::system_clock::now,
                             const FileCalls& calls = FileCalls::system());

}  // namespace persistence
