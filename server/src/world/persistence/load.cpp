// Loading a save document into the world, once, at start-up: the document is read whole and checked
// before anything changes; then the world is reset, its tick, maps and portal edges restored, every
// saved entity restored under its id, the references between entities re-linked, and the tables the
// world derives from its components rebuilt.

#include "world/persistence/load.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>

#include <fmt/format.h>

#include "components/buildings.hpp"
#include "components/jobs.hpp"
#include "components/list.hpp"
#include "components/pawn.hpp"
#include "log.hpp"
#include "text_escape.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/persistence/rebuild.hpp"
#include "world/persistence/saved_job.hpp"
#include "world/persistence/snapshot.hpp"
#include "world/stockpile_index.hpp"

namespace world::persistence {
namespace {

// The components that name other entities by handle: a saved entity holds their ids, which can be
// turned back into handles only once every saved entity exists. Each has its own re-linking below.
template <class C>
using NamesEntitiesQ = std::bool_constant<names_entities<C>>;
static_assert(std::is_same_v<boost::mp11::mp_copy_if<AllComponents, NamesEntitiesQ>,
                             boost::mp11::mp_list<Job, ActiveTask, FactionMember>>,
              "a component that names entities needs its re-linking after a load");

// A restored entity's saved job, running task or faction membership, kept until every saved entity
// exists.
struct DeferredJob {
    EntityHandle entity;
    SavedJob job;
};
struct DeferredTask {
    EntityHandle entity;
    SavedActiveTask task;
};
struct DeferredFactionMember {
    EntityHandle entity;
    std::string faction_id;
};

struct Deferred {
    std::vector<DeferredJob> jobs;
    std::vector<DeferredTask> tasks;
    std::vector<DeferredFactionMember> faction_members;
};

// Every grid holds `height` rows of `width` tiles: the world reads the tile (x, y) of every x below
// the width and every y below the height.
Status<> check_grids(const std::vector<Carte>& maps) {
    for (const Carte& map : maps) {
        bool fits = map.grid.size() == map.height;
        for (std::size_t y = 0; fits && y < map.grid.size(); ++y) fits = map.grid[y].size() == map.width;
        if (!fits) {
            return make_err(fmt::format("Invalid map '{}': grid must have {} rows of {} tiles", escape_control(map.id),
                                        map.height, map.width));
        }
    }
    return ok_status();
}

// One saved entity's components into the entity, taken out of the record; its job, running task and
// faction membership set aside.
void restore_components(GameWorld& world, EntityHandle entity, SavedEntity& saved, Deferred& deferred) {
    boost::mp11::mp_for_each<boost::mp11::mp_pop_front<json::Members<SavedEntity>>>([&](auto d) {
        auto& member = saved.*d.pointer;
        using M = std::remove_cvref_t<decltype(member)>;
        using C = typename M::component;
        if (!member.has_value()) return;
        if constexpr (std::is_same_v<C, Job>) {
            deferred.jobs.push_back(DeferredJob{entity, std::move(*member)});
        } else if constexpr (std::is_same_v<C, ActiveTask>) {
            deferred.tasks.push_back(DeferredTask{entity, std::move(*member)});
        } else if constexpr (std::is_same_v<C, FactionMember>) {
            deferred.faction_members.push_back(DeferredFactionMember{entity, std::move(*member)});
        } else if constexpr (M::keeps == Keeps::Flag) {
            // A marker saved as false is no marker.
            if (*member) world.restore_component(entity, C{});
        } else if constexpr (M::keeps == Keeps::Component) {
            world.restore_component(entity, C(std::move(*member)));
        } else {
            C component{};
            json::field<0>(component) = std::move(*member);
            world.restore_component(entity, std::move(component));
        }
    });
}

// The saved entities as live ones, in document order, each under its saved id.
Deferred restore_entities(GameWorld& world, std::vector<SavedEntity>& entities) {
    Deferred deferred;
        for (SavedEntity& saved : entities) {
        const EntityHandle entity = world.store.spawn();
        if (world.entity_registered_as(saved.id)) {
            logging::log("[load] Duplicate entity id '{}': references to it resolve to the later entity",
                         escape_control(saved.id));
        }
        world.register_id(entity, saved.id);
        restore_components(world, entity, saved, deferred);
    }
    return deferred;
}

// Jobs, then running tasks, then faction memberships, each in document order; a record whose entity
// reference names no restored entity is dropped with its line.
void relink(GameWorld& world, Deferred& deferred) {
    // The empty id stands for an entity that had no id when the world was saved: it never resolves,
    // whatever id the saved entities carry.
    const auto resolve = [&](const std::string& id) -> std::optional<EntityHandle> {
        if (id.empty()) return std::nullopt;
        return world.entity_registered_as(id);
    };
    for (DeferredJob& d : deferred.jobs) {
        if (std::optional<Job> job = from_saved<Job>(d.job, resolve)) {
            world.restore_component(d.entity, std::move(*job));
        } else {
            logging::log("[load] Dropping job for entity {}: target entity not found", d.entity);
        }
    }
    for (DeferredTask& d : deferred.tasks) {
        if (std::optional<ActiveTask> task = from_saved<ActiveTask>(d.task, resolve)) {
            world.restore_component(d.entity, std::move(*task));
        } else {
            logging::log("[load] Dropping active task for entity {}: target entity not found", d.entity);
        }
    }
    // A membership is saved only when its faction has an id, so an empty one names the faction
    // registered under the empty id (the faction of the player named ""), as any other id would.
    for (DeferredFactionMember& d : deferred.faction_members) {
        if (std::optional<EntityHandle> faction = world.entity_registered_as(d.faction_id)) {
            world.restore_component(d.entity, FactionMember{*faction});
        } else {
            logging::log("[load] Dropping FactionMember for entity {}: faction '{}' not found", d.entity,
                         escape_control(d.faction_id));
        }
    }
}

}  // namespace

Status<> load_from_json(GameWorld& world, std::string_view text) {
    // The whole document, read and checked before anything changes.
    auto read = read_document(text);
    if (!read.ok()) return make_err("JSON parse error: " + read.error());
    WorldSnapshot& snapshot = read.value();
    if (snapshot.version != kSaveVersion) {
        return make_err(fmt::format("Unsupported save version: {}", snapshot.version));
    }
    if (auto grids = check_grids(snapshot.maps); !grids.ok()) return grids;

    // Nothing of the world before survives: the old store goes with its entities, unannounced.
    world.clear_entities();
    world.stockpile_index() = StockpileIndex{};

    // The tick, then the maps and portal edges as saved. The cartographer is emptied in place: it keeps
    // the world's table of area ids, so that every area keeps its id through the load.
    world.current_tick = snapshot.current_tick;
    world.cartographer().clear();
    world.cartographer().portals = std::move(snapshot.portals);
    for (Carte& map : snapshot.maps) world.cartographer().insert_map(std::move(map));

    // Entities, their references, and what the world derives from them.
    Deferred deferred = restore_entities(world, snapshot.entities);
    relink(world, deferred);
    rebuild_derived_state(world);
    return ok_status();
}

}  // namespace world::persistence
