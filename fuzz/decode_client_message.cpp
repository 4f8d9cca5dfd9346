// Feeds arbitrary bytes to the client message decoder and, when a message comes out, to its text form.
// Beyond the sanitizers, it checks:
//  - every error text and every text form stays on one line;
//  - an error's kind agrees with the words of its text;
//  - the decoder never looks past what it needs: bytes appended after the payload change nothing,
//    unless the payload ran out (an end-of-data error may then turn into a later result).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/debug_text.hpp"
#include "wire/decode.hpp"

namespace {

bool one_line(const std::string& text) {
    for (char c : text) {
        if (c == '\n' || c == '\r') return false;
    }
    return true;
}

// The words every text of a kind starts with.
std::string_view prefix_of(DecodeErrorKind kind) {
    switch (kind) {
    case DecodeErrorKind::MarkerRead: return "IO error while reading marker: ";
    case DecodeErrorKind::DataRead: return "IO error while reading data: ";
    case DecodeErrorKind::WrongMarker: return "wrong msgpack marker ";
    case DecodeErrorKind::LengthMismatch: return "array had incorrect length, expected ";
    case DecodeErrorKind::InvalidType: return "invalid type: ";
    case DecodeErrorKind::InvalidValue: return "invalid value: ";
    case DecodeErrorKind::InvalidLength: return "invalid length ";
    case DecodeErrorKind::UnknownVariant: return "unknown variant `";
    case DecodeErrorKind::MissingField: return "missing field `";
    case DecodeErrorKind::DuplicateField: return "duplicate field `";
    case DecodeErrorKind::InvalidUtf8: return "string found to be invalid utf8: ";
    case DecodeErrorKind::DepthLimit: return "depth limit exceeded";
    }
    return {};
}

bool ran_out(DecodeErrorKind kind) { return kind == DecodeErrorKind::MarkerRead || kind == DecodeErrorKind::DataRead; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> payload(data, size);
    auto result = decode_client_message(payload);

    std::vector<std::uint8_t> longer(payload.begin(), payload.end());
    longer.insert(longer.end(), {0xc1, 0x00, 0xff});
    auto longer_result = decode_client_message(longer);

    if (result.ok()) {
        const std::string text = debug_text(result.value());
        if (text.empty() || !one_line(text)) __builtin_trap();
        // Compared by text form: a not-a-number quality is never equal to itself.
        if (!longer_result.ok() || debug_text(longer_result.value()) != text) __builtin_trap();
    } else {
        const wire::DecodeError& error = result.error();
        if (error.text.empty() || !one_line(error.text)) __builtin_trap();
        if (!error.text.starts_with(prefix_of(error.kind))) __builtin_trap();
        if (!ran_out(error.kind) && (longer_result.ok() || !(longer_result.error() == error))) __builtin_trap();
    }
    return 0;
}
