#pragma once
// The process's own CPU use and resident memory, read from /proc.
//
// CPU use is the share of one processor that the process used between two readings, in percent
// (a process keeping two processors busy shows 200). Memory is the resident set in bytes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace proc_sampler {

// utime + stime (fields 14 and 15, in clock ticks) of a /proc/<pid>/stat line. The command name
// (field 2) is in parentheses and may itself hold blanks and parentheses: fields are counted from
// the last closing parenthesis.
std::optional<std::uint64_t> parse_stat_cpu_ticks(std::string_view stat);

// The resident page count (field 2) of a /proc/<pid>/statm line.
std::optional<std::uint64_t> parse_statm_resident_pages(std::string_view statm);

// Percent of one processor: the CPU time used over the wall time elapsed. Zero when no wall time
// has passed.
double cpu_percent(std::uint64_t cpu_ticks_used, std::uint64_t ticks_per_second,
                   std::chrono::nanoseconds wall_elapsed);

struct Sample {
    float cpu_percent = 0;            // since the previous reading
    std::uint64_t memory_bytes = 0;   // resident set
};

// Reads /proc/self. The constructor takes the first reading, which the first sample compares
// against; each sample becomes the reference of the next.
class ProcSampler {
public:
    ProcSampler();
    // Empty when /proc cannot be read (the previous reference is then kept).
    std::optional<Sample> sample();

private:
    struct Reading {
        std::uint64_t cpu_ticks = 0;
        std::uint64_t resident_bytes = 0;
        std::chrono::steady_clock::time_point at{};
    };
    static std::optional<Reading> read_self();

    std::optional<Reading> previous_;
};

}  // namespace proc_sampler
