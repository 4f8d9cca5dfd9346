#include "base/proc_sampler.hpp"

#include "base/text_file.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

namespace base::proc_sampler {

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
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
    return field;
}

std::optional<std::uint64_t> to_u64(std::string_view field) {
    std::uint64_t v = 0;
    if (field.empty()) return std::nullopt;
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
    return v;
}

std::optional<std::string> read_small_file(const char* path) {
    auto text = read_text_file(path);
    if (!text.ok()) return std::nullopt;
    return std::move(text).value();
}

}  // namespace

std::optional<std::uint64_t> parse_statm_resident_pages(std::string_view statm) {
    if (next_field(statm).empty()) return std::nullopt;
    return to_u64(next_field(statm));
}

double cpu_percent(std::chrono::nanoseconds cpu_used, std::chrono::nanoseconds wall_elapsed) {
    if (wall_elapsed.count() <= 0 || cpu_used.count() <= 0) return 0.0;
    return static_cast<double>(cpu_used.count()) / static_cast<double>(wall_elapsed.count()) * 100.0;
}

ProcSampler::ProcSampler() : previous_(read_self()) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    ceiling_ = 100.0 * static_cast<double>(online > 0 ? online : 1);
}

std::optional<ProcSampler::Reading> ProcSampler::read_self() {
    auto statm = read_small_file("/proc/self/statm");
    if (!statm) return std::nullopt;
    auto pages = parse_statm_resident_pages(*statm);
    long page_size = sysconf(_SC_PAGESIZE);
    if (!pages || page_size <= 0) return std::nullopt;
    // The two clocks are read back to back, so that both intervals cover the same stretch.
    timespec cpu{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu) != 0) return std::nullopt;
    Reading r;
    r.at = std::chrono::steady_clock::now();
    r.cpu = std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec);
    r.resident_bytes = *pages * static_cast<std::uint64_t>(page_size);
    return r;
}

std::optional<Sample> ProcSampler::sample() {
    auto now = read_self();
    if (!now) return std::nullopt;
    Sample s;
    s.memory_bytes = now->resident_bytes;
    if (previous_) {
        auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(now->at - previous_->at);
        // The kernel adds the other threads' CPU time in slices, so over a very short interval the
        // clock can jump by more than the processors could do; no reading goes beyond all of them.
        s.cpu_percent = static_cast<float>(std::min(cpu_percent(now->cpu - previous_->cpu, wall), ceiling_));
    }
    previous_ = now;
    return s;
}

}  // namespace base::proc_sampler
