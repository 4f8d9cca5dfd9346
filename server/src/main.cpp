// The server process: start-up in a fixed order, then the game loop and the accept loop on the
// asynchronous runtime until accepting fails.

#include "commands/save.hpp"
#include "base/data_dir.hpp"
#include "events/events.hpp"
#include "loop/game_loop.hpp"
#include "base/limits.hpp"
#include "log.hpp"
#include "network/connection.hpp"
#include "network/listener.hpp"
#include "base/options.hpp"
#include "registry/registry.hpp"
#include "base/text_file.hpp"
#include "utils/huge_pages.hpp"
#include "world/core/game_world.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/paths.hpp"
#include "world/persistence/save.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;

[[noreturn]] void fail(std::string_view message) {
    logging::write_line(message);
    std::exit(1);
}

// Drives the game loop: one tick, then the pause it asks for, forever. The writers (and readers) that
// the tick's sends wake are resumed on the network's runtime (`elsewhere`), a batch at a time, so that
// the loop's thread does not schedule each of them: those of the commands' replies while the tick
// runs, those of the systems' sends after it.
// g++ 12 takes the coroutine frame's own allocation (aligned_alloc, behind Asio's frame allocator) and
// its sized delete for a mismatched pair once the frame passes a size: a false warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> run_game_loop(loop::GameLoop loop, asio::io_context::executor_type elsewhere) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto wake_elsewhere = [elsewhere](std::vector<QueueWaker> wakes) {
        asio::post(elsewhere, [wakes = std::move(wakes)]() mutable {
            for (QueueWaker& wake : wakes) wake();
        });
    };
    loop.keep_wakes(wake_elsewhere);
    for (;;) {
        auto pause = loop.run_tick();
        // What the tick grew the heap by is marked for huge pages before the next one uses it.
        utils::huge_pages::advise_heap();
        if (auto wakes = loop.take_wakes(); !wakes.empty()) wake_elsewhere(std::move(wakes));
        timer.expires_after(pause);
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}
#pragma GCC diagnostic pop

unsigned online_processors() {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

// The network's threads: one per processor but the one the game loop keeps busy.
unsigned worker_count() { return std::max(1u, online_processors() - 1); }

}  // namespace

