#pragma once
// Decoding of client messages from the payload of one WebSocket binary message.
//
// Accepted forms: a one-entry map from the variant (its name as text or bin, or its unsigned index) to
// its body, or the bare variant for a record without fields (a one-entry map to nil also serves). A
// body is an array (positional; trailing fields with defaults may be left out), a map keyed by field
// name or unsigned field index (unknown keys skipped, repeated ones refused), or a bin value read as an
// array of its bytes. Bytes after the first complete value are ignored. Every refusal is a DecodeError
// whose text is the exact line part the connection logs.

#include <cstdint>
#include <span>

#include "client_messages.hpp"
#include "result.hpp"
#include "wire/msgpack_reader.hpp"

using wire::DecodeError;
using wire::DecodeErrorKind;

Result<ClientMessage, DecodeError> decode_client_message(std::span<const std::uint8_t> payload);
