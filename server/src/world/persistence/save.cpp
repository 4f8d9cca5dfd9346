// Saving: the world's document, and its write into a save file that is either whole or not there.

#include "world/persistence/save.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/limits.hpp"
#include "log.hpp"
#include "world/core/game_world.hpp"
#include "world/persistence/paths.hpp"
#include "world/persistence/snapshot.hpp"

namespace world::persistence {

std::string save_to_json(const GameWorld& world) { return write_world_document(copy_world(world)); }

namespace {

int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int system_statvfs(const char* path, struct statvfs* out) { return ::statvfs(path, out); }

const FileCalls kSystemCalls{system_open, ::write, ::fsync, ::close, ::rename, ::unlink, system_statvfs};

std::string os_error(int error_number) { return std::strerror(error_number); }

constexpr std::string_view kTemporaryMark = ".tmp-";

// A name for the temporary file that no save file can have (saves do not start with a dot), unique
// within the process and, through the process id, among processes saving into the same folder.
std::string temporary_name(std::string_view name, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    return fmt::format(".{}{}{}-{}-{}", name, kTemporaryMark, ::getpid(), counter.fetch_add(1), attempt);
}

SaveFailure system_failure(int error_number) {
    return SaveFailure{.cause = SaveFailure::Cause::System, .error_number = error_number};
}

// The whole of `text` into `fd`: a write cut short by a signal goes on, one that takes no byte fails.
Status<SaveFailure> write_all(const FileCalls& calls, int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = calls.write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{system_failure(errno)};
        }
        if (n == 0) return Err{SaveFailure{.cause = SaveFailure::Cause::NothingWritten}};
        done += static_cast<std::size_t>(n);
    }
    return Unit{};
}

// Flushes the folder's own entries (the rename) to disk; the errno of the call that failed.
std::optional<int> sync_folder(const FileCalls& calls, const std::filesystem::path& folder) {
    const int fd = calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    const int synced = calls.fsync(fd);
    const int sync_error = errno;
    const int closed = calls.close(fd);
    if (synced != 0) return sync_error;
    if (closed != 0) return errno;
    return std::nullopt;
}

bool all_digits(std::string_view text, std::size_t at_least, std::size_t at_most) {
    if (text.size() < at_least || text.size() > at_most) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The part of `text` before `separator`, which is taken off `text` with it; none when absent.
std::optional<std::string_view> take_until(std::string_view& text, char separator) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view head = text.substr(0, at);
    text.remove_prefix(at + 1);
    return head;
}

// Whether `name` is a save file's name: "world-{year}-{mm}-{dd}_{hh}-{mm}-{ss}.json".
bool is_save_file_name(std::string_view name) {
    constexpr std::string_view kPrefix = "world-";
    constexpr std::string_view kSuffix = ".json";
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    std::string_view stamp = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const auto year = take_until(stamp, '-');
    const auto month = take_until(stamp, '-');
    const auto day = take_until(stamp, '_');
    const auto hour = take_until(stamp, '-');
    const auto minute = take_until(stamp, '-');
    return year && month && day && hour && minute && all_digits(*year, 4, 20) && all_digits(*month, 2, 2) &&
           all_digits(*day, 2, 2) && all_digits(*hour, 2, 2) && all_digits(*minute, 2, 2) &&
           all_digits(stamp, 2, 2);
}

// The process that wrote a temporary file of that name (`is_unfinished_save_name`), or none when
// the number cannot be a process's.
std::optional<pid_t> writer_of(std::string_view file_name) {
    std::string_view rest = file_name.substr(file_name.rfind(kTemporaryMark) + kTemporaryMark.size());
    const std::string_view digits = rest.substr(0, rest.find('-'));
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc{} || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

// Whether a process other than this one, still running, may be writing that file.
bool written_by_another_live_process(std::string_view file_name) {
    const std::optional<pid_t> pid = writer_of(file_name);
    if (!pid || *pid == ::getpid()) return false;
    return ::kill(*pid, 0) == 0 || errno == EPERM;
}

}  // namespace

const FileCalls& FileCalls::system() { return kSystemCalls; }

Result<FileWritten, SaveFailure> write_file_atomically(const std::filesystem::path& folder, std::string_view name,
                                          std::string_view text, const FileCalls& calls) {
    // A new file of our own: never one that another writer holds open.
    constexpr unsigned kAttempts = 16;
    std::filesystem::path temporary;
    int fd = -1;
    for (unsigned attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
        temporary = folder / temporary_name(name, attempt);
        fd = calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return Err{system_failure(errno)};
    }
    if (fd < 0) return Err{system_failure(EEXIST)};

    auto fail = [&](SaveFailure reason) -> Result<FileWritten, SaveFailure> {
        calls.unlink(temporary.c_str());
        return Err{std::move(reason)};
    };
    if (auto written = write_all(calls, fd, text); !written.ok()) {
        calls.close(fd);
        return fail(written.take_error());
    }
    if (calls.fsync(fd) != 0) {
        const int error_number = errno;
        calls.close(fd);
        return fail(system_failure(error_number));
    }
    // A failed close may mean lost data (on network file systems it is where write errors show).
    if (calls.close(fd) != 0) return fail(system_failure(errno));
    const std::filesystem::path final_path = folder / std::string(name);
    if (calls.rename(temporary.c_str(), final_path.c_str()) != 0) return fail(system_failure(errno));
    // The file is whole and in place, and a reader finds it: a folder that cannot be flushed only
    // leaves the rename to the file system's own time, which is worth a warning, not a failure.
    FileWritten done;
    if (auto error_number = sync_folder(calls, folder)) done.folder_flush_error = os_error(*error_number);
    return done;
}

