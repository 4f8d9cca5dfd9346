// Throughput of the bounded queues: the game loop's non-waiting sends into outbound queues and its
// drain of the command queue, on one thread, and one producer against one consumer thread.

#include "base/bounded_queue.hpp"
#include "connections/connection_manager.hpp"
#include "network/queue_await.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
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

// The broadcast's sends from a runtime thread (as the game loop runs) to n writers, each a coroutine
// waiting on its own queue on a runtime of four threads. Only the sending thread's sends are timed;
// kept wake-ups are then handed to another thread in one piece, untimed.
boost::asio::awaitable<void> counting_writer(OutboundReceiver rx, std::atomic<std::uint64_t>& taken) {
    const auto signal = std::make_shared<network::Signal>();
    OutboundItem item;
    while (co_await network::receive_waiting(rx, item, signal) == RecvStatus::Item) {
        item = ServerMessage{};
        rx.done();
        taken.fetch_add(1, std::memory_order_release);
    }
}

class WriterRuntime {
public:
    WriterRuntime() : work_(boost::asio::make_work_guard(ioc_)) {
        for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { ioc_.run(); });
    }
    ~WriterRuntime() {
        cm.connections.clear();
        work_.reset();
        for (auto& t : threads_) t.join();
    }

    void add_writer(std::uint64_t id, OutboundSender tx, OutboundReceiver rx) {
        cm.connections.emplace(id, std::move(tx));
        boost::asio::co_spawn(boost::asio::make_strand(ioc_), counting_writer(std::move(rx), taken_),
                              boost::asio::detached);
    }

    // One burst per iteration: `before` runs untimed on the sending thread, then one shared update
    // goes to every writer; the next burst starts once every writer has taken its item and waits again.
    template <class Before>
    void run_bursts(benchmark::State& state, bool keep_wakes, Before before) {
        const auto n = static_cast<std::uint64_t>(cm.connections.size());
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(1100, std::uint8_t{0x90});
        std::uint64_t expected = 0;
        for (auto _ : state) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::promise<double> spent;
            boost::asio::post(ioc_, [&] {
                before();
                const auto start = std::chrono::steady_clock::now();
                std::vector<QueueWaker> wakes;
                {
                    std::optional<WakeDeferral> deferral;
                    if (keep_wakes) deferral.emplace(wakes);
                    for (std::uint64_t id = 0; id < n; ++id) cm.try_send_shared(id, bytes);
                }
                spent.set_value(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                if (!wakes.empty()) {
                    boost::asio::post(ioc_, [wakes = std::move(wakes)]() mutable {
                        for (QueueWaker& w : wakes) w();
                    });
                }
            });
            state.SetIterationTime(spent.get_future().get());
            expected += n;
            while (taken_.load(std::memory_order_acquire) < expected) std::this_thread::yield();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    }

    ConnectionManager cm;

private:
    std::atomic<std::uint64_t> taken_{0};  // outlives the runtime and the writers' frames
    boost::asio::io_context ioc_{4};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

// Each send waking its writer at once (arg 0) or the wake-ups kept for after the burst (arg 1).
void BM_SendsWakingWriters(benchmark::State& state) {
    WriterRuntime runtime;
    for (std::uint64_t id = 0; id < static_cast<std::uint64_t>(state.range(0)); ++id) {
        auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
        runtime.add_writer(id, std::move(tx), std::move(rx));
    }
    runtime.run_bursts(state, state.range(1) != 0, [] {});
}
BENCHMARK(BM_SendsWakingWriters)->ArgsProduct({{100, 1000}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);

// As the real server sends: each queue charged to the server's outbound memory, the wake-ups handed on
// after the burst; with arg 1 the sending thread first walks 64 MiB of other memory, as the world's
// walk leaves the caches before the broadcast's sends.
void BM_SendsToAccountedWriters(benchmark::State& state) {
    OutboundMemory memory(std::size_t{256} << 20);
    std::vector<std::shared_ptr<OutboundMemory::Account>> accounts;
    WriterRuntime runtime;
    for (std::uint64_t id = 0; id < static_cast<std::uint64_t>(state.range(0)); ++id) {
        accounts.push_back(memory.open(id));
        auto [tx, rx] = make_bounded_queue<OutboundItem>(outbound_limits(accounts.back()));
        runtime.add_writer(id, std::move(tx), std::move(rx));
    }
    std::vector<std::uint64_t> other(state.range(1) != 0 ? (std::size_t{64} << 20) / sizeof(std::uint64_t) : 0, 1);
    runtime.run_bursts(state, true, [&] {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < other.size(); i += 8) sum += other[i]++;
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_SendsToAccountedWriters)->ArgsProduct({{100, 1000}, {0, 1}})->Iterations(400)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
