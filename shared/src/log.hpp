#pragma once
// One diagnostic line per event on standard error. Every line is formatted whole and written
// with a single write(2), so lines from several threads never interleave. Tests can capture
// the lines instead (logging::Capture). A thread that writes many lines in a burst (the game loop
// during a tick) may gather them and write several whole lines at once (logging::LineBatch).

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace logging {

// Writes `line` followed by a newline (unless it already ends with one).
void write_line(std::string_view line);

template <class... Args>
void log(fmt::format_string<Args...> format, Args&&... args) {
    write_line(fmt::format(format, std::forward<Args>(args)...));
}

// Lines per second that one source (a connection, a colonist) may have written; see LineLimiter.
inline constexpr std::size_t kLinesPerSecond = 20;

// Holds the lines of one source that a client or a colonist can repeat at will to at most
// `per_second` in each second; the rest are only counted, and the count is to be reported once a
// second while it lasts ("... {} more ... not logged"). A clock that goes back starts a new second.
// Not thread-safe: one owner, or one strand.
//
//   if (std::size_t n = limiter.due(now)) logging::log("[conn {}] {} more messages not logged", id, n);
//   if (limiter.admit(now)) logging::log(...);   // format the line only when it is written
//   ...
//   if (std::size_t n = limiter.flush()) ...     // the source ends
class LineLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit LineLimiter(std::size_t per_second = kLinesPerSecond) : per_second_(per_second) {}

    // Counts one line of the source at `now`: true when it may be written, false when it is held back
    // (always when `allowed` is false: a wider bound holds it back).
    bool admit(Clock::time_point now, bool allowed = true);
    // A line at `now` would be admitted (nothing is counted).
    bool has_room(Clock::time_point now);
    // The lines held back in seconds that have ended and are not reported yet (0: none); each is
    // reported once.
    std::size_t due(Clock::time_point now);
    // Every line held back and not reported yet, the current second's included.
    std::size_t flush();
    // Nothing is held back or due and no second of lines runs at `now`: a new limiter would act the
    // same, so this one may be forgotten.
    bool idle(Clock::time_point now) const;
    // When the running second ends (meaningless before the first line): no second ends, and so
    // nothing held back comes due, before then.
    Clock::time_point second_end() const { return second_start_ + std::chrono::seconds(1); }

private:
    // A second of lines started and `now` lies within it.
    bool in_second(Clock::time_point now) const;
    void roll(Clock::time_point now);

    std::size_t per_second_;
    Clock::time_point second_start_{};
    bool started_ = false;
    std::size_t written_ = 0;     // in the current second
    std::size_t held_back_ = 0;   // in the current second
    std::size_t unreported_ = 0;  // of seconds that have ended
};

// While a LineBatch is alive on a thread, the lines that thread writes (and no Capture takes) are
// gathered and written together, whole lines only and at most kBatchBytes in one write(2): a write
// to a pipe of no more than that is never split by another writer's, so lines stay whole. The
// gathered lines are written when the next would not fit, on flush and when the batch ends; a line
// longer than kBatchBytes is written alone, as without a batch. Every write(2) to a pipe can wake its
// reader, and on a busy machine the writer may lose its processor there: a thread whose delay
// delays everyone (the game loop) writes a tick's thousands of lines in a few writes instead.
//
//   { logging::LineBatch batch; ... logging::log(...); ... }   // written at the latest here
class LineBatch {
public:
    // PIPE_BUF on Linux.
    static constexpr std::size_t kBatchBytes = 4096;

    // Gathers this thread's lines for `fd` (standard error unless a test gives another).
    explicit LineBatch(int fd = 2);
    ~LineBatch();
    LineBatch(const LineBatch&) = delete;
    LineBatch& operator=(const LineBatch&) = delete;

    // Writes what is gathered.
    void flush();

private:
    friend void write_line(std::string_view line);
    // `body` and its newline, gathered or (too long) written alone.
    void add(std::string_view body);

    int fd_;
    std::string gathered_;
    LineBatch* previous_;
};

// Writes what this thread's batch has gathered, if it has one. Called before anything is queued
// for a client, so that a client never reads a reply or an update ahead of the lines written
// before it: whoever sees the reply finds the lines in the log.
void flush_lines();

// While a Capture is alive, lines go into it instead of standard error (the newest Capture wins).
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The captured lines, without their trailing newline.
    std::vector<std::string> lines() const;
    // True when some captured line contains `needle`.
    bool contains(std::string_view needle) const;
    void clear();

private:
    friend void write_line(std::string_view line);
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    Capture* previous_;
};

}  // namespace logging
