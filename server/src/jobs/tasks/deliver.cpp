/*
 * Settles a finished delivery: what leaves the pawn's hands and what the target is credited with.
 * The target is first read into a kind and a copied list of needs, the carried item is chosen
 * against that list, and the smaller of need and stack becomes the amount. The stack then shrinks
 * or vanishes before the target is credited, so type and amount must be fixed by then. Fetching
 * jobs can ask the same item choice without delivering anything.
 */
#include "jobs/tasks/deliver.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/things.hpp"
#include "jobs/tasks/carried.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "world/core/game_world.hpp"
#include "world/item_stack.hpp"

namespace jobs::tasks {

namespace {

// The sum of the counts of the rows of `type`, held to the u32 range.
std::uint32_t wanted_of(std::span<const ItemCountPair> needs, std::string_view type) {
    // Summed in 64 bits because rows of one type can exceed u32 together: 4294967295 and 1 would
    // wrap to 0 and read as no need.
    std::uint64_t sum = 0;
    for (const auto& [t, count] : needs) {
        if (t == type) sum += count;
    }
    return std::uint32_t(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

// The count is tested as well as the type, since a craft workshop's needs keep a row of 0 for an
// input already met.
bool has_open_need(std::span<const ItemCountPair> needs, std::string_view type) {
    return std::ranges::any_of(needs, [&](const ItemCountPair& row) { return row.second > 0 && row.first == type; });
}

// The pawn's craft job when it works at `workshop`.
const job_data::CraftJob* craft_job_at(const GameWorld& world, EntityHandle pawn, EntityHandle workshop) {
    const Job* job = world.store.get<Job>(pawn);
    if (!job) return nullptr;
    const auto* craft = std::get_if<job_data::CraftJob>(&job->data);
    return craft && craft->workshop == workshop ? craft : nullptr;
}

// Hands `delivered` units out over the rows of `type` in list order, then drops every row left at 0.
void hand_out(std::vector<ItemCountPair>& rows, std::string_view type, std::uint32_t delivered) {
    // With rows A 3, B 2, A 4 and 5 units of A, the first row falls to 0 and the third to 2,
    // leaving B 2, A 2.
    std::uint32_t left = delivered;
    for (auto& [t, count] : rows) {
        if (left == 0) break;
        if (t != type) continue;
        const std::uint32_t take = std::min(count, left);
        count -= take;
        left -= take;
    }
    std::erase_if(rows, [](const ItemCountPair& row) { return row.second == 0; });
}

// Credits a delivery of `type` to the workshop of the pawn's craft job, up to what its recipe asks.
void credit_craft(GameWorld& world, EntityHandle pawn, EntityHandle target, std::string_view type,
                  std::uint32_t delivered) {
    const job_data::CraftJob* craft = craft_job_at(world, pawn, target);
    if (!craft) return;
    const RecipeDef* recipe = find_recipe(world.registry(), craft->recipe_id);
    if (!recipe) return;
    const ItemCount* input = recipe_input(*recipe, type);
    if (!input) return;
    // Without WorkshopState the remaining room would read as the full input count, so the missing
    // component is caught first.
    if (!world.store.has<WorkshopState>(target)) return;
    const std::uint32_t room = deliver::craft_input_remaining(world, target, input->count, type);
    if (room == 0) return;
    world.patch<WorkshopState>(target, [&](WorkshopState& state) {
        state.craft_inputs_delivered[EntityType(type)] += std::min(room, delivered);
    });
}

// Credits a delivery to the needed rows of a blueprint (UnderConstruction) or planting site
// (BeingPlanted).
template <class Site>
void credit_site(GameWorld& world, EntityHandle site, std::string_view type, std::uint32_t delivered,
                 std::string_view words) {
    std::size_t still_needed = 0;
    const bool credited = world.patch<Site>(site, [&](Site& s) {
        hand_out(s.needed, type, delivered);
        // Counted after the met rows are dropped, so a logged 0 means the site has all its
        // material.
        still_needed = s.needed.size();
    });
    if (!credited) return;
    logging::log("[jobs] Deliver: {} x{} to {} ({} row(s) still needed)", type, delivered, words, still_needed);
}

}  // namespace

std::optional<CarriedItem> deliverable_item(const GameWorld& world, EntityHandle pawn,
                                            std::span<const ItemCountPair> needs) {
    const Inventory* inv = world.store.get<Inventory>(pawn);
    if (!inv) return std::nullopt;
    // Pick-ups append to the list, so walking it backwards tries the newest item first.
    for (auto it = inv->items.rbegin(); it != inv->items.rend(); ++it) {
        const std::string& id = *it;
        const std::optional<EntityHandle> item = world.entity_by_id(id);
        if (!item) continue;
        const EntityType* type = world.store.get<EntityType>(*item);
        if (!type || !has_open_need(needs, type->id)) continue;
        // An empty stack would make the delivered amount 0 and end the delivery; passing over it
        // lets an earlier entry serve.
        if (world::item_stack::units_of(world, *item).first == 0) continue;
        return CarriedItem{*item, id};
    }
    return std::nullopt;
}

namespace deliver {

std::uint32_t craft_input_remaining(const GameWorld& world, EntityHandle workshop, std::uint32_t input_count,
                                    std::string_view type) {
    const std::uint32_t already = delivered_count(world, workshop, type);
    // Compared before subtracting because the counts are unsigned: 12 delivered of 10 must give 0,
    // not a huge wrapped number.
    return already >= input_count ? 0 : input_count - already;
}

DeliveryTarget delivery_target(const GameWorld& world, EntityHandle pawn, EntityHandle target) {
    if (is_gone(world, target)) return {};  // a blueprint cancelled, a workshop torn down
    // The site components are tested before the job, so a blueprint is read as one even if the
    // pawn's craft job names it.
    if (const UnderConstruction* uc = world.store.get<UnderConstruction>(target)) {
        return {TargetKind::Blueprint, uc->needed};
    }
    if (const BeingPlanted* bp = world.store.get<BeingPlanted>(target)) return {TargetKind::PlantingSite, bp->needed};
    const job_data::CraftJob* craft = craft_job_at(world, pawn, target);
    if (!craft) return {};
    DeliveryTarget out{TargetKind::CraftWorkshop, {}};
    // An unknown recipe leaves the needs empty but keeps the kind, so nothing is handed over; as
    // Other, the target would take a unit.
    if (const RecipeDef* recipe = find_recipe(world.registry(), craft->recipe_id)) {
        for (const ItemCount& input : recipe->inputs) {
            // Compares addresses, which works only because the loop binds by reference. Inputs A
            // 2, B 1, A 3 yield rows for A 2 and B 1 alone.
            if (recipe_input(*recipe, input.type) != &input) continue;  // a later input of a type counts not
            out.needs.emplace_back(EntityType(input.type),
                                   craft_input_remaining(world, target, input.count, input.type));
        }
    }
    return out;
}

void complete(GameWorld& world, EntityHandle pawn, const task::Deliver& task) {
    const Inventory* inv = world.store.get<Inventory>(pawn);
    if (!inv || inv->items.empty()) return;
    const DeliveryTarget target = delivery_target(world, pawn, task.target);

    std::optional<CarriedItem> item;
    if (target.kind == TargetKind::Other) {
        // Not a target with needs: the last carried item gives one unit.
        const std::string& id = inv->items.back();
        // CarriedItem holds its own copy of the id, because the reference points into the
        // inventory that the removal below edits.
        if (const std::optional<EntityHandle> e = world.entity_by_id(id)) item = CarriedItem{*e, id};
    } else {
        item = deliverable_item(world, pawn, target.needs);
    }
    if (!item) return;

    // Copied out as a string because the item entity may be despawned before its type is needed
    // for the credit.
    std::optional<std::string> type;
    if (const EntityType* t = world.store.get<EntityType>(item->entity)) type = t->id;
    const auto [count, max] = world::item_stack::units_of(world, item->entity);

    std::uint32_t delivered = 1;
    if (target.kind != TargetKind::Other) {
        const std::uint32_t wanted = type ? wanted_of(target.needs, *type) : 0;
        delivered = std::min(wanted, count);
        if (delivered == 0) return;
    }

    // A stack of 10 against a need of 4 stays carried with 6; a stack of 3 is used up and
    // despawned.
    if (delivered < count) {
        world.insert(item->entity, ItemStack{count - delivered, max});
    } else {
        remove_carried_outright(world, pawn, item->entity, item->id);
    }

    if (type && target.kind != TargetKind::Other) {
        // Called for each kind of target with needs: it does nothing unless the pawn's craft job
        // is at this target.
        credit_craft(world, pawn, task.target, *type, delivered);
        if (target.kind == TargetKind::Blueprint) {
            credit_site<UnderConstruction>(world, task.target, *type, delivered, "blueprint");
        } else if (target.kind == TargetKind::PlantingSite) {
            credit_site<BeingPlanted>(world, task.target, *type, delivered, "planting site");
        }
    }
    // The inventory entry is removed quietly and the stack may have shrunk, so the pawn is resent
    // for clients to see it now.
    world.resend(pawn);
}

}  // namespace deliver

}  // namespace jobs::tasks
