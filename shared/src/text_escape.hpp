#pragma once
// Client-chosen text (player names, area ids, goal ids, ...) printed inside a log line. Control
// characters are written as escapes, so that one event always stays one line and a client cannot
// forge lines of its own; every other character is printed as it is.

#include <string>
#include <string_view>

// Newline, carriage return, tab and the zero character become \n, \r, \t and \0; every other
// control character (U+0000-U+001F, U+007F, U+0080-U+009F) becomes \u{hex}. Text without control
// characters comes back unchanged, invalid UTF-8 included.
std::string escape_control(std::string_view text);

// The first eight characters of an entity id (the whole id when shorter), as log lines name an
// edited entity; a multi-byte character is never cut.
std::string_view short_id(std::string_view id);
