#include "events/blocking.hpp"

#include <string>

#include "world/game_world.hpp"

namespace events::blocking {

void on_create(GameWorld& world, EntityHandle entity, Payload) {
    if (!world.has<Blocking>(entity)) return;
    const Position* pos = world.get<Position>(entity);
    if (!pos) return;
    const std::string area = pos->area;
    for_each_footprint_tile(pos->x, pos->y, world.get<Size>(entity),
                            [&](std::int32_t x, std::int32_t y) { world.cartographer.insert_blocked(area, x, y); });
}

void on_destroy(GameWorld& world, EntityHandle entity, Payload) {
    if (!world.has<Blocking>(entity)) return;
    const Position* pos = world.get<Position>(entity);
    if (!pos) return;
    const std::string area = pos->area;
    for_each_footprint_tile(pos->x, pos->y, world.get<Size>(entity),
                            [&](std::int32_t x, std::int32_t y) { world.cartographer.set_blocking(area, x, y); });
}

void register_handlers(Events& events) {
    events.add_handler(Event::OnCreate, "Blocking", &on_create);
    events.add_handler(Event::OnDestroy, "Blocking", &on_destroy);
}

}  // namespace events::blocking
