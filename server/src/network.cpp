#include "network.hpp"

#include "connection_manager.hpp"
#include "log.hpp"
#include "wire/debug_text.hpp"
#include "wire/decode.hpp"
#include "wire/encode.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

namespace network {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Ws = websocket::stream<beast::tcp_stream>;

namespace {

// Accepted sockets not yet closed.
std::atomic<std::size_t> g_open_connections{0};

// A one-shot wake-up between a queue (which calls fire from any thread) and one coroutine (which
// awaits it). Firing before the wait starts is not lost.
class Signal : public std::enable_shared_from_this<Signal> {
public:
    void fire() {
        std::function<void()> resume;
        {
            std::lock_guard lock(mutex_);
            fired_ = true;
            resume = std::move(resume_);
        }
        if (resume) resume();
    }

    // An ordinary function (not a coroutine) that hands back the operation to await.
    asio::awaitable<void> wait() {
        auto self = shared_from_this();
        return asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [self](auto handler) {
                auto ex = asio::get_associated_executor(handler);
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                // Deferred, not posted: the waker usually runs on the game loop's thread in the middle
                // of a tick, and a deferred resumption joins that thread's own queue instead of waking
                // another thread per queued message (which cost about 30 us per subscriber per update).
                std::function<void()> resume = [ex, shared] {
                    asio::defer(ex, [shared] { std::move (*shared)(); });
                };
                bool already;
                {
                    std::lock_guard lock(self->mutex_);
                    already = self->fired_;
                    if (!already) self->resume_ = resume;
                }
                if (already) resume();
            },
            asio::use_awaitable);
    }

private:
    std::mutex mutex_;
    bool fired_ = false;
    std::function<void()> resume_;
};

// The queue's waiting send, for a coroutine: Sent, or Closed (the value is then left to the caller
// to drop). The value is taken by reference: g++ 12 mishandles non-trivial temporaries inside a
// co_await expression, so callers pass a named local.
template <class T>
asio::awaitable<SendStatus> send_waiting(Sender<T>& tx, T& value) {
    std::shared_ptr<Signal> signal;
    SendStatus status = SendStatus::Full;
    while (status == SendStatus::Full) {
        signal = std::make_shared<Signal>();
        status = tx.send_or_wait(value, [signal] { signal->fire(); });
        if (status == SendStatus::Full) co_await signal->wait();
    }
    co_return status;
}

// The queue's waiting receive: Item (into `out`) or Closed.
template <class T>
asio::awaitable<RecvStatus> receive_waiting(Receiver<T>& rx, T& out) {
    std::shared_ptr<Signal> signal;
    RecvStatus status = RecvStatus::Empty;
    while (status == RecvStatus::Empty) {
        signal = std::make_shared<Signal>();
        status = rx.receive_or_wait(out, [signal] { signal->fire(); });
        if (status == RecvStatus::Empty) co_await signal->wait();
    }
    co_return status;
}

// The bytes to send for one outbound item: shared bytes as they are, a message encoded into
// `scratch`. Null when there is nothing to send (the encoding failed and was logged).
const std::vector<std::uint8_t>* bytes_of(const OutboundItem& item, std::vector<std::uint8_t>& scratch) {
    if (const auto* message = std::get_if<ServerMessage>(&item)) {
        auto encoded = encode_server_message(*message);
        if (!encoded.ok()) {
            logging::log("[writer] serialize error: {}", encoded.error());
            return nullptr;
        }
        scratch = std::move(encoded).value();
        return &scratch;
    }
    return std::get<SharedBytes>(item).get();
}

// Largest encoding buffer a writer keeps between messages.
constexpr std::size_t kKeptWriteBuffer = 64 * 1024;

// Sends each queued message as one binary message, until the queue closes or a send fails.
asio::awaitable<void> writer_loop(std::shared_ptr<Ws> ws, OutboundReceiver rx) {
    std::vector<std::uint8_t> scratch;
    OutboundItem item;
    const std::vector<std::uint8_t>* bytes = nullptr;
    beast::error_code ec;
    while (co_await receive_waiting(rx, item) == RecvStatus::Item) {
        bytes = bytes_of(item, scratch);
        if (bytes) {
            co_await ws->async_write(asio::buffer(*bytes), asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
        }
        item = ServerMessage{};
        // A large reply (an area's whole state) must not keep its buffer for the connection's life.
        if (scratch.capacity() > kKeptWriteBuffer) std::vector<std::uint8_t>().swap(scratch);
    }
}

void start_writer(std::shared_ptr<Ws> ws, OutboundReceiver rx) {
    auto ex = ws->get_executor();
    asio::co_spawn(ex, writer_loop(std::move(ws), std::move(rx)), asio::detached);
}

// One received message: a decoded client message becomes a command (logged first); an undecodable
// binary message is logged and dropped; any other kind is dropped without a line. Empties `buffer`.
std::optional<server::GameCommand> decode_frame(bool binary, beast::flat_buffer& buffer, std::uint64_t conn_id) {
    std::optional<server::GameCommand> command;
    if (binary) {
        auto data = buffer.cdata();
        std::span<const std::uint8_t> payload(static_cast<const std::uint8_t*>(data.data()), data.size());
        auto decoded = decode_client_message(payload);
        if (decoded.ok()) {
            logging::log("[conn {}] {}", conn_id, debug_text(decoded.value()));
            command = server::GameCommand{server::GameCommand::Message{conn_id, std::move(decoded).value()}};
        } else {
            logging::log("[conn {}] decode error: {} ({} bytes)", conn_id, decoded.error().text, payload.size());
        }
    }
    buffer.clear();
    // A large message must not keep its memory for the rest of the connection.
    if (buffer.capacity() > (1u << 20)) buffer.shrink_to_fit();
    return command;
}

// Starts the connection task of an accepted socket on the socket's strand. An ordinary function, so
// that the coroutine's temporaries stay out of the accept loop's frame.
void start_connection(tcp::socket socket, std::string peer, std::uint64_t conn_id, server::CommandSender commands) {
    auto ex = socket.get_executor();
    asio::co_spawn(ex, handle_connection(std::move(socket), std::move(peer), conn_id, std::move(commands)),
                   asio::detached);
}

}  // namespace

std::string peer_text(const tcp::endpoint& peer) {
    return peer.address().to_string() + ":" + std::to_string(peer.port());
}

Result<tcp::acceptor> bind_listener(asio::io_context& ioc, std::uint16_t port) {
    tcp::acceptor acceptor(ioc);
    boost::system::error_code ec;
    tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    // A deep backlog: a burst of connections larger than the backlog would have the kernel drop
    // their final handshake packets, leaving clients that believe they are connected while the
    // server never sees them.
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return make_err(ec.message());
    return acceptor;
}

std::size_t connection_capacity() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    auto cur = static_cast<std::size_t>(limit.rlim_cur);
    return cur > 2 * kReservedDescriptors ? cur - kReservedDescriptors : std::max<std::size_t>(cur / 2, 1);
}

