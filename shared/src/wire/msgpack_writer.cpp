#include "wire/msgpack_writer.hpp"

#include <algorithm>
#include <new>

namespace wire {

std::uint32_t MsgpackWriter::checked_length(std::size_t n, const char* what) {
    if (n > 0xffffffffu) {
        throw EncodeError(std::string(what) + " of " + std::to_string(n) + " entries is too long for MessagePack");
    }
    return static_cast<std::uint32_t>(n);
}

void MsgpackWriter::grow(std::size_t n) {
    if (n > out_.max_size() - used_) throw std::bad_alloc();
    // Spare capacity costs nothing to claim: a buffer reused for many messages keeps its room.
    const std::size_t doubled = out_.size() <= out_.max_size() / 2 ? out_.size() * 2 : out_.max_size();
    out_.resize(std::max({used_ + n, doubled, out_.capacity(), std::size_t{64}}));
}

}  // namespace wire
