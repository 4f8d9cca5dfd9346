// The connection task of one socket, driven from the client side over 127.0.0.1 with raw frames,
// so that what goes over the wire (frame boundaries, handshake headers, size limits) is visible.

#include "loop/game_command.hpp"
#include "log.hpp"
#include "network/connection.hpp"
#include "network/listener.hpp"
#include "wire/encode.hpp"
#include "connections/connection_manager.hpp"
#include "network/time_limits.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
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

// The accept loop on 127.0.0.1 (an ephemeral port) on its own io_context, with the connection task
// of each accepted socket, and blocking client sockets.
class ConnectionTask : public testing::Test {
protected:
    void SetUp() override {
        auto queue = make_bounded_queue<loop::GameCommand>(loop::kCommandCapacity);
        commands_rx_ = std::move(queue.second);
        acceptor_.open(tcp::v4());
        acceptor_.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        acceptor_.listen(128);
        asio::co_spawn(ioc_,
                       network::accept_loop(ioc_, acceptor_, std::move(queue.first), max_open_, budgets_, limits_),
                       [this](std::exception_ptr error, std::string reason) {
                           std::lock_guard lock(mutex_);
                           loop_end_ = error ? std::string("exception") : reason;
                       });
        runner_ = std::thread([this] { ioc_.run(); });
        client_ = new_client();
    }

    void TearDown() override {
        boost::system::error_code ec;
        client_.close(ec);
        for (auto& c : others_) c.close(ec);
        out_tx_.reset();
        // The task ends once its socket is gone and the Unregister is queued.
        if (registered_ && !unregistered_) next_command(30s);
        asio::post(ioc_, [this] { acceptor_.close(); });
        wait_loop_end();
        work_.reset();
        ioc_.stop();
        runner_.join();
    }

    // A connected client socket whose blocking reads give up after a while instead of hanging.
    tcp::socket new_client() {
        tcp::socket c(client_ioc_);
        c.connect(acceptor_.local_endpoint());
        timeval tv{20, 0};
        setsockopt(c.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return c;
    }

    // The accept loop's result once it has ended, waiting up to 20 s.
    std::optional<std::string> wait_loop_end() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                if (loop_end_) return loop_end_;
            }
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

    std::string peer_of(const tcp::socket& c) const {
        return "127.0.0.1:" + std::to_string(c.local_endpoint().port());
    }

