#include "world/persistence/snapshot.hpp"

#include "log.hpp"
#include "text_escape.hpp"
#include "text_form.hpp"
#include "world/game_world.hpp"

namespace persistence {
namespace {

void report_non_finite(std::string_view entity, std::string_view field, double value, std::string_view written) {
    logging::log("[save] Entity {}: {} is {}, which JSON cannot hold; written as {}", escape_control(entity), field,
                 text_form::fixed(value), written);
}

}  // namespace

std::string write_document(const WorldSnapshot& snapshot) {
    std::string out;
    {
        json::Writer w(out);
        w.set_report(report_non_finite);
        json::write<SaveSchema>(w, snapshot);
    }
    return out;
}

Result<WorldSnapshot> read_document(std::string_view text) { return json::from_text<SaveSchema, WorldSnapshot>(text); }

std::string entity_to_string(const GameWorld& world, EntityHandle entity) {
    const std::string* id = world.id_of(entity);
    return id ? *id : std::string();
}

std::optional<SavedEntity> saved_entity_of(const GameWorld& world, EntityHandle entity) {
    const std::string* id = world.id_of(entity);
    if (id == nullptr) return std::nullopt;
    const auto id_of = [&](EntityHandle h) { return world.id_of(h); };
    SavedEntity saved;
    saved.id = *id;
    boost::mp11::mp_for_each<boost::mp11::mp_pop_front<json::Members<SavedEntity>>>([&](auto d) {
        auto& member = saved.*d.pointer;
        using M = std::remove_cvref_t<decltype(member)>;
        using C = typename M::component;
        const C* component = world.world.get<C>(entity);
        if (component == nullptr) return;
        if constexpr (M::keeps == Keeps::Flag) {
            member = true;
        } else if constexpr (M::keeps == Keeps::Component) {
            member = to_saved(*component, id_of);
        } else if constexpr (std::is_same_v<json::field_type<C, 0>, EntityHandle>) {
            // A membership in a faction that has no id is not saved at all.
            if (const std::string* faction = id_of(json::field<0>(*component))) member = *faction;
        } else {
            member = to_saved(json::field<0>(*component), id_of);
        }
    });
    return saved;
}

WorldSnapshot snapshot_of(const GameWorld& world) {
    WorldSnapshot snapshot;
    snapshot.version = kSaveVersion;
    snapshot.current_tick = world.current_tick;
    snapshot.maps.reserve(world.cartographer.maps().size());
    for (const auto& [id, map] : world.cartographer.maps()) snapshot.maps.push_back(map);
    snapshot.portals = world.cartographer.portals;
    snapshot.entities.reserve(world.entity_to_id.size());
    world.world.each_entity([&](EntityHandle entity) {
        if (auto saved = saved_entity_of(world, entity)) snapshot.entities.push_back(std::move(*saved));
    });
    return snapshot;
}

}  // namespace persistence
