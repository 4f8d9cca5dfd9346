// The connection task of one socket, driven from the client side over 127.0.0.1 with raw frames,
// so that what goes over the wire (frame boundaries, handshake headers, size limits) is visible.

#include "game_loop.hpp"
#include "log.hpp"
#include "network.hpp"
#include "wire/encode.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMiB = 1024 * 1024;

struct Frame {
    bool fin = false;
    int opcode = -1;
    Bytes payload;
};

// One server-side connection task on its own io_context, and a blocking client socket.
class ConnectionTask : public testing::Test {
protected:
    void SetUp() override {
        auto queue = make_bounded_queue<server::GameCommand>(server::kCommandCapacity);
        commands_tx_ = std::move(queue.first);
        commands_rx_ = std::move(queue.second);

        tcp::acceptor acceptor(ioc_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        client_.connect(acceptor.local_endpoint());
        tcp::socket accepted(asio::make_strand(ioc_));
        acceptor.accept(accepted);
        // Every blocking read of the client gives up after a while instead of hanging the test.
        timeval tv{20, 0};
        setsockopt(client_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        auto ex = accepted.get_executor();
        asio::co_spawn(ex, network::handle_connection(std::move(accepted), "127.0.0.1:1", kConnId, commands_tx_),
                       asio::detached);
        commands_tx_.reset();
        runner_ = std::thread([this] { ioc_.run(); });
    }

    void TearDown() override {
        boost::system::error_code ec;
        client_.close(ec);
        out_tx_.reset();
        // The task ends once its socket is gone and the Unregister is queued.
        if (!unregistered_) next_command(30s);
        work_.reset();
        ioc_.stop();
        runner_.join();
    }

    // The next command the connection queued, waiting up to `limit`.
    std::optional<server::GameCommand> next_command(std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        server::GameCommand command;
        while (std::chrono::steady_clock::now() < deadline) {
            if (commands_rx_.try_receive(command) == RecvStatus::Item) {
                if (std::holds_alternative<server::GameCommand::Unregister>(command.value)) unregistered_ = true;
                return command;
            }
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

    void send_raw(const std::string& text) { asio::write(client_, asio::buffer(text)); }

    std::string read_http_response() {
        std::string response;
        char ch;
        while (response.size() < 8192 && response.find("\r\n\r\n") == std::string::npos) {
            asio::read(client_, asio::buffer(&ch, 1));
            response.push_back(ch);
        }
        return response;
    }

    // The opening handshake, offering compression and a subprotocol; gives the response head.
    std::string handshake() {
        send_raw("GET /any/path?q=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                 "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
                 "Sec-WebSocket-Protocol: chat\r\n\r\n");
        return read_http_response();
    }

    // Handshake, then the Register command with its outbound queue.
    void connect() {
        std::string head = handshake();
        ASSERT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
        auto reg = next_command();
        ASSERT_TRUE(reg.has_value());
        auto* r = std::get_if<server::GameCommand::Register>(&reg->value);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->conn_id, kConnId);
        out_tx_ = std::move(r->sender);
    }

    // One client frame (masked, as a client must), `fin` and `opcode` as given.
    void send_frame(bool fin, int opcode, const std::uint8_t* data, std::size_t size) {
        Bytes head;
        head.push_back(static_cast<std::uint8_t>((fin ? 0x80 : 0) | opcode));
        if (size < 126) {
            head.push_back(static_cast<std::uint8_t>(0x80 | size));
        } else if (size <= 0xFFFF) {
            head.push_back(0x80 | 126);
            head.push_back(static_cast<std::uint8_t>(size >> 8));
            head.push_back(static_cast<std::uint8_t>(size));
        } else {
            head.push_back(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) head.push_back(static_cast<std::uint8_t>(size >> shift));
        }
        const std::uint8_t mask[4] = {0x11, 0x22, 0x33, 0x44};
        head.insert(head.end(), mask, mask + 4);
        Bytes body(data, data + size);
        for (std::size_t i = 0; i < body.size(); ++i) body[i] ^= mask[i % 4];
        asio::write(client_, asio::buffer(head));
        asio::write(client_, asio::buffer(body));
    }

    // One message of `size` bytes: `prefix` then zero bytes, in frames of at most `frame_size`.
    void send_message(const Bytes& prefix, std::size_t size, std::size_t frame_size) {
        Bytes all(size, 0);
        std::copy(prefix.begin(), prefix.end(), all.begin());
        std::size_t at = 0;
        do {
            std::size_t n = std::min(frame_size, size - at);
            send_frame(at + n == size, at == 0 ? 2 : 0, all.data() + at, n);
            at += n;
        } while (at < size);
    }

    Frame read_frame() {
        std::uint8_t h[2];
        asio::read(client_, asio::buffer(h));
        Frame f;
        f.fin = (h[0] & 0x80) != 0;
        f.opcode = h[0] & 0x0F;
        std::uint64_t len = h[1] & 0x7F;
        EXPECT_EQ(h[1] & 0x80, 0) << "a server never masks";
        if (len >= 126) {
            std::uint8_t ext[8];
            std::size_t n = len == 126 ? 2 : 8;
            asio::read(client_, asio::buffer(ext, n));
            len = 0;
            for (std::size_t i = 0; i < n; ++i) len = (len << 8) | ext[i];
        }
        f.payload.resize(len);
        asio::read(client_, asio::buffer(f.payload));
        return f;
    }

    static constexpr std::uint64_t kConnId = 7;
    asio::io_context ioc_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(ioc_);
    server::CommandSender commands_tx_;
    server::CommandReceiver commands_rx_;
    OutboundSender out_tx_;
    tcp::socket client_{ioc_};
    std::thread runner_;
    bool unregistered_ = false;
};

Bytes encoded(const ServerMessage& message) {
    auto bytes = encode_server_message(message);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? std::move(bytes).value() : Bytes{};
}

TEST_F(ConnectionTask, TheHandshakeNegotiatesNoExtensionAndNoSubprotocol) {
    std::string head = handshake();
    EXPECT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
    EXPECT_EQ(head.find("Sec-WebSocket-Extensions"), std::string::npos) << head;
    EXPECT_EQ(head.find("Sec-WebSocket-Protocol"), std::string::npos) << head;
    EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos) << head;
}

// Each outbound message leaves as one final binary frame, whatever its size, both for messages the
// writer encodes and for bytes encoded once for many subscribers.
TEST_F(ConnectionTask, EveryOutboundMessageIsOneBinaryFrame) {
    connect();
    const std::vector<std::size_t> sizes = {0, 100, 4095, 4096, 4097, 70'000, 3 * kMiB};
    std::vector<Bytes> expected;
    for (std::size_t size : sizes) {
        ServerMessage message = ServerMessage::Error{std::string(size, 'e')};
        expected.push_back(encoded(message));
        ASSERT_EQ(out_tx_.try_send(OutboundItem{std::move(message)}), SendStatus::Sent);
        Bytes shared_bytes(size + 1, static_cast<std::uint8_t>(size & 0xFF));
        expected.push_back(shared_bytes);
        ASSERT_EQ(out_tx_.try_send(OutboundItem{std::make_shared<const Bytes>(std::move(shared_bytes))}),
                  SendStatus::Sent);
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Frame f = read_frame();
        EXPECT_TRUE(f.fin) << "message " << i << " was split into fragments";
        EXPECT_EQ(f.opcode, 2) << "message " << i;
        EXPECT_EQ(f.payload.size(), expected[i].size()) << "message " << i;
        EXPECT_TRUE(f.payload == expected[i]) << "message " << i;
    }
}

// Messages up to 64 MiB are read (fragments reassembled); one byte more ends the connection with a
// read error, and the Unregister follows.
TEST_F(ConnectionTask, MessagesUpTo64MiBAreReadAndLargerOnesEndTheConnection) {
    logging::Capture capture;
    connect();
    const Bytes ping = {0xa4, 'P', 'i', 'n', 'g'};

    send_message(ping, 64 * kMiB, 16 * kMiB);
    auto cmd = next_command(60s);
    ASSERT_TRUE(cmd.has_value());
    auto* msg = std::get_if<server::GameCommand::Message>(&cmd->value);
    ASSERT_NE(msg, nullptr);
    EXPECT_TRUE(std::holds_alternative<ClientMessage::Ping>(msg->message.value));

    send_message(ping, 20 * kMiB, 20 * kMiB);
    cmd = next_command(60s);
    ASSERT_TRUE(cmd.has_value());
    EXPECT_NE(std::get_if<server::GameCommand::Message>(&cmd->value), nullptr) << "20 MiB in one frame";

    // Only the header of the last frame goes out: the server refuses as soon as it sees the length.
    Bytes head(16 * kMiB, 0);
    std::copy(ping.begin(), ping.end(), head.begin());
    for (int i = 0; i < 4; ++i) send_frame(false, i == 0 ? 2 : 0, head.data(), head.size());
    const std::uint8_t one = 0;
    send_frame(true, 0, &one, 1);
    // The server fails the connection with "message too big" and waits for the client to go.
    Frame close = read_frame();
    EXPECT_EQ(close.opcode, 8);
    ASSERT_GE(close.payload.size(), 2u);
    EXPECT_EQ(close.payload[0] * 256 + close.payload[1], 1009);
    client_.shutdown(tcp::socket::shutdown_send);
    cmd = next_command(60s);
    ASSERT_TRUE(cmd.has_value());
    auto* unreg = std::get_if<server::GameCommand::Unregister>(&cmd->value);
    ASSERT_NE(unreg, nullptr);
    EXPECT_EQ(unreg->conn_id, kConnId);
    const auto lines = capture.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("[conn 7] read error: ", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "[127.0.0.1:1] conn_id=7 disconnected");
}

}  // namespace