bool is_transient_accept_error(const boost::system::error_code& ec) {
    if (ec.category() != boost::system::system_category()) {
        return ec == asio::error::connection_aborted || ec == asio::error::no_buffer_space ||
               ec == asio::error::no_memory || ec == asio::error::no_descriptors;
    }
    switch (ec.value()) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case ECONNABORTED:
        case EINTR:
        case EAGAIN:
        case EPROTO:
        case EPERM:
        case ETIMEDOUT:
        // Network errors of the pending connection that accept(2) may report: retry.
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

asio::awaitable<std::string> accept_loop(asio::io_context& ioc, tcp::acceptor& acceptor,
                                         server::CommandSender commands, std::size_t max_open) {
    // Every local lives for the whole coroutine (none inside the loop body): g++ 12 has faults with
    // coroutine locals whose scope ends between suspension points.
    std::uint64_t next_conn_id = 0;
    bool failing = false;  // inside a burst of transient failures, which is logged once
    asio::steady_timer pause(acceptor.get_executor());
    boost::system::error_code accept_error;
    boost::system::error_code pause_error;
    tcp::endpoint peer;
    tcp::socket socket(asio::make_strand(ioc));
    bool at_capacity = false;  // logged once each time the limit is reached
    for (;;) {
        while (g_open_connections.load() >= max_open) {
            if (!at_capacity) logging::log("[net] Connection limit of {} reached; accepting again once one closes", max_open);
            at_capacity = true;
            pause.expires_after(kAcceptRetryPause);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, pause_error));
        }
        at_capacity = false;
        socket = tcp::socket(asio::make_strand(ioc));
        co_await acceptor.async_accept(socket, peer, asio::redirect_error(asio::use_awaitable, accept_error));
        if (accept_error) {
            if (!is_transient_accept_error(accept_error)) co_return accept_error.message();
            if (!failing) logging::log("[net] Accept failed: {} (retrying)", accept_error.message());
            failing = true;
            pause.expires_after(kAcceptRetryPause);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, pause_error));
            continue;
        }
        failing = false;
        ++g_open_connections;
        start_connection(std::move(socket), peer_text(peer), next_conn_id++, commands);
    }
}

