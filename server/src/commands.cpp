#include "commands.hpp"

#include "log.hpp"
#include "result.hpp"
#include "server_messages.hpp"
#include "world/game_world.hpp"

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace commands {

namespace {

// What one handler sees: who asks, and the two things it may change.
struct Frame {
    std::uint64_t conn_id;
    bool connected;
    std::string player_id;
    GameWorld& world;
    ConnectionManager& connections;

    void reply(ServerMessage message) { connections.send_to(conn_id, std::move(message)); }
    void error(std::string text) { reply(ServerMessage::Error{std::move(text)}); }
};

void handle(Frame& f, const ClientMessage::Ping&) { f.reply(ServerMessage::Pong{}); }

void handle(Frame& f, const ClientMessage::SubscribeToArea& m) {
    f.connections.join_room(f.conn_id, m.area_id);
    f.reply(ServerMessage::Ok{});
}

void handle(Frame& f, const ClientMessage::UnsubscribeFromArea& m) {
    f.connections.leave_room(f.conn_id, m.area_id);
    f.reply(ServerMessage::Ok{});
}

// Commands whose handlers are not part of this build yet: nothing is sent, and the log says so.
template <class T>
void handle(Frame& f, const T&) {
    std::size_t index = ClientMessage::Value(T{}).index();
    logging::log("[conn {}] {} is not handled yet", f.conn_id, ClientMessage::kNames[index]);
}

}  // namespace

void process_message(std::uint64_t conn_id, const ClientMessage& message, GameWorld& world,
                     ConnectionManager& connections) {
    Frame frame{conn_id, false, std::string(), world, connections};
    if (auto it = connections.players.find(conn_id); it != connections.players.end()) {
        frame.connected = true;
        frame.player_id = it->second;
    }
    std::visit([&frame](const auto& m) { handle(frame, m); }, message.value);
}

}  // namespace commands
