/*
 * Reads two /proc files, parses them as text and turns the difference between two readings into a
 * CPU percentage. The parsers take plain text and answer nullopt when a field is missing or
 * malformed, and read_self gives up the whole reading if either file or the page size fails. Tick
 * counts are cumulative, so a percentage needs an earlier reading, while memory comes from the
 * newest one alone.
 */
#include "proc_sampler.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace proc_sampler {

namespace {

// Splits off the next blank-separated field of `s`.
std::string_view next_field(std::string_view& s) {
    std::size_t start = s.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) {
        s = {};
        return {};
    }
    s.remove_prefix(start);
    std::size_t end = s.find_first_of(" \t\n");
    std::string_view field = s.substr(0, end);
    // The rest keeps its leading blank, which the next call skips. After the last field it becomes
    // empty, so later calls return an empty field, which callers take as missing.
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
    return field;
}

// The whole field must be a decimal number that fits 64 bits: "12x", "-1" and an empty field all
// give nullopt.
std::optional<std::uint64_t> to_u64(std::string_view field) {
    std::uint64_t v = 0;
    if (field.empty()) return std::nullopt;
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
    return v;
}

std::optional<std::string> read_small_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Reads to the end of the stream instead of asking for a size, because /proc files report a
    // size of zero.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::uint64_t> parse_stat_cpu_ticks(std::string_view stat) {
    std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    // For "7 (a) b) S 1" the rest is " S 1". With nothing after the parenthesis it is empty, and
    // the loop below fails on its first field.
    std::string_view rest = stat.substr(close + 1);
    // After the name come field 3 (state) ... field 13; utime and stime are fields 14 and 15.
    for (int field = 3; field <= 13; ++field) {
        if (next_field(rest).empty()) return std::nullopt;
    }
    auto utime = to_u64(next_field(rest));
    auto stime = to_u64(next_field(rest));
    if (!utime || !stime) return std::nullopt;
    return *utime + *stime;
}

std::optional<std::uint64_t> parse_statm_resident_pages(std::string_view statm) {
    if (next_field(statm).empty()) return std::nullopt;
    return to_u64(next_field(statm));
}

double cpu_percent(std::uint64_t cpu_ticks_used, std::uint64_t ticks_per_second,
                   std::chrono::nanoseconds wall_elapsed) {
    if (wall_elapsed.count() <= 0 || ticks_per_second == 0) return 0.0;
    double cpu_seconds = static_cast<double>(cpu_ticks_used) / static_cast<double>(ticks_per_second);
    double wall_seconds = static_cast<double>(wall_elapsed.count()) / 1e9;
    // 50 ticks at 100 per second are 0.5 s of CPU time; over 0.25 s of wall time that is 200
    // percent.
    return cpu_seconds / wall_seconds * 100.0;
}

// If this reading fails, previous_ stays empty and the next successful sample reports 0 percent
// with a real memory figure.
ProcSampler::ProcSampler() : previous_(read_self()) {}

std::optional<ProcSampler::Reading> ProcSampler::read_self() {
    auto stat = read_small_file("/proc/self/stat");
    auto statm = read_small_file("/proc/self/statm");
    if (!stat || !statm) return std::nullopt;
    auto ticks = parse_stat_cpu_ticks(*stat);
    auto pages = parse_statm_resident_pages(*statm);
    long page_size = sysconf(_SC_PAGESIZE);
    if (!ticks || !pages || page_size <= 0) return std::nullopt;
    Reading r;
    r.cpu_ticks = *ticks;
    r.resident_bytes = *pages * static_cast<std::uint64_t>(page_size);
    r.at = std::chrono::steady_clock::now();
    return r;
}

std::optional<Sample> ProcSampler::sample() {
    auto now = read_self();
    if (!now) return std::nullopt;
    Sample s;
    s.memory_bytes = now->resident_bytes;
    if (previous_) {
        long tck = sysconf(_SC_CLK_TCK);
        // The counts are unsigned, so a smaller new value would wrap to a huge one; it counts as
        // no use instead.
        std::uint64_t used = now->cpu_ticks >= previous_->cpu_ticks ? now->cpu_ticks - previous_->cpu_ticks : 0;
        auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(now->at - previous_->at);
        // sysconf returns -1 on failure; passing 0 then makes cpu_percent answer 0.
        s.cpu_percent = static_cast<float>(cpu_percent(used, tck > 0 ? static_cast<std::uint64_t>(tck) : 0, wall));
    }
    // After a failed reading this line is not reached, so the next percentage covers the longer
    // interval since the last good one.
    previous_ = now;
    return s;
}

}  // namespace proc_sampler
