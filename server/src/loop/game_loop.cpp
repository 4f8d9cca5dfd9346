#include "loop/game_loop.hpp"

#include "commands/commands.hpp"
#include "commands/save.hpp"
#include "log.hpp"
#include "base/metrics.hpp"
#include "systems/systems.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace loop {

std::string format_duration(std::chrono::nanoseconds d) {
    using std::chrono::nanoseconds;
    std::uint64_t ns = d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
    std::uint64_t unit = ns >= 1'000'000'000 ? 1'000'000'000 : 1'000'000;
    int digits = ns >= 1'000'000'000 ? 9 : 6;
    const char* suffix = ns >= 1'000'000'000 ? "s" : "ms";
    std::uint64_t whole = ns / unit;
    std::uint64_t rest = ns % unit;
    if (rest == 0) return fmt::format("{}{}", whole, suffix);
    std::string frac = fmt::format("{:0{}}", rest, digits);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return fmt::format("{}.{}{}", whole, frac, suffix);
}

std::optional<std::string> over_budget_line(std::uint64_t tick_counter, std::chrono::nanoseconds elapsed) {
    if (elapsed <= kTickBudget || tick_counter % 100 != 0) return std::nullopt;
    return fmt::format("[tick {}] over budget: {} (budget {})", tick_counter, format_duration(elapsed),
                       format_duration(kTickBudget));
}

double to_millis(std::chrono::nanoseconds d) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    auto rest = d - secs;
    return (static_cast<double>(secs.count()) + static_cast<double>(rest.count()) / 1e9) * 1000.0;
}

std::chrono::nanoseconds turn_quantum(std::size_t waiting) {
    const std::chrono::nanoseconds share = kDrainBudget / std::max<std::size_t>(waiting, 1);
    return std::clamp(share, kMinTurnQuantum, kTurnQuantum);
}

GameLoopHooks GameLoopHooks::real() {
    return GameLoopHooks{&systems::run_systems, &commands::process_message, &std::chrono::steady_clock::now};
}

GameLoop::GameLoop(std::unique_ptr<GameWorld> world, CommandReceiver commands,
                   std::unique_ptr<commands::SaveService> saves, GameLoopHooks hooks)
    : world_(std::move(world)),
      commands_(std::move(commands)),
      saves_(std::move(saves)),
      hooks_(hooks),
      tick_counter_(world_->current_tick) {}

namespace {

std::uint64_t conn_of(const GameCommand& command) {
    return std::visit([](const auto& c) { return c.conn_id; }, command.value);
}

}  // namespace

void GameLoop::take_arrivals() {
    GameCommand command;
    // A closed queue is treated as an empty one.
    while (backlog_size_ < kMaxBacklog && commands_.try_receive(command) == RecvStatus::Item) {
        const std::uint64_t conn = conn_of(command);
        Backlog& backlog = backlogs_[conn];
        if (backlog.commands.empty() && in_turn_ != conn && cut_turn_ != conn) {
            // A connection's first commands start a share behind the least served: a flood of new
            // connections cannot hold back those that were there before. One back from idling
            // starts a share ahead, whatever it was served before: what it owed is forgiven once
            // it waited with nothing queued, as a command's cost is wall time (a tick preempted
            // while it ran counts too), and a debt kept would hold its next Ping behind every busy
            // connection until they had been served as much.
            auto [known, is_new] = served_.try_emplace(conn, clock_ + kTurnQuantum);
            if (!is_new) known->second = clock_ - kIdleCredit;
            turns_.emplace(known->second, arrivals_++, conn);
        }
        backlog.commands.push_back(std::move(command));
        ++backlog_size_;
    }
}

void GameLoop::execute(GameCommand& command) {
    if (auto* reg = std::get_if<GameCommand::Register>(&command.value)) {
        connections_.register_connection(reg->conn_id, std::move(reg->sender));
    } else if (auto* unreg = std::get_if<GameCommand::Unregister>(&command.value)) {
        connections_.unregister_connection(unreg->conn_id);
    } else if (auto* msg = std::get_if<GameCommand::Message>(&command.value)) {
        hooks_.process_message(msg->conn_id, msg->message, *world_, connections_, *saves_, systems_.metrics);
        connections_.settle(msg->conn_id);
    }
}

