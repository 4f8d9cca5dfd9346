#pragma once
// Work of a save shared among a few threads: the copy of the world on the game loop, which waits for
// it, and the document's text on the writer's thread.
//
//   world::persistence::run_shared(tasks.size(), [&](std::size_t k) { tasks[k](); }, world::persistence::kCopyThreads);

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace world::persistence {

// The threads that copy the world for a save, the game loop's own among them: the loop waits for the
// copy, so the more share it the shorter the tick it falls in.
inline constexpr std::size_t kCopyThreads = 8;
// The threads that write a save's document: they work while the game loop goes on, so they leave it
// most of the machine.
inline constexpr std::size_t kWriteThreads = 4;

// Calls task(k) once for each k from 0 to before `count`, on the calling thread and up to
// `threads - 1` others (no more than the machine's cores), each taking the next k not yet taken; returns
// once every call has returned. Where no thread can be had, the calling thread does the rest alone.
template <class Task>
void run_shared(std::size_t count, Task&& task, std::size_t threads) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min({threads, cores, count});  // the calling thread among them
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) task(k);
    };
    std::vector<std::jthread> others;
    others.reserve(workers);
    for (std::size_t i = 1; i < workers; ++i) {
        try {
            others.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
}

}  // namespace world::persistence
