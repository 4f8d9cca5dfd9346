#pragma once
// The one task that owns the simulation. Every 50 ms it runs one tick: it writes the tick number
// into the world, answers the saves whose files were written since the last tick, executes the
// commands the connection tasks queued (within a bound of count and of time, the rest waiting for
// the next tick), runs the tick systems, records the tick's wall time in the process metrics, and
// tells its driver how long to pause before the next tick (a fixed delay: time lost in a slow tick
// is never made up). The lines a tick writes leave in batches of whole lines (logging::LineBatch),
// the last of them as the tick ends.
//
// Connections take turns: each connection's commands run in the order it sent them, and the next
// turn goes to the connection that has had the least time of the loop, so a client that pipelines
// costly commands slows itself, not everyone. A connection that had nothing waiting starts a little
// ahead of the least served of the others (never further back than its own time): a client that
// sends one command and waits for its answer (a Ping) is served at the next turn, however many
// connections pipeline hundreds of commands each, while one that has been busy gains nothing by
// pausing. A new connection starts a share behind the least served. Without contention (cheap commands, or one busy connection) commands run in the order
// they were queued.
//
// The loop itself knows nothing of the asynchronous runtime; the driver (main) sleeps between
// ticks. It owns what the layers above the world keep between ticks: the saves (made by its driver,
// which knows the save folder) and the tick pipeline's state. Its collaborators can be replaced, so
// that tests can run ticks with a stub step and a clock of their own:
//
//   loop::GameLoop loop(std::move(world), std::move(command_rx), std::make_unique<commands::SaveService>(folder));
//   for (;;) sleep_for(loop.run_tick());

#include "client_messages.hpp"
#include "commands/save.hpp"
#include "connections/connection_manager.hpp"
#include "loop/game_command.hpp"
#include "systems/state.hpp"
#include "world/core/game_world.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace loop {

