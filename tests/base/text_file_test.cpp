// Reading a whole file as UTF-8 text.

#include "base/text_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class TextFileTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("voskel_text_file_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Binary mode keeps the bytes exactly as given, and the temporary stream is closed before the
    // path is returned, so the content is on file when the reader opens it.
    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    std::filesystem::path dir_;
};

TEST_F(TextFileTest, GivesTheWholeText) {
    // With the two-byte letter at the end the file has 200,002 bytes, so a lost tail or a cut
    // character would show.
    std::string big(200'000, 'x');  // more than one read
    big += "\xc3\xa9";
    const auto text = read_text_file(write("big.txt", big));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(), big);
    const auto empty = read_text_file(write("empty.txt", ""));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), "");
}

// Byte 0xff occurs nowhere in valid UTF-8.
TEST_F(TextFileTest, RefusesBytesThatAreNotUtf8) {
    const auto text = read_text_file(write("bad.txt", "ok \xff"));
    ASSERT_FALSE(text.ok());
    EXPECT_TRUE(text.error().not_utf8());
}

// A directory exists but cannot be read as a file, so it gives another number than a missing path;
// neither counts as a text fault.
TEST_F(TextFileTest, GivesTheSystemsErrorNumber) {
    const auto missing = read_text_file((dir_ / "missing.txt").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().error_number, ENOENT);
    const auto directory = read_text_file(dir_.string());
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error().error_number, EISDIR);
    EXPECT_FALSE(directory.error().not_utf8());
}

}  // namespace
