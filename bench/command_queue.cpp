// Throughput of the bounded queues: the game loop's non-waiting sends into outbound queues and its
// drain of the command queue, on one thread, and one producer against one consumer thread.

#include "command_queue.hpp"
#include "connection_manager.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

void BM_SendThenDrain(benchmark::State& state) {
    const auto batch = static_cast<std::size_t>(state.range(0));
    auto [tx, rx] = make_bounded_queue<std::uint64_t>(batch);
    for (auto _ : state) {
        for (std::size_t i = 0; i < batch; ++i) tx.try_send(std::uint64_t{i});
        std::uint64_t out;
        while (rx.try_receive(out) == RecvStatus::Item) benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
}
BENCHMARK(BM_SendThenDrain)->Arg(256)->Arg(4096);

// One state update shared by n subscribers, as the broadcast queues it, then taken by each writer.
void BM_SharedBytesToSubscribers(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    ConnectionManager cm;
    std::vector<OutboundReceiver> writers;
    for (std::uint64_t id = 0; id < n; ++id) {
        auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
        cm.connections.emplace(id, std::move(tx));
        writers.push_back(std::move(rx));
    }
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(4096, std::uint8_t{0x90});
    OutboundItem item;
    for (auto _ : state) {
        for (std::uint64_t id = 0; id < n; ++id) cm.try_send_shared(id, bytes);
        for (auto& w : writers) w.try_receive(item);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_SharedBytesToSubscribers)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

// A producer thread that waits on a full queue against a consumer thread that waits on an empty one.
void BM_WaitingProducerConsumer(benchmark::State& state) {
    constexpr std::uint64_t kItems = 100000;
    for (auto _ : state) {
        auto [tx, rx] = make_bounded_queue<std::uint64_t>(4096);
        std::thread producer([sender = std::move(tx)]() mutable {
            for (std::uint64_t i = 0; i < kItems; ++i) {
                std::uint64_t v = i;
                for (;;) {
                    std::atomic<bool> woken{false};
                    if (sender.send_or_wait(v, [&] { woken.store(true); woken.notify_one(); }) != SendStatus::Full) break;
                    woken.wait(false);
                }
            }
        });
        std::uint64_t got = 0, out = 0;
        for (;;) {
            std::atomic<bool> woken{false};
            RecvStatus s = rx.receive_or_wait(out, [&] { woken.store(true); woken.notify_one(); });
            if (s == RecvStatus::Item) {
                ++got;
                continue;
            }
            if (s == RecvStatus::Closed) break;
            woken.wait(false);
        }
        producer.join();
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}
BENCHMARK(BM_WaitingProducerConsumer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
