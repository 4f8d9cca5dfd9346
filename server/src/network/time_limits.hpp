#pragma once
// Every time limit a connection is held to, in one place. The connection tasks take them as a
// value (ConnectionLimits) so that tests can shorten them; the server runs with the defaults.

#include <chrono>

namespace network {

// A client that has not finished its opening handshake by then is dropped.
inline constexpr std::chrono::milliseconds kHandshakeTimeout{30'000};
// A message whose first frame has arrived must be complete by then, else the connection closes:
// a client must not hold a half-sent message, and the memory behind it, for ever.
inline constexpr std::chrono::milliseconds kMessageDeadline{30'000};
// A client whose outbound queue stays full this long without taking anything (it is not reading)
// is disconnected.
inline constexpr std::chrono::milliseconds kNotReadingLimit{10'000};
// How often a connection's watchdog looks at the two limits above (and reports the lines of the
// connection held back in the second before).
inline constexpr std::chrono::milliseconds kWatchdogPeriod{1'000};
// How often, at most, the line of connections refused for their address is written, per address.
inline constexpr std::chrono::milliseconds kAddressLinePeriod{1'000};
// How often, at most, memory freed by closed connections is given back to the system.
inline constexpr std::chrono::milliseconds kTrimPeriod{1'000};

struct ConnectionLimits {
    std::chrono::milliseconds handshake = kHandshakeTimeout;
    std::chrono::milliseconds message_deadline = kMessageDeadline;
    std::chrono::milliseconds not_reading = kNotReadingLimit;
    std::chrono::milliseconds watchdog_period = kWatchdogPeriod;
};

}  // namespace network
