#include "connections/connection_manager.hpp"
#include "footprint.hpp"
#include "base/limits.hpp"

#include "log.hpp"
#include "serialized_entity.hpp"
#include "text_escape.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;


// Registers `id` and returns the receiving end its writer would hold.
OutboundReceiver add(ConnectionManager& cm, std::uint64_t id) {
    auto [tx, rx] = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    cm.register_connection(id, std::move(tx));
    return std::move(rx);
}

// Everything waiting in a queue, as the messages the writer would send.
std::vector<ServerMessage> drain(OutboundReceiver& rx) {
    std::vector<ServerMessage> out;
    OutboundItem item;
    while (rx.try_receive(item) == RecvStatus::Item) out.push_back(std::get<ServerMessage>(item));
    return out;
}

ServerMessage clock(std::uint64_t t) { return ServerMessage::WorldClock{t}; }

// The lines gathered for the tick's batch are written before anything is queued for a client: a
// client that reads a reply finds the lines written ahead of it in the log.
TEST(ConnectionManager, LinesGatheredBeforeASendAreWrittenBeforeItIsQueued) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const auto written = [&] {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
        return out;
    };
    const std::vector<std::pair<const char*, std::function<void(ConnectionManager&)>>> sends = {
        {"reply", [](ConnectionManager& cm) { cm.reply_to(1, ServerMessage::Pong{}); }},
        {"send", [](ConnectionManager& cm) { cm.send_to(1, clock(5)); }},
        {"shared bytes", [](ConnectionManager& cm) { cm.try_send_shared(1, std::make_shared<const std::vector<std::uint8_t>>(3, 0)); }},
    };
    for (const auto& [what, send] : sends) {
        ConnectionManager cm;
        auto rx = add(cm, 1);
        {
            logging::LineBatch batch(fds[1]);
            logging::log("[test] before the {}", what);
            EXPECT_EQ(written(), "") << what << ": gathered";
            send(cm);
            EXPECT_EQ(written(), fmt::format("[test] before the {}\n", what)) << what;
            OutboundItem item;
            EXPECT_EQ(rx.try_receive(item), RecvStatus::Item) << what;
            logging::log("[test] after");
            cm.send_to(2, clock(6));  // no such connection: nothing is queued, nothing written
            EXPECT_EQ(written(), "") << what;
        }
        EXPECT_EQ(written(), "[test] after\n") << what << ": written when the batch ends";
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(ConnectionManager, RegisterSendAndUnregister) {
    logging::Capture cap;
    ConnectionManager cm;
    auto rx = add(cm, 3);
    cm.send_to(3, ServerMessage::Pong{});
    cm.send_to(9, ServerMessage::Pong{});  // never registered: silent
    cm.unregister_connection(3);
    cm.send_to(3, ServerMessage::Ok{});     // unregistered: silent
    cm.unregister_connection(42);           // unknown: only the line
    EXPECT_EQ(cap.lines(), (Lines{"[net] Connection 3 registered", "[net] Connection 3 unregistered",
                                  "[net] Connection 42 unregistered"}));
    // The queue was closed by the unregister; what was queued is still delivered first.
    OutboundItem item;
    ASSERT_EQ(rx.try_receive(item), RecvStatus::Item);
    EXPECT_EQ(std::get<ServerMessage>(item), ServerMessage{ServerMessage::Pong{}});
    EXPECT_EQ(rx.try_receive(item), RecvStatus::Closed);
}

TEST(ConnectionManager, AStalledWriterKeepsTheFirst256InOrderAndEveryFurtherOneIsLogged) {
    ConnectionManager cm;
    auto rx = add(cm, 1);
    logging::Capture cap;
    for (std::uint64_t i = 0; i < 259; ++i) cm.send_to(1, clock(i));
    EXPECT_EQ(cap.lines(), Lines(3, "[net] Failed to send to connection 1"));
    auto got = drain(rx);
    ASSERT_EQ(got.size(), 256u);
    for (std::uint64_t i = 0; i < 256; ++i) EXPECT_EQ(got[i], clock(i));
    // Once the writer has caught up, messages flow again.
    cm.send_to(1, clock(1000));
    EXPECT_EQ(drain(rx), std::vector<ServerMessage>{clock(1000)});
}

TEST(ConnectionManager, AnEndedWriterMakesEverySendFailUntilUnregister) {
    ConnectionManager cm;
    auto rx = add(cm, 5);
    rx.reset();  // the writer task ended
    logging::Capture cap;
    cm.send_to(5, ServerMessage::Pong{});
    cm.send_to(5, ServerMessage::Pong{});
    EXPECT_FALSE(cm.try_send_shared(5, std::make_shared<const std::vector<std::uint8_t>>()));
    EXPECT_EQ(cap.lines(), Lines(2, "[net] Failed to send to connection 5"));
}

TEST(ConnectionManager, RegisteringAnIdAgainReplacesAndClosesTheEarlierQueue) {
    ConnectionManager cm;
    auto first = add(cm, 7);
    auto second = add(cm, 7);
    cm.send_to(7, ServerMessage::Ok{});
    OutboundItem item;
    EXPECT_EQ(first.try_receive(item), RecvStatus::Closed);
    EXPECT_EQ(drain(second), std::vector<ServerMessage>{ServerMessage::Ok{}});
}

TEST(ConnectionManager, JoiningAndLeavingRooms) {
    ConnectionManager cm;
    auto rx1 = add(cm, 1);
    auto rx2 = add(cm, 2);
    logging::Capture cap;
    cm.join_room(1, "map_a");
    cm.join_room(1, "map_a");
    cm.join_room(1, "map_b");
    cm.join_room(2, "map_a");
    EXPECT_EQ(cap.lines(), (Lines{"[net] Connection 1 joined room 'map_a'", "[net] Connection 1 joined room 'map_a'",
                                  "[net] Connection 1 joined room 'map_b'", "[net] Connection 2 joined room 'map_a'"}));
    EXPECT_EQ(cm.rooms.at("map_a").size(), 2u);

    cap.clear();
    cm.leave_room(2, "map_b");        // not a member
    cm.leave_room(2, "map_nowhere");  // no such room
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_FALSE(cm.rooms.contains("map_nowhere"));
    EXPECT_EQ(cm.rooms.at("map_b").size(), 1u);

    cm.broadcast_to_room("map_a", ServerMessage::Ok{});
    EXPECT_EQ(drain(rx1), std::vector<ServerMessage>{ServerMessage::Ok{}});
    EXPECT_EQ(drain(rx2), std::vector<ServerMessage>{ServerMessage::Ok{}});

    cm.leave_room(1, "map_b");
    EXPECT_EQ(cm.first_room_for_conn(1), "map_a");
    cm.leave_room(1, "map_a");
    EXPECT_EQ(cm.first_room_for_conn(1), std::nullopt);
}

TEST(ConnectionManager, ARoomLeftEmptyBehavesAsAbsent) {
    ConnectionManager cm;
    auto rx1 = add(cm, 1);
    auto rx2 = add(cm, 2);
    cm.players[2] = "bob";
    cm.join_room(1, "map_x");
    cm.unregister_connection(1);
    logging::Capture cap;
    cm.broadcast_to_room("map_x", ServerMessage::Ok{});
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_FALSE(cm.rooms.contains("map_x"));  // removed, not kept as an empty set
    EXPECT_EQ(cm.first_room_for_conn(2), std::nullopt);
    auto rows = cm.debug_connection_list();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].subscribed_areas.empty());
    EXPECT_TRUE(drain(rx2).empty());
}

