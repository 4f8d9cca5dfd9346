// Saving: the world's document, and its write into a save file that is either whole or not there.

#include "world/persistence/save.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "world/game_world.hpp"
#include "world/persistence/paths.hpp"
#include "world/persistence/snapshot.hpp"

std::string GameWorld::save_to_json() const {
    return persistence::write_world_document(*this);
}

namespace persistence {

namespace {

int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const FileCalls kSystemCalls{system_open, ::write, ::fsync, ::close, ::rename, ::unlink};

std::string os_error(int error_number) { return std::strerror(error_number); }

// A name for the temporary file that no save file can have (saves do not start with a dot), unique
// within the process and, through the process id, among processes saving into the same folder.
std::string temporary_name(std::string_view name, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    return fmt::format(".{}.tmp-{}-{}-{}", name, ::getpid(), counter.fetch_add(1), attempt);
}

// The whole of `text` into `fd`: a write cut short by a signal goes on, one that takes no byte fails.
Status<> write_all(const FileCalls& calls, int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = calls.write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_err(os_error(errno));
        }
        if (n == 0) return make_err("failed to write whole buffer");
        done += static_cast<std::size_t>(n);
    }
    return ok_status();
}

// Flushes the folder's own entries (the rename) to disk.
Status<> sync_folder(const FileCalls& calls, const std::filesystem::path& folder) {
    const int fd = calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return make_err(os_error(errno));
    const int synced = calls.fsync(fd);
    const int sync_error = errno;
    const int closed = calls.close(fd);
    if (synced != 0) return make_err(os_error(sync_error));
    if (closed != 0) return make_err(os_error(errno));
    return ok_status();
}

}  // namespace

const FileCalls& FileCalls::system() { return kSystemCalls; }

Status<> write_file_atomically(const std::filesystem::path& folder, std::string_view name, std::string_view text,
                               const FileCalls& calls) {
    // A new file of our own: never one that another writer holds open.
    constexpr unsigned kAttempts = 16;
    std::filesystem::path temporary;
    int fd = -1;
    for (unsigned attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
        temporary = folder / temporary_name(name, attempt);
        fd = calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return make_err(os_error(errno));
    }
    if (fd < 0) return make_err(os_error(EEXIST));

    auto fail = [&](std::string reason) -> Status<> {
        calls.unlink(temporary.c_str());
        return make_err(std::move(reason));
    };
    if (auto written = write_all(calls, fd, text); !written.ok()) {
        calls.close(fd);
        return fail(written.take_error());
    }
    if (calls.fsync(fd) != 0) {
        const int error_number = errno;
        calls.close(fd);
        return fail(os_error(error_number));
    }
    // A failed close may mean lost data (on network file systems it is where write errors show).
    if (calls.close(fd) != 0) return fail(os_error(errno));
    const std::filesystem::path final_path = folder / std::string(name);
    if (calls.rename(temporary.c_str(), final_path.c_str()) != 0) return fail(os_error(errno));
    // The file is in place; without the folder on disk a crash could still take the rename back.
    return sync_folder(calls, folder);
}

Result<SaveFile> prepare_save(const GameWorld& world, WallClock clock) {
    std::string text = world.save_to_json();
    auto folder = paths::save_dir();
    if (!folder.ok()) return make_err(folder.take_error());
    auto name = paths::save_file_name_at(clock());
    if (!name.ok()) return make_err(name.take_error());
    return SaveFile{std::move(folder).value(), std::move(name).value(), std::move(text)};
}

Result<SavedFile> write_save(const SaveFile& save, const FileCalls& calls) {
    if (auto written = write_file_atomically(save.folder, save.name, save.text, calls); !written.ok()) {
        return make_err(written.take_error());
    }
    return SavedFile{save.folder / save.name, save.text.size()};
}

void SaveWriter::start(std::uint64_t requester, SaveFile save) {
    wait();
    requester_ = requester;
    current_ = std::move(save);
    try {
        thread_ = std::thread([this] { write_current(); });
    } catch (const std::system_error&) {
        // No thread to be had: the save is written here and now instead.
        write_current();
    }
}

void SaveWriter::write_current() {
    Result<SavedFile> result = write_save(current_, calls_);
    current_ = SaveFile{};  // the document is not kept once it is on disk
    std::lock_guard lock(mutex_);
    finished_.push_back(Finished{requester_, std::move(result)});
}

std::vector<SaveWriter::Finished> SaveWriter::take_finished() {
    std::lock_guard lock(mutex_);
    return std::exchange(finished_, {});
}

void SaveWriter::wait() {
    if (thread_.joinable()) thread_.join();
}

SaveWriter& save_writer() {
    static SaveWriter writer;
    return writer;
}

}  // namespace persistence
