#pragma once
// A position as a row of a test table holds it: plain values, the Position made when the case runs.
// g++ 12 at -O3 warns, wrongly, that the strings of a table of records holding a Position "may be used
// uninitialized" when the table is torn down; a row of plain values gives it nothing to warn about.

#include <cstdint>

#include "components/place.hpp"

namespace test_table {

struct TablePosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    const char* area = "";

    Position position() const { return Position{x, y, area}; }
};

}  // namespace test_table