    // The next command the connection queued, waiting up to `limit`.
    std::optional<loop::GameCommand> next_command(std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        loop::GameCommand command;
        while (std::chrono::steady_clock::now() < deadline) {
            if (commands_rx_.try_receive(command) == RecvStatus::Item) {
                if (std::holds_alternative<loop::GameCommand::Register>(command.value)) registered_ = true;
                if (std::holds_alternative<loop::GameCommand::Unregister>(command.value)) unregistered_ = true;
                return command;
            }
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

    static void send_raw(tcp::socket& c, const std::string& text) { asio::write(c, asio::buffer(text)); }

    static std::string read_http_response(tcp::socket& c) {
        std::string response;
        char ch;
        while (response.size() < 8192 && response.find("\r\n\r\n") == std::string::npos) {
            asio::read(c, asio::buffer(&ch, 1));
            response.push_back(ch);
        }
        return response;
    }

    // The opening handshake, offering compression and a subprotocol; gives the response head.
    std::string handshake() { return handshake(client_); }
    static std::string handshake(tcp::socket& c) {
        send_raw(c, "GET /any/path?q=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                 "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
                 "Sec-WebSocket-Protocol: chat\r\n\r\n");
        return read_http_response(c);
    }

    // Handshake, then the Register command with its outbound queue.
    void connect() {
        std::string head = handshake();
        ASSERT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
        auto reg = next_command();
        ASSERT_TRUE(reg.has_value());
        auto* r = std::get_if<loop::GameCommand::Register>(&reg->value);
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

    static constexpr std::uint64_t kConnId = 0;  // the first accepted socket
    std::size_t max_open_ = 1000;
    network::ConnectionLimits limits_;
    // Before the runtime, which runs the connections that draw on it, so that it outlives them.
    network::Budgets budgets_;
    asio::io_context ioc_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(ioc_);
    tcp::acceptor acceptor_{ioc_};
    loop::CommandReceiver commands_rx_;
    OutboundSender out_tx_;
    asio::io_context client_ioc_;  // never run: the clients only make blocking calls
    tcp::socket client_{client_ioc_};
    std::vector<tcp::socket> others_;
    std::thread runner_;
    std::mutex mutex_;
    std::optional<std::string> loop_end_;
    bool registered_ = false;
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

// Messages up to 1 MiB are read (fragments reassembled); one byte more ends the connection with a
// read error, and the Unregister follows.
TEST_F(ConnectionTask, MessagesUpTo1MiBAreReadAndLargerOnesEndTheConnection) {
    logging::Capture capture;
    connect();
    const Bytes ping = {0xa4, 'P', 'i', 'n', 'g'};

    send_message(ping, kMiB, kMiB / 4);
    auto cmd = next_command(60s);
    ASSERT_TRUE(cmd.has_value());
    auto* msg = std::get_if<loop::GameCommand::Message>(&cmd->value);
    ASSERT_NE(msg, nullptr);
    EXPECT_TRUE(std::holds_alternative<ClientMessage::Ping>(msg->message.value));

    send_message(ping, kMiB, kMiB);
    cmd = next_command(60s);
    ASSERT_TRUE(cmd.has_value());
    EXPECT_NE(std::get_if<loop::GameCommand::Message>(&cmd->value), nullptr) << "1 MiB in one frame";

    // Only the header of the last frame goes out: the server refuses as soon as it sees the length.
    Bytes head(kMiB / 4, 0);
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
    auto* unreg = std::get_if<loop::GameCommand::Unregister>(&cmd->value);
    ASSERT_NE(unreg, nullptr);
    EXPECT_EQ(unreg->conn_id, kConnId);
    const auto lines = capture.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("[conn 0] read error: ", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "[" + peer_of(client_) + "] conn_id=0 disconnected");
}

// A single frame of one byte more than 1 MiB is refused the same way, as soon as its header is read.
TEST_F(ConnectionTask, AFrameOverOneMiBEndsTheConnection) {
    logging::Capture capture;
    connect();
    const std::uint64_t size = kMiB + 1;
    Bytes head = {0x82, 0x80 | 127};
    for (int shift = 56; shift >= 0; shift -= 8) head.push_back(static_cast<std::uint8_t>(size >> shift));
    head.insert(head.end(), {0x11, 0x22, 0x33, 0x44});
    asio::write(client_, asio::buffer(head));
    Frame close = read_frame();
    EXPECT_EQ(close.opcode, 8);
    ASSERT_GE(close.payload.size(), 2u);
    EXPECT_EQ(close.payload[0] * 256 + close.payload[1], 1009);
    client_.shutdown(tcp::socket::shutdown_send);
    auto cmd = next_command(60s);
    ASSERT_TRUE(cmd.has_value());
    EXPECT_NE(std::get_if<loop::GameCommand::Unregister>(&cmd->value), nullptr);
}

// A message is decoded only once its share of the decoding budget is free, and the command holds what
// the decoded message really holds until it is dropped; the log line carries at most 1,000
// characters of the text form.
TEST_F(ConnectionTask, DecodingWaitsForItsShareOfTheBudget) {
    connect();
    MemoryBudget& budget = budgets_.decoding;
    ASSERT_EQ(budget.in_use(), 0u);
    // All of it: the common part and the reserve that small messages may use.
    auto common = budget.take(budget.capacity(), {});
    ASSERT_TRUE(std::holds_alternative<MemoryBudget::Ticket>(common));
    auto reserve = budget.take(budget.open_holder(), budget.config().reserve, MemoryBudget::Use::Small, {});
    ASSERT_TRUE(std::holds_alternative<MemoryBudget::Ticket>(reserve));
    ASSERT_EQ(budget.in_use(), budget.capacity());

    logging::Capture capture;
    // {"Connect": [name]} with a name of 2,000 letters.
    Bytes connect_message = {0x81, 0xa7, 'C', 'o', 'n', 'n', 'e', 'c', 't', 0x91, 0xda, 0x07, 0xd0};
    connect_message.insert(connect_message.end(), 2000, 'n');
    send_message(connect_message, connect_message.size(), connect_message.size());
    EXPECT_FALSE(next_command(300ms).has_value()) << "decoded while the budget was taken";
    EXPECT_TRUE(capture.lines().empty());

    common = MemoryBudget::Ticket();  // the budget is free again
    reserve = MemoryBudget::Ticket();
    auto cmd = next_command(20s);
    ASSERT_TRUE(cmd.has_value());
    auto* msg = std::get_if<loop::GameCommand::Message>(&cmd->value);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->memory.bytes(), network::decoded_bytes(msg->message));
    EXPECT_LT(msg->memory.bytes(), network::decoding_share(connect_message.size())) << "cut down after decoding";
    EXPECT_GT(msg->memory.bytes(), 2000u) << "the name's block at least";
    EXPECT_EQ(budget.in_use(), msg->memory.bytes());
    const std::string shown = "Connect { player_name: \"" + std::string(1000 - 24, 'n');
    // 24 + 2,000 + 3 characters, 1,000 shown.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[conn 0] " + shown + "... (1027 more bytes)"});
    cmd.reset();
    EXPECT_EQ(budget.in_use(), 0u);
}

TEST(AcceptErrors, ShortagesAndAbortedConnectionsAreRetriedAndListenerFaultsAreNot) {
    const std::vector<std::pair<int, bool>> cases = {
        {EMFILE, true}, {ENFILE, true},   {ENOBUFS, true},  {ENOMEM, true},    {ECONNABORTED, true},
        {EPROTO, true}, {EBADF, false},   {EINVAL, false},  {ENOTSOCK, false}, {ECANCELED, false},
    };
    for (const auto& [code, transient] : cases) {
        boost::system::error_code ec(code, boost::system::system_category());
        EXPECT_EQ(network::is_transient_accept_error(ec), transient) << ec.message();
    }
}

// A socket counts in the budgets its accept loop was given while it is open, and its address's place
// goes back when it ends.
TEST_F(ConnectionTask, AnAcceptedSocketCountsInTheBudgetsOfItsAcceptLoop) {
    logging::Capture quiet;
    const auto local = asio::ip::make_address("127.0.0.1");
    ASSERT_EQ(handshake().rfind("HTTP/1.1 101", 0), 0u);
    ASSERT_TRUE(next_command().has_value());  // its Register
    EXPECT_EQ(budgets_.open_connections.load(), 1u);
    EXPECT_EQ(budgets_.per_address.open(local), 1u);
    boost::system::error_code ec;
    client_.close(ec);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((budgets_.open_connections.load() != 0 || budgets_.per_address.open(local) != 0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(budgets_.open_connections.load(), 0u);
    EXPECT_EQ(budgets_.per_address.open(local), 0u);
    EXPECT_GE(budgets_.closed_since_trim.load(), 1u);
}

TEST_F(ConnectionTask, IdsCountFromZeroAndASocketWhoseHandshakeFailsUsesOneUp) {
    logging::Capture capture;
    send_raw(client_, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");  // no upgrade: id 0 fails
    read_http_response(client_);
    others_.push_back(new_client());
    ASSERT_EQ(handshake(others_[0]).rfind("HTTP/1.1 101", 0), 0u);
    auto reg = next_command();
    ASSERT_TRUE(reg.has_value());
    auto* r = std::get_if<loop::GameCommand::Register>(&reg->value);
    ASSERT_NE(r, nullptr) << "a failed handshake queues nothing";
    EXPECT_EQ(r->conn_id, 1u);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[" + peer_of(client_) + "] WS handshake failed: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "[" + peer_of(others_[0]) + "] conn_id=1 connected");
}

TEST_F(ConnectionTask, AFailureOfTheListeningSocketEndsTheLoopWithItsText) {
    logging::Capture capture;
    asio::post(ioc_, [this] { acceptor_.close(); });
    auto end = wait_loop_end();
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->empty());
    EXPECT_NE(*end, "exception");
    EXPECT_FALSE(capture.contains("Accept failed")) << "not retried as a passing shortage";
}

class OneSlotAcceptLoop : public ConnectionTask {
protected:
    OneSlotAcceptLoop() { max_open_ = 1; }
    // Alive before SetUp connects the first client: the accept loop may reach the limit, and say so,
    // before the test's own code runs.
    logging::Capture capture_;
};

// While the limit of open connections is reached, further clients wait in the listen backlog; once
// a connection has closed the next one is accepted.
TEST_F(OneSlotAcceptLoop, WaitsForAFreeSlotThenAcceptsAgain) {
    logging::Capture& capture = capture_;
    connect();
    others_.push_back(new_client());
    send_raw(others_[0], "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_FALSE(next_command(500ms).has_value()) << "a second connection was served beyond the limit";
    const auto limit_lines = [&] {
        return std::ranges::count(capture.lines(), "[net] Connection limit of 1 reached; accepting again once one closes");
    };
    // A loaded machine may take a while to get the accept loop to the limit.
    for (auto until = std::chrono::steady_clock::now() + 20s;
         limit_lines() == 0 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(limit_lines(), 1) << "one line while the limit holds";

    boost::system::error_code ec;
    client_.close(ec);
    auto unreg = next_command();
    ASSERT_TRUE(unreg.has_value());
    EXPECT_NE(std::get_if<loop::GameCommand::Unregister>(&unreg->value), nullptr);
    out_tx_.reset();  // the writer ends, the socket closes, the slot is free

    EXPECT_EQ(read_http_response(others_[0]).rfind("HTTP/1.1 101", 0), 0u);
    unregistered_ = false;
    auto reg = next_command();
    ASSERT_TRUE(reg.has_value());
    auto* r = std::get_if<loop::GameCommand::Register>(&reg->value);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->conn_id, 1u);
}

// ---- Back-pressure and the time limits ----

const Bytes kPing = {0xa4, 'P', 'i', 'n', 'g'};

// While as many of a connection's messages as its request window holds wait to be executed, the
// reader reads nothing more; each one executed lets the next in, and none is lost.
TEST_F(ConnectionTask, TheReaderStopsWhileTheRequestWindowIsFull) {
    logging::Capture capture;
    connect();
    constexpr std::size_t kSent = kRequestWindow + 5;
    for (std::size_t i = 0; i < kSent; ++i) send_message(kPing, kPing.size(), kPing.size());
    std::size_t messages = 0;
    for (std::size_t i = 0; i < kRequestWindow; ++i) {
        auto cmd = next_command();
        ASSERT_TRUE(cmd.has_value()) << i;
        messages += std::holds_alternative<loop::GameCommand::Message>(cmd->value);
    }
    EXPECT_EQ(messages, kRequestWindow);
    EXPECT_FALSE(next_command(300ms).has_value()) << "read beyond the window";
    for (std::size_t i = kRequestWindow; i < kSent; ++i) {
        out_tx_.settle();  // as the game loop does once it has executed one
        auto cmd = next_command();
        ASSERT_TRUE(cmd.has_value()) << i;
        EXPECT_TRUE(std::holds_alternative<loop::GameCommand::Message>(cmd->value)) << i;
    }
    EXPECT_FALSE(capture.contains("read error"));
}

class ShortLimits : public ConnectionTask {
protected:
    ShortLimits() {
        limits_.message_deadline = 300ms;
        limits_.not_reading = 300ms;
        limits_.watchdog_period = 20ms;
    }

    // Waits for the Unregister; gives how long that took.
    std::chrono::steady_clock::duration wait_unregister(std::chrono::steady_clock::time_point since) {
        for (;;) {
            auto cmd = next_command(10s);
            if (!cmd) {
                ADD_FAILURE() << "no Unregister";
                return {};
            }
            if (std::holds_alternative<loop::GameCommand::Unregister>(cmd->value)) {
                return std::chrono::steady_clock::now() - since;
            }
        }
    }
};

// A message that has started must be complete within the deadline; one that is, in parts sent
// apart, is read as usual.
TEST_F(ShortLimits, AHalfSentMessageIsClosedAtTheDeadline) {
    logging::Capture capture;
    connect();
    Bytes body(1000, 0);
    std::copy(kPing.begin(), kPing.end(), body.begin());
    for (int part = 0; part < 3; ++part) {
        send_frame(part == 2, part == 0 ? 2 : 0, body.data(), 100);
        std::this_thread::sleep_for(60ms);
    }
    auto cmd = next_command();
    ASSERT_TRUE(cmd.has_value());
    EXPECT_TRUE(std::holds_alternative<loop::GameCommand::Message>(cmd->value)) << "parts within the deadline";

    // The header of a 1000-byte frame and 10 of its bytes, then nothing.
    const std::uint8_t head[] = {0x82, 0x80 | 126, 0x03, 0xE8, 0, 0, 0, 0};
    asio::write(client_, asio::buffer(head));
    asio::write(client_, asio::buffer(body.data(), 10));
    const auto started = std::chrono::steady_clock::now();
    const auto took = wait_unregister(started);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(capture.contains("[conn 0] message not complete within 300ms: closing"));
    EXPECT_FALSE(capture.contains("read error")) << "the close writes one line, not two";
}

// A client that does not read, while its queue is full, is disconnected once the limit has passed;
// until then it is kept.
TEST_F(ShortLimits, AClientWhoseQueueStaysFullIsDisconnected) {
    logging::Capture capture;
    connect();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    auto chunk = std::make_shared<const Bytes>(kMiB, 7);
    // The writer moves what it can into the socket's buffers; then the queue fills.
    while (out_tx_.try_send(OutboundItem{chunk}) == SendStatus::Sent) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the queue never filled";
        std::this_thread::sleep_for(5ms);
    }
    const auto full = std::chrono::steady_clock::now();
    const auto took = wait_unregister(full);
    EXPECT_GE(took, 250ms);  // the queue may have been full a little before the refused send
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(capture.contains("[conn 0] not reading: outbound queue full for 300ms: closing"));
    EXPECT_FALSE(capture.contains("read error"));
}

// A client that reads, however slowly, is never taken for one that does not.
TEST_F(ShortLimits, AClientThatKeepsReadingStays) {
    logging::Capture capture;
    connect();
    auto chunk = std::make_shared<const Bytes>(256 * 1024, 7);
    std::size_t queued = 0;
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    std::size_t read_bytes = 0;
    Bytes sink(64 * 1024);
    while (std::chrono::steady_clock::now() < until) {
        while (out_tx_.try_send(OutboundItem{chunk}) == SendStatus::Sent) ++queued;
        read_bytes += client_.read_some(asio::buffer(sink));  // slower than the server writes
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_GT(read_bytes, 0u);
    EXPECT_GT(queued, 0u);
    EXPECT_FALSE(capture.contains("not reading"));
    EXPECT_FALSE(next_command(100ms).has_value()) << "still connected";
}

}  // namespace
