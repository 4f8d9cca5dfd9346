#include "events/teleporter.hpp"

#include <optional>
#include <string>

#include "components/place.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/portals.hpp"
#include "world/walk_tables.hpp"

namespace events::teleporter {

namespace {

bool leads_to(const Teleporter& t, const Position& tile) {
    return !t.to_area.empty() && t.to_x == tile.x && t.to_y == tile.y && t.to_area == tile.area;
}

}  // namespace

void on_create(GameWorld& world, EntityHandle entity, Payload) { world::walk_tables::open_teleporter_tile(world, entity); }

void on_destroy(GameWorld& world, EntityHandle entity, Payload) {
    if (world.store.has<Teleporter>(entity)) world::walk_tables::refresh_under(world, entity);
    // Copies: the edits below go through the world, and an entity may be told twice in one tick.
    std::optional<Teleporter> tp;
    if (const Teleporter* t = world.store.get<Teleporter>(entity)) tp = *t;
    std::optional<Position> pos;
    if (const Position* p = world.store.get<Position>(entity)) pos = *p;
    const bool player_portal = world.store.has<PortalLink>(entity);
    std::optional<std::string> id;
    if (const std::string* s = world.id_of(entity)) id = *s;

    const bool leads_somewhere = tp && !tp->to_area.empty();
    if (pos && leads_somewhere) {
        world.cartographer().remove_portal_link(pos->area, TilePos{pos->x, pos->y}, tp->to_area,
                                              TilePos{tp->to_x, tp->to_y});
    }
    if (!player_portal) return;
    // The far end is unlinked only while it still leads back here: when the same portal is destroyed
    // twice in a tick, the far end may have been linked anew in between, and must keep that link.
    if (pos && leads_somewhere) {
        if (auto far = world::portals::find_portal_entity_at(world, tp->to_area, tp->to_x, tp->to_y)) {
            if (leads_to(*world.store.get<Teleporter>(*far), *pos)) world::portals::unlink_teleporter(world, *far);
        }
    }
    if (id) world::portals::scrub_portal_offers_globally(world, *id);
}

void register_handlers(Events& events) {
    events.add_handler(Event::OnCreate, "Teleporter", &on_create);
    events.add_handler(Event::OnDestroy, "Teleporter", &on_destroy);
}

}  // namespace events::teleporter
