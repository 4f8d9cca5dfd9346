#include "network/connection.hpp"

#include "limits.hpp"
#include "log.hpp"
#include "network/handshake.hpp"
#include "network/queue_await.hpp"
#include "network/watchdog.hpp"
#include "network/websocket.hpp"
#include "network/writer.hpp"
#include "wire/debug_text.hpp"
#include "wire/decode.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace network {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

std::atomic<std::size_t> g_open_connections{0};

// One received message: a decoded client message becomes a command (logged first, its text form cut
// to limits::kLoggedMessageChars) that holds `memory`, the message's share of the decoding budget; an
// undecodable binary message is logged and dropped; any other kind is dropped without a line.
// Empties `buffer`.
std::optional<server::GameCommand> decode_frame(bool binary, beast::flat_buffer& buffer, std::uint64_t conn_id,
                                                MemoryBudget::Ticket& memory) {
    std::optional<server::GameCommand> command;
    if (binary) {
        auto data = buffer.cdata();
        std::span<const std::uint8_t> payload(static_cast<const std::uint8_t*>(data.data()), data.size());
        auto decoded = decode_client_message(payload);
        if (decoded.ok()) {
            logging::log("[conn {}] {}", conn_id, debug_text(decoded.value(), limits::kLoggedMessageChars));
            command = server::GameCommand{
                server::GameCommand::Message{conn_id, std::move(decoded).value(), std::move(memory)}};
        } else {
            logging::log("[conn {}] decode error: {} ({} bytes)", conn_id, decoded.error().text, payload.size());
        }
    }
    buffer.clear();
    // A large message must not keep its memory for the rest of the connection.
    constexpr std::size_t kKeptReadBuffer = 64 * 1024;
    if (buffer.capacity() > kKeptReadBuffer) buffer.shrink_to_fit();
    return command;
}

// Waits until the connection's outbound queue has room for the reply to one more message (or the
// watchdog has closed the connection). While it waits, nothing more is read from the client: a
// client that sends faster than it reads is slowed, and loses no reply.
asio::awaitable<void> wait_for_room(OutboundGate& gate, const ConnectionWatch& watch) {
    std::shared_ptr<Signal> signal;
    while (!watch.closed) {
        signal = std::make_shared<Signal>();
        if (gate.room_or_wait([signal] { signal->fire(); })) break;
        co_await signal->wait();
    }
}

// Reads the next whole message into `buffer` in parts, noting when its first part arrived so that
// the watchdog can hold it to the message deadline.
asio::awaitable<void> read_message(Ws& ws, beast::flat_buffer& buffer, ConnectionWatch& watch,
                                   beast::error_code& ec) {
    do {
        co_await ws.async_read_some(buffer, 0, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        if (!watch.message_started) watch.message_started = std::chrono::steady_clock::now();
    } while (!ws.is_message_done());
    watch.message_started.reset();
}

asio::awaitable<void> handle_connection(tcp::socket socket, std::string peer, std::uint64_t conn_id,
                                        server::CommandSender commands, ConnectionLimits time_limits) {
    // The socket closes when both the reader and the writer have let go of it; only then is its
    // descriptor free for the next connection.
    std::shared_ptr<Ws> ws(new Ws(std::move(socket)), [](Ws* w) {
        delete w;
        --g_open_connections;
    });
    beast::error_code ec;

    co_await accept_handshake(*ws, time_limits.handshake, ec);
    if (ec) {
        logging::log("[{}] WS handshake failed: {}", peer, ec.message());
        co_return;
    }
    // Connected clients have no idle limit and get no pings (the watchdog holds them to the limits
    // of a started message and of a full outbound queue).
    beast::get_lowest_layer(*ws).expires_never();
    ws->set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(),
                                                   false});
    // Also the largest frame: a frame is never larger than its message.
    ws->read_message_max(limits::kMaxMessageBytes);
    ws->binary(true);
    // One message per frame: the layer would otherwise cut every message above its 4 KiB write
    // buffer into continuation frames.
    ws->auto_fragment(false);
    logging::log("[{}] conn_id={} connected", peer, conn_id);

    // (No structured bindings here: g++ 12 mishandles them across a coroutine's suspension points.)
    auto outbound = make_bounded_queue<OutboundItem>(outbound_limits());
    OutboundSender out_tx = std::move(outbound.first);
    OutboundReceiver out_rx = std::move(outbound.second);
    OutboundGate gate = out_tx.gate();
    auto watch = std::make_shared<ConnectionWatch>(ws->get_executor());
    // If the game loop is gone the Register (and with it the sending end) is dropped, and the
    // writer finds its queue closed at once.
    server::GameCommand reg{server::GameCommand::Register{conn_id, std::move(out_tx)}};
    co_await send_waiting(commands, reg);
    reg.value = server::GameCommand::Unregister{};
    start_writer(ws, std::move(out_rx), watch);
    start_watchdog(ws, watch, gate, conn_id, time_limits);

    beast::flat_buffer buffer;
    std::optional<server::GameCommand> pending;
    MemoryBudget::Ticket memory;
    SendStatus sent = SendStatus::Sent;
    for (;;) {
        co_await wait_for_room(gate, *watch);
        if (watch->closed) break;
        co_await read_message(*ws, buffer, *watch, ec);
        if (ec == websocket::error::closed) break;  // the closing handshake is done
        if (ec) {
            // A close by the watchdog has written its own line.
            if (!watch->closed) logging::log("[conn {}] read error: {}", conn_id, ec.message());
            break;
        }
        // Decoding waits for room in the budget; meanwhile this connection reads nothing more.
        if (ws->got_binary()) memory = co_await take_waiting(decoding_budget(), decoding_share(buffer.size()));
        pending = decode_frame(ws->got_binary(), buffer, conn_id, memory);
        memory = MemoryBudget::Ticket();  // an undecodable message gives its share back at once
        if (pending) {
            // The message counts against the connection's request window until the game loop has
            // executed it; one dropped on the way (the loop is gone) is given back at once.
            gate.admit();
            sent = co_await send_waiting(commands, *pending);
            if (sent != SendStatus::Sent) gate.settle();
        }
        pending.reset();
    }
    watch->task_ended();
    server::GameCommand unregister{server::GameCommand::Unregister{conn_id}};
    co_await send_waiting(commands, unregister);
    logging::log("[{}] conn_id={} disconnected", peer, conn_id);
}

}  // namespace

void start_connection(tcp::socket socket, std::string peer, std::uint64_t conn_id, server::CommandSender commands,
                      ConnectionLimits time_limits) {
    ++g_open_connections;
    auto ex = socket.get_executor();
    asio::co_spawn(ex, handle_connection(std::move(socket), std::move(peer), conn_id, std::move(commands), time_limits),
                   asio::detached);
}

std::size_t open_connections() { return g_open_connections.load(); }

MemoryBudget& decoding_budget() {
    static MemoryBudget budget(limits::kDecodeBudgetBytes);
    return budget;
}

std::size_t decoding_share(std::size_t bytes) {
    // A small message is reckoned with room for the command around it.
    constexpr std::size_t kCommandBytes = 64;
    return (bytes + kCommandBytes) * limits::kDecodedBytesPerByte;
}

}  // namespace network
