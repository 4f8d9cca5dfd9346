#include "wire/msgpack_writer.hpp"

namespace wire {

std::uint32_t MsgpackWriter::checked_length(std::size_t n, const char* what) {
    if (n > 0xffffffffu) {
        throw EncodeError(std::string(what) + " of " + std::to_string(n) + " entries is too long for MessagePack");
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace wire
