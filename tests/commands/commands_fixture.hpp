#pragma once
// A world on the bundled data, a connection manager and registered connections whose replies a
// test reads: the fixture of the command tests that play whole commands; and the registering and
// reading of a connection that every command test shares.

#include "base/bounded_queue.hpp"
#include "base/metrics.hpp"
#include "commands/save.hpp"
#include "commands/commands.hpp"
#include "common/bundled_world.hpp"
#include "connections/connection_manager.hpp"
#include "events/events.hpp"
#include "world/core/game_world.hpp"
#include "world/spawn.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

using bundled::at;

// Registers a connection under `id`; the receiving end reads what is queued for it.
inline OutboundReceiver register_client(ConnectionManager& cm, std::uint64_t id) {
    auto q = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    cm.register_connection(id, std::move(q.first));
    return std::move(q.second);
}

// Every message queued for a connection so far, taken off its queue.
inline std::vector<ServerMessage> take_all(OutboundReceiver& rx) {
    std::vector<ServerMessage> got;
    OutboundItem item;
    while (rx.try_receive(item) == RecvStatus::Item) got.push_back(std::get<ServerMessage>(item));
    return got;
}

inline ColonistSetup colonist(std::string first, std::string last) { return ColonistSetup{first, last, 10, 2}; }

// A world, a connection manager and registered connections whose replies the test reads.
class CommandsTest : public testing::Test {
protected:
    CommandsTest() : world(bundled::registry(), bundled::all_events(), ChaCha12::from_seed_u64(7)) {
        world.current_tick = 77;
    }

    void connect_client(std::uint64_t id) { replies.emplace(id, register_client(cm, id)); }

    // Runs one command and gives what the connection received for it.
    std::vector<ServerMessage> run(std::uint64_t id, ClientMessage::Value message) {
        commands::process_message(id, ClientMessage{std::move(message)}, world, cm, saves, metrics);
        return take_all(replies.at(id));
    }
    ServerMessage one(std::uint64_t id, ClientMessage::Value message) {
        auto got = run(id, std::move(message));
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? ServerMessage{} : got.front();
    }
    static ServerMessage error(std::string text) { return ServerMessage::Error{std::move(text)}; }

    void embark(std::uint64_t id, const std::string& name) {
        one(id, ClientMessage::Connect{name});
        auto r = one(id, ClientMessage::InitializeNewPlayer{"", {colonist("Ada", "One"), colonist("Bo", "Two"),
                                                                 colonist("Cy", "Three")}});
        ASSERT_EQ(r, ServerMessage{ServerMessage::PlayerInitialized{"map_" + name}});
    }

    GameWorld world;
    ConnectionManager cm;
    base::metrics::MetricsState metrics;
    commands::SaveService saves{commands::no_save_folder()};
    std::map<std::uint64_t, OutboundReceiver> replies;
};
