// Feeds arbitrary text to the save-file reader. Beyond the sanitizers, it checks:
//  - an error text is one line ending in " at line L column C", with L and C inside the text;
//  - a document that reads is written back to a text that reads to the same document, and writing that
//    gives the same text again;
//  - anything but white space after a document that reads makes it fail.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "world/persistence/snapshot.hpp"

namespace {

bool one_line(std::string_view text) { return text.find_first_of("\n\r") == std::string_view::npos; }

// Parses the " at line L column C" that ends every error text.
bool position_fits(std::string_view error, std::string_view input) {
    const std::size_t at = error.rfind(" at line ");
    if (at == std::string_view::npos || at == 0) return false;
    std::size_t line = 0;
    std::size_t column = 0;
    const std::string tail(error.substr(at));
    if (std::sscanf(tail.c_str(), " at line %zu column %zu", &line, &column) != 2) return false;
    if (tail != " at line " + std::to_string(line) + " column " + std::to_string(column)) return false;
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n'));
    if (line < 1 || line > lines || column < 1) return false;
    // The column counts bytes within that line, at most one past its end.
    std::size_t start = 0;
    for (std::size_t l = 1; l < line; ++l) start = input.find('\n', start) + 1;
    const std::size_t end = std::min(input.find('\n', start), input.size());
    return column <= end - start + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto read = world::persistence::read_document(input);
    if (!read.ok()) {
        if (!one_line(read.error()) || !position_fits(read.error(), input)) __builtin_trap();
        return 0;
    }
    const std::string text = world::persistence::write_document(read.value());
    auto again = world::persistence::read_document(text);
    if (!again.ok() || !(again.value() == read.value())) __builtin_trap();
    if (world::persistence::write_document(again.value()) != text) __builtin_trap();
    auto longer = world::persistence::read_document(std::string(input) + " x");
    if (longer.ok() || !longer.error().starts_with("trailing characters at line ")) __builtin_trap();
    return 0;
}
