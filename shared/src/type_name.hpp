#pragma once
// The name of a type as the compiler spells it, for error texts and test output.

#include <cstddef>
#include <string_view>

namespace type_name_detail {
template <class T>
constexpr std::string_view signature() {
    return __PRETTY_FUNCTION__;
}
}  // namespace type_name_detail

// The unqualified name of a class type: "PickUp" for task::PickUp, "Position" for Position. The compilers
// spell the template argument out in the function's own name: g++ "... signature() [with T = task::PickUp;
// ...]", clang "... signature() [T = task::PickUp]".
template <class T>
constexpr std::string_view type_name() {
    constexpr std::string_view f = type_name_detail::signature<T>();
    constexpr std::size_t begin = f.find("T = ") + 4;
    constexpr std::string_view full = f.substr(begin, f.find_first_of(";]", begin) - begin);
    constexpr std::size_t scope = full.rfind("::");
    return scope == std::string_view::npos ? full : full.substr(scope + 2);
}
