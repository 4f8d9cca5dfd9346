#include "loop/game_loop.hpp"

#include "log.hpp"
#include "base/metrics.hpp"
#include "registry/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// A clock of the test's own: it moves only when the stub step says so.
Clock::time_point g_now{};
std::chrono::nanoseconds g_step_cost{0};
std::vector<std::uint64_t> g_systems_ticks;
std::vector<std::string> g_events;
loop::CommandSender* g_resend = nullptr;  // lets one command queue another while draining

Clock::time_point fake_now() { return g_now; }

void stub_systems(GameWorld& world, ConnectionManager&, systems::State&, std::uint64_t tick) {
    EXPECT_EQ(world.current_tick, tick);
    g_systems_ticks.push_back(tick);
    g_events.push_back("systems " + std::to_string(tick));
    g_now += g_step_cost;
}

void stub_process(std::uint64_t conn_id, const ClientMessage&, GameWorld& world, ConnectionManager& cm,
                  commands::SaveService&, base::metrics::MetricsState&) {
    g_events.push_back("message " + std::to_string(conn_id) + " at tick " + std::to_string(world.current_tick) +
                       (cm.connections.contains(conn_id) ? " registered" : " unknown"));
    if (g_resend && conn_id == 1) {
        g_resend->try_send(loop::GameCommand{loop::GameCommand::Message{2, ClientMessage{}}});
        g_resend = nullptr;
    }
}

// The saves of a loop whose test sends no SaveGame: without a folder, a save would fail and say so.
std::unique_ptr<commands::SaveService> no_saves() {
    return std::make_unique<commands::SaveService>(commands::no_save_folder());
}

std::unique_ptr<GameWorld> make_world(std::uint64_t tick = 0) {
    auto world = std::make_unique<GameWorld>(Registry{}, Events{}, ChaCha12::from_seed_u64(1));
    world->current_tick = tick;
    return world;
}

class GameLoopTest : public testing::Test {
protected:
    void SetUp() override {
        g_now = Clock::time_point{} + 1000s;
        g_step_cost = 0ns;
        g_systems_ticks.clear();
        g_events.clear();
        g_resend = nullptr;
    }
    static loop::GameLoopHooks hooks() { return {&stub_systems, &stub_process, &fake_now}; }
};

