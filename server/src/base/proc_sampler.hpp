#pragma once
// The process's own CPU use and resident memory.
//
// CPU use is the share of one processor that the process used between two readings, in percent
// (a process keeping two processors busy shows 200, and no reading shows more than every online
// processor busy). It comes from the process's CPU-time clock,
// which counts in nanoseconds: the clock-tick counts of /proc/<pid>/stat are too coarse for
// readings taken close together (one 10 ms tick within a millisecond would show as 1000 percent).
// Memory is the resident set in bytes, from /proc/self/statm.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace base::proc_sampler {

// The resident page count (field 2) of a /proc/<pid>/statm line.
std::optional<std::uint64_t> parse_statm_resident_pages(std::string_view statm);

// Percent of one processor: the CPU time used over the wall time elapsed. Zero when no wall time
// has passed.
double cpu_percent(std::chrono::nanoseconds cpu_used, std::chrono::nanoseconds wall_elapsed);

struct Sample {
    float cpu_percent = 0;            // since the previous reading
    std::uint64_t memory_bytes = 0;   // resident set
};

// Reads the own process. The constructor takes the first reading, which the first sample compares
// against; each sample becomes the reference of the next.
class ProcSampler {
public:
    ProcSampler();
    // Empty when the process cannot be read (the previous reference is then kept).
    std::optional<Sample> sample();

private:
    struct Reading {
        std::chrono::nanoseconds cpu{0};
        std::uint64_t resident_bytes = 0;
        std::chrono::steady_clock::time_point at{};
    };
    static std::optional<Reading> read_self();

    std::optional<Reading> previous_;
    double ceiling_ = 100.0;  // every online processor kept busy
};

}  // namespace base::proc_sampler