int main(int argc, char** argv) {
    // A fixed threshold (the default one rises as large blocks are freed): every large block, such as
    // the lists of a decoded client message, goes back to the system when freed instead of staying
    // resident in some thread's heap.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(base::limits::kMmapThresholdBytes));
    // The world lives on this thread's heap (the game loop runs here too): it is marked for huge
    // pages before the start-up builds the world in it.
    utils::huge_pages::advise_heap();

    // What all connections draw on together (memory, places per address, counts), made before the
    // runtime so that it outlives every connection the runtime runs.
    network::Budgets budgets;

    // The asynchronous runtime comes first; the start-up below runs before any task is started on it.
    std::unique_ptr<asio::io_context> runtime;
    try {
        runtime = std::make_unique<asio::io_context>(static_cast<int>(worker_count()));
    } catch (const std::exception& e) {
        fail(fmt::format("Failed building the Runtime: {}", e.what()));
    }

    // The options.
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    auto options_result = base::parse_options(args);
    if (!options_result.ok()) fail(options_result.error());
    const base::Options options = std::move(options_result).value();
    for (const std::string& arg : options.ignored) logging::write_line(base::ignored_argument_line(arg));

    // The handler table.
    Events events;
    events::register_all(events);
    logging::write_line("Event system initialized");

    // The data directory.
    const std::filesystem::path data_root = base::data_dir::resolve_data_dir(options.data_dir);

    // The registry, and the definitions the game cannot run without.
    Registry registry = Registry::load(data_root.string());
    logging::log("Registry loaded: {} entities, {} recipes", registry.entities.size(), registry.recipes.size());
    if (auto missing = first_missing_required_definition(registry)) {
        fail(fmt::format("data directory is missing required definition '{}'", *missing));
    }

    // The world.
    std::unique_ptr<GameWorld> world;
    try {
        world = std::make_unique<GameWorld>(std::move(registry), std::move(events));
    } catch (const std::exception& e) {
        fail(e.what());
    }

    // An optional save file.
    if (options.load_path) {
        auto text = read_text_file(*options.load_path);
        if (!text.ok()) {
            const TextFileError& error = text.error();
            fail(fmt::format("Failed to read save file '{}': {}", *options.load_path,
                             error.not_utf8() ? "stream did not contain valid UTF-8" : std::strerror(error.error_number)));
        }
        if (auto loaded = world::persistence::load_from_json(*world, text.value()); !loaded.ok()) {
            fail(fmt::format("Failed to load save file '{}': {}", *options.load_path, loaded.error()));
        }
        logging::log("Loaded save file: {}", *options.load_path);
    }

    // What saves of an earlier run left unfinished (it was stopped while writing) goes; the
    // folder is not made here when it is missing.
    auto save_folder = world::persistence::paths::save_dir_beside(base::data_dir::executable_path());
    if (save_folder.ok()) world::persistence::remove_unfinished_saves(save_folder.value());

    // The command queue and the game loop. The loop has a thread (and a runtime) of its own: on
    // the network's shared threads each tick would resume on whichever thread came free, and would
    // start with the caches of another processor, cold for the world it walks. Its thread is this
    // one, the process's first: the world was built on this thread's heap, which is the one marked
    // for huge pages, and what the ticks allocate goes on growing that heap.
    asio::io_context& ioc = *runtime;
    asio::io_context loop_runtime(1);
    auto [command_tx, command_rx] = make_bounded_queue<loop::GameCommand>(loop::kCommandCapacity);
    // The loop never ends by itself. Should a tick fail, the process stops with a line rather than go on
    // accepting clients into a world that no longer advances.
    asio::co_spawn(loop_runtime,
                   run_game_loop(loop::GameLoop(std::move(world), std::move(command_rx),
                                                 std::make_unique<commands::SaveService>(std::move(save_folder))),
                                 ioc.get_executor()),
                   [](std::exception_ptr error) {
                       std::string what = "unknown failure";
                       try {
                           if (error) std::rethrow_exception(error);
                       } catch (const std::exception& e) {
                           what = e.what();
                       } catch (...) {
                       }
                       logging::log("[game] The game loop stopped: {}", what);
                       std::fflush(stderr);
                       std::_Exit(1);
                   });

    // The listener, on a thread of its own. Each socket it accepts is registered with the
    // runtime on the accepting thread, and the runtime keeps that record for the next socket once
    // the connection has gone: accepted on the network's threads, the records of a burst of
    // connections would lie among the connections' own memory in every thread's heap, and hold
    // most of it there after the connections had closed. Everything else of a connection is taken
    // on the network's threads.
    asio::io_context accept_runtime(1);
    auto listener = network::bind_listener(accept_runtime, network::kPort);
    if (!listener.ok()) fail(fmt::format("Failed to bind: {}", listener.error()));
    logging::log("Server listening on {}", fmt::format("0.0.0.0:{}", network::kPort));

    // Memory freed by closed connections goes back to the system.
    asio::co_spawn(ioc, network::return_freed_memory(budgets), asio::detached);

    // Accept until the listening socket fails.
    std::atomic<int> status{0};
    asio::co_spawn(
        accept_runtime,
        network::accept_loop(ioc, listener.value(), std::move(command_tx), network::connection_capacity(), budgets),
        [&](std::exception_ptr error, std::string reason) {
            if (error) reason = "unexpected failure of the accept loop";
            logging::log("[net] Listener failed: {}", reason);
            status = 1;
            ioc.stop();
            loop_runtime.stop();
            accept_runtime.stop();
        });

    std::vector<std::thread> workers;
    const unsigned n = worker_count();
    for (unsigned i = 0; i < n; ++i) {
        workers.emplace_back([&ioc] {
            // Named, so that a profile tells the network's time from the loop's.
            pthread_setname_np(pthread_self(), "network");
            ioc.run();
        });
    }
    workers.emplace_back([&accept_runtime] {
        pthread_setname_np(pthread_self(), "accept");
        accept_runtime.run();
    });
    loop_runtime.run();
    // The game loop and every connection are dropped unsaved; nothing waits for them.
    std::fflush(stderr);
    std::_Exit(status.load());
}
