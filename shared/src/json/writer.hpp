#pragma once
// The JSON writer of save files: compact text (no white space anywhere) appended to one string.
// Integers in plain decimal, floats in the save file's float form (text_form::write_json_float),
// strings with only what JSON requires escaped, copied in runs between the escapes.
//
// JSON has no form for a float that is not finite. Such a value is written as the nearest number JSON
// does hold, so that the text always reads back: not-a-number as 0.0, an infinity as the largest finite
// value of its sign. The writer then calls its report function with the subject and the path of fields
// being written (see `enter_field`), so that the caller can say which value was changed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace json {

class Writer {
public:
    // Receives what was written in place of a non-finite value: the subject (see `enter_subject`), the
    // dotted path of the fields being written ("hunger.current"), the value and the text written.
    using NonFiniteReport = void (*)(std::string_view subject, std::string_view path, double value,
                                     std::string_view written);

    // Appends to `out` after what it already holds. `out` may hold spare bytes past the written ones
    // while the writer works: read it only after `finish()` or the writer's end.
    explicit Writer(std::string& out) : out_(out), used_(out.size()) {}
    ~Writer() { finish(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Trims `out` to the bytes written; writing may go on afterwards.
    void finish() { out_.resize(used_); }
    std::size_t size() const { return used_; }

    void raw(char c) { *room(1) = c; }
    void raw(std::string_view text) {
        if (!text.empty()) std::memcpy(room(text.size()), text.data(), text.size());
    }
    void null() { raw(std::string_view("null", 4)); }
    void boolean(bool v) { v ? raw(std::string_view("true", 4)) : raw(std::string_view("false", 5)); }
    void uint(std::uint64_t v);
    void sint(std::int64_t v);
    void f64(double v);
    // The text between double quotes: the quotation mark and the backslash escaped with a backslash,
    // \b \t \n \f \r for those controls, \u00XX for the other bytes below 0x20; everything else as it is.
    void string(std::string_view text);

    // ---- Where the writer is, for the report of a non-finite float ----

    void set_report(NonFiniteReport report) { report_ = report; }
    // While a subject (an entity id, kept as a view) is being written, reports name it, with the path of
    // the fields below it.
    struct Subject {
        std::string_view name;
        std::size_t base = 0;
    };
    Subject enter_subject(std::string_view name) {
        const Subject outer{subject_, base_};
        subject_ = name;
        base_ = depth_;
        return outer;
    }
    void leave_subject(Subject outer) {
        subject_ = outer.name;
        base_ = outer.base;
    }
    // Record writers name each field before its value and leave it after; past 16 levels the deeper
    // names are not kept.
    void enter_field(std::string_view name) {
        if (depth_ < kPathDepth) path_[depth_] = name;
        ++depth_;
    }
    void leave_field() { --depth_; }

private:
    static constexpr std::size_t kPathDepth = 16;

    char* room(std::size_t n) {
        if (out_.size() - used_ < n) grow(n);
        char* p = out_.data() + used_;
        used_ += n;
        return p;
    }
    void grow(std::size_t n);
    template <class Int>
    void integer(Int v);
    void report_non_finite(double value, std::string_view written);

    std::string& out_;
    std::size_t used_;
    NonFiniteReport report_ = nullptr;
    std::string_view subject_;
    std::size_t base_ = 0;
    std::array<std::string_view, kPathDepth> path_{};
    std::size_t depth_ = 0;
};

}  // namespace json
