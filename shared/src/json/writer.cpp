/*
 * Turns values into JSON text at the end of the writer's string. Each write takes its space
 * through room, which moves used_ forward by the bytes asked for and calls grow when the string is
 * too short. Numbers ask for their longest form and then give back what they did not use. A
 * pointer from room holds only until the next call, as growing may move the string.
 */
#include "json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "json/string_bytes.hpp"
#include "text_form.hpp"

namespace json {
namespace {

// For each byte: 0 when it is written as it is, else the letter after the backslash of its escape
// ('u' for the \u00XX form).
constexpr std::array<char, 256> kEscapes = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 'u';
    t['\b'] = 'b';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\f'] = 'f';
    t['\r'] = 'r';
    t['"'] = '"';
    t['\\'] = '\\';
    return t;
}();

}  // namespace

// At least doubles the string, so that many small writes cost few copies; an empty one asked for
// 20 bytes becomes 276 long.
void Writer::grow(std::size_t n) {
    out_.resize(std::max(out_.size() * 2, used_ + n + 256));
}

template <class Int>
void Writer::integer(Int v) {
    constexpr std::size_t kMax = 20;  // the digits of UINT64_MAX, or of INT64_MIN and its sign
    char* p = room(kMax);
    char* end = std::to_chars(p, p + kMax, v).ptr;
    // Writing 42 fills 2 of the 20 bytes, so used_ goes back by 18.
    used_ -= static_cast<std::size_t>(p + kMax - end);
}

void Writer::uint(std::uint64_t v) { integer(v); }
void Writer::sint(std::int64_t v) { integer(v); }

void Writer::f64(double v) {
    if (!std::isfinite(v)) {
        const double substitute =
            std::isnan(v) ? 0.0 : std::copysign(std::numeric_limits<double>::max(), v);
        // A local buffer, as the report takes the text as a view; that view ends with this call.
        char buf[text_form::kJsonFloatMax];
        const std::string_view written(buf, static_cast<std::size_t>(text_form::write_json_float(buf, substitute) - buf));
        raw(written);
        report_non_finite(v, written);
        return;
    }
    char* p = room(text_form::kJsonFloatMax);
    char* end = text_form::write_json_float(p, v);
    used_ -= static_cast<std::size_t>(p + text_form::kJsonFloatMax - end);
}

void Writer::string(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint64_t chunk = 0;
    // Skips eight bytes at a time while none needs an escape. The byte loop below finds the exact
    // place in the chunk that stopped it, or checks the last bytes when fewer than eight remain.
    while (end - p >= 8) {
        std::memcpy(&chunk, p, 8);
        if (has_string_special_byte(chunk)) break;
        p += 8;
    }
    while (p < end && kEscapes[static_cast<unsigned char>(*p)] == 0) ++p;
    if (p == end) {
        // The common case: nothing to escape, one copy.
        char* out = room(text.size() + 2);
        out[0] = '"';
        std::memcpy(out + 1, text.data(), text.size());
        out[text.size() + 1] = '"';
        return;
    }
    raw('"');
    const char* run = text.data();
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const char escape = kEscapes[c];
        if (escape == 0) continue;
        raw(std::string_view(run, static_cast<std::size_t>(p - run)));
        if (escape == 'u') {
            static constexpr char kHex[] = "0123456789abcdef";
            char* out = room(6);
            std::memcpy(out, "\\u00", 4);
            // Byte 0x1f gives the digits 1 and f after the two zeros.
            out[4] = kHex[c >> 4];
            out[5] = kHex[c & 0xf];
        } else {
            char* out = room(2);
            out[0] = '\\';
            out[1] = escape;
        }
        run = p + 1;
    }
    raw(std::string_view(run, static_cast<std::size_t>(end - run)));
    raw('"');
}

void Writer::report_non_finite(double value, std::string_view written) {
    if (report_ == nullptr) return;
    std::string path;
    // Starts at the subject's base, so fields entered outside it are left out; with none below it
    // the path is empty.
    for (std::size_t i = base_; i < std::min(depth_, kPathDepth); ++i) {
        if (i > base_) path += '.';
        path += path_[i];
    }
    report_(subject_, path, value, written);
}

}  // namespace json
