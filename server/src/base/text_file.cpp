/*
 * Reads a file in chunks of up to 64 KiB until read returns 0, then checks the collected bytes as
 * UTF-8 in one go, so a character split across two chunks is judged whole.
 */
#include "base/text_file.hpp"

#include "unicode.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

Result<std::string, TextFileError> read_text_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Err{TextFileError{errno}};
    std::string text;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // Saved before close, which may overwrite errno.
            const int err = errno;
            ::close(fd);
            return Err{TextFileError{err}};
        }
    }
    ::close(fd);
    if (!unicode::is_valid_utf8(text)) return Err{TextFileError{0}};
    return text;
}
