#include "systems/activity.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

#include "components/pawn.hpp"
#include "utils/lent_vector.hpp"
#include "utils/prefetch.hpp"
#include "world/core/game_world.hpp"

namespace systems {

namespace {

struct ActivePawns {};

struct LabelEntry {
    JobType kind;
    std::string_view label;
};

// One entry per JobType, in JobType order.
constexpr std::array kLabels{
    LabelEntry{JobType::Wander, "Wandering"},     LabelEntry{JobType::MoveCommand, "Moving"},
    LabelEntry{JobType::Eat, "Eating"},           LabelEntry{JobType::Sleep, "Sleeping"},
    LabelEntry{JobType::Leisure, "Relaxing"},     LabelEntry{JobType::Harvest, "Harvesting"},
    LabelEntry{JobType::Chop, "Chopping"},        LabelEntry{JobType::Mine, "Mining"},
    LabelEntry{JobType::Haul, "Hauling"},         LabelEntry{JobType::Construct, "Constructing"},
    LabelEntry{JobType::Plant, "Planting"},       LabelEntry{JobType::Craft, "Crafting"},
    LabelEntry{JobType::Attack, "Fighting"},      LabelEntry{JobType::Flee, "Fleeing"},
};
static_assert(kLabels.size() == boost::mp11::mp_size<boost::describe::describe_enumerators<JobType>>::value,
              "every JobType needs an activity label");

constexpr bool labels_in_job_type_order() {
    for (std::size_t i = 0; i < kLabels.size(); ++i) {
        if (static_cast<std::size_t>(kLabels[i].kind) != i) return false;
    }
    return true;
}
static_assert(labels_in_job_type_order(), "the label table is indexed by JobType: keep its entries in order");

constexpr std::string_view kIdle = "Idle";

}  // namespace

std::string_view activity_label(std::optional<JobType> kind) {
    if (!kind) return kIdle;
    const auto i = static_cast<std::size_t>(*kind);
    return i < kLabels.size() ? kLabels[i].label : kIdle;
}

void pawn_activity_system(GameWorld& world) {
    // Only a field of each Pawn changes, never the store, so the pawns of the walk are those of the
    // store's query order throughout. They lie far apart in the store: what is read and written of the
    // pawns ahead is asked for early, so that the waits for memory overlap.
    constexpr std::size_t kAhead = 8;
    LentVector<std::pair<EntityHandle, const Pawn*>, ActivePawns> pawns;
    world.store.each<Pawn>([&](EntityHandle pawn, const Pawn& body) { pawns->emplace_back(pawn, &body); });
    // A pawn's activity rarely changes, so its change record is not asked for ahead; its label is.
    const auto& store = world.store.entities();
    utils::prefetch::walk(
        *pawns,
        [&](const std::pair<EntityHandle, const Pawn*>& item) {
            const auto [pawn, body] = item;
            const Job* job = world.store.get<Job>(pawn);
            const std::string_view label = activity_label(job ? std::optional<JobType>(job->kind) : std::nullopt);
            if (body->activity == label) return;
            world.patch<Pawn>(pawn, [&](Pawn& p) { p.activity = label; });
        },
        utils::prefetch::Ahead{2 * kAhead, [&](const auto& item) { utils::prefetch::store_index<Job>(store, item.first); }},
        utils::prefetch::Ahead{kAhead, [&](const auto& item) {
                            utils::prefetch::store_values<Job>(store, item.first);
                            __builtin_prefetch(item.second);
                        }});
}

}  // namespace systems
