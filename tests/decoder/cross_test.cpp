// Payloads written by an independent MessagePack library (Debian's python3-msgpack) decode to the
// messages whose text forms the script gives.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "payload.hpp"
#include "wire/debug_text.hpp"
#include "wire/decode.hpp"

namespace {

std::string run(const std::string& command) {
    // pclose is the deleter, and unique_ptr runs it on a non-null pointer alone, so a failed popen
    // needs no cleanup. The deleter drops the script's exit status, so a script that breaks off
    // shows just in its output: through the empty check and the line minimum in the test.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

TEST(DecodeCrossCheck, PayloadsOfPythonMsgpack) {
    const std::string output =
        run("/usr/bin/python3 " + std::string(VOSKEL_SOURCE_DIR) + "/tests/decoder/cross_payloads.py");
    ASSERT_FALSE(output.empty()) << "the payload script produced nothing";
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        // A last line without a line break still counts: end becomes the size, start goes one past
        // it and the loop stops.
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string expected = line.substr(tab + 1);
        // The text before the first tab gives the payload, the rest is the expected debug text.
        auto result = decode_client_message(test_payload::H(line.substr(0, tab)));
        ASSERT_TRUE(result.ok()) << expected << ": " << result.error().text;
        EXPECT_EQ(debug_text(result.value()), expected);
        ++lines;
    }
    EXPECT_GE(lines, 19u);
}

}  // namespace
