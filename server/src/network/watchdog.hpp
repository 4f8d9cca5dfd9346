#pragma once
// The watchdog of one connection: it holds the connection to its time limits while the reader and
// the writer run. A message whose first part has arrived must be complete within the message
// deadline; an outbound queue must not stay full, its writer taking nothing, for longer than the
// not-reading limit. When either limit passes it writes its line and closes the socket, which ends
// the reader (without a read-error line) and the writer.

#include "base/outbound_memory.hpp"
#include "connections/connection_manager.hpp"
#include "log.hpp"
#include "network/time_limits.hpp"
#include "network/websocket.hpp"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace network {

// What the connection's tasks share with their watchdog; used only on the connection's strand.
struct ConnectionWatch {
    explicit ConnectionWatch(const Ws::executor_type& ex) : timer(ex) {}

    boost::asio::steady_timer timer;
    // When the first part of the message being read arrived; none between messages.
    std::optional<std::chrono::steady_clock::time_point> message_started;
    bool closed = false;  // by the watchdog or for the server's memory, after its line
    // The received-message and decode-error lines of the connection.
    logging::LineLimiter lines;
    // Set while the reader waits for the decoding budget: a close wakes it.
    std::function<void()> wake_reader;
    int tasks = 2;        // the reader and the writer, until each has ended

    // One of the two tasks has ended; after the second the watchdog ends too.
    void task_ended() {
        if (--tasks == 0) timer.cancel();
    }
};

// "30s", "250ms": how the lines print a limit.
std::string limit_text(std::chrono::milliseconds limit);

// The reason to close the connection now, if a limit has passed: the line it writes.
std::optional<std::string> overdue(std::uint64_t conn_id, const ConnectionWatch& watch,
                                   std::optional<std::chrono::steady_clock::time_point> full_since,
                                   std::chrono::steady_clock::time_point now, const ConnectionLimits& limits);

// "[conn {}] {} more messages not logged", when lines were held back (`held_back` > 0).
void report_held_back(std::uint64_t conn_id, std::size_t held_back);

// Closes the connection (its line already written), on its strand: the reader and the writer end,
// whatever they wait for.
void close_watched(Ws& ws, ConnectionWatch& watch, OutboundGate& gate);

// Starts the watchdog on the stream's strand. Once a second it also reports the received-message
// lines held back in the second before. `gate` is the gate of the connection's outbound queue. A
// connection past a limit is closed through its outbound `account`, as one closed for the server's
// outbound memory is: whichever comes first writes its line and closes it, the other nothing.
void start_watchdog(std::shared_ptr<Ws> ws, std::shared_ptr<ConnectionWatch> watch, OutboundGate gate,
                    std::shared_ptr<OutboundMemory::Account> account, std::uint64_t conn_id,
                    ConnectionLimits limits);

}  // namespace network
