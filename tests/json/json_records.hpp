#pragma once
// Small records for the engine tests, each showing one feature of the typed forms, and the schema that
// gives them their rules.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "json/codec.hpp"

namespace jt {

struct Schema {};

enum class Terrain : std::uint8_t { Water, Grass, Sand };
BOOST_DESCRIBE_ENUM(Terrain, Water, Grass, Sand)

enum class Mood : std::uint8_t { Brave, Timid };
BOOST_DESCRIBE_ENUM(Mood, Brave, Timid)

// Values that are not numbered from 0 in order.
enum class Sparse : std::uint8_t { Low = 3, High = 9 };
BOOST_DESCRIBE_ENUM(Sparse, Low, High)

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string area;
    friend bool operator==(const Point&, const Point&) = default;
};
BOOST_DESCRIBE_STRUCT(Point, (), (x, y, area))

// An optional member (may be missing from an object, not from an array) and a defaulted one.
struct Plot {
    std::string name;
    std::optional<std::string> owner;
    std::uint32_t size = 0;
    bool fenced = false;
    friend bool operator==(const Plot&, const Plot&) = default;
};
BOOST_DESCRIBE_STRUCT(Plot, (), (name, owner, size, fenced))

struct Marker {
    friend bool operator==(const Marker&, const Marker&) = default;
};
BOOST_DESCRIBE_STRUCT(Marker, (), ())

namespace step {
struct Idle {
    static constexpr std::string_view variant_name = "Idle";
    friend bool operator==(const Idle&, const Idle&) = default;
};
BOOST_DESCRIBE_STRUCT(Idle, (), ())
struct Stuck {
    static constexpr std::string_view variant_name = "Stuck";
    static constexpr bool newtype = true;
    std::string reason;
    friend bool operator==(const Stuck&, const Stuck&) = default;
};
BOOST_DESCRIBE_STRUCT(Stuck, (), (reason))
struct Walk {
    static constexpr std::string_view variant_name = "Walk";
    std::int32_t x = 0;
    std::uint32_t ticks = 0;
    std::optional<std::uint32_t> limit;
    friend bool operator==(const Walk&, const Walk&) = default;
};
BOOST_DESCRIBE_STRUCT(Walk, (), (x, ticks, limit))
}  // namespace step

using Step = std::variant<step::Idle, step::Stuck, step::Walk>;

// Every kind of member at once.
struct Everything {
    bool flag = false;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int32_t i32 = 0;
    double f64 = 0;
    std::string text;
    Terrain terrain = Terrain::Water;
    std::optional<Point> point;
    std::vector<std::vector<Terrain>> grid;
    std::map<std::string, std::uint32_t> counts;
    std::pair<std::int32_t, std::int32_t> pos{0, 0};
    std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t> rect{0, 0, 0, 0};
    Step step;
    std::vector<Plot> plots;
    friend bool operator==(const Everything&, const Everything&) = default;
};
BOOST_DESCRIBE_STRUCT(Everything, (),
                      (flag, u32, u64, i32, f64, text, terrain, point, grid, counts, pos, rect, step, plots))

struct Reading {
    double current = 0;
    double max = 0;
    friend bool operator==(const Reading&, const Reading&) = default;
};
BOOST_DESCRIBE_STRUCT(Reading, (), (current, max))

// Leaves out absent members and takes the key of a marker as the marker.
struct Sparse3 {
    std::string id;
    std::optional<Point> point;
    std::optional<Reading> reading;
    std::optional<bool> blocking;
    std::optional<Marker> sleeping;
    std::optional<std::uint32_t> cooldown;
    friend bool operator==(const Sparse3&, const Sparse3&) = default;
};
BOOST_DESCRIBE_STRUCT(Sparse3, (), (id, point, reading, blocking, sleeping, cooldown))

// A field with a second key, and a field whose value when missing is not its type's default.
struct Order {
    std::string kind;
    std::string owner_id;
    std::uint32_t units = 0;
    friend bool operator==(const Order&, const Order&) = default;
};
BOOST_DESCRIBE_STRUCT(Order, (), (kind, owner_id, units))

// Unordered containers, written sorted.
struct Bag {
    std::unordered_map<std::string, std::uint32_t> counts;
    std::unordered_set<std::string> tags;
    friend bool operator==(const Bag&, const Bag&) = default;
};
BOOST_DESCRIBE_STRUCT(Bag, (), (counts, tags))

// A marker inside a record is its own value, null, and so is the record's text.
struct Mixed {
    Sparse sparse = Sparse::Low;
    Mood mood = Mood::Brave;
    std::vector<bool> cells;
    friend bool operator==(const Mixed&, const Mixed&) = default;
};
BOOST_DESCRIBE_STRUCT(Mixed, (), (sparse, mood, cells))

}  // namespace jt

template <>
inline constexpr std::string_view json::variant_family<jt::Step> = "Step";

template <>
struct json::Rules<jt::Schema, jt::Plot> : json::RecordRules<jt::Plot> {
    static constexpr std::uint64_t defaulted = 0b1000;  // fenced
};

template <>
struct json::Rules<jt::Schema, jt::step::Walk> : json::RecordRules<jt::step::Walk> {
    static constexpr std::uint64_t defaulted = 0b100;  // limit
};

template <>
struct json::Rules<jt::Schema, jt::Sparse3> : json::RecordRules<jt::Sparse3> {
    static constexpr std::uint64_t defaulted = ~std::uint64_t{1};
    static constexpr bool omit_absent = true;
    static std::string_view subject(const jt::Sparse3& s) { return s.id; }
};

template <>
struct json::Rules<jt::Schema, jt::Order> : json::RecordRules<jt::Order> {
    static constexpr std::uint64_t defaulted = 0b100;
    static constexpr std::array<json::Alias, 1> aliases{{{"player_id", 1}}};
    static jt::Order initial() { return jt::Order{"", "", 1}; }
};