TEST(ConnectionManager, DebugConnectionList) {
    ConnectionManager cm;
    std::vector<OutboundReceiver> keep;
    for (std::uint64_t id : {4, 1, 9, 2}) keep.push_back(add(cm, id));
    cm.players[9] = "zed";
    cm.players[1] = "ann";
    cm.players[4] = "old";
    cm.players[4] = "new";  // a second Connect rebinds the name
    cm.join_room(1, "map_b");
    cm.join_room(1, "map_a");
    cm.join_room(2, "map_a");  // no player name: no row
    cm.join_room(9, "map_c");
    cm.join_room(9, "map_b");
    cm.leave_room(9, "map_c");
    auto rows = cm.debug_connection_list();
    std::vector<DebugConnectionInfo> expected = {
        {"ann", 1, {"map_a", "map_b"}},
        {"new", 4, {}},
        {"zed", 9, {"map_b"}},
    };
    EXPECT_EQ(rows, expected);
    cm.unregister_connection(9);
    EXPECT_FALSE(cm.players.contains(9));
    EXPECT_EQ(cm.debug_connection_list().size(), 2u);
}

TEST(ConnectionManager, AConnectionJoinsAtMost256RoomsAndLeavesItsOwnOnUnregister) {
    ConnectionManager cm;
    auto rx1 = add(cm, 1);
    auto rx2 = add(cm, 2);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(cm.join_room(1, "r" + std::to_string(i)));
    cm.join_room(2, "r0");
    cm.join_room(2, "mine");
    logging::Capture cap;
    EXPECT_TRUE(cm.can_join(1, "r7"));  // a member already
    EXPECT_FALSE(cm.can_join(1, "r256"));
    EXPECT_FALSE(cm.join_room(1, "r256"));
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_FALSE(cm.rooms.contains("r256"));
    EXPECT_TRUE(cm.join_room(1, "r7"));
    EXPECT_EQ(cap.lines(), Lines{"[net] Connection 1 joined room 'r7'"});
    EXPECT_EQ(cm.rooms_of.at(1).size(), 256u);
    EXPECT_TRUE(cm.can_join(2, "r256"));  // the bound is per connection

    cm.unregister_connection(1);
    EXPECT_FALSE(cm.rooms_of.contains(1));
    EXPECT_EQ(cm.rooms.size(), 2u);
    EXPECT_EQ(cm.rooms.at("r0"), std::unordered_set<std::uint64_t>{2});
    EXPECT_EQ(cm.rooms_of.at(2), (std::set<std::string, std::less<>>{"mine", "r0"}));
    EXPECT_EQ(cm.first_room_for_conn(2), "mine");
    cm.leave_room(2, "mine");
    cm.leave_room(2, "r0");
    EXPECT_TRUE(cm.rooms.empty());
    EXPECT_TRUE(cm.rooms_of.empty());
}