TEST(FormatDuration, Table) {
    const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
        {50ms, "50ms"},
        {52'318'042ns, "52.318042ms"},
        {70'500'000ns, "70.5ms"},
        {1'250'000'000ns, "1.25s"},
        {1s, "1s"},
        {1'000'000'001ns, "1.000000001s"},
        {2'000'001ns, "2.000001ms"},
        {999'999'999ns, "999.999999ms"},
        {125s, "125s"},
    };
    for (const auto& [d, text] : cases) EXPECT_EQ(loop::format_duration(d), text) << d.count();
}

TEST(OverBudgetLine, Table) {
    struct Case {
        std::uint64_t counter;
        std::chrono::nanoseconds elapsed;
        std::optional<std::string> line;
    };
    const std::vector<Case> cases = {
        {100, 70'500'000ns, "[tick 100] over budget: 70.5ms (budget 50ms)"},
        {101, 70'500'000ns, std::nullopt},  // not a multiple of 100
        {100, 50ms, std::nullopt},           // exactly the budget
        {100, 50'000'001ns, "[tick 100] over budget: 50.000001ms (budget 50ms)"},
        {0, 2'500'000'000ns, "[tick 0] over budget: 2.5s (budget 50ms)"},
        {300, 20ms, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(loop::over_budget_line(c.counter, c.elapsed), c.line) << c.counter;
}

TEST(TurnQuantum, Table) {
    struct Case {
        std::size_t waiting;
        std::chrono::nanoseconds quantum;
    };
    for (const Case& c : std::vector<Case>{
             {0, loop::kTurnQuantum},
             {1, loop::kTurnQuantum},
             {80, loop::kTurnQuantum},    // 80 full shares fill the drain budget exactly
             {100, 200us},                // beyond, the budget divided among them
             {500, 40us},
             {4000, loop::kMinTurnQuantum},
             {100000, loop::kMinTurnQuantum},
         }) {
        EXPECT_EQ(loop::turn_quantum(c.waiting), c.quantum) << c.waiting << " waiting";
    }
}

TEST(ToMillis, Table) {
    EXPECT_DOUBLE_EQ(loop::to_millis(50ms), 50.0);
    EXPECT_DOUBLE_EQ(loop::to_millis(70'500'000ns), 70.5);
    EXPECT_DOUBLE_EQ(loop::to_millis(1'250'000'000ns), 1250.0);
    EXPECT_DOUBLE_EQ(loop::to_millis(0ns), 0.0);
}

// A slow stub step: the pause, the metrics and the over-budget line of each tick.
TEST_F(GameLoopTest, PauseMetricsAndOverBudgetRule) {
    struct Case {
        const char* name;
        std::uint64_t tick;
        std::chrono::nanoseconds cost;
        std::chrono::nanoseconds pause;
        Lines lines;
        std::uint32_t over_budget;
    };
    const std::vector<Case> cases = {
        {"a 20 ms tick pauses 30 ms", 5, 20ms, 30ms, {}, 0},
        {"a 70 ms tick is followed at once", 7, 70ms, 0ns, {}, 1},
        {"tick 99 at 70.5 ms is logged as tick 100", 99, 70'500'000ns, 0ns,
         {"[tick 100] over budget: 70.5ms (budget 50ms)"}, 1},
        {"tick 100 at 70.5 ms is counted, not logged", 100, 70'500'000ns, 0ns, {}, 1},
        {"exactly 50 ms is neither counted nor logged", 99, 50ms, 0ns, {}, 0},
        {"an instant tick pauses the whole budget", 1, 0ns, 50ms, {}, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        auto [tx, rx] = make_bounded_queue<loop::GameCommand>(loop::kCommandCapacity);
        loop::GameLoop loop(make_world(c.tick), std::move(rx), no_saves(), hooks());
        g_step_cost = c.cost;
        logging::Capture cap;
        EXPECT_EQ(loop.run_tick(), c.pause) << c.name;
        EXPECT_EQ(cap.lines(), c.lines) << c.name;
        EXPECT_EQ(loop.tick_counter(), c.tick + 1) << c.name;
        const auto& m = loop.systems_state().metrics;
        EXPECT_EQ(m.acc_ticks, 1u) << c.name;
        EXPECT_EQ(m.acc_over_budget, c.over_budget) << c.name;
        EXPECT_DOUBLE_EQ(m.acc_total_ms, loop::to_millis(c.cost)) << c.name;
        EXPECT_DOUBLE_EQ(m.acc_max_ms, loop::to_millis(c.cost)) << c.name;
    }
}

TEST_F(GameLoopTest, TicksCountOnFromTheWorldsTick) {
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(16);
    loop::GameLoop loop(make_world(5000), std::move(rx), no_saves(), hooks());
    g_step_cost = 10ms;
    for (int i = 0; i < 3; ++i) loop.run_tick();
    EXPECT_EQ(g_systems_ticks, (std::vector<std::uint64_t>{5000, 5001, 5002}));
    EXPECT_EQ(loop.world().current_tick, 5002u);  // the tick last run
    EXPECT_EQ(loop.systems_state().metrics.acc_ticks, 3u);
    EXPECT_DOUBLE_EQ(loop.systems_state().metrics.acc_total_ms, 30.0);
}

TEST_F(GameLoopTest, DrainsEveryCommandInOrderBeforeTheSystems) {
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(16);
    loop::GameLoop loop(make_world(40), std::move(rx), no_saves(), hooks());
    auto [out_tx, out_rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    tx.try_send(loop::GameCommand{loop::GameCommand::Register{1, std::move(out_tx)}});
    tx.try_send(loop::GameCommand{loop::GameCommand::Message{1, ClientMessage{}}});
    tx.try_send(loop::GameCommand{loop::GameCommand::Unregister{1}});
    tx.try_send(loop::GameCommand{loop::GameCommand::Message{1, ClientMessage{}}});
    g_resend = &tx;  // the first message queues one for connection 2 during the drain
    logging::Capture cap;
    loop.run_tick();
    EXPECT_EQ(g_events, (std::vector<std::string>{"message 1 at tick 40 registered", "message 1 at tick 40 unknown",
                                                  "message 2 at tick 40 unknown", "systems 40"}))
        << "the command queued while draining runs in the same tick";
    EXPECT_EQ(cap.lines(), (Lines{"[net] Connection 1 registered", "[net] Connection 1 unregistered"}));
    // The unregister released the outbound queue's sending end.
    OutboundItem item;
    EXPECT_EQ(out_rx.try_receive(item), RecvStatus::Closed);
}

TEST_F(GameLoopTest, AClosedCommandQueueIsTreatedAsEmpty) {
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(16);
    loop::GameLoop loop(make_world(), std::move(rx), no_saves(), hooks());
    tx.reset();
    loop.run_tick();
    loop.run_tick();
    EXPECT_EQ(g_systems_ticks, (std::vector<std::uint64_t>{0, 1}));
}

TEST_F(GameLoopTest, TheRealSystemsSendTheWorldClockOnMultiplesOf200) {
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(16);
    auto h = loop::GameLoopHooks::real();
    h.now = &fake_now;
    loop::GameLoop loop(make_world(199), std::move(rx), no_saves(), h);
    auto [out_tx, out_rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    tx.try_send(loop::GameCommand{loop::GameCommand::Register{3, std::move(out_tx)}});
    loop.run_tick();  // 199
    OutboundItem item;
    EXPECT_EQ(out_rx.try_receive(item), RecvStatus::Empty);
    loop.run_tick();  // 200
    ASSERT_EQ(out_rx.try_receive(item), RecvStatus::Item);
    EXPECT_EQ(std::get<ServerMessage>(item), ServerMessage{ServerMessage::WorldClock{200}});
    loop.run_tick();  // 201
    EXPECT_EQ(out_rx.try_receive(item), RecvStatus::Empty);
}

// A step that queues a message for every connection, as the broadcast does.
void sending_systems(GameWorld&, ConnectionManager& cm, systems::State&, std::uint64_t tick) {
    g_events.push_back("systems " + std::to_string(tick));
    for (const auto& entry : cm.connections) cm.send_to(entry.first, ServerMessage::WorldClock{tick});
}

// The writers a tick's sends wake are woken by the driver after the tick when it keeps them, and as
// the next tick starts when it does not take them; without keep_wakes, during the send itself.
TEST_F(GameLoopTest, KeptWakeUpsGoToTheDriverAfterTheTickAndAreNeverLost) {
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(16);
    loop::GameLoop loop(make_world(), std::move(rx), no_saves(), {&sending_systems, &stub_process, &fake_now});
    auto [out_tx, out_rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    tx.try_send(loop::GameCommand{loop::GameCommand::Register{3, std::move(out_tx)}});
    OutboundItem item;
    const auto wait_for_item = [&] {
        ASSERT_EQ(out_rx.receive_or_wait(item, [&] { g_events.push_back("writer woken"); }), RecvStatus::Empty);
    };

    wait_for_item();
    loop.run_tick();  // 0: woken inside the tick
    EXPECT_EQ(g_events, (std::vector<std::string>{"systems 0", "writer woken"}));
    EXPECT_TRUE(loop.take_wakes().empty());
    ASSERT_EQ(out_rx.try_receive(item), RecvStatus::Item);

    loop.keep_wakes();
    g_events.clear();
    wait_for_item();
    loop.run_tick();  // 1: kept for the driver
    EXPECT_EQ(g_events, std::vector<std::string>{"systems 1"});
    std::vector<QueueWaker> wakes = loop.take_wakes();
    ASSERT_EQ(wakes.size(), 1u);
    EXPECT_TRUE(loop.take_wakes().empty());
    for (QueueWaker& w : wakes) w();
    EXPECT_EQ(g_events, (std::vector<std::string>{"systems 1", "writer woken"}));
    ASSERT_EQ(out_rx.try_receive(item), RecvStatus::Item);
    EXPECT_EQ(std::get<ServerMessage>(item), ServerMessage{ServerMessage::WorldClock{1}});

    g_events.clear();
    wait_for_item();
    loop.run_tick();  // 2: not taken ...
    loop.run_tick();  // 3: ... so made before this tick's work
    EXPECT_EQ(g_events, (std::vector<std::string>{"systems 2", "writer woken", "systems 3"}));
}

// Senders that refill the queue as fast as the loop empties it cannot keep one tick draining for
// ever: a drain takes a bounded number of commands, also ones that arrive while it runs, and the
// rest follow in order in the next ticks. Here every command handled queues the next one, the way
// busy connections keep a full queue topped up.
constexpr std::uint64_t kFloodTotal = 3 * loop::kMaxCommandsPerDrain + 10;
std::vector<std::uint64_t> g_seen;
loop::CommandSender* g_flood = nullptr;
std::uint64_t g_next_seq = 0;

void refilling_process(std::uint64_t seq, const ClientMessage&, GameWorld&, ConnectionManager&,
                       commands::SaveService&, base::metrics::MetricsState&) {
    g_seen.push_back(seq);
    if (g_next_seq < kFloodTotal) {
        ASSERT_EQ(g_flood->try_send(loop::GameCommand{loop::GameCommand::Message{g_next_seq, ClientMessage{}}}),
                  SendStatus::Sent);
        ++g_next_seq;
    }
}

// With a hand-over, the replies' wake-ups leave once the drain is over (and every millisecond of
// it), before the systems run; the systems' own are the driver's after the tick.
void replying_process(std::uint64_t conn_id, const ClientMessage&, GameWorld&, ConnectionManager& cm,
                      commands::SaveService&, base::metrics::MetricsState&) {
    g_events.push_back("message " + std::to_string(conn_id));
    cm.reply_to(conn_id, ServerMessage::Pong{});
    g_now += g_step_cost;
}

TEST_F(GameLoopTest, RepliesWakeUpsAreHandedOverDuringTheTick) {
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(64);
    loop::GameLoop loop(make_world(), std::move(rx), no_saves(), {&sending_systems, &replying_process, &fake_now});
    std::vector<std::pair<Receiver<OutboundItem>, std::uint64_t>> writers;
    for (std::uint64_t conn = 1; conn <= 4; ++conn) {
        auto [out_tx, out_rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
        tx.try_send(loop::GameCommand{loop::GameCommand::Register{conn, std::move(out_tx)}});
        writers.emplace_back(std::move(out_rx), conn);
    }
    std::vector<std::size_t> handed;  // the size of each hand-over
    loop.keep_wakes([&](std::vector<QueueWaker> wakes) {
        handed.push_back(wakes.size());
        g_events.push_back("handed over " + std::to_string(wakes.size()));
        for (QueueWaker& w : wakes) w();
    });
    loop.run_tick();  // the registrations
    g_events.clear();
    OutboundItem item;
    for (auto& [rx_end, conn] : writers) {
        while (rx_end.try_receive(item) == RecvStatus::Item) {
        }  // the world clock of tick 0
        ASSERT_EQ(rx_end.receive_or_wait(item, [&, c = conn] { g_events.push_back("woken " + std::to_string(c)); }),
                  RecvStatus::Empty);
    }
    // Each command costs 600 us: the first hand-over comes after two of them.
    g_step_cost = 600us;
    for (std::uint64_t conn = 1; conn <= 3; ++conn) {
        tx.try_send(loop::GameCommand{loop::GameCommand::Message{conn, ClientMessage{}}});
    }
    loop.run_tick();
    EXPECT_EQ(g_events, (std::vector<std::string>{"message 1", "message 2", "handed over 2", "woken 1", "woken 2",
                                                  "message 3", "handed over 1", "woken 3", "systems 1"}));
    std::vector<QueueWaker> after = loop.take_wakes();
    EXPECT_EQ(after.size(), 1u) << "the systems' send to the writer that still waited";
    for (QueueWaker& w : after) w();
    EXPECT_EQ(g_events.back(), "woken 4");
}

TEST_F(GameLoopTest, AFloodOfCommandsCannotHoldOneTickForEver) {
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(loop::kCommandCapacity);
    loop::GameLoop loop(make_world(), std::move(rx), no_saves(), {&stub_systems, &refilling_process, &fake_now});
    g_seen.clear();
    g_flood = &tx;
    for (g_next_seq = 0; g_next_seq < 100; ++g_next_seq) {
        tx.try_send(loop::GameCommand{loop::GameCommand::Message{g_next_seq, ClientMessage{}}});
    }
    std::vector<std::size_t> per_tick;
    while (g_seen.size() < kFloodTotal && per_tick.size() < 100) {
        const std::size_t before = g_seen.size();
        loop.run_tick();
        per_tick.push_back(g_seen.size() - before);
    }
    g_flood = nullptr;
    EXPECT_EQ(per_tick, (std::vector<std::size_t>{loop::kMaxCommandsPerDrain, loop::kMaxCommandsPerDrain,
                                                  loop::kMaxCommandsPerDrain, 10}));
    ASSERT_EQ(g_seen.size(), kFloodTotal);
    for (std::uint64_t i = 0; i < kFloodTotal; ++i) ASSERT_EQ(g_seen[i], i) << "order kept across ticks";
    EXPECT_EQ(g_systems_ticks, (std::vector<std::uint64_t>{0, 1, 2, 3}));
}


// The drain stops once its budget of time is spent and leaves the rest queued, in order, for the
// next tick; each command here costs its own time on the test's clock.
std::vector<std::chrono::nanoseconds> g_costs;  // by the message's connection id

void costly_process(std::uint64_t conn_id, const ClientMessage&, GameWorld& world, ConnectionManager&,
                    commands::SaveService&, base::metrics::MetricsState&) {
    g_events.push_back("message " + std::to_string(conn_id) + " at tick " + std::to_string(world.current_tick));
    g_now += g_costs.at(conn_id);
}

TEST_F(GameLoopTest, ADrainOverItsBudgetCarriesTheRestToTheNextTickInOrder) {
    struct Case {
        const char* name;
        std::vector<std::chrono::nanoseconds> costs;
        std::vector<std::size_t> per_tick;  // commands executed by each tick until the queue is empty
    };
    const std::vector<Case> cases = {
        {"cheap commands all run in one tick", {1ms, 1ms, 1ms, 1ms}, {4}},
        {"8 ms each: three per tick, the third crossing the budget", {8ms, 8ms, 8ms, 8ms, 8ms}, {3, 2}},
        {"one command over the whole budget runs alone", {30ms, 1ms, 1ms}, {1, 2}},
        {"just under the budget goes on, reaching it stops", {19ms, 1ms, 5ms, 20ms, 1ms}, {2, 2, 1}},
        {"a command of a whole second still runs, then the rest", {1s, 2ms, 3ms}, {1, 2}},
    };
    for (const auto& c : cases) {
        SetUp();
        g_costs = c.costs;
        auto [tx, rx] = make_bounded_queue<loop::GameCommand>(16);
        loop::GameLoop loop(make_world(10), std::move(rx), no_saves(), {&stub_systems, &costly_process, &fake_now});
        for (std::uint64_t i = 0; i < c.costs.size(); ++i) {
            tx.try_send(loop::GameCommand{loop::GameCommand::Message{i, ClientMessage{}}});
        }
        std::vector<std::string> want;
        std::uint64_t next = 0;
        for (std::size_t t = 0; t < c.per_tick.size(); ++t) {
            for (std::size_t k = 0; k < c.per_tick[t]; ++k) {
                want.push_back("message " + std::to_string(next++) + " at tick " + std::to_string(10 + t));
            }
            want.push_back("systems " + std::to_string(10 + t));
        }
        for (std::size_t t = 0; t < c.per_tick.size() + 1; ++t) loop.run_tick();
        want.push_back("systems " + std::to_string(10 + c.per_tick.size()));  // the queue is empty now
        EXPECT_EQ(g_events, want) << c.name;
    }
}

// Registrations count against the budget like messages, and keep their place in the queue.
TEST_F(GameLoopTest, TheBudgetKeepsRegistrationsInTheirPlace) {
    g_costs = {25ms, 25ms};
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(16);
    loop::GameLoop loop(make_world(), std::move(rx), no_saves(), {&stub_systems, &costly_process, &fake_now});
    auto [out_tx, out_rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    tx.try_send(loop::GameCommand{loop::GameCommand::Message{0, ClientMessage{}}});
    tx.try_send(loop::GameCommand{loop::GameCommand::Register{1, std::move(out_tx)}});
    tx.try_send(loop::GameCommand{loop::GameCommand::Message{1, ClientMessage{}}});
    logging::Capture cap;
    loop.run_tick();
    EXPECT_FALSE(loop.connections().connections.contains(1)) << "the register waits behind the slow message";
    EXPECT_EQ(cap.lines(), Lines{});
    loop.run_tick();
    EXPECT_TRUE(loop.connections().connections.contains(1));
    EXPECT_EQ(cap.lines(), Lines{"[net] Connection 1 registered"});
    EXPECT_EQ(g_events, (std::vector<std::string>{"message 0 at tick 0", "systems 0", "message 1 at tick 1",
                                                  "systems 1"}));
}

// Connections take turns: each keeps its own order, and one whose commands cost more than its
// share waits behind the others until it has paid the excess back (shares of 250 us).
std::map<std::string, std::chrono::nanoseconds> g_cost_of;  // by the label a command carries

void labelled_process(std::uint64_t, const ClientMessage& message, GameWorld&, ConnectionManager&,
                      commands::SaveService&, base::metrics::MetricsState&) {
    const std::string& label = message.get_if<ClientMessage::Connect>()->player_name;
    g_events.push_back(label);
    g_now += g_cost_of.at(label);
}

TEST_F(GameLoopTest, ConnectionsTakeTurnsByTheTimeTheirCommandsCost) {
    struct Queued {
        std::uint64_t conn;
        std::string label;
        std::chrono::nanoseconds cost;
    };
    struct Case {
        const char* name;
        std::vector<Queued> queued;  // in queue order
        std::vector<std::string> executed;
    };
    const std::vector<Case> cases = {
        {"a cheap command waits for one costly command only",
         {{1, "1a", 5ms}, {1, "1b", 5ms}, {1, "1c", 5ms}, {2, "2a", 0ms}},
         {"1a", "2a", "1b", "1c"}},
        {"cheap commands run in queue order",
         {{1, "1a", 1us}, {2, "2a", 1us}, {1, "1b", 1us}, {3, "3a", 1us}, {2, "2b", 1us}},
         {"1a", "1b", "2a", "2b", "3a"}},
        {"the excess is paid back in turns the connection waits",
         {{1, "1a", 1ms}, {1, "1b", 1ms}, {1, "1c", 1ms}, {2, "2a", 100us}, {2, "2b", 100us},
          {2, "2c", 100us}, {2, "2d", 100us}, {2, "2e", 100us}, {2, "2f", 100us}, {2, "2g", 100us},
          {2, "2h", 100us}},
         {"1a", "2a", "2b", "2c", "2d", "2e", "2f", "2g", "2h", "1b", "1c"}},
        {"a connection alone runs on whatever it owes",
         {{4, "4a", 3ms}, {4, "4b", 3ms}, {4, "4c", 3ms}},
         {"4a", "4b", "4c"}},
    };
    for (const auto& c : cases) {
        SetUp();
        g_cost_of.clear();
        auto [tx, rx] = make_bounded_queue<loop::GameCommand>(64);
        loop::GameLoop loop(make_world(), std::move(rx), no_saves(), {&stub_systems, &labelled_process, &fake_now});
        for (const auto& q : c.queued) {
            g_cost_of[q.label] = q.cost;
            tx.try_send(loop::GameCommand{loop::GameCommand::Message{q.conn, ClientMessage::Connect{q.label}}});
        }
        loop.run_tick();
        std::vector<std::string> want = c.executed;
        want.push_back("systems 0");
        EXPECT_EQ(g_events, want) << c.name;
    }
}

// A connection with nothing waiting is served at the next drain, ahead of many that pipeline: here
// 300 connections queue 16 commands of 30 us each (with 300 waiting a turn's share is 66 us, so a
// turn takes 3 of them and a round of turns 27 ms, more than a drain), and once every one of them
// has had a turn, the next command of a connection that had been served before (a client that pings
// and waits for each answer) runs in the next tick, right after the rest of the turn the last tick
// cut short; without its place ahead it would wait for a round. New connections queueing their
// first commands before it do not hold it back either: they start behind the least served.
TEST_F(GameLoopTest, AConnectionWithNothingWaitingIsServedAheadOfTheBacklogs) {
    constexpr std::uint64_t kBusy = 300;
    constexpr std::size_t kEach = 16;
    constexpr std::size_t kPerTurn = 3;
    g_cost_of = {{"busy", 30us}, {"ping", 1us}};
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(2 * kBusy * kEach + 2);
    loop::GameLoop loop(make_world(), std::move(rx), no_saves(), {&stub_systems, &labelled_process, &fake_now});
    auto [out_tx, out_rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    tx.try_send(loop::GameCommand{loop::GameCommand::Register{1000, std::move(out_tx)}});
    tx.try_send(loop::GameCommand{loop::GameCommand::Message{1000, ClientMessage::Connect{"ping"}}});
    for (std::uint64_t conn = 1; conn <= kBusy; ++conn) {
        for (std::size_t i = 0; i < kEach; ++i) {
            tx.try_send(loop::GameCommand{loop::GameCommand::Message{conn, ClientMessage::Connect{"busy"}}});
        }
    }
    logging::Capture quiet;  // the registration's line
    std::uint64_t ticks = 0;
    while (g_events.size() - ticks < 1 + kBusy * kPerTurn) {
        loop.run_tick();
        ++ticks;
    }
    ASSERT_EQ(g_events.front(), "ping");
    ASSERT_LT(g_events.size() - ticks, kBusy * kEach) << "the busy connections still have commands waiting";
    const std::size_t before = g_events.size();
    for (std::uint64_t conn = 2001; conn <= 2000 + kBusy; ++conn) {
        for (std::size_t i = 0; i < kEach; ++i) {
            tx.try_send(loop::GameCommand{loop::GameCommand::Message{conn, ClientMessage::Connect{"busy"}}});
        }
    }
    tx.try_send(loop::GameCommand{loop::GameCommand::Message{1000, ClientMessage::Connect{"ping"}}});
    loop.run_tick();
    const std::vector<std::string> next_tick(g_events.begin() + std::ptrdiff_t(before), g_events.end());
    const auto ping = std::find(next_tick.begin(), next_tick.end(), "ping");
    ASSERT_NE(ping, next_tick.end()) << "served in the next tick";
    EXPECT_LT(ping - next_tick.begin(), std::ptrdiff_t(kPerTurn)) << "after at most the rest of a cut turn";
    EXPECT_EQ(next_tick.back(), "systems " + std::to_string(ticks));
    EXPECT_GT(next_tick.size(), std::size_t(kPerTurn + 2)) << "the backlogs go on after it";
}

// What a connection owes is forgiven once it has waited with nothing queued: a client whose one
// command took 200 ms (a stall while it ran) and then waits for its answer is not held behind every
// busy connection until each of them has been served 200 ms.
TEST_F(GameLoopTest, AConnectionBackFromIdlingOwesNothing) {
    constexpr std::uint64_t kBusy = 50;
    constexpr std::size_t kEach = 16;
    g_cost_of = {{"stalled", 200ms}, {"busy", 30us}, {"ping", 1us}};
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(2 * kBusy * kEach + 4);
    loop::GameLoop loop(make_world(), std::move(rx), no_saves(), {&stub_systems, &labelled_process, &fake_now});
    auto [out_tx, out_rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    logging::Capture quiet;  // the registration's line
    tx.try_send(loop::GameCommand{loop::GameCommand::Register{1000, std::move(out_tx)}});
    tx.try_send(loop::GameCommand{loop::GameCommand::Message{1000, ClientMessage::Connect{"stalled"}}});
    loop.run_tick();
    const auto queue_busy = [&](std::uint64_t first) {
        for (std::uint64_t conn = first; conn < first + kBusy; ++conn) {
            for (std::size_t i = 0; i < kEach; ++i) {
                tx.try_send(loop::GameCommand{loop::GameCommand::Message{conn, ClientMessage::Connect{"busy"}}});
            }
        }
    };
    queue_busy(1);
    loop.run_tick();
    queue_busy(101);
    tx.try_send(loop::GameCommand{loop::GameCommand::Message{1000, ClientMessage::Connect{"ping"}}});
    const std::size_t before = g_events.size();
    loop.run_tick();
    const std::vector<std::string> next_tick(g_events.begin() + std::ptrdiff_t(before), g_events.end());
    const auto ping = std::find(next_tick.begin(), next_tick.end(), "ping");
    ASSERT_NE(ping, next_tick.end()) << "served in the next tick";
    EXPECT_LT(ping - next_tick.begin(), std::ptrdiff_t(kEach)) << "after at most the rest of a cut turn";
}

// With hundreds of connections busy, their shares shrink so that a round of turns takes about one
// drain: 300 connections with 100 commands of 2 us each have all had a turn by the end of the
// second tick (with full shares of 250 us a turn would take all 100 commands, and a round three
// drains).
TEST_F(GameLoopTest, ManyBusyConnectionsShareADrainSoThatARoundFitsInIt) {
    constexpr std::uint64_t kBusy = 300;
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(kBusy * 100);
    loop::GameLoop loop(make_world(), std::move(rx), no_saves(), {&stub_systems, &labelled_process, &fake_now});
    for (std::uint64_t conn = 1; conn <= kBusy; ++conn) {
        const std::string label = "c" + std::to_string(conn);
        g_cost_of[label] = 2us;
        for (int i = 0; i < 100; ++i) {
            tx.try_send(loop::GameCommand{loop::GameCommand::Message{conn, ClientMessage::Connect{label}}});
        }
    }
    loop.run_tick();
    loop.run_tick();
    std::set<std::string> served(g_events.begin(), g_events.end());
    served.erase("systems 0");
    served.erase("systems 1");
    EXPECT_EQ(served.size(), kBusy);
    EXPECT_LT(g_events.size(), kBusy * 100) << "commands are still waiting";
}

// A turn cut short by the drain budget goes on first in the next tick, before the others' turns.
TEST_F(GameLoopTest, ATurnCutByTheBudgetGoesOnFirstInTheNextTick) {
    g_cost_of = {{"0a", 19'900us}, {"1a", 100us}, {"1b", 10us}, {"1c", 10us}, {"2a", 10us}};
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(64);
    loop::GameLoop loop(make_world(), std::move(rx), no_saves(), {&stub_systems, &labelled_process, &fake_now});
    for (const auto& [conn, label] : std::vector<std::pair<std::uint64_t, std::string>>{
             {0, "0a"}, {1, "1a"}, {1, "1b"}, {1, "1c"}, {2, "2a"}}) {
        tx.try_send(loop::GameCommand{loop::GameCommand::Message{conn, ClientMessage::Connect{label}}});
    }
    loop.run_tick();
    loop.run_tick();
    EXPECT_EQ(g_events, (std::vector<std::string>{"0a", "1a", "systems 0", "1b", "1c", "2a", "systems 1"}));
}

// Each executed message settles its place in the connection's request window, so that the
// connection's reader may let the next message in.
TEST_F(GameLoopTest, AnExecutedMessageFreesItsPlaceInTheRequestWindow) {
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(64);
    loop::GameLoop loop(make_world(), std::move(rx), no_saves(), hooks());
    auto [out_tx, out_rx] = make_bounded_queue<OutboundItem>(outbound_limits());
    OutboundGate gate = out_tx.gate();
    tx.try_send(loop::GameCommand{loop::GameCommand::Register{1, std::move(out_tx)}});
    for (std::size_t i = 0; i < kRequestWindow; ++i) gate.admit();
    tx.try_send(loop::GameCommand{loop::GameCommand::Message{1, ClientMessage{}}});
    logging::Capture cap;
    bool woken = false;
    EXPECT_FALSE(gate.room_or_wait([&] { woken = true; }));
    loop.run_tick();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(gate.room_or_wait([] {}));
}

// What the layers above the world keep between ticks is the loop's own: every tick hands the steps
// the same state, and a SaveGame is written by the loop's saves and answered at a later tick.
const systems::State* g_seen_state = nullptr;
void state_checking_systems(GameWorld&, ConnectionManager&, systems::State& state, std::uint64_t) {
    if (g_seen_state) {
        EXPECT_EQ(g_seen_state, &state);
    }
    g_seen_state = &state;
}

TEST_F(GameLoopTest, EveryTickHandsTheStepsTheLoopsOwnState) {
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(16);
    g_seen_state = nullptr;
    loop::GameLoop loop(make_world(), std::move(rx), no_saves(), {&state_checking_systems, &stub_process, &fake_now});
    for (int i = 0; i < 3; ++i) loop.run_tick();
    EXPECT_EQ(g_seen_state, &loop.systems_state());
}

TEST_F(GameLoopTest, ASaveGameIsWrittenByTheLoopsSavesAndAnsweredAtALaterTick) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(testing::TempDir()) / "voskel_game_loop_saves";
    fs::remove_all(folder);
    auto [tx, rx] = make_bounded_queue<loop::GameCommand>(16);
    auto h = loop::GameLoopHooks::real();
    h.now = &fake_now;
    loop::GameLoop loop(make_world(1), std::move(rx), std::make_unique<commands::SaveService>(folder), h);
    auto [out_tx, out_rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    tx.try_send(loop::GameCommand{loop::GameCommand::Register{3, std::move(out_tx)}});
    tx.try_send(loop::GameCommand{loop::GameCommand::Message{3, ClientMessage{ClientMessage::SaveGame{}}}});
    logging::Capture cap;
    loop.run_tick();
    OutboundItem item;
    EXPECT_EQ(out_rx.try_receive(item), RecvStatus::Empty);  // written off the loop, answered later
    loop.saves().wait();
    loop.run_tick();
    ASSERT_EQ(out_rx.try_receive(item), RecvStatus::Item);
    EXPECT_EQ(std::get<ServerMessage>(item), ServerMessage{ServerMessage::SaveComplete{}});
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(cap.contains("[save] World saved to " + files[0].string()));
    fs::remove_all(folder);
}

}  // namespace
