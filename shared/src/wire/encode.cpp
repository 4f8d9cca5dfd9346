/*
 * Encodes server messages to MessagePack through one path: encode_server_message_into does the
 * writing and may throw, encode_server_message_reusing turns those exceptions into an error
 * result, and the two remaining functions build on it with a new or a shared buffer.
 */
#include "wire/encode.hpp"

#include <new>
#include <string>
#include <utility>

#include "serialized_entity.hpp"
#include "wire/msgpack_writer.hpp"

// Instantiates the three write templates in this translation unit.
template void wire::write<ServerMessage>(wire::MsgpackWriter&, const ServerMessage&);
template void wire::write<EntityDelta>(wire::MsgpackWriter&, const EntityDelta&);
template void wire::write<SerializedEntity>(wire::MsgpackWriter&, const SerializedEntity&);

void encode_server_message_into(const ServerMessage& message, std::vector<std::uint8_t>& out) {
    wire::MsgpackWriter writer(out);
    wire::write(writer, message);
}

Status<> encode_server_message_reusing(const ServerMessage& message, std::vector<std::uint8_t>& out) {
    try {
        out.clear();
        // Clearing keeps the capacity, so this allocates only for a buffer smaller than 64 bytes.
        out.reserve(64);
        encode_server_message_into(message, out);
        return ok_status();
    } catch (const std::bad_alloc&) {
        return make_err("out of memory while encoding " + std::string(message.name()));
    } catch (const wire::EncodeError& e) {
        return make_err(e.what());
    }
}

Result<std::vector<std::uint8_t>> encode_server_message(const ServerMessage& message) {
    std::vector<std::uint8_t> out;
    auto encoded = encode_server_message_reusing(message, out);
    if (!encoded.ok()) return Err{encoded.take_error()};
    return out;
}

Result<SharedBytes> encode_server_message_shared(const ServerMessage& message) {
    auto bytes = encode_server_message(message);
    if (!bytes) return Err{bytes.take_error()};
    // The bytes are moved, not copied, but the shared object needs an allocation of its own, which
    // can fail after the encoding succeeded.
    try {
        return SharedBytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes).value()));
    } catch (const std::bad_alloc&) {
        return make_err("out of memory while encoding " + std::string(message.name()));
    }
}
