/*
 * Polls one connection's shared state on its strand and closes the connection once a time limit
 * has passed. Each period the loop reports held-back lines, then asks `overdue` for a closing
 * line; if there is one, it goes through the outbound account, and the loop ends. The loop also
 * ends when both tasks have finished or the connection was closed elsewhere.
 */
#include "network/watchdog.hpp"

#include "log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <utility>

namespace network {

namespace asio = boost::asio;

std::string limit_text(std::chrono::milliseconds limit) {
    // Only whole seconds are shortened: 1500 leaves a remainder of 500, so it prints as "1500ms".
    if (limit.count() % 1000 == 0) return fmt::format("{}s", limit.count() / 1000);
    return fmt::format("{}ms", limit.count());
}

std::optional<std::string> overdue(std::uint64_t conn_id, const ConnectionWatch& watch,
                                   std::optional<std::chrono::steady_clock::time_point> full_since,
                                   std::chrono::steady_clock::time_point now, const ConnectionLimits& limits) {
    // A limit counts as passed at exactly its length, but only a poll notices: with the defaults,
    // a message begun half a second after one poll is 29.5 s old at the 30th poll after it and is
    // closed at the next.
    if (watch.message_started && now - *watch.message_started >= limits.message_deadline) {
        return fmt::format("[conn {}] message not complete within {}: closing", conn_id,
                           limit_text(limits.message_deadline));
    }
    if (full_since && now - *full_since >= limits.not_reading) {
        return fmt::format("[conn {}] not reading: outbound queue full for {}: closing", conn_id,
                           limit_text(limits.not_reading));
    }
    return std::nullopt;
}

void report_held_back(std::uint64_t conn_id, std::size_t held_back) {
    if (held_back > 0) logging::log("[conn {}] {} more messages not logged", conn_id, held_back);
}

void close_watched(Ws& ws, ConnectionWatch& watch, OutboundGate& gate) {
    // The timer is not cancelled here, so a sleeping watchdog sees this flag at its next wake-up
    // and stops without a second line.
    watch.closed = true;
    boost::beast::get_lowest_layer(ws).close();
    gate.interrupt();  // a reader waiting for room learns of the close
    if (watch.wake_reader) watch.wake_reader();
}

namespace {

// It holds no share of the stream: the account's close hook reaches it, while it is there.
asio::awaitable<void> watchdog_loop(std::shared_ptr<ConnectionWatch> watch, OutboundGate gate,
                                    std::shared_ptr<OutboundMemory::Account> account, std::uint64_t conn_id,
                                    ConnectionLimits limits) {
    // Receives the cancellation from `task_ended` instead of an exception; the checks after the
    // wait decide what to do.
    boost::system::error_code ec;
    std::optional<std::string> line;
    OutboundMemory::Closings closings;
    while (watch->tasks > 0) {
        watch->timer.expires_after(limits.watchdog_period);
        co_await watch->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (watch->tasks == 0 || watch->closed) break;
        report_held_back(conn_id, watch->lines.due(std::chrono::steady_clock::now()));
        line = overdue(conn_id, *watch, gate.full_since(), std::chrono::steady_clock::now(), limits);
        if (!line) continue;
        // The account closes the connection once: its line, its queue shut, its socket closed on this
        // strand. When the server's outbound memory closed it a moment ago, that close stands alone.
        account->close(std::move(*line), closings);
        closings.run();
        break;
    }
}

}  // namespace

void start_watchdog(std::shared_ptr<Ws> ws, std::shared_ptr<ConnectionWatch> watch, OutboundGate gate,
                    std::shared_ptr<OutboundMemory::Account> account, std::uint64_t conn_id,
                    ConnectionLimits limits) {
    auto ex = ws->get_executor();
    // The watch's fields have no lock, so the loop must run on the stream's own executor.
    asio::co_spawn(ex,
                   watchdog_loop(std::move(watch), std::move(gate), std::move(account), conn_id, limits),
                   asio::detached);
}

}  // namespace network