TEST(ConnectionManager, SharedBytesAreQueuedAsTheSameBuffer) {
    ConnectionManager cm;
    auto rx1 = add(cm, 1);
    auto rx2 = add(cm, 2);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0xa4, 'P', 'o', 'n', 'g'});
    EXPECT_TRUE(cm.try_send_shared(1, bytes));
    EXPECT_TRUE(cm.try_send_shared(2, bytes));
    EXPECT_FALSE(cm.try_send_shared(3, bytes));
    OutboundItem a, b;
    ASSERT_EQ(rx1.try_receive(a), RecvStatus::Item);
    ASSERT_EQ(rx2.try_receive(b), RecvStatus::Item);
    EXPECT_EQ(std::get<SharedBytes>(a).get(), bytes.get());
    EXPECT_EQ(std::get<SharedBytes>(b).get(), bytes.get());
}

using Members = std::vector<std::pair<OutboundSender*, std::uint64_t>>;

// The subscribers' queues of an area as the string-keyed tables give them: its room's members,
// those without a registered connection left out, by id.
Members looked_up(ConnectionManager& cm, const std::string& area) {
    Members out;
    auto room = cm.rooms.find(area);
    if (room == cm.rooms.end()) return out;
    for (std::uint64_t id : room->second) {
        if (auto conn = cm.connections.find(id); conn != cm.connections.end()) out.emplace_back(&conn->second, id);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return out;
}

// The same of the manager's kept list (in no given order), each member once.
Members kept(ConnectionManager& cm, AreaId id, const std::string& area) {
    Members out;
    for (const Subscriber& s : cm.subscribers(id, area)) {
        EXPECT_NE(s.dropped, nullptr);
        out.emplace_back(s.queue, s.conn_id);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return out;
}

TEST(ConnectionManager, KeptSubscribersFollowTheRoomsThroughJoinsLeavesAndCloses) {
    logging::Capture cap;
    ConnectionManager cm;
    std::vector<OutboundReceiver> writers;
    const auto open = [&](std::uint64_t id) { writers.push_back(add(cm, id)); };
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Step> steps{
        {"nothing yet", [] {}},
        {"three connections", [&] { open(1), open(2), open(3); }},
        {"two join a", [&] { cm.join_room(1, "a"), cm.join_room(2, "a"); }},
        {"one joins b, one joins a again", [&] { cm.join_room(3, "b"), cm.join_room(1, "a"); }},
        {"many join a", [&] { for (std::uint64_t id = 10; id < 30; ++id) open(id), cm.join_room(id, "a"); }},
        {"a member that is not registered", [&] { cm.join_room(7, "b"); }},
        {"it registers", [&] { open(7); }},
        {"one leaves a", [&] { cm.leave_room(1, "a"); }},
        {"leaving a room it is not in", [&] { cm.leave_room(3, "a"); }},
        {"one closes", [&] { cm.unregister_connection(2); }},
        {"b's last members close", [&] { cm.unregister_connection(3), cm.unregister_connection(7); }},
        {"a closed one comes back", [&] { open(2), cm.join_room(2, "b"); }},
        {"a queue replaced under its id", [&] { open(2); }},
        {"many leave a", [&] { for (std::uint64_t id = 10; id < 25; ++id) cm.leave_room(id, "a"); }},
        {"c joined", [&] { cm.join_room(1, "c"); }},
        {"leaves and joins again at once", [&] { cm.leave_room(27, "a"), cm.join_room(27, "a"), cm.join_room(27, "a"); }},
        {"a member of two rooms closes", [&] { cm.join_room(28, "b"), cm.unregister_connection(28); }},
    };
    // Area ids as a world gives them.
    const std::vector<std::pair<AreaId, std::string>> areas{{AreaId{0}, "a"}, {AreaId{1}, "b"}, {AreaId{2}, "d"}};
    for (const Step& step : steps) {
        step.run();
        for (int look = 0; look < 2; ++look) {
            for (const auto& [id, area] : areas) {
                EXPECT_EQ(kept(cm, id, area), looked_up(cm, area)) << step.what << ", area " << area;
            }
        }
    }
    // An area that gets its id after its room was joined finds the room as it is, and follows it; the
    // lists kept for the other ids are still theirs.
    for (int look = 0; look < 2; ++look) EXPECT_EQ(kept(cm, AreaId{3}, "c"), looked_up(cm, "c"));
    cm.join_room(25, "c");
    cm.leave_room(26, "a");
    EXPECT_EQ(kept(cm, AreaId{3}, "c"), looked_up(cm, "c"));
    EXPECT_FALSE(looked_up(cm, "c").empty());
    for (const auto& [id, area] : areas) EXPECT_EQ(kept(cm, id, area), looked_up(cm, area)) << area;
}

TEST(ConnectionManager, ControlCharactersInRoomNamesAreEscapedInTheLine) {
    ConnectionManager cm;
    auto rx = add(cm, 1);
    logging::Capture cap;
    cm.join_room(1, "map_x\n[net] Connection 1 unregistered");
    EXPECT_EQ(cap.lines(), Lines{"[net] Connection 1 joined room 'map_x\\n[net] Connection 1 unregistered'"});
    EXPECT_TRUE(cm.rooms.contains("map_x\n[net] Connection 1 unregistered"));  // the room keeps the real name
}

// A connection's own queue, as the connection task makes it: a client that keeps sending and never
// reads finds every reply to the commands let in, while what the loop sends on its own (clocks,
// room messages) stops at the bounds.
// Registers `id` with a queue of a connection's limits; gives the gate its reader would hold.
OutboundGate add_limited(ConnectionManager& cm, std::uint64_t id, OutboundReceiver& rx) {
    auto queue = make_bounded_queue<OutboundItem>(outbound_limits());
    OutboundGate gate = queue.first.gate();
    cm.register_connection(id, std::move(queue.first));
    rx = std::move(queue.second);
    return gate;
}

TEST(ConnectionManager, RepliesToAdmittedCommandsFindRoomWhereOtherMessagesAreDropped) {
    logging::Capture cap;
    ConnectionManager cm;
    OutboundReceiver rx;
    OutboundGate gate = add_limited(cm, 4, rx);
    for (std::size_t i = 0; i < kOutboundCapacity; ++i) cm.send_to(4, clock(i));
    EXPECT_FALSE(gate.room_or_wait([] {})) << "a full queue lets no further command in";
    cm.send_to(4, clock(999));
    for (std::size_t i = 0; i < kRequestWindow; ++i) cm.reply_to(4, ServerMessage::Pong{});
    EXPECT_EQ(cap.lines(), (Lines{"[net] Connection 4 registered", "[net] Failed to send to connection 4"}));
    const auto got = drain(rx);
    ASSERT_EQ(got.size(), kOutboundCapacity + kRequestWindow);
    EXPECT_EQ(got.back(), ServerMessage{ServerMessage::Pong{}});
}

TEST(ConnectionManager, SettlingACommandFreesItsPlaceInTheWindow) {
    logging::Capture cap;
    ConnectionManager cm;
    OutboundReceiver rx;
    OutboundGate gate = add_limited(cm, 4, rx);
    for (std::size_t i = 0; i < kRequestWindow; ++i) gate.admit();
    bool woken = false;
    EXPECT_FALSE(gate.room_or_wait([&] { woken = true; }));
    cm.settle(4);
    EXPECT_TRUE(woken);
    cm.settle(77);  // not registered: nothing
}

// The byte bound counts what a queued message really holds (each block as allocated), so a client
// that does not read pins at most 16 MiB of large replies however few messages that is.
TEST(ConnectionManager, TheOutboundWeightIsWhatAnItemHolds) {
    ServerMessage::AreaState small;
    ServerMessage::AreaState large;
    large.entities.resize(100);
    for (auto& e : large.entities) e.id = std::string(36, 'e');
    const std::size_t small_weight = outbound_weight(OutboundItem{ServerMessage{small}});
    const std::size_t large_weight = outbound_weight(OutboundItem{ServerMessage{large}});
    EXPECT_GE(small_weight, sizeof(ServerMessage));
    EXPECT_GE(large_weight, small_weight + 100 * (sizeof(SerializedEntity) + 37));
    // Each 36-character id takes a 48-byte block (37 bytes, a header, rounded to 16).
    EXPECT_EQ(large_weight - small_weight,
              footprint::allocated_block(large.entities.capacity() * sizeof(SerializedEntity)) + 100 * 48);
    // Shared bytes: their block (1,234 + 8 rounded to 16) and the one of the list and its count.
    EXPECT_EQ(outbound_weight(OutboundItem{std::make_shared<const std::vector<std::uint8_t>>(1234)}), 1248u + 48u);

    auto [tx, rx] = make_bounded_queue<OutboundItem>(outbound_limits());
    const std::size_t fit = kOutboundMaxBytes / large_weight;
    for (std::size_t i = 0; i < fit; ++i) ASSERT_EQ(tx.try_send(OutboundItem{ServerMessage{large}}), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(OutboundItem{ServerMessage{large}}), SendStatus::Full);
    EXPECT_LT(fit, kOutboundCapacity) << "the byte bound, not the count, stops these";
}

TEST(EscapeControl, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"plain 'text' \\ \"q\"", "plain 'text' \\ \"q\""},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("x\0y", 3), "x\\0y"},
        {"\x1b[31m", "\\u{1b}[31m"},
        {"del\x7f", "del\\u{7f}"},
        {"c1\xc2\x85!", "c1\\u{85}!"},
        {"\xc3\xa9t\xc3\xa9 \xe2\x80\xa8", "\xc3\xa9t\xc3\xa9 \xe2\x80\xa8"},
        {"bad\xff\xc2", "bad\xff\xc2"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(escape_control(in), out) << testing::PrintToString(in);
}

}  // namespace

