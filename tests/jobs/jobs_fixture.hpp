#pragma once
// Small worlds for the job tests: grass maps of a chosen size, portals between them, pawns that see
// (the eyes handler is registered), and one-line spawns of the things searches look for.

#include <cstdint>
#include <string>
#include <utility>

#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "events/eyes.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/world_fixture.hpp"

namespace jobs_test {

// A world whose pawns have eyes (sight 10 unless given other Eyes), with a map "map_a" of 20 x 20.
inline GameWorld seeing_world(Events events = Events{}) {
    events::eyes::register_handlers(events);
    GameWorld w = make_test_world(std::move(events));
    w.cartographer().create_map("map_a", 20, 20);
    return w;
}

// Joins tile (0, 0) of both areas (a map of 20 x 20 is created for `b` when it has none).
inline void link(GameWorld& w, const std::string& a, const std::string& b) {
    if (!w.cartographer().get_map(b)) w.cartographer().create_map(b, 20, 20);
    w.cartographer().add_portal(a, TilePos{0, 0}, b, TilePos{0, 0});
}

inline EntityHandle pawn_at(GameWorld& w, std::int32_t x, std::int32_t y, const std::string& owner = "ann",
                            const std::string& area = "map_a") {
    EntityHandle p = w.spawn_raw(Position{x, y, area}, Pawn{}).first;
    if (!owner.empty()) w.insert(p, Owner{owner});
    return p;
}

template <class... Cs>
EntityHandle thing_at(GameWorld& w, std::int32_t x, std::int32_t y, const std::string& area, Cs&&... cs) {
    return w.spawn_raw(Position{x, y, area}, std::forward<Cs>(cs)...).first;
}

inline EntityHandle zone_at(GameWorld& w, const std::string& area, std::int32_t x, std::int32_t y,
                            std::uint32_t width, std::uint32_t height, ZoneType type = ZoneType::Stockpile) {
    return w.spawn_raw(Position{x, y, area}, Zone{type, width, height, false}).first;
}

}  // namespace jobs_test
