#pragma once
// Reading a whole file as UTF-8 text, for the data directory's definitions and for save files.

#include "result.hpp"

#include <string>

// Why a file could not be had as text.
struct TextFileError {
    // The system's error number of the failed open or read; 0 when the file was read but its
    // content is not valid UTF-8.
    int error_number = 0;

    bool not_utf8() const { return error_number == 0; }
};

// The whole file at `path` as text. Plain read(2): a stream would throw from inside its iterator on
// a read error (a directory, an unreadable device) and end the process without a message.
Result<std::string, TextFileError> read_text_file(const std::string& path);
