#pragma once
// A value or an error, for operations whose failure is an ordinary outcome (a refused command,
// a malformed message, an invalid file). The error is usually the exact text shown to the user.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

template <class E>
struct Err {
    E error;
};
template <class E>
Err(E) -> Err<E>;
inline Err<std::string> make_err(std::string text) { return Err<std::string>{std::move(text)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class F>
    Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { assert(!ok()); return std::get<1>(v_); }
    E&& take_error() { assert(!ok()); return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// For operations that succeed with nothing to return.
struct Unit {
    friend bool operator==(Unit, Unit) = default;
};
template <class E = std::string>
using Status = Result<Unit, E>;
inline Status<> ok_status() { return Unit{}; }
