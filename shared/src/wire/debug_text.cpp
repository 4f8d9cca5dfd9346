#include "wire/debug_text.hpp"

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include "text_form.hpp"

namespace {

template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
constexpr bool is_record = boost::describe::has_describe_members<T>::value && !std::is_enum_v<T>;

template <class Int>
void append_integer(std::string& out, Int v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void append_value(std::string& out, const std::string& v) { text_form::append_quoted(out, v); }
void append_value(std::string& out, std::int32_t v) { append_integer(out, v); }
void append_value(std::string& out, std::uint32_t v) { append_integer(out, v); }
void append_value(std::string& out, bool v) { out += v ? "true" : "false"; }
void append_value(std::string& out, double v) { text_form::append_debug_float(out, v); }

template <class E>
    requires std::is_enum_v<E>
void append_value(std::string& out, E v) {
    const char* name = boost::describe::enum_to_string(v, nullptr);
    if (name != nullptr) {
        out += name;
    } else {
        append_integer(out, static_cast<std::underlying_type_t<E>>(v));
    }
}

template <class T>
void append_value(std::string& out, const std::optional<T>& v);
template <class T>
void append_value(std::string& out, const std::vector<T>& v);
void append_value(std::string& out, const std::vector<bool>& v);
template <class K, class V>
void append_value(std::string& out, const std::map<K, V>& v);
template <class T>
    requires is_record<T>
void append_value(std::string& out, const T& v);

template <class T>
void append_value(std::string& out, const std::optional<T>& v) {
    if (!v) {
        out += "None";
        return;
    }
    out += "Some(";
    append_value(out, *v);
    out += ')';
}

template <class T>
void append_value(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ", ";
        append_value(out, v[i]);
    }
    out += ']';
}

void append_value(std::string& out, const std::vector<bool>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ", ";
        append_value(out, static_cast<bool>(v[i]));
    }
    out += ']';
}

template <class K, class V>
void append_value(std::string& out, const std::map<K, V>& v) {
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
void append_fields(std::string& out, std::string_view name, const T& v) {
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
void append_value(std::string& out, const T& v) {
    append_fields(out, client_msg::RecordName<T>::value, v);
}

}  // namespace

std::string debug_text(const ClientMessage& message) {
    std::string out;
    std::visit([&](const auto& m) { append_fields(out, message.name(), m); }, message.value);
    return out;
}
