#include "jobs/kinds/craft.hpp"

#include <algorithm>
#include <climits>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "components/buildings.hpp"
#include "components/place.hpp"
#include "jobs/step_rules.hpp"
#include "jobs/tasks/carried.hpp"
#include "jobs/tasks/deliver.hpp"
#include "jobs/tasks/item_tasks.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "text_escape.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/item_stack.hpp"
#include "world/stockpile_index.hpp"

namespace jobs {

namespace craft {

namespace {

enum State : std::uint32_t {
    kDecide = 0,
    kPickUp = 1,
    kCarry = 2,
    kDeliver = 3,
    kDelivered = 4,
    kWork = 10,
    kWorked = 11,
};

constexpr std::string_view kCraftSkill = "Craft";
// Work of a recipe the registry does not know (a job read from a save, say).
constexpr std::uint32_t kUnknownRecipeWork = 50;
constexpr std::string_view kMissingInputs = "Missing crafting inputs";

NextAction run(Task task) { return next_action::Task{std::move(task)}; }

// How many units of the type the recipe asks for: the count of its first input of that type, the
// count deliveries are credited up to.
std::uint32_t need_of(const RecipeDef& recipe, const std::string& type) {
    const ItemCount* input = tasks::recipe_input(recipe, type);
    return input ? input->count : 0;
}

bool input_missing(const GameWorld& world, EntityHandle workshop, const RecipeDef& recipe, const ItemCount& input) {
    return delivered_count(world, workshop, input.type) < need_of(recipe, input.type);
}

// An input item found for the job, and how many units of its input the workshop still lacks.
struct InputItem {
    NearestTarget item;
    std::uint32_t lacking = 0;
};

// The nearest item the pawn may fetch for the first still-missing input (in recipe order) that has
// one: on a whitelisted tile, not the pawn, not excluded, not reserved, of the input's type.
std::optional<InputItem> find_input_item(const GameWorld& world, EntityHandle pawn, const Job& job,
                                         EntityHandle workshop, const RecipeDef* recipe) {
    if (!recipe) return std::nullopt;
    const Position* pos = world.store.get<Position>(pawn);
    if (!pos) return std::nullopt;
    const TileSet whitelist = craft_pickup_whitelist(world, workshop, pawn);
    if (whitelist.empty()) return std::nullopt;
    std::set<std::string_view> areas;
    for (const TileKey& tile : whitelist) areas.insert(tile.area);

    for (const ItemCount& input : recipe->inputs) {
        if (!input_missing(world, workshop, *recipe, input)) continue;
        NearestKeeper best(*pos);
        for (const std::string_view area : areas) {
            const AreaSet* set = world.areas().members(area);
            if (!set) continue;
            for (const EntityHandle c : *set) {
                if (c == pawn || job.exclude.contains(c)) continue;
                const Position* cp = world.store.get<Position>(c);
                if (!cp || !whitelist.contains(TileRef{area, cp->x, cp->y}) || world.store.has<Reserved>(c)) continue;
                const EntityType* type = world.store.get<EntityType>(c);
                if (!type || type->id != input.type) continue;
                best.offer(c, *cp);
            }
        }
        if (auto item = best.result()) {
            return InputItem{std::move(*item), tasks::deliver::craft_input_remaining(
                                                   world, workshop, need_of(*recipe, input.type), input.type)};
        }
    }
    return std::nullopt;
}

// A recipe id the registry does not know can never be crafted. Left in the queue it would come back
// in every craft offer, and the job would end at once every tick without the queue ever moving on.
void drop_unknown_recipe(GameWorld& world, EntityHandle workshop, const std::string& recipe_id) {
    if (tasks::remove_queued_recipe(world, workshop, recipe_id)) {
        logging::log("[craft] Unknown recipe '{}' removed from the queue", escape_control(recipe_id));
    }
}

NextAction decide(GameWorld& world, EntityHandle pawn, Job& job, const job_data::CraftJob& data) {
    const RecipeDef* recipe = tasks::find_recipe(world.registry(), data.recipe_id);
    if (!recipe) {
        drop_unknown_recipe(world, data.workshop, data.recipe_id);
        return next_action::Done{};
    }
    const bool complete = std::none_of(recipe->inputs.begin(), recipe->inputs.end(), [&](const ItemCount& input) {
        return input_missing(world, data.workshop, *recipe, input);
    });
    if (complete) {
        auto walk = walk_beside(world, pawn, data.workshop);
        if (!walk) return next_action::Done{};
        job.state = kWork;
        return run(std::move(*walk));
    }
    const auto found = find_input_item(world, pawn, job, data.workshop, recipe);
    if (!found) return next_action::Blocked{std::string(kMissingInputs), data.workshop};
    const NearestTarget& item = found->item;
    const TilePos tile = approach_tile(world, pawn, Position{item.x, item.y, item.area}, {1, 1});
    job.state = kPickUp;
    return run(task::MoveTo{tile.first, tile.second, item.area});
}

NextAction pick_up(GameWorld& world, EntityHandle pawn, Job& job, const job_data::CraftJob& data) {
    const RecipeDef* recipe = tasks::find_recipe(world.registry(), data.recipe_id);
    const auto found = find_input_item(world, pawn, job, data.workshop, recipe);
    if (!found) return next_action::Blocked{std::string(kMissingInputs), data.workshop};
    const std::uint32_t units = world::item_stack::units_of(world, found->item.entity).first;
    job.state = kCarry;
    // Only what the workshop still lacks is taken off the stack.
    return run(task::PickUp{found->item.entity, work_duration(world, pawn, kHaulSkill, kHaulPickUpTicks),
                            std::min(units, found->lacking)});
}

NextAction work(GameWorld& world, EntityHandle pawn, Job& job, const job_data::CraftJob& data) {
    const RecipeDef* recipe = tasks::find_recipe(world.registry(), data.recipe_id);
    const std::uint32_t base = recipe ? saturating_u32(recipe->work_required) : kUnknownRecipeWork;
    const std::uint32_t ticks = work_duration(world, pawn, kCraftSkill, base);
    job.state = kWorked;
    return run(task::CraftWork{data.workshop, ticks});
}

// One tile of the radius walk, and the steps still left when it was reached.
struct Reach {
    TileKey tile;
    std::uint32_t budget = 0;
};

using TileBudgets = std::unordered_map<TileKey, std::uint32_t, TileKeyHash, TileKeyEq>;
using PortalLinks = std::unordered_map<TileKey, std::vector<TileKey>, TileKeyHash, TileKeyEq>;

// Every tile linked to each portal end, both ways, in the order of the link list.
PortalLinks portal_links(const Cartographer& cartographer) {
    PortalLinks links;
    for (const PortalEdge& e : cartographer.portals) {
        TileKey a{e.area_a, e.pos_a.first, e.pos_a.second};
        TileKey b{e.area_b, e.pos_b.first, e.pos_b.second};
        links[a].push_back(b);
        links[std::move(b)].push_back(std::move(a));
    }
    return links;
}

// The tiles within `radius` steps of the workshop's footprint, breadth first, each tile kept with the
// largest budget it was reached with so that a shorter way found later still walks on.
TileSet tiles_within_steps(const GameWorld& world, EntityHandle workshop, std::uint32_t radius) {
    const Position* pos = world.store.get<Position>(workshop);
    if (!pos) return {};
    const Cartographer& map = world.cartographer();
    const PortalLinks links = portal_links(map);
    TileSet result;
    TileBudgets best;
    std::deque<Reach> queue;

    const Size* size = world.store.get<Size>(workshop);
    const std::int64_t width = size ? std::max<std::uint32_t>(size->width, 1) : 1;
    const std::int64_t height = size ? std::max<std::uint32_t>(size->height, 1) : 1;
    // The footprint, blocking or not; tiles beyond the coordinate range lie on no map.
    for (std::int64_t y = pos->y; y < std::int64_t{pos->y} + height && y <= INT32_MAX; ++y) {
        for (std::int64_t x = pos->x; x < std::int64_t{pos->x} + width && x <= INT32_MAX; ++x) {
            TileKey tile{pos->area, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
            result.insert(tile);
            best[tile] = radius;
            queue.push_back(Reach{std::move(tile), radius});
        }
    }

    constexpr std::pair<int, int> kNeighbours[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                                   {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    while (!queue.empty()) {
        const Reach at = std::move(queue.front());
        queue.pop_front();
        if (const auto linked = links.find(at.tile); linked != links.end()) {
            for (const TileKey& far : linked->second) {
                const auto seen = best.find(far);
                if (seen != best.end() && seen->second >= at.budget) continue;
                // A blocking far end is not a place to pick up from, but the walk goes on from it.
                if (!map.is_blocking(far.area, far.x, far.y)) result.insert(far);
                best[far] = at.budget;
                queue.push_back(Reach{far, at.budget});
            }
        }
        if (at.budget == 0) continue;
        const std::uint32_t left = at.budget - 1;
        for (const auto& [dx, dy] : kNeighbours) {
            const auto next = tasks::offset_tile(at.tile.x, at.tile.y, dx, dy);
            if (!next) continue;
            const auto [x, y] = *next;
            if (map.is_blocking(at.tile.area, x, y)) continue;
            const TileRef ref{at.tile.area, x, y};
            const auto seen = best.find(ref);
            if (seen != best.end() && seen->second >= left) continue;
            TileKey tile{at.tile.area, x, y};
            result.insert(tile);
            best[tile] = left;
            queue.push_back(Reach{std::move(tile), left});
        }
    }
    return result;
}

NextAction step(GameWorld& world, EntityHandle pawn, Job& job) {
    const auto* data = std::get_if<job_data::CraftJob>(&job.data);
    if (!data) return next_action::Done{};
    switch (job.state) {
        case kDecide:
        case kDelivered:
            job.state = kDecide;
            return decide(world, pawn, job, *data);
        case kPickUp:
            return pick_up(world, pawn, job, *data);
        case kCarry: {
            auto walk = walk_beside(world, pawn, data->workshop);
            if (!walk) return next_action::Done{};
            job.state = kDeliver;
            return run(std::move(*walk));
        }
        case kDeliver:
            job.state = kDelivered;
            return run(task::Deliver{data->workshop, work_duration(world, pawn, kHaulSkill, kHaulDeliverTicks)});
        case kWork:
            return work(world, pawn, job, *data);
        default:
            return next_action::Done{};
    }
}

}  // namespace

std::optional<EntityHandle> input_walked_to(const GameWorld& world, EntityHandle pawn, const Job& job) {
    const auto* data = std::get_if<job_data::CraftJob>(&job.data);
    if (!data || job.state != kPickUp) return std::nullopt;
    // Nothing has changed since the walk was planned: the same search finds the same item.
    const auto found =
        find_input_item(world, pawn, job, data->workshop, tasks::find_recipe(world.registry(), data->recipe_id));
    return found ? std::optional(found->item.entity) : std::nullopt;
}

TileSet craft_pickup_whitelist(const GameWorld& world, EntityHandle workshop, EntityHandle pawn) {
    if (const Workshop* ws = world.store.get<Workshop>(workshop); ws && ws->pickup_radius > 0) {
        return tiles_within_steps(world, workshop, ws->pickup_radius);
    }
    const std::string workshop_owner = world::faction::owner_id_of(world, workshop).value_or("");
    const std::string pawn_owner = world::faction::owner_id_of(world, pawn).value_or("");
    TileSet tiles = world::stockpile_index::owned_coverage(world, workshop_owner);
    if (pawn_owner != workshop_owner) tiles.merge(world::stockpile_index::owned_coverage(world, pawn_owner));
    return tiles;
}

}  // namespace craft

namespace kinds {

NextAction craft(GameWorld& world, EntityHandle pawn, Job& job) { return jobs::craft::step(world, pawn, job); }

}  // namespace kinds

}  // namespace jobs
