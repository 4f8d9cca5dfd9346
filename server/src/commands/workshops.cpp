/*
 * Answers a client's catalogue requests and applies its changes to workshops and colonists. A
 * handler that is given an entity id resolves it through f.entity first and stops when that yields
 * nothing, then checks sizes before it writes, so a command refused here leaves the world as it
 * was. Lists go back through f.reply and refusals worded here through f.error; a change that
 * succeeds gets no reply from its handler.
 */
#include "commands/workshops.hpp"

#include "base/limits.hpp"
#include "components/buildings.hpp"
#include "log.hpp"
#include "text_escape.hpp"
#include "world/actions.hpp"
#include "world/catalogue.hpp"
#include "world/core/game_world.hpp"

#include <algorithm>
#include <cstdint>

namespace commands {

void handle(Frame& f, const ClientMessage::GetBuildables&) {
    f.reply(ServerMessage::BuildableList{world::catalogue::buildables(f.world)});
}

void handle(Frame& f, const ClientMessage::GetPlantables&) {
    f.reply(ServerMessage::PlantableList{world::catalogue::plantables(f.world)});
}

// Passes OwnerTest::Anyone because reading recipes changes nothing; the handlers that change an
// entity give a not_owned text instead.
void handle(Frame& f, const ClientMessage::GetRecipes& m) {
    auto workshop = f.entity(m.workshop_entity_id, {.not_found = "Workshop not found", .owner = OwnerTest::Anyone});
    if (!workshop) return;
    f.reply(ServerMessage::RecipeList{world::catalogue::recipes(f.world, *workshop)});
}

void handle(Frame& f, const ClientMessage::QueueRecipe& m) {
    auto workshop = f.entity(m.workshop_entity_id, {.not_found = "Workshop not found", .not_owned = "Not your workshop"});
    if (!workshop) return;
    const WorkshopState* state = f.world.store.get<WorkshopState>(*workshop);
    if (!state) return;
    if (!f.text_fits(m.recipe_id, "Recipe id", base::limits::kMaxNameChars)) return;
    // Tested before the push, so a queue one short of kMaxWorkshopQueue takes its last entry and a
    // full one takes none. Repeats of one recipe each use a place.
    if (state->queue.size() >= base::limits::kMaxWorkshopQueue) {
        f.error(std::string(base::limits::kWorkshopQueueFull));
        return;
    }
    // The id is queued as sent: the crafting job decides later what it can make of it.
    f.world.patch<WorkshopState>(*workshop, [&](WorkshopState& s) { s.queue.push_back(m.recipe_id); });
    const auto queued = static_cast<std::uint32_t>(state->queue.size());
    f.world.patch<Workshop>(*workshop, [&](Workshop& ws) { ws.queue_count = queued; });
    logging::log("[game] Recipe '{}' queued", escape_control(m.recipe_id));
}

void handle(Frame& f, const ClientMessage::SetWorkPreferences& m) {
    auto entity = f.entity(m.entity_id, {.not_owned = "You don't own that entity"});
    if (!entity) return;
    // The map is stored whole on the colonist and sent with every view of it.
    if (m.preferences.size() > base::limits::kMaxWorkPreferences) {
        f.error(std::string(base::limits::kTooManyWorkPreferences));
        return;
    }
    // One name that does not fit rejects the whole map, since nothing is stored until the loop has
    // passed.
    for (const auto& [work, priority] : m.preferences) {
        if (!f.text_fits(work, "Work preference name", base::limits::kMaxNameChars)) return;
    }
    world::actions::set_work_preferences(f.world, *entity, m.entity_id, m.preferences);
}

void handle(Frame& f, const ClientMessage::UpdateWorkshopRadius& m) {
    constexpr std::uint32_t kMaxPickupRadius = 50;
    auto entity = f.entity(m.entity_id, {.not_owned = "Not your workshop"});
    if (!entity) return;
    // Too large a radius is cut, not refused: 80 is stored as 50, while 20 stays 20.
    const std::uint32_t radius = std::min(m.pickup_radius, kMaxPickupRadius);
    if (!f.world.patch<Workshop>(*entity, [&](Workshop& ws) { ws.pickup_radius = radius; })) {
        f.error("Not a workshop");
        return;
    }
    logging::log("[game] Workshop '{}' pickup_radius set to {}", escape_control(short_id(m.entity_id)), radius);
}

}  // namespace commands
