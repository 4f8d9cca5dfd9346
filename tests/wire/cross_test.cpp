// Payloads written by an independent MessagePack library (Debian's python3-msgpack) decode to the
// messages whose text forms the script gives.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "payload.hpp"
#include "wire/debug_text.hpp"
#include "wire/decode.hpp"

namespace {

// Runs `command` and returns what it wrote, with its exit status.
struct Output {
    std::string text;
    int status = -1;
};

Output run(const std::string& command) {
    Output out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.text.append(buf, n);
    out.status = pclose(pipe);
    return out;
}

TEST(DecodeCrossCheck, PayloadsOfPythonMsgpack) {
    const Output script =
        run("/usr/bin/python3 " + std::string(VOSKEL_SOURCE_DIR) + "/tests/wire/cross_payloads.py");
    // A script that stopped half-way would leave messages unchecked.
    ASSERT_EQ(script.status, 0) << "the payload script failed";
    ASSERT_FALSE(script.text.empty()) << "the payload script produced nothing";
    const std::string& output = script.text;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string expected = line.substr(tab + 1);
        auto result = decode_client_message(test_payload::H(line.substr(0, tab)));
        ASSERT_TRUE(result.ok()) << expected << ": " << result.error().text;
        EXPECT_EQ(debug_text(result.value()), expected);
    }
}

}  // namespace