namespace {

// The subscriber entry of a registered member of `area`.
Subscriber member(ConnectionManager& cm, AreaId area_id, const std::string& area, std::uint64_t id) {
    for (const Subscriber& s : cm.subscribers(area_id, area)) {
        if (s.conn_id == id) return s;
    }
    ADD_FAILURE() << "connection " << id << " is no member of " << area;
    return Subscriber{};
}

}  // namespace

// A connection's dropped state updates write 20 lines a second; the rest are counted once a second
// while it lasts, per connection, and what is left is counted when the connection ends.
TEST(ConnectionManager, DroppedUpdatesWriteTwentyLinesASecondPerConnectionAndCountTheRest) {
    using Clock = ConnectionManager::LineClock;
    ConnectionManager cm;
    auto rx1 = add(cm, 1);
    auto rx2 = add(cm, 2);
    cm.join_room(1, "a");
    cm.join_room(2, "a");
    const Subscriber one = member(cm, AreaId{0}, "a", 1);
    const Subscriber two = member(cm, AreaId{0}, "a", 2);
    const Clock::time_point t0 = Clock::now();
    const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    const std::string failed = "[net] Failed to send state update to subscriber";
    const auto count = [](const Lines& lines, const std::string& line) {
        return std::count(lines.begin(), lines.end(), line);
    };

    logging::Capture cap;
    for (int i = 0; i < 25; ++i) cm.drop_update(one, at(i));
    for (int i = 0; i < 3; ++i) cm.drop_update(two, at(i));
    cm.report_dropped_updates(at(500));
    EXPECT_EQ(count(cap.lines(), failed), 23);  // 20 of one, 3 of two
    EXPECT_EQ(cap.lines().size(), 23u) << "no count within the second";

    cap.clear();
    cm.report_dropped_updates(at(1000));
    EXPECT_EQ(cap.lines(), Lines{"[net] 5 more state updates to conn 1 dropped"});

    // A new second writes lines again; its held-back ones are reported as it lasts, each once.
    cap.clear();
    for (int i = 0; i < 22; ++i) cm.drop_update(one, at(1100 + i));
    cm.report_dropped_updates(at(1500));
    cm.report_dropped_updates(at(2200));
    cm.report_dropped_updates(at(2300));
    EXPECT_EQ(count(cap.lines(), failed), 20);
    EXPECT_EQ(count(cap.lines(), "[net] 2 more state updates to conn 1 dropped"), 1);

    // At the end of the connection what is held back is counted at once.
    for (int i = 0; i < 30; ++i) cm.drop_update(one, at(3000 + i));
    cap.clear();
    cm.unregister_connection(1);
    EXPECT_EQ(cap.lines(), (Lines{"[net] Connection 1 unregistered", "[net] 10 more state updates to conn 1 dropped"}));
    cap.clear();
    cm.report_dropped_updates(at(10000));
    cm.unregister_connection(2);
    EXPECT_EQ(cap.lines(), Lines{"[net] Connection 2 unregistered"}) << "nothing held back";
}

