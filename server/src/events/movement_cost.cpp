#include "events/movement_cost.hpp"

#include "world/footprint_marks.hpp"

namespace events::movement_cost {

void on_create(GameWorld& world, EntityHandle entity, Payload) { footprint_marks::raise_cost(world, entity); }

void on_destroy(GameWorld& world, EntityHandle entity, Payload) { footprint_marks::clear_cost(world, entity); }

void register_handlers(Events& events) {
    events.add_handler(Event::OnCreate, "MovementCost", &on_create);
    events.add_handler(Event::OnDestroy, "MovementCost", &on_destroy);
}

}  // namespace events::movement_cost
