#pragma once
// The client's view of an entity: its id and every component a client is shown, as a value or written
// straight to a MessagePack writer.

#include <string_view>
#include <vector>

#include "entity_handle.hpp"
#include "serialized_entity.hpp"
#include "world/core/fwd.hpp"

namespace wire {
class MsgpackWriter;
}

namespace world::serialize {

// What a client sees of the entity: its id ("" without one) and a copy of every component clients are
// shown. Only reads the world.
SerializedEntity serialize_entity(const GameWorld& world, EntityHandle entity);
// The same view written as `wire::write` writes serialize_entity's result, byte for byte, but read
// straight from the store, without the copy (the broadcast's path). Throws what the writer throws
// (wire/msgpack_writer.hpp).
void write_entity_view(const GameWorld& world, wire::MsgpackWriter& w, EntityHandle entity);
// The view of every entity whose Position area is exactly `area`, in the store's query order.
std::vector<SerializedEntity> serialize_entities_in_area(const GameWorld& world, std::string_view area);

}  // namespace world::serialize