// Most commands one drain takes. Commands that arrive while a drain runs are taken by it too, so
// without a bound connections refilling the queue as fast as the loop empties it would keep one
// tick draining for ever; the bound is far above what the queue ever holds at once.
inline constexpr std::size_t kMaxCommandsPerDrain = 16 * kCommandCapacity;
// Most time one drain spends executing commands. The tick is shared by every player: a burst of
// costly commands from one client (spawning camps, say) must not hold it for seconds. The drain
// stops once this much time has gone by since it started (it always executes at least one command)
// and leaves the rest queued, in order, for the next tick.
inline constexpr std::chrono::nanoseconds kDrainBudget{20'000'000};
// A connection's share of time per turn. A turn goes on while the connection's share is not used
// up; the time a command takes beyond it counts against the connection like any other, so that it
// waits until the others have had as much. Small against the drain budget, so that one round of
// turns of many busy connections fits into one drain and a waiting Ping is answered in the next tick.
inline constexpr std::chrono::nanoseconds kTurnQuantum{250'000};
// How far ahead of the least served connection with commands waiting one that had none starts.
inline constexpr std::chrono::nanoseconds kIdleCredit = kTurnQuantum;
// The least share: with more connections waiting than the drain budget holds turns of
// kTurnQuantum, each turn's share is the budget divided among them, down to this, so that one round
// of turns still fits into about one drain and a connection waiting behind hundreds of busy ones is
// served within a tick or two (a turn always executes at least one command).
inline constexpr std::chrono::nanoseconds kMinTurnQuantum{5'000};

// A turn's share of time while `waiting` connections (this one among them) have commands queued.
std::chrono::nanoseconds turn_quantum(std::size_t waiting);
// Commands the loop takes off the queue ahead of executing them (to give each connection its
// turn); beyond this it leaves them queued, and the queue's senders wait. Every command a
// connection may have in flight (its request window) fits for thousands of connections: a command
// left in the queue waits there first come first served, which a backlog of this size keeps from
// happening short of that. The memory is bounded by the decoding budget each command holds.
inline constexpr std::size_t kMaxBacklog = 16 * kCommandCapacity;

inline constexpr std::chrono::nanoseconds kTickBudget{50'000'000};

// How often, at most, a drain hands the wake-ups of its replies over (keep_wakes with a hand-over):
// a reply leaves about this long after its command ran, not after the rest of the tick.
inline constexpr std::chrono::nanoseconds kWakeHandOver{1'000'000};

// "50ms", "52.318042ms", "1.25s": whole seconds when at least one second, else whole
// milliseconds, with the remainder's digits down to the nanosecond and no trailing zeros.
std::string format_duration(std::chrono::nanoseconds d);

// The line a slow tick writes, or none: only when the tick took longer than the budget and the
// tick counter (already advanced past the tick) is a multiple of 100.
std::optional<std::string> over_budget_line(std::uint64_t tick_counter, std::chrono::nanoseconds elapsed);

// The tick's wall time in milliseconds, as the metrics count it.
double to_millis(std::chrono::nanoseconds d);

struct GameLoopHooks {
    using SystemsFn = void (*)(GameWorld&, ConnectionManager&, systems::State&, std::uint64_t);
    using ProcessFn = void (*)(std::uint64_t, const ClientMessage&, GameWorld&, ConnectionManager&,
                               commands::SaveService&, base::metrics::MetricsState&);
    using NowFn = std::chrono::steady_clock::time_point (*)();

    SystemsFn run_systems;
    ProcessFn process_message;
    NowFn now;

    // systems::run_systems, commands::process_message and the steady clock.
    static GameLoopHooks real();
};

class GameLoop {
public:
    GameLoop(std::unique_ptr<GameWorld> world, CommandReceiver commands, std::unique_ptr<commands::SaveService> saves,
             GameLoopHooks hooks = GameLoopHooks::real());

    // Runs one tick and returns the pause before the next: the budget minus the tick's work, or
    // zero when the work took the whole budget or more.
    std::chrono::nanoseconds run_tick();

    // From now on the wake-ups the tick's sends owe their receivers (a writer waiting for its next
    // message, mostly) are kept instead of made during the tick, for the driver to take after it and
    // make on another thread: a tick that queues an update for every connection would otherwise
    // spend a resumption's scheduling on each. Wake-ups not taken are made as the next tick starts.
    void keep_wakes() { keep_wakes_ = true; }
    // The same, and the wake-ups of the commands' replies are handed to `hand_over` while the tick
    // runs, once the drain is over and during it every kWakeHandOver: a reply need not wait for the
    // rest of the drain and the tick's systems. The systems' wake-ups are still the driver's.
    void keep_wakes(std::function<void(std::vector<QueueWaker>)> hand_over) {
        keep_wakes_ = true;
        hand_over_ = std::move(hand_over);
    }
    // The wake-ups kept during the last tick and not handed over, in the order they arose; empty
    // unless keep_wakes.
    std::vector<QueueWaker> take_wakes() { return std::exchange(wakes_, {}); }

    GameWorld& world() { return *world_; }
    ConnectionManager& connections() { return connections_; }
    commands::SaveService& saves() { return *saves_; }
    systems::State& systems_state() { return systems_; }
    // The number the next tick will run under.
    std::uint64_t tick_counter() const { return tick_counter_; }

private:
    // The commands of one connection taken off the queue and not yet executed, and what is left of
    // its turn's share of time.
    struct Backlog {
        std::deque<GameCommand> commands;
        std::chrono::nanoseconds credit{0};
    };

    void drain_commands();
    // Moves what the queue holds into the connections' backlogs, up to kMaxBacklog in all.
    void take_arrivals();
    void execute(GameCommand& command);
    // The wake-ups kept so far to the hand-over, if there is one.
    void hand_over_wakes();

    std::unique_ptr<GameWorld> world_;
    CommandReceiver commands_;
    ConnectionManager connections_;
    // Held by pointer: the loop is moved into the task that runs it, and a save being written works
    // on the service where it is.
    std::unique_ptr<commands::SaveService> saves_;
    systems::State systems_;
    GameLoopHooks hooks_;
    std::uint64_t tick_counter_;
    std::unordered_map<std::uint64_t, Backlog> backlogs_;
    // The loop's time each registered connection has had (its commands' cost), moved up to the
    // least served's less kIdleCredit when it had nothing waiting; forgotten once it is gone.
    std::unordered_map<std::uint64_t, std::chrono::nanoseconds> served_;
    // The time of the connection whose turn came last: no connection waiting had less.
    std::chrono::nanoseconds clock_{0};
    // Connections with a backlog waiting for their turn, by the time they have had, then in order.
    std::set<std::tuple<std::chrono::nanoseconds, std::uint64_t, std::uint64_t>> turns_;
    std::uint64_t arrivals_ = 0;
    std::optional<std::uint64_t> in_turn_;
    std::optional<std::uint64_t> cut_turn_;  // the turn a drain's budget cut short: the next goes on with it
    std::size_t backlog_size_ = 0;
    bool keep_wakes_ = false;
    std::vector<QueueWaker> wakes_;
    std::function<void(std::vector<QueueWaker>)> hand_over_;
};

}  // namespace loop
