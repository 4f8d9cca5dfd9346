#include "network/listener.hpp"

#include "log.hpp"
#include "network/address_limit.hpp"
#include "network/connection.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace network {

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
                                         loop::CommandSender commands, std::size_t max_open, Budgets& budgets,
                                         ConnectionLimits time_limits) {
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
    AddressPlace place;
    std::optional<std::string> refusal;
    for (;;) {
        while (budgets.open_connections.load() >= max_open) {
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
        place = budgets.per_address.take(peer.address(), AddressLimit::Clock::now(), refusal);
        if (!place) {
            // Closed before anything is read or allocated for it: its descriptor is free at once.
            if (refusal) logging::write_line(*refusal);
            refusal.reset();
            boost::system::error_code ignored;
            socket.close(ignored);
            continue;
        }
        start_connection(std::move(socket), peer_text(peer), next_conn_id++, commands, budgets, time_limits,
                         std::move(place));
    }
}

}  // namespace network
