// Feeds arbitrary bytes to the client message decoder and, when a message comes out, to its text form.
// Beyond the sanitizers, it checks that every error text and every text form stays on one line.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "wire/debug_text.hpp"
#include "wire/decode.hpp"

namespace {

bool one_line(const std::string& text) {
    for (char c : text) {
        if (c == '\n' || c == '\r') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto result = decode_client_message(std::span<const std::uint8_t>(data, size));
    if (result.ok()) {
        const std::string text = debug_text(result.value());
        if (text.empty() || !one_line(text)) __builtin_trap();
    } else {
        const std::string& text = result.error().text;
        if (text.empty() || !one_line(text)) __builtin_trap();
    }
    return 0;
}
