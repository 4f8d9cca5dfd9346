/*
 * Sends each line to the first of three places that applies: the newest capture, the calling
 * thread's batch, or standard error directly. The capture pointer is shared by all threads and
 * guarded by a mutex, while the batch pointer is per thread and needs no lock. Captures and
 * batches each remember the one they replaced, so they must end in reverse order of creation. The
 * limiter stands apart and only counts.
 */
#include "log.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace logging {
namespace {

std::mutex g_capture_mutex;
Capture* g_capture = nullptr;
// The batch gathering this thread's lines, if any.
thread_local LineBatch* t_batch = nullptr;

// One write may take only part of the data, so the loop goes on with the rest. An interrupted
// write is tried again; any other error drops what is left.
void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

void write_line(std::string_view line) {
    std::string_view body = line;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    {
        // Held until the line is appended, so that the capture's destructor, which takes the same
        // mutex, cannot finish in between.
        std::lock_guard lock(g_capture_mutex);
        if (g_capture != nullptr) {
            std::lock_guard inner(g_capture->mutex_);
            g_capture->lines_.emplace_back(body);
            return;
        }
    }
    if (t_batch != nullptr) {
        t_batch->add(body);
        return;
    }
    std::string out;
    out.reserve(body.size() + 1);
    out.append(body);
    out.push_back('\n');
    write_all(STDERR_FILENO, out.data(), out.size());
}

void flush_lines() {
    if (t_batch) t_batch->flush();
}

LineBatch::LineBatch(int fd) : fd_(fd), previous_(t_batch) {
    gathered_.reserve(kBatchBytes);
    t_batch = this;
}

LineBatch::~LineBatch() {
    flush();
    t_batch = previous_;
}

void LineBatch::flush() {
    if (gathered_.empty()) return;
    write_all(fd_, gathered_.data(), gathered_.size());
    gathered_.clear();
}

void LineBatch::add(std::string_view body) {
    // With 4000 bytes gathered, a body of 100 would make 4101, so the 4000 go out first.
    if (gathered_.size() + body.size() + 1 > kBatchBytes) flush();
    gathered_.append(body);
    gathered_.push_back('\n');
    // A line too long for a batch goes out alone, as it would without one.
    if (gathered_.size() > kBatchBytes) flush();
}

bool LineLimiter::in_second(Clock::time_point now) const {
    return started_ && now >= second_start_ && now - second_start_ < std::chrono::seconds(1);
}

void LineLimiter::roll(Clock::time_point now) {
    if (in_second(now)) return;
    started_ = true;
    second_start_ = now;
    written_ = 0;
    // At a limit of 20, 25 lines in one second leave 5 held back; the first roll after that second
    // moves them here for due to return.
    unreported_ += held_back_;
    held_back_ = 0;
}

bool LineLimiter::admit(Clock::time_point now, bool allowed) {
    roll(now);
    if (allowed && written_ < per_second_) {
        ++written_;
        return true;
    }
    ++held_back_;
    return false;
}

bool LineLimiter::has_room(Clock::time_point now) {
    roll(now);
    return written_ < per_second_;
}

std::size_t LineLimiter::due(Clock::time_point now) {
    // Before the first line there is no second to end, and rolling would start one.
    if (started_) roll(now);
    return std::exchange(unreported_, 0);
}

// Leaves written_ as it is, so the current second's limit still holds afterwards.
std::size_t LineLimiter::flush() {
    const std::size_t all = unreported_ + held_back_;
    unreported_ = 0;
    held_back_ = 0;
    return all;
}

bool LineLimiter::idle(Clock::time_point now) const {
    return held_back_ == 0 && unreported_ == 0 && !in_second(now);
}

Capture::Capture() {
    std::lock_guard lock(g_capture_mutex);
    previous_ = g_capture;
    g_capture = this;
}

Capture::~Capture() {
    std::lock_guard lock(g_capture_mutex);
    g_capture = previous_;
}

std::vector<std::string> Capture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool Capture::contains(std::string_view needle) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_) {
        if (l.find(needle) != std::string::npos) return true;
    }
    return false;
}

void Capture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace logging
