#pragma once
// Text forms of numbers and strings shared by the decoders and the log lines.
//
//   fixed(400.0)        "400"        shortest round-trip digits, never an exponent
//   fixed(1e-7)         "0.0000001"
//   debug_float(1.0)    "1.0"        fixed with at least one decimal for 0 and 1e-4 <= |v| < 1e16,
//   debug_float(1e16)   "1e16"       otherwise the exponent form
//   quoted("a\"b\n")    "\"a\\\"b\\n\""
// Not-a-number and the infinities print as NaN, inf and -inf everywhere.

#include <cstddef>
#include <string>
#include <string_view>

namespace text_form {

// Shortest decimal that reads back as `v`, in plain positional notation ("400", "0.75", "-2.5").
std::string fixed(double v);
void append_fixed(std::string& out, double v);

// `fixed`, followed by ".0" when the result holds no decimal point (finite values only): "2.0", "1.5".
std::string fixed_with_point(double v);
void append_fixed_with_point(std::string& out, double v);

// The float form of save files: shortest round-trip digits, in fixed notation with at least one decimal
// when the decimal exponent of the first digit lies from -5 to 15 ("0.1", "100.0", "0.00001", "-0.0"),
// else in exponent notation with its sign ("1e+16", "1.5e+20", "1e-6"). Finite values only.
// `write_json_float` writes at most kJsonFloatMax bytes at `out` and returns the end of what it wrote.
inline constexpr std::size_t kJsonFloatMax = 32;
char* write_json_float(char* out, double v);
std::string json_float(double v);

// Shortest round-trip form of a value in a debug listing: "1.0", "0.75", "1e16", "2.5e-5", "-0.0".
std::string debug_float(double v);
void append_debug_float(std::string& out, double v);

// `text` between double quotes: quote and backslash get a backslash, NUL/tab/CR/LF print as \0 \t \r \n,
// characters that are not printable or that extend a grapheme print as \u{hex}. Bytes that are not
// valid UTF-8 print as U+FFFD.
std::string quoted(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

// Whether `quoted` prints the code point as \u{hex}: it is not printable (a control, format, private-use,
// unassigned or separator character other than the blank) or it extends a grapheme (combining marks).
bool escapes_in_quoted(char32_t c);

}  // namespace text_form
