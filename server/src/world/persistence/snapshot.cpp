/*
 * Gathers the world into a snapshot of plain values and turns snapshots into JSON text and back.
 * Each entity goes through the walk shared with the document writer, which hands over the saved
 * form of every component it has. Writing and reading use the same schema, so field defaults and
 * aliases come from one set of rules.
 */
#include "world/persistence/snapshot.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "components/pawn.hpp"
#include "log.hpp"
#include "text_escape.hpp"
#include "text_form.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/core/id_index.hpp"
#include "world/persistence/saved_members.hpp"

namespace world::persistence {

void report_non_finite(std::string_view entity, std::string_view field, double value, std::string_view written) {
    // The id is escaped so that a control character in it cannot split the log line.
    logging::log("[save] Entity {}: {} is {}, which JSON cannot hold; written as {}", escape_control(entity), field,
                 text_form::fixed(value), written);
}

std::string write_document(const WorldSnapshot& snapshot) {
    return json::to_text<SaveSchema>(snapshot, report_non_finite);
}

Result<WorldSnapshot> read_document(std::string_view text) { return json::from_text<SaveSchema, WorldSnapshot>(text); }

std::string entity_to_string(const GameWorld& world, EntityHandle entity) {
    const std::string* id = world.id_of(entity);
    return id ? *id : std::string();
}

std::optional<SavedEntity> saved_entity_of(const GameWorld& world, EntityHandle entity) {
    const std::string* id = world.id_of(entity);
    if (id == nullptr) return std::nullopt;
    SavedEntity saved;
    saved.id = *id;
    // `d.pointer` selects the member that stands for the visited component: a marker arrives as
    // true, and a component the entity lacks is not visited, so its member stays empty and its key
    // is left out.
    visit_saved_members(SavedFrom<GameWorld>{world.store.entities(), world}, entity, [&](auto d, const auto& form) { saved.*d.pointer = form; });
    return saved;
}

WorldSnapshot snapshot_of(const GameWorld& world) {
    WorldSnapshot snapshot;
    snapshot.version = kSaveVersion;
    snapshot.current_tick = world.current_tick;
    snapshot.maps.reserve(world.cartographer().maps().size());
    for (const auto& [id, map] : world.cartographer().maps()) snapshot.maps.push_back(map);
    snapshot.portals = world.cartographer().portals;
    snapshot.entities.reserve(world.ids().size());
    // Entities destroyed this tick stay in the store until the broadcast removes them: saved, they
    // would come back alive.
    world.store.each_entity([&](EntityHandle entity) {
        // Drops only the entity's own entry; handles to it in other entities still go through
        // `id_of`.
        if (world.is_pending_despawn(entity)) return;
        if (auto entry = saved_entity_of(world, entity)) snapshot.entities.push_back(std::move(*entry));
    });
    return snapshot;
}

}  // namespace world::persistence
