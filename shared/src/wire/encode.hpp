#pragma once
// The bytes of a server message: one MessagePack value, sent as the whole payload of one
// WebSocket binary frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "result.hpp"
#include "server_messages.hpp"

// Immutable encoded bytes that several recipients can hold at once (one encoding of a state
// update shared by every subscriber of its area).
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The message's bytes in a new buffer, or the reason it could not be encoded (the buffer could not
// grow, or a list or text is too long for MessagePack). Pure: the same message gives the same bytes.
Result<std::vector<std::uint8_t>> encode_server_message(const ServerMessage& message);

// The message's bytes in `out`, in place of what it held and in its memory (a writer's buffer kept
// from one message to the next), or the reason as encode_server_message gives it (`out` then holds
// part of the bytes).
Status<> encode_server_message_reusing(const ServerMessage& message, std::vector<std::uint8_t>& out);

// Appends the message's bytes to `out`; allocates nothing but the growth of `out`. Throws
// std::bad_alloc or wire::EncodeError on the failures above, leaving `out` partly written.
void encode_server_message_into(const ServerMessage& message, std::vector<std::uint8_t>& out);

// Encodes once into a buffer that any number of recipients can share.
Result<SharedBytes> encode_server_message_shared(const ServerMessage& message);
