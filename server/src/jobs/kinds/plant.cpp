#include "jobs/kinds/plant.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "components/buildings.hpp"
#include "components/place.hpp"
#include "jobs/searches.hpp"
#include "jobs/step_rules.hpp"
#include "jobs/tasks/deliver.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/item_stack.hpp"

namespace jobs {

namespace plant {

namespace {

// What tells a construction job from a planting job.
template <class Data>
struct Site;
template <>
struct Site<job_data::Construction> {
    using Progress = UnderConstruction;
    using Definition = Buildable;
    using WorkTask = task::Build;
    static constexpr std::string_view skill = "Construction";
};
template <>
struct Site<job_data::Planting> {
    using Progress = BeingPlanted;
    using Definition = Plantable;
    using WorkTask = task::Plant;
    static constexpr std::string_view skill = "Growing";
};

enum State : std::uint32_t {
    kPlan = 0,
    kPickUp = 1,
    kCarry = 2,
    kDeliver = 3,
    kTakeStock = 4,
    kWork = 10,
    kWorked = 11,
};

// Work on a site whose progress or definition is unknown.
constexpr std::uint32_t kDefaultWorkTicks = 60;

NextAction run(Task task) { return next_action::Task{std::move(task)}; }

NextAction blocked_on(std::string_view type, EntityHandle site) {
    return next_action::Blocked{fmt::format("Missing {}", type), site};
}

// The nearest item of the type the pawn may know of. A pawn that cannot see, or that stands nowhere,
// finds nothing.
std::optional<NearestTarget> search_material(GameWorld& world, EntityHandle pawn, std::string_view type,
                                             const ExcludeSet& exclude) {
    const SenseCaps caps = sense_caps(world, pawn);
    if (!caps.has_eyes || !world.store.has<Position>(pawn)) return std::nullopt;
    return find_nearest_material(world, pawn, type, caps.radius_tiles, exclude);
}

NextAction walk_to_work(GameWorld& world, EntityHandle pawn, Job& job, EntityHandle site) {
    auto walk = walk_beside(world, pawn, site);
    if (!walk) return next_action::Done{};
    job.state = kWork;
    return run(std::move(*walk));
}

template <class Data>
NextAction plan_fetch(GameWorld& world, EntityHandle pawn, Job& job, const Data& data) {
    if (data.needs.empty()) return walk_to_work(world, pawn, job, data.entity);
    const std::string& type = data.needs.front().first.id;
    if (pawn_carries_material_for(world, pawn, type)) {
        if (auto walk = start_move_toward_blueprint_for_deliver(world, pawn, data.entity, job)) return run(*walk);
    }
    const auto item = search_material(world, pawn, type, job.exclude);
    if (!item) return blocked_on(type, data.entity);
    job.state = kPickUp;
    const TilePos tile = approach_tile(world, pawn, Position{item->x, item->y, item->area}, {1, 1});
    return run(task::MoveTo{tile.first, tile.second, item->area});
}

template <class Data>
NextAction pick_up(GameWorld& world, EntityHandle pawn, Job& job, const Data& data) {
    // Only a job read from a save can get here with nothing left to fetch.
    if (data.needs.empty()) return next_action::Done{};
    const auto& [type, still_needed] = data.needs.front();
    // The item walked to may have been taken meanwhile: whatever is nearest now is picked up.
    if (const auto item = search_material(world, pawn, type.id, job.exclude)) {
        const std::uint32_t units = world::item_stack::units_of(world, item->entity).first;
        job.state = kCarry;
        return run(task::PickUp{item->entity, work_duration(world, pawn, kHaulSkill, kHaulPickUpTicks),
                                std::min(units, still_needed)});
    }
    if (pawn_carries_material_for(world, pawn, type.id)) {
        if (auto walk = start_move_toward_blueprint_for_deliver(world, pawn, data.entity, job)) return run(*walk);
    }
    return blocked_on(type.id, data.entity);
}

// The rows of the site's progress still to deliver, in their order.
template <class Data>
void take_stock(const GameWorld& world, Data& data) {
    using Progress = typename Site<Data>::Progress;
    const Progress* progress = world.store.get<Progress>(data.entity);
    if (!progress) return;
    data.needs.clear();
    for (const ItemCountPair& row : progress->needed) {
        if (row.second != 0) data.needs.push_back(row);
    }
}

template <class Data>
NextAction work(GameWorld& world, EntityHandle pawn, Job& job, const Data& data) {
    using S = Site<Data>;
    std::uint32_t base = kDefaultWorkTicks;
    const auto* progress = world.store.get<typename S::Progress>(data.entity);
    const auto* definition = world.store.get<typename S::Definition>(data.entity);
    if (progress && definition) {
        // At least one tick of work is left to do, even past the end (and for a value that is no number).
        base = saturating_u32(std::max(1.0, definition->work_required - progress->work_done));
    }
    const std::uint32_t ticks = work_duration(world, pawn, S::skill, base);
    job.state = kWorked;
    return run(typename S::WorkTask{data.entity, ticks});
}

}  // namespace

bool pawn_carries_material_for(const GameWorld& world, EntityHandle pawn, std::string_view type) {
    // The delivery's own choice of item, asked for one unit of the type.
    const ItemCountPair one{EntityType(type), 1};
    return tasks::deliverable_item(world, pawn, std::span(&one, 1)).has_value();
}

std::optional<Task> start_move_toward_blueprint_for_deliver(const GameWorld& world, EntityHandle pawn,
                                                            EntityHandle site, Job& job) {
    auto walk = walk_beside(world, pawn, site);
    if (walk) job.state = kCarry;
    return walk;
}

template <class Data>
NextAction site_step(GameWorld& world, EntityHandle pawn, Job& job) {
    Data* data = std::get_if<Data>(&job.data);
    if (!data) return next_action::Done{};
    switch (job.state) {
        case kPlan:
            return plan_fetch(world, pawn, job, *data);
        case kPickUp:
            return pick_up(world, pawn, job, *data);
        case kCarry: {
            auto walk = walk_beside(world, pawn, data->entity);
            if (!walk) return next_action::Done{};
            job.state = kDeliver;
            return run(std::move(*walk));
        }
        case kDeliver:
            job.state = kTakeStock;
            return run(task::Deliver{data->entity, work_duration(world, pawn, kHaulSkill, kHaulDeliverTicks)});
        case kTakeStock:
            // With nothing left to deliver, planning walks to work (and ends the job for a site that
            // no longer stands anywhere).
            take_stock(world, *data);
            job.state = kPlan;
            return plan_fetch(world, pawn, job, *data);
        case kWork:
            return work(world, pawn, job, *data);
        default:
            return next_action::Done{};
    }
}

template NextAction site_step<job_data::Construction>(GameWorld&, EntityHandle, Job&);
template NextAction site_step<job_data::Planting>(GameWorld&, EntityHandle, Job&);

std::optional<EntityHandle> material_walked_to(GameWorld& world, EntityHandle pawn, const Job& job) {
    if (job.state != kPickUp) return std::nullopt;
    const std::vector<ItemCountPair>* needs = nullptr;
    if (const auto* c = std::get_if<job_data::Construction>(&job.data)) needs = &c->needs;
    if (const auto* p = std::get_if<job_data::Planting>(&job.data)) needs = &p->needs;
    if (!needs || needs->empty()) return std::nullopt;
    // Nothing has changed since the walk was planned: the same search finds the same item.
    const auto item = search_material(world, pawn, needs->front().first.id, job.exclude);
    return item ? std::optional(item->entity) : std::nullopt;
}

}  // namespace plant

namespace kinds {

NextAction plant(GameWorld& world, EntityHandle pawn, Job& job) {
    return jobs::plant::site_step<job_data::Planting>(world, pawn, job);
}

}  // namespace kinds

}  // namespace jobs