void GameLoop::hand_over_wakes() {
    if (hand_over_ && !wakes_.empty()) hand_over_(std::exchange(wakes_, {}));
}

void GameLoop::drain_commands() {
    using std::chrono::nanoseconds;
    const auto started = hooks_.now();
    auto handed_over = started;
    std::size_t executed = 0;
    // Commands that arrive while draining are taken by the same drain, up to the count and time
    // bounds; the rest wait for the next tick.
    const auto may_go_on = [&] { return executed < kMaxCommandsPerDrain && hooks_.now() - started < kDrainBudget; };
    take_arrivals();
    while ((cut_turn_ || !turns_.empty()) && may_go_on()) {
        const bool goes_on = cut_turn_.has_value();
        std::uint64_t conn = 0;
        if (goes_on) {
            conn = *std::exchange(cut_turn_, std::nullopt);
        } else {
            conn = std::get<2>(*turns_.begin());
            turns_.erase(turns_.begin());
        }
        in_turn_ = conn;
        Backlog& backlog = backlogs_[conn];  // references into the map outlive its rehashing
        nanoseconds& served = served_[conn];
        clock_ = std::max(clock_, served);
        if (!goes_on) backlog.credit = turn_quantum(turns_.size() + 1);
        bool interrupted = false;
        while (!backlog.commands.empty() && backlog.credit > nanoseconds(0)) {
            if (!may_go_on()) {
                interrupted = true;
                break;
            }
            GameCommand command = std::move(backlog.commands.front());
            backlog.commands.pop_front();
            --backlog_size_;
            const auto before = hooks_.now();
            execute(command);
            // Release what the command held (a sending end, a message) before the next one.
            command.value = GameCommand::Unregister{};
            const nanoseconds cost = hooks_.now() - before;
            backlog.credit -= cost;
            served += cost;
            ++executed;
            take_arrivals();
        }
        in_turn_.reset();
        if (hooks_.now() - handed_over >= kWakeHandOver) {
            hand_over_wakes();
            handed_over = hooks_.now();
        }
        if (backlog.commands.empty()) {
            backlogs_.erase(conn);
            if (!connections_.connections.contains(conn)) served_.erase(conn);  // gone (or never registered)
        } else if (interrupted) {
            cut_turn_ = conn;
        } else {
            turns_.emplace(served, arrivals_++, conn);
        }
    }
}

std::chrono::nanoseconds GameLoop::run_tick() {
    // Left over from a driver that did not take them: made now rather than lost.
    for (QueueWaker& wake : take_wakes()) wake();
    std::optional<WakeDeferral> deferral;
    if (keep_wakes_) deferral.emplace(wakes_);
    // A tick can write thousands of lines (a connection joining its rooms writes one per room): they
    // go out a few kilobytes at a time, and all of them by the tick's end.
    logging::LineBatch lines;
    const auto start = hooks_.now();
    world_->current_tick = tick_counter_;
    // Saves written since the last tick are answered, and a save that requests wait for started,
    // before the new commands run.
    saves_->tick(*world_, connections_);
    drain_commands();
    hand_over_wakes();
    hooks_.run_systems(*world_, connections_, systems_, tick_counter_);
    ++tick_counter_;

    auto end = hooks_.now();
    std::chrono::nanoseconds elapsed = end > start ? std::chrono::nanoseconds(end - start) : std::chrono::nanoseconds(0);
    base::metrics::record_tick(systems_.metrics, to_millis(elapsed));
    if (auto line = over_budget_line(tick_counter_, elapsed)) logging::write_line(*line);
    return elapsed <= kTickBudget ? kTickBudget - elapsed : std::chrono::nanoseconds(0);
}

}  // namespace loop
