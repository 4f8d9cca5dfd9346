#pragma once
// Reading and writing single save forms in the tests, and tables of texts with the outcome each gives.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "world/persistence/save_forms.hpp"
#include "world/persistence/snapshot.hpp"

namespace forms_test {

using world::persistence::SaveSchema;

// "" when the text reads as a T, else the reader's error text.
template <class T>
std::string outcome(const std::string& text) {
    auto result = json::from_text<SaveSchema, T>(text);
    return result.ok() ? "" : result.error();
}

template <class T>
T read_ok(const std::string& text) {
    auto result = json::from_text<SaveSchema, T>(text);
    EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error());
    return result.ok() ? *result : T{};
}

template <class T>
std::string text_of(const T& value) {
    return json::to_text<SaveSchema>(value);
}

// Writing the value and reading the text back gives the same value.
template <class T>
void expect_round_trip(const T& value) {
    const std::string text = text_of(value);
    EXPECT_EQ(read_ok<T>(text), value) << text;
}

// A text, the reader it goes to, and the error it gives ("" when it reads).
struct Case {
    std::string (*read)(const std::string&);
    std::string text;
    std::string error;
};

inline void expect_outcomes(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.error) << c.text;
}

// How a record names itself in errors: the text for a value of the wrong kind, and the text for an
// array too short (a value of 5 and an empty array give them).
struct Naming {
    std::string (*read)(const std::string&);
    std::string wrong_kind;
    std::string too_short;  // empty: an empty array reads
};

inline void expect_namings(const std::vector<Naming>& namings) {
    for (const Naming& n : namings) {
        EXPECT_EQ(n.read("5"), "invalid type: integer `5`, expected " + n.wrong_kind + " at line 1 column 1");
        EXPECT_EQ(n.read("\"x\""), "invalid type: string \"x\", expected " + n.wrong_kind + " at line 1 column 1");
        if (!n.too_short.empty()) {
            EXPECT_EQ(n.read("[]"), "invalid length 0, expected " + n.too_short + " at line 1 column 2");
        }
    }
}

}  // namespace forms_test