// Many connections that do not read write no more dropped-update lines together than the world-wide
// bound; what it holds back is counted in each connection's own line, so no dropped update goes
// uncounted.
TEST(ConnectionManager, DroppedUpdateLinesOfAllConnectionsStayWithinTheWorldWideBound) {
    using Clock = ConnectionManager::LineClock;
    constexpr std::uint64_t kConnections = 15;
    constexpr std::size_t kDrops = base::limits::kLogLinesPerSecond;
    static_assert(kConnections * kDrops > base::limits::kDroppedUpdateLinesPerSecond);
    ConnectionManager cm;
    std::vector<decltype(add(cm, 1))> queues;
    for (std::uint64_t id = 1; id <= kConnections; ++id) {
        queues.push_back(add(cm, id));
        cm.join_room(id, "a");
    }
    std::vector<Subscriber> members;
    for (std::uint64_t id = 1; id <= kConnections; ++id) members.push_back(member(cm, AreaId{0}, "a", id));
    const Clock::time_point t0 = Clock::now();

    logging::Capture cap;
    for (std::size_t i = 0; i < kDrops; ++i) {
        for (const Subscriber& s : members) cm.drop_update(s, t0 + std::chrono::milliseconds(i));
    }
    cm.report_dropped_updates(t0 + std::chrono::milliseconds(1000));
    const std::regex more(R"(^\[net\] (\d+) more state updates to conn (\d+) dropped$)");
    std::size_t failed = 0, counted = 0;
    std::set<std::string> counted_for;
    for (const std::string& line : cap.lines()) {
        std::smatch m;
        if (line == "[net] Failed to send state update to subscriber") {
            ++failed;
        } else if (std::regex_match(line, m, more)) {
            counted += std::stoul(m[1]);
            counted_for.insert(m[2]);
        } else {
            ADD_FAILURE() << "unexpected line " << line;
        }
    }
    EXPECT_EQ(failed, base::limits::kDroppedUpdateLinesPerSecond);
    EXPECT_EQ(failed + counted, kConnections * kDrops) << "every dropped update written or counted";
    EXPECT_EQ(counted_for.size(), kConnections) << "taking turns, every connection reached the spent bound";
}

// The kept lists point into the manager's tables: a queue replaced under its id stays where it was.
TEST(ConnectionManager, AConnectionReplacedUnderItsIdKeepsItsPlaceAndItsDroppedLines) {
    ConnectionManager cm;
    auto rx = add(cm, 1);
    cm.join_room(1, "a");
    const Subscriber before = member(cm, AreaId{0}, "a", 1);
    auto rx_again = add(cm, 1);
    const Subscriber after = member(cm, AreaId{0}, "a", 1);
    EXPECT_EQ(before.dropped, after.dropped);
    EXPECT_EQ(before.queue, after.queue);
}
