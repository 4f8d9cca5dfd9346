#include "wire/debug_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include "text_form.hpp"
#include "unicode.hpp"

namespace {

template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
constexpr bool is_record = boost::describe::has_describe_members<T>::value && !std::is_enum_v<T>;

// Where the text form goes: all of it, or its first `max_chars` characters while the rest is only
// counted, so that a huge message never has a huge text form in memory. The text is kept whole until
// it is surely longer than the cap (more than four bytes a character), then cut and only counted.
class Sink {
public:
    explicit Sink(std::size_t max_chars)
        : max_chars_(max_chars), keep_bytes_(max_chars > kAll / 4 ? kAll : 4 * max_chars) {}

    Sink& operator+=(std::string_view s) {
        if (counting_) {
            more_bytes_ += s.size();
        } else {
            kept_ += s;
            if (kept_.size() > keep_bytes_) cut();
        }
        return *this;
    }
    Sink& operator+=(char c) { return *this += std::string_view(&c, 1); }

    // The text quoted and escaped (text_form::quoted). A long one is quoted a slice of whole
    // characters at a time (escapes are made character by character), so that past the cap it is
    // only counted.
    void quoted(std::string_view text) {
        if (!counting_ && text.size() <= kSlice) {
            text_form::append_quoted(kept_, text);
            if (kept_.size() > keep_bytes_) cut();
            return;
        }
        *this += '"';
        for (std::size_t i = 0; i < text.size();) {
            std::size_t n = std::min(kSlice, text.size() - i);
            while (i + n < text.size() && unicode::is_continuation_byte(text[i + n])) ++n;
            scratch_.clear();
            text_form::append_quoted(scratch_, text.substr(i, n));
            *this += std::string_view(scratch_).substr(1, scratch_.size() - 2);
            i += n;
        }
        *this += '"';
    }

    // What was kept, followed by "... ({} more bytes)" when anything was left out.
    std::string finish() && {
        if (!counting_ && max_chars_ != kAll) cut();
        if (more_bytes_ > 0) {
            kept_ += "... (";
            kept_ += std::to_string(more_bytes_);
            kept_ += " more bytes)";
        }
        return std::move(kept_);
    }

    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

private:
    static constexpr std::size_t kSlice = 4096;

    // Keeps the first max_chars characters; from now on everything is counted.
    void cut() {
        counting_ = true;
        const std::size_t at = unicode::first_chars(kept_, max_chars_).size();
        more_bytes_ += kept_.size() - at;
        kept_.resize(at);
    }

    const std::size_t max_chars_;
    const std::size_t keep_bytes_;
    bool counting_ = false;
    std::string kept_;
    std::size_t more_bytes_ = 0;
    std::string scratch_;
};

template <class Int>
void append_integer(Sink& out, Int v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out += std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
}

void append_value(Sink& out, const std::string& v) { out.quoted(v); }
void append_value(Sink& out, std::int32_t v) { append_integer(out, v); }
void append_value(Sink& out, std::uint32_t v) { append_integer(out, v); }
void append_value(Sink& out, bool v) { out += v ? "true" : "false"; }
void append_value(Sink& out, double v) { out += text_form::debug_float(v); }

template <class E>
    requires std::is_enum_v<E>
void append_value(Sink& out, E v) {
    const char* name = boost::describe::enum_to_string(v, nullptr);
    if (name != nullptr) {
        out += name;
    } else {
        append_integer(out, static_cast<std::underlying_type_t<E>>(v));
    }
}

template <class T>
void append_value(Sink& out, const std::optional<T>& v);
template <class T>
void append_value(Sink& out, const std::vector<T>& v);
void append_value(Sink& out, const std::vector<bool>& v);
template <class K, class V>
void append_value(Sink& out, const std::map<K, V>& v);
template <class T>
    requires is_record<T>
void append_value(Sink& out, const T& v);

template <class T>
void append_value(Sink& out, const std::optional<T>& v) {
    if (!v) {
        out += "None";
        return;
    }
    out += "Some(";
    append_value(out, *v);
    out += ')';
}

template <class T>
void append_value(Sink& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ", ";
        append_value(out, v[i]);
    }
    out += ']';
}

void append_value(Sink& out, const std::vector<bool>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ", ";
        append_value(out, static_cast<bool>(v[i]));
    }
    out += ']';
}

template <class K, class V>
void append_value(Sink& out, const std::map<K, V>& v) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : v) {
        if (!first) out += ", ";
        first = false;
        append_value(out, key);
        out += ": ";
        append_value(out, value);
    }
    out += '}';
}

// "Name { field: value, ... }", or the bare name for a record without fields.
template <class T>
void append_fields(Sink& out, std::string_view name, const T& v) {
    out += name;
    if constexpr (boost::mp11::mp_size<Members<T>>::value > 0) {
        out += " { ";
        bool first = true;
        boost::mp11::mp_for_each<Members<T>>([&](auto d) {
            if (!first) out += ", ";
            first = false;
            out += d.name;
            out += ": ";
            append_value(out, v.*d.pointer);
        });
        out += " }";
    }
}

template <class T>
    requires is_record<T>
void append_value(Sink& out, const T& v) {
    append_fields(out, client_msg::RecordName<T>::value, v);
}

}  // namespace

std::string debug_text(const ClientMessage& message, std::size_t max_chars) {
    Sink out(max_chars);
    std::visit([&](const auto& m) { append_fields(out, message.name(), m); }, message.value);
    return std::move(out).finish();
}

std::string debug_text(const ClientMessage& message) { return debug_text(message, Sink::kAll); }
