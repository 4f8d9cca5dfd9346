#pragma once
// One diagnostic line per event on standard error. Every line is formatted whole and written
// with a single write(2), so lines from several threads never interleave. Tests can capture
// the lines instead (logging::Capture).

#include <fmt/format.h>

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
