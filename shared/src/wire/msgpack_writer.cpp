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
    const std::size_t max = out_->max_size();
    if (n > max - used_) throw std::bad_alloc();
    // Claimed room is value-initialised, so it is not free: what is claimed and then trimmed unwritten
    // is a pass over memory for nothing, and a buffer written over tick after tick is cold by then.
    // So the claim grows with what this writer has written (many writers appending in turn to one
    // large buffer must not each pay for all its spare capacity) up to a few lines at a time; a
    // reallocation still at least doubles the capacity, so growth stays amortised.
    constexpr std::size_t kLargestStep = 256;
    const std::size_t step = std::max({n, std::min(used_ - start_, kLargestStep), std::size_t{64}});
    std::size_t target = step <= max - used_ ? used_ + step : max;
    // A buffer with room for the write keeps its storage.
    if (used_ + n <= out_->capacity()) target = std::min(target, out_->capacity());
    resize_to(target);
}

void MsgpackWriter::grow_to(std::size_t n) {
    if (n > out_->max_size() - used_) throw std::bad_alloc();
    resize_to(used_ + n);
}

void MsgpackWriter::resize_to(std::size_t target) {
    if (target > out_->capacity()) {
        const std::size_t max = out_->max_size();
        const std::size_t doubled = out_->capacity() <= max / 2 ? out_->capacity() * 2 : max;
        out_->reserve(std::max(target, doubled));
    }
    out_->resize(target);
}

}  // namespace wire
