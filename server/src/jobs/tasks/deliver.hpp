#pragma once
// Handing carried material to a blueprint, a planting site or the workshop of the pawn's craft job.
//
// Which carried item a delivery hands over is decided in one place, `jobs::tasks::deliverable_item`,
// so that the jobs that fetch material (they ask whether the pawn already carries some) and the
// delivery itself always agree on the item: the last carried item whose type still has an open need
// at the target. A pawn that carries other things besides (food it picked up, an item of a need that
// is already met) thus neither delivers the wrong item nor stalls behind it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/jobs.hpp"
#include "entity_types.hpp"
#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::tasks {

// A carried item: its entity and the string id under which the carrier's inventory names it.
struct CarriedItem {
    EntityHandle entity;
    std::string id;

    friend bool operator==(const CarriedItem&, const CarriedItem&) = default;
};

// The item a delivery against `needs` hands over: the last entry of the pawn's Inventory.items that
// names a live entity whose EntityType has a row with a count above 0 in `needs` and that holds at
// least one unit (no ItemStack, or a count other than 0). Ids that name no entity are passed over.
// None when the pawn has no Inventory or carries nothing that is needed.
std::optional<CarriedItem> deliverable_item(const GameWorld& world, EntityHandle pawn,
                                            std::span<const ItemCountPair> needs);

namespace deliver {

// What a delivery target is to the delivering pawn, tested in this order.
enum class TargetKind : std::uint8_t {
    Blueprint,       // the target has UnderConstruction
    PlantingSite,    // the target has BeingPlanted
    CraftWorkshop,   // the pawn's Job is a craft job at this target
    Other,           // none of these (a target that vanished, for one)
};

struct DeliveryTarget {
    TargetKind kind = TargetKind::Other;
    // What the target still takes, by type: the needed rows of a blueprint or planting site as they
    // stand, or, at a craft workshop, one row per input type of the job's recipe (its first input of
    // that type) with what remains to deliver. Empty for Other.
    std::vector<ItemCountPair> needs;
};

// How the pawn's delivery to `target` is read: the kind of target and its open needs.
DeliveryTarget delivery_target(const GameWorld& world, EntityHandle pawn, EntityHandle target);

// `input_count` minus the workshop's craft_inputs_delivered entry for `type` (0 when absent), 0 when
// more has been delivered; `input_count` itself when the workshop has no WorkshopState.
std::uint32_t craft_input_remaining(const GameWorld& world, EntityHandle workshop, std::uint32_t input_count,
                                    std::string_view type);

// The completion of a Deliver task: the item chosen by deliverable_item against the target's needs
// gives what the target still needs of its type (all of it, or the rest of its stack), credited to
// the blueprint's or planting site's rows, or to the workshop's delivered inputs. Nothing happens
// when the pawn carries nothing the target needs. A target that is none of the three kinds takes one
// unit of the last carried item, credited nowhere.
void complete(GameWorld& world, EntityHandle pawn, const task::Deliver& task);

}  // namespace deliver

}  // namespace jobs::tasks
