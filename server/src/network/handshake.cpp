/*
 * Performs the server side of the WebSocket upgrade under a deadline on the underlying TCP stream,
 * reporting failure or timeout through `ec` rather than throwing.
 */
#include "network/handshake.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace network {

boost::asio::awaitable<void> accept_handshake(Ws& ws, std::chrono::milliseconds limit,
                                             boost::system::error_code& ec) {
    boost::beast::get_lowest_layer(ws).expires_after(limit);
    co_await ws.async_accept(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
}

}  // namespace network
