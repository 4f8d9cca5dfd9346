#pragma once
// The id of the entity definition an entity was spawned from. It is its own type so that the entity
// store can hold it as a component, but it compares, hashes, prints and travels as its plain string.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

struct EntityType {
    std::string id;

    EntityType() = default;
    explicit EntityType(std::string value) : id(std::move(value)) {}
    explicit EntityType(std::string_view value) : id(value) {}
    explicit EntityType(const char* value) : id(value) {}

    const std::string& str() const { return id; }

    friend bool operator==(const EntityType&, const EntityType&) = default;
    friend auto operator<=>(const EntityType&, const EntityType&) = default;
    friend bool operator==(const EntityType& a, std::string_view b) { return a.id == b; }
};

template <>
struct std::hash<EntityType> {
    std::size_t operator()(const EntityType& t) const noexcept { return std::hash<std::string>{}(t.id); }
};

// Printed exactly as stored, without quotes.
template <>
struct fmt::formatter<EntityType> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const EntityType& t, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(std::string_view(t.id), ctx);
    }
};

// A definition id and a number of items of that kind.
using ItemCountPair = std::pair<EntityType, std::uint32_t>;
