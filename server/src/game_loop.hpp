#pragma once
// The one task that owns the simulation. Every 50 ms it runs one tick: it writes the tick number
// into the world, answers the saves whose files were written since the last tick, executes every
// command the connection tasks queued since the last tick, runs the tick systems, records the tick's
// wall time in the process metrics, and tells its driver how long to pause before the next tick (a
// fixed delay: time lost in a slow tick is never made up).
//
// The loop itself knows nothing of the asynchronous runtime; the driver (main) sleeps between
// ticks. Its collaborators can be replaced, so that tests can run ticks with a stub step and a
// clock of their own:
//
//   server::GameLoop loop(std::move(world), std::move(command_rx));
//   for (;;) sleep_for(loop.run_tick());

#include "client_messages.hpp"
#include "connection_manager.hpp"
#include "game_command.hpp"
#include "world/game_world.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace server {

// Most commands one drain takes. Commands that arrive while a drain runs are taken by it too, so
// without a bound connections refilling the queue as fast as the loop empties it would keep one
// tick draining for ever; the bound is far above what the queue ever holds at once.
inline constexpr std::size_t kMaxCommandsPerDrain = 16 * kCommandCapacity;

inline constexpr std::chrono::nanoseconds kTickBudget{50'000'000};

// "50ms", "52.318042ms", "1.25s": whole seconds when at least one second, else whole
// milliseconds, with the remainder's digits down to the nanosecond and no trailing zeros.
std::string format_duration(std::chrono::nanoseconds d);

// The line a slow tick writes, or none: only when the tick took longer than the budget and the
// tick counter (already advanced past the tick) is a multiple of 100.
std::optional<std::string> over_budget_line(std::uint64_t tick_counter, std::chrono::nanoseconds elapsed);

// The tick's wall time in milliseconds, as the metrics count it.
double to_millis(std::chrono::nanoseconds d);

struct GameLoopHooks {
    using SystemsFn = void (*)(GameWorld&, ConnectionManager&, std::uint64_t);
    using ProcessFn = void (*)(std::uint64_t, const ClientMessage&, GameWorld&, ConnectionManager&);
    using NowFn = std::chrono::steady_clock::time_point (*)();

    SystemsFn run_systems;
    ProcessFn process_message;
    NowFn now;

    // systems::run_systems, commands::process_message and the steady clock.
    static GameLoopHooks real();
};

class GameLoop {
public:
    GameLoop(std::unique_ptr<GameWorld> world, CommandReceiver commands,
             GameLoopHooks hooks = GameLoopHooks::real());

    // Runs one tick and returns the pause before the next: the budget minus the tick's work, or
    // zero when the work took the whole budget or more.
    std::chrono::nanoseconds run_tick();

    GameWorld& world() { return *world_; }
    ConnectionManager& connections() { return connections_; }
    // The number the next tick will run under.
    std::uint64_t tick_counter() const { return tick_counter_; }

private:
    void drain_commands();

    std::unique_ptr<GameWorld> world_;
    CommandReceiver commands_;
    ConnectionManager connections_;
    GameLoopHooks hooks_;
    std::uint64_t tick_counter_;
};

}  // namespace server
