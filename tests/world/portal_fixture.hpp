#pragma once
// Player portals and door teleporters as the world's construction makes them, for the portal,
// teleporter-handler, rebuild and command tests.

#include <cstdint>
#include <string>
#include <utility>

#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "world/core/game_world.hpp"
#include "world/spawn.hpp"

namespace portal_test {

// A free, open player portal of `owner` on (area, x, y): unlinked, "Player Portal", no offers.
inline EntityHandle spawn_player_portal(GameWorld& w, const std::string& area, std::int32_t x, std::int32_t y,
                                        const std::string& owner) {
    const EntityHandle e = world::spawn::spawn_teleporter(w, Position{x, y, area}, 1, 6, Teleporter{"", 0, 0, "Player Portal"});
    w.insert(e, Owner{owner});
    w.insert(e, Name{"Player Portal", "Player Portal", ""});
    w.insert(e, PortalLink{true});
    w.insert(e, PendingPortalOffers{});
    return e;
}

// A door teleporter (no PortalLink) on (area, x, y) leading to (to_area, tx, ty).
inline EntityHandle spawn_door(GameWorld& w, const std::string& area, std::int32_t x, std::int32_t y,
                               const std::string& to_area, std::int32_t tx, std::int32_t ty) {
    return world::spawn::spawn_teleporter(w, Position{x, y, area}, 26, 4, Teleporter{to_area, tx, ty, "Exit"});
}

inline const std::string& id(const GameWorld& w, EntityHandle e) { return *w.id_of(e); }

inline const PendingPortalOffers& offers(const GameWorld& w, EntityHandle e) { return *w.store.get<PendingPortalOffers>(e); }

inline const Teleporter& teleporter(const GameWorld& w, EntityHandle e) { return *w.store.get<Teleporter>(e); }

}  // namespace portal_test