bool is_unfinished_save_name(std::string_view file_name) {
    if (!file_name.starts_with('.')) return false;
    const std::size_t mark = file_name.rfind(kTemporaryMark);
    if (mark == std::string_view::npos) return false;
    if (!is_save_file_name(file_name.substr(1, mark - 1))) return false;
    std::string_view numbers = file_name.substr(mark + kTemporaryMark.size());
    const auto process = take_until(numbers, '-');
    const auto count = take_until(numbers, '-');
    return process && count && all_digits(*process, 1, 20) && all_digits(*count, 1, 20) && all_digits(numbers, 1, 20);
}

std::vector<std::filesystem::path> remove_unfinished_saves(const std::filesystem::path& folder,
                                                           const FileCalls& calls) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return found;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!is_unfinished_save_name(name)) continue;
        std::error_code status_error;
        if (!entry.is_regular_file(status_error) || entry.is_symlink(status_error)) continue;
        if (written_by_another_live_process(name)) continue;
        found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> removed;
    for (const std::filesystem::path& path : found) {
        if (calls.unlink(path.c_str()) != 0) continue;
        logging::log("[save] Removed an unfinished save: {}", path.string());
        removed.push_back(path);
    }
    return removed;
}

std::uint64_t free_space_needed(std::size_t last_document_bytes) {
    return std::uint64_t{base::limits::kSaveFreeSpaceFactor} * last_document_bytes + base::limits::kSaveFreeSpaceMarginBytes;
}

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Refuses a save when the file system of `folder` has less free room than `needed`.
Status<SaveFailure> check_free_space(const std::filesystem::path& folder, std::uint64_t needed,
                                    const FileCalls& calls) {
    struct statvfs fs {};
    if (calls.statvfs(folder.c_str(), &fs) != 0) return Unit{};
    const std::uint64_t free = std::uint64_t{fs.f_bavail} * (fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize);
    if (free >= needed) return Unit{};
    return Err{SaveFailure{.cause = SaveFailure::Cause::NoRoom,
                           .free_mib = free / kMiB,
                           .needed_mib = (needed + kMiB - 1) / kMiB}};
}

}  // namespace

Result<SaveJob, SaveFailure> prepare_save(const GameWorld& world, const Result<std::filesystem::path, SaveFailure>& save_folder,
                                          std::size_t last_document_bytes, WallClock clock, const FileCalls& calls) {
    auto folder = world::persistence::paths::make_save_dir(save_folder);
    if (!folder.ok()) return Err{folder.take_error()};
    if (auto room = check_free_space(folder.value(), free_space_needed(last_document_bytes), calls); !room.ok()) {
        return Err{room.take_error()};
    }
    auto name = world::persistence::paths::save_file_name_at(clock());
    if (!name.ok()) return Err{name.take_error()};
    return SaveJob{std::move(folder).value(), std::move(name).value(), copy_world(world)};
}

Result<SavedFile, SaveFailure> write_save(const std::filesystem::path& folder, std::string_view name,
                                          std::string_view text, const FileCalls& calls) {
    auto written = write_file_atomically(folder, name, text, calls);
    if (!written.ok()) return Err{written.take_error()};
    return SavedFile{folder / std::string(name), text.size(), std::move(written.value().folder_flush_error)};
}

SaveWriter::SaveWriter(const FileCalls& calls) : calls_(calls) {}

SaveWriter::~SaveWriter() { wait(); }

void SaveWriter::start(SaveJob job) {
    wait();  // never blocks on the game loop's path: it starts a save only when none is busy
    started_ = true;
    current_ = std::make_unique<SaveJob>(std::move(job));
    try {
        thread_ = std::thread([this] { write_current(); });
    } catch (const std::system_error&) {
        // No thread to be had: the save is written here and now instead.
        write_current();
    }
}

void SaveWriter::write_current() {
    std::optional<Finished> done;
    {
        std::unique_ptr<SaveJob> job = std::move(current_);
        std::string text = write_world_document(job->world);
        job->world = WorldCopy{};  // the copy is not kept once the text is made
        Result<SavedFile, SaveFailure> result = write_save(job->folder, job->name, text, calls_);
        done.emplace(Finished{std::move(result), text.size()});
    }
    // The text and the job are freed above, on this thread: once the outcome is out, the game loop
    // joins a thread that has nothing left to do, and its tick does not wait for the memory's release.
    std::lock_guard lock(mutex_);
    finished_ = std::move(done);
}

std::optional<SaveWriter::Finished> SaveWriter::take_finished() {
    std::optional<Finished> done;
    {
        std::lock_guard lock(mutex_);
        done = std::exchange(finished_, std::nullopt);
    }
    if (done) {
        wait();  // the thread has set its outcome and is ending
        started_ = false;
    }
    return done;
}

void SaveWriter::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace world::persistence
