#include "network/writer.hpp"

#include "log.hpp"
#include "network/queue_await.hpp"
#include "wire/encode.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace network {

namespace {

// The bytes to send for one outbound item: shared bytes as they are, a message encoded into
// `scratch` (whose memory serves the next message too). Null when there is nothing to send (the
// encoding failed and was logged).
const std::vector<std::uint8_t>* bytes_of(const OutboundItem& item, std::vector<std::uint8_t>& scratch) {
    if (const auto* message = std::get_if<ServerMessage>(&item)) {
        auto encoded = encode_server_message_reusing(*message, scratch);
        if (!encoded.ok()) {
            logging::log("[writer] serialize error: {}", encoded.error());
            return nullptr;
        }
        return &scratch;
    }
    return std::get<SharedBytes>(item).get();
}

// Largest encoding buffer a writer keeps between messages.
constexpr std::size_t kKeptWriteBuffer = 64 * 1024;

asio::awaitable<void> writer_loop(std::shared_ptr<Ws> ws, OutboundReceiver rx, std::shared_ptr<ConnectionWatch> watch) {
    std::vector<std::uint8_t> scratch;
    OutboundItem item;
    const std::vector<std::uint8_t>* bytes = nullptr;
    boost::system::error_code ec;
    const auto signal = std::make_shared<Signal>();
    while (co_await receive_waiting(rx, item, signal) == RecvStatus::Item) {
        bytes = bytes_of(item, scratch);
        // The encoding counts with the item until it is sent.
        if (bytes == &scratch) rx.hold(scratch.capacity());
        if (bytes) {
            co_await ws->async_write(asio::buffer(*bytes), asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
        }
        item = ServerMessage{};
        rx.done();
        // A large reply (an area's whole state) must not keep its buffer for the connection's life.
        if (scratch.capacity() > kKeptWriteBuffer) std::vector<std::uint8_t>().swap(scratch);
    }
    watch->task_ended();
}

}  // namespace

void start_writer(std::shared_ptr<Ws> ws, OutboundReceiver rx, std::shared_ptr<ConnectionWatch> watch) {
    auto ex = ws->get_executor();
    asio::co_spawn(ex, writer_loop(std::move(ws), std::move(rx), std::move(watch)), asio::detached);
}

}  // namespace network
