#include "network/connection.hpp"

#include "footprint.hpp"
#include "base/limits.hpp"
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
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace network {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

using Clock = std::chrono::steady_clock;

// One received message: a decoded client message becomes a command (logged first, its text form cut
// to base::limits::kLoggedMessageChars) that holds `memory`, cut down to what the command really holds; an
// undecodable binary message is logged and dropped; any other kind is dropped without a line. The
// lines go through `lines`, the connection's limiter. Empties `buffer`.
std::optional<loop::GameCommand> decode_frame(bool binary, beast::flat_buffer& buffer, std::uint64_t conn_id,
                                                MemoryBudget::Ticket& memory, logging::LineLimiter& lines) {
    std::optional<loop::GameCommand> command;
    if (binary) {
        auto data = buffer.cdata();
        std::span<const std::uint8_t> payload(static_cast<const std::uint8_t*>(data.data()), data.size());
        auto decoded = decode_client_message(payload);
        const auto now = Clock::now();
        report_held_back(conn_id, lines.due(now));
        if (decoded.ok()) {
            if (lines.admit(now)) {
                logging::log("[conn {}] {}", conn_id, debug_text(decoded.value(), base::limits::kLoggedMessageChars));
            }
            command = loop::GameCommand{
                loop::GameCommand::Message{conn_id, std::move(decoded).value(), std::move(memory)}};
            auto& message = std::get<loop::GameCommand::Message>(command->value);
            message.memory.shrink_to(decoded_bytes(message.message));
        } else if (lines.admit(now)) {
            logging::log("[conn {}] decode error: {} ({} bytes)", conn_id, decoded.error().text, payload.size());
        }
    }
    buffer.clear();
    // A large message must not keep its memory for the rest of the connection: what stays between
    // messages is no more than a message's first read.
    if (buffer.capacity() > base::limits::kFirstReadBytes) buffer.shrink_to_fit();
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

// `bytes` more of the decoding budget into `memory`, waiting until they are granted or the connection
// is closed (then `memory` is left as it was and the caller finds `watch.closed`).
asio::awaitable<void> charge(MemoryBudget& budget, MemoryBudget::Ticket& memory,
                             const std::shared_ptr<MemoryBudget::Holder>& holder, std::size_t bytes,
                             MemoryBudget::Use use, ConnectionWatch& watch) {
    std::shared_ptr<Signal> signal = std::make_shared<Signal>();
    auto taken = budget.take(holder, bytes, use, [signal] { signal->fire(); });
    if (auto* ticket = std::get_if<MemoryBudget::Ticket>(&taken)) {
        memory.absorb(std::move(*ticket));
        co_return;
    }
    auto request = std::get<std::shared_ptr<MemoryBudget::Request>>(std::move(taken));
    watch.wake_reader = [signal] { signal->fire(); };
    co_await signal->wait();
    watch.wake_reader = nullptr;
    memory.absorb(budget.withdraw(*request));
}

// The capacity `buffer` will have once `more` bytes have been read into it (as the buffer grows).
std::size_t capacity_after(const beast::flat_buffer& buffer, std::size_t more) {
    const std::size_t size = buffer.size();
    if (size + more <= buffer.capacity()) return buffer.capacity();
    return std::max(2 * size, size + more);
}

// Reads the next whole message into `buffer` in parts, noting when its first part arrived so that the
// watchdog can hold it to the message deadline. The first part (at most base::limits::kFirstReadBytes,
// like the stream's own read buffer a fixed cost of every connection, so that an idle connection
// holds nothing of the budget) is read at once; from then on the buffer's memory is charged to
// `memory` before each further part is read. Once the frame's header tells the message's size, a
// large message (or one split into frames) draws on the budget's common part only.
asio::awaitable<void> read_message(Ws& ws, beast::flat_buffer& buffer, ConnectionWatch& watch, MemoryBudget& budget,
                                   MemoryBudget::Ticket& memory, const std::shared_ptr<MemoryBudget::Holder>& holder,
                                   beast::error_code& ec) {
    std::size_t more = base::limits::kFirstReadBytes;
    MemoryBudget::Use use = MemoryBudget::Use::Small;
    bool exact = false;  // the rest of the message is known: the buffer takes it exactly
    for (bool first = true;; first = false) {
        const std::size_t need = exact ? buffer.size() + more : capacity_after(buffer, more);
        if (!first && need > memory.bytes()) {
            co_await charge(budget, memory, holder, need - memory.bytes(), use, watch);
            if (watch.closed) break;
            if (need > memory.bytes()) continue;  // woken without the bytes
        }
        if (exact && buffer.capacity() < need) buffer.reserve(need);
        co_await ws.async_read_some(buffer, more, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        if (!watch.message_started) watch.message_started = Clock::now();
        if (ws.is_message_done()) break;
        // The rest of the current frame, and whether it is the message's last.
        const std::size_t remain = ws.read_size_hint(1);
        exact = ws.read_size_hint(base::limits::kMaxMessageBytes + 1) == remain;
        more = exact ? remain : base::limits::kReadChunkBytes;
        if (exact && buffer.size() + remain <= base::limits::kSmallMessageBytes) continue;
        if (use != MemoryBudget::Use::Partial) {
            // A large message (or one split into frames) keeps nothing of the reserve: it gives back
            // what its first part drew there and waits for the common part like any other.
            use = MemoryBudget::Use::Partial;
            if (memory.reserve_bytes() > 0) memory = MemoryBudget::Ticket();
        }
    }
    watch.message_started.reset();
}

// When the connection is closed for its memory (from whichever thread queued): the queue drops its
// messages at once, and the socket is closed on the connection's strand, as the watchdog closes it.
void set_close_hook(OutboundMemory::Account& account, OutboundGate gate, const std::shared_ptr<Ws>& ws,
                    const std::shared_ptr<ConnectionWatch>& watch) {
    account.set_close_hook([gate, weak_ws = std::weak_ptr<Ws>(ws), weak_watch = std::weak_ptr<ConnectionWatch>(watch),
                            ex = ws->get_executor()]() mutable {
        gate.shut();
        asio::post(ex, [weak_ws, weak_watch, gate]() mutable {
            auto w = weak_ws.lock();
            auto watch = weak_watch.lock();
            if (!w || !watch || watch->closed) return;
            close_watched(*w, *watch, gate);
        });
    });
}

// g++ 12 takes the coroutine frame's own allocation (aligned_alloc, behind Asio's frame allocator) and
// its sized delete for a mismatched pair once the frame passes a size: a false warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> handle_connection(tcp::socket socket, std::string peer, std::uint64_t conn_id,
                                        loop::CommandSender commands, Budgets& budgets,
                                        ConnectionLimits time_limits, AddressPlace place) {
    // The socket closes when both the reader and the writer have let go of it; only then is its
    // descriptor (and its address's place) free for the next connection. Whatever it ended by, the
    // memory it held is given back soon.
    std::shared_ptr<Ws> ws(new Ws(std::move(socket)), [place = std::move(place), &budgets](Ws* w) mutable {
        delete w;
        place.reset();
        --budgets.open_connections;
        ++budgets.closed_since_trim;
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
    ws->read_message_max(base::limits::kMaxMessageBytes);
    ws->binary(true);
    // One message per frame: the layer would otherwise cut every message above its 4 KiB write
    // buffer into continuation frames.
    ws->auto_fragment(false);
    logging::log("[{}] conn_id={} connected", peer, conn_id);

    // (No structured bindings here: g++ 12 mishandles them across a coroutine's suspension points.)
    auto account = budgets.outbound.open(conn_id);
    auto outbound = make_bounded_queue<OutboundItem>(outbound_limits(account));
    OutboundSender out_tx = std::move(outbound.first);
    OutboundReceiver out_rx = std::move(outbound.second);
    OutboundGate gate = out_tx.gate();
    auto watch = std::make_shared<ConnectionWatch>(ws->get_executor());
    set_close_hook(*account, gate, ws, watch);
    // If the game loop is gone the Register (and with it the sending end) is dropped, and the
    // writer finds its queue closed at once.
    loop::GameCommand reg{loop::GameCommand::Register{conn_id, std::move(out_tx)}};
    co_await send_waiting(commands, reg);
    reg.value = loop::GameCommand::Unregister{};
    start_writer(ws, std::move(out_rx), watch);
    start_watchdog(ws, watch, gate, account, conn_id, time_limits);

    beast::flat_buffer buffer;
    std::optional<loop::GameCommand> pending;
    auto holder = budgets.decoding.open_holder();
    MemoryBudget::Ticket memory;
    std::size_t share = 0;
    SendStatus sent = SendStatus::Sent;
    for (;;) {
        co_await wait_for_room(gate, *watch);
        if (watch->closed) break;
        co_await read_message(*ws, buffer, *watch, budgets.decoding, memory, holder, ec);
        if (watch->closed) break;
        if (ec == websocket::error::closed) break;  // the closing handshake is done
        if (ec) {
            logging::log("[conn {}] read error: {}", conn_id, ec.message());
            break;
        }
        // Decoding waits for the message's decoding share; meanwhile this connection reads nothing
        // more. A small message may draw on the reserve.
        if (ws->got_binary()) {
            share = decoding_share(buffer.size());
            if (share > memory.bytes()) {
                co_await charge(budgets.decoding, memory, holder, share - memory.bytes(),
                                buffer.size() <= base::limits::kSmallMessageBytes ? MemoryBudget::Use::Small
                                                                            : MemoryBudget::Use::Decode,
                                *watch);
                if (watch->closed) break;
            }
        }
        pending = decode_frame(ws->got_binary(), buffer, conn_id, memory, watch->lines);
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
    memory = MemoryBudget::Ticket();
    buffer = beast::flat_buffer();
    report_held_back(conn_id, watch->lines.flush());
    watch->task_ended();
    loop::GameCommand unregister{loop::GameCommand::Unregister{conn_id}};
    co_await send_waiting(commands, unregister);
    logging::log("[{}] conn_id={} disconnected", peer, conn_id);
}
#pragma GCC diagnostic pop

}  // namespace

void start_connection(tcp::socket socket, std::string peer, std::uint64_t conn_id, loop::CommandSender commands,
                      Budgets& budgets, ConnectionLimits time_limits, AddressPlace place) {
    ++budgets.open_connections;
    // The task (its frame first) is made on the socket's strand, so that what the connection holds
    // lies in the heaps of the network's threads, not in that of the thread which accepted it.
    auto ex = socket.get_executor();
    asio::post(ex, [ex, socket = std::move(socket), peer = std::move(peer), conn_id, commands = std::move(commands),
                    &budgets, time_limits, place = std::move(place)]() mutable {
        asio::co_spawn(ex,
                       handle_connection(std::move(socket), std::move(peer), conn_id, std::move(commands), budgets,
                                         time_limits, std::move(place)),
                       asio::detached);
    });
}

asio::awaitable<void> return_freed_memory(Budgets& budgets) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    for (;;) {
        timer.expires_after(kTrimPeriod);
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (budgets.closed_since_trim.exchange(0) > 0) malloc_trim(0);
    }
}

Budgets::Budgets()
    : decoding(MemoryBudget::Config{
          .capacity = base::limits::kDecodeBudgetBytes,
          .reserve = base::limits::kDecodeReserveBytes,
          .per_holder = base::limits::kDecodeBudgetBytes / base::limits::kDecodeShareDivisor,
          .partial_headroom = decoding_share(base::limits::kMaxMessageBytes),
      }),
      outbound(base::limits::kOutboundBytesServer),
      per_address(base::limits::kMaxConnectionsPerAddress) {}

std::size_t decoded_bytes(const ClientMessage& message) {
    // The message lives inside the command; its heap blocks come on top.
    return sizeof(loop::GameCommand) + footprint::allocated(message.value) - sizeof(message.value);
}

std::size_t decoding_share(std::size_t bytes) {
    // A small message is reckoned with room for the command around it.
    constexpr std::size_t kCommandBytes = 64;
    return (bytes + kCommandBytes) * base::limits::kDecodedBytesPerByte;
}

}  // namespace network
