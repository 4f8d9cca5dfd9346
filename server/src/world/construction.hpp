#pragma once
// Construction: blueprints placed for a player, and their completion into working buildings, some with
// an interior map of their own joined to the outside by a pair of door teleporters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/describe/enum.hpp>

#include "entity_handle.hpp"
#include "interior_layout.hpp"
#include "registry/registry.hpp"
#include "result.hpp"
#include "world/core/fwd.hpp"

namespace world::construction {

// Why a blueprint was not placed, in the order the checks are made.
enum class Reason : std::uint8_t {
    Unknown,                // no such definition, or one that is neither built nor planted
    PlantedOnly,            // a plantable definition: it is placed by planting
    LayoutWithoutInterior,  // a floor plan for a building without an interior
    NoInterior,             // an interior of no width or no height
    WallsHeight,            // the plan's rows (`found`) are not the interior's height (`expected`)
    WallsRowWidth,          // row `row` has `found` tiles, not the interior's width (`expected`)
    DoorOutside,            // the door lies outside the interior
    DoorInside,             // the door is not on the interior's outer edge
    DoorOnCorner,
    DoorOnWall,
    WallOnEdge,             // a wall of the plan on the outer edge, which has walls of its own
    FloorCutOff,            // floor the door does not reach
    LayoutRejected,         // refused by a handler of Event::ValidateInteriorLayout
};
BOOST_DESCRIBE_ENUM(Reason, Unknown, PlantedOnly, LayoutWithoutInterior, NoInterior, WallsHeight, WallsRowWidth,
                    DoorOutside, DoorInside, DoorOnCorner, DoorOnWall, WallOnEdge, FloorCutOff, LayoutRejected)

// A refusal with the sizes the floor plan checks found.
struct Refusal {
    Reason reason;
    std::size_t found = 0;
    std::size_t expected = 0;
    std::size_t row = 0;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// Places a blueprint of the buildable definition for the player's faction at (x, y), with the floor
// plan of its interior (the default plan when the building has an interior and none is given). The
// area and the tiles are not checked: that is the caller's business. A refusal comes back before
// anything has changed.
Status<Refusal> create_construction(GameWorld& world, std::string_view player, std::string_view area,
                             std::string_view def_id, std::int32_t x, std::int32_t y,
                             std::optional<InteriorLayout> layout);
// The definition a blueprint of `def_id` is made from (the first refusals of create_construction).
Result<const EntityDef*, Refusal> buildable_def(const GameWorld& world, std::string_view def_id);
// Every refusal of create_construction, in its order: buildable_def, then the floor plan (which
// becomes the default plan for a building with an interior when none is given).
Result<const EntityDef*, Refusal> construction_def(const GameWorld& world, std::string_view def_id,
                                          std::optional<InteriorLayout>& layout);
// Turns a finished blueprint into the working building: its definition's look, size and functions,
// and for a building with an interior the interior map with its walls and the pair of doors. An
// entity without EntityType, Buildable, Position or Owner, or of an unknown definition, is left alone.
void finalize_construction(GameWorld& world, EntityHandle blueprint);
// The footprint of a finished building or plant: Size (render width x height) when the definition
// draws it larger than one tile, none otherwise. An entity that blocks or slows movement lets go of
// the tiles of the footprint it had and takes those of the new one.
void apply_finished_size(GameWorld& world, EntityHandle entity, const EntityDef& def);
// The look of the finished thing instead of the site's: the definition's sprite cell and render size
// (the layer stays), and its display name as the whole name.
void dress_as_finished(GameWorld& world, EntityHandle entity, const EntityDef& def);

}  // namespace world::construction
