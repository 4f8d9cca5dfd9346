#pragma once
// What the connection tasks send to the game loop, and the queue that carries it. The network code
// sees only this and the outbound queue of a connection, never the world.

#include "client_messages.hpp"
#include "base/bounded_queue.hpp"
#include "connections/connection_manager.hpp"
#include "base/memory_budget.hpp"

#include <cstddef>
#include <cstdint>
#include <variant>

namespace loop {

namespace game_command {
struct Register {
    std::uint64_t conn_id = 0;
    OutboundSender sender;
};
struct Unregister {
    std::uint64_t conn_id = 0;
};
struct Message {
    std::uint64_t conn_id = 0;
    ClientMessage message;
    // The message's share of the decoding budget, given back when the command is dropped, that is
    // once the game loop has handled it.
    MemoryBudget::Ticket memory = {};
};
}  // namespace game_command

// One connection sends exactly one Register, then one Message per decoded client message, then
// exactly one Unregister.
struct GameCommand {
    using Register = game_command::Register;
    using Unregister = game_command::Unregister;
    using Message = game_command::Message;
    std::variant<Unregister, Register, Message> value;
};

using CommandSender = Sender<GameCommand>;
using CommandReceiver = Receiver<GameCommand>;
inline constexpr std::size_t kCommandCapacity = 4096;

}  // namespace loop