asio::awaitable<void> handle_connection(tcp::socket socket, std::string peer, std::uint64_t conn_id,
                                        server::CommandSender commands) {
    // The socket closes when both the reader and the writer have let go of it; only then is its
    // descriptor free for the next connection.
    std::shared_ptr<Ws> ws(new Ws(std::move(socket)), [](Ws* w) {
        delete w;
        --g_open_connections;
    });
    beast::error_code ec;

    beast::get_lowest_layer(*ws).expires_after(kHandshakeTimeout);
    co_await ws->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        logging::log("[{}] WS handshake failed: {}", peer, ec.message());
        co_return;
    }
    // Connected clients have no idle limit and get no pings.
    beast::get_lowest_layer(*ws).expires_never();
    ws->set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(),
                                                   false});
    ws->read_message_max(kMaxMessageBytes);
    ws->binary(true);
    // One message per frame: the layer would otherwise cut every message above its 4 KiB write
    // buffer into continuation frames.
    ws->auto_fragment(false);
    logging::log("[{}] conn_id={} connected", peer, conn_id);

    // (No structured bindings here: g++ 12 mishandles them across a coroutine's suspension points.)
    auto outbound = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    OutboundSender out_tx = std::move(outbound.first);
    OutboundReceiver out_rx = std::move(outbound.second);
    // If the game loop is gone the Register (and with it the sending end) is dropped, and the
    // writer finds its queue closed at once.
    server::GameCommand reg{server::GameCommand::Register{conn_id, std::move(out_tx)}};
    co_await send_waiting(commands, reg);
    reg.value = server::GameCommand::Unregister{};
    start_writer(ws, std::move(out_rx));

    beast::flat_buffer buffer;
    std::optional<server::GameCommand> pending;
    for (;;) {
        co_await ws->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == websocket::error::closed) break;  // the closing handshake is done
        if (ec) {
            logging::log("[conn {}] read error: {}", conn_id, ec.message());
            break;
        }
        pending = decode_frame(ws->got_binary(), buffer, conn_id);
        if (pending) co_await send_waiting(commands, *pending);
        pending.reset();
    }
    server::GameCommand unregister{server::GameCommand::Unregister{conn_id}};
    co_await send_waiting(commands, unregister);
    logging::log("[{}] conn_id={} disconnected", peer, conn_id);
}

asio::awaitable<void> run_game_loop(server::GameLoop loop) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        auto pause = loop.run_tick();
        timer.expires_after(pause);
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

}  // namespace network
