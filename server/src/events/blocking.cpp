#include "events/blocking.hpp"

#include "world/footprint_marks.hpp"

namespace events::blocking {

void on_create(GameWorld& world, EntityHandle entity, Payload) { footprint_marks::block(world, entity); }

void on_destroy(GameWorld& world, EntityHandle entity, Payload) { footprint_marks::unblock(world, entity); }

void register_handlers(Events& events) {
    events.add_handler(Event::OnCreate, "Blocking", &on_create);
    events.add_handler(Event::OnDestroy, "Blocking", &on_destroy);
}

}  // namespace events::blocking
