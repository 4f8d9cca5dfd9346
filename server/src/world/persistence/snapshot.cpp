#include "world/persistence/snapshot.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/mp11/algorithm.hpp>

#include "log.hpp"
#include "text_escape.hpp"
#include "text_form.hpp"
#include "world/game_world.hpp"

template void json::write<persistence::SaveSchema, persistence::SavedEntity>(json::Writer&,
                                                                             const persistence::SavedEntity&);
template bool json::read<persistence::SaveSchema, persistence::SavedEntity>(json::Reader&, persistence::SavedEntity&);
template void json::write<persistence::SaveSchema, persistence::WorldSnapshot>(json::Writer&,
                                                                               const persistence::WorldSnapshot&);
template bool json::read<persistence::SaveSchema, persistence::WorldSnapshot>(json::Reader&,
                                                                              persistence::WorldSnapshot&);

namespace persistence {
namespace {

void report_non_finite(std::string_view entity, std::string_view field, double value, std::string_view written) {
    logging::log("[save] Entity {}: {} is {}, which JSON cannot hold; written as {}", escape_control(entity), field,
                 text_form::fixed(value), written);
}

}  // namespace

std::string write_document(const WorldSnapshot& snapshot) {
    return json::to_text<SaveSchema>(snapshot, report_non_finite);
}

Result<WorldSnapshot> read_document(std::string_view text) { return json::from_text<SaveSchema, WorldSnapshot>(text); }

std::string entity_to_string(const GameWorld& world, EntityHandle entity) {
    const std::string* id = world.id_of(entity);
    return id ? *id : std::string();
}

namespace {

// What a save is read from: a store's components and an id for each handle. The live world (its
// store and its ids) or the copy taken for a save written off the game loop.
template <class Ids>
struct SavedFrom {
    const EntityStore& store;
    const Ids& ids;
    template <class C>
    const C* get(EntityHandle entity) const {
        return store.get<C>(entity);
    }
    const std::string* id_of(EntityHandle entity) const { return ids.id_of(entity); }
};

// Calls f(member, form) for every member of the saved entity that the entity has, in the order of
// the document's keys (the id left out): `member` is the member's description, `form` its saved form
// (the component itself where that is its form, so nothing is copied; else the form made with ids for
// handles). A membership in a faction that has no id has no form and is not visited.
template <class Source, class F>
void visit_saved_members(const Source& source, EntityHandle entity, F&& f) {
    const auto id_of = [&](EntityHandle h) { return source.id_of(h); };
    boost::mp11::mp_for_each<boost::mp11::mp_pop_front<json::Members<SavedEntity>>>([&](auto d) {
        using M = std::remove_cvref_t<decltype(std::declval<SavedEntity&>().*d.pointer)>;
        using C = typename M::component;
        const C* component = source.template get<C>(entity);
        if (component == nullptr) return;
        if constexpr (M::keeps == Keeps::Flag) {
            f(d, true);
        } else if constexpr (M::keeps == Keeps::Component && !names_entities<C>) {
            f(d, *component);
        } else if constexpr (M::keeps == Keeps::Component) {
            f(d, to_saved(*component, id_of));
        } else if constexpr (std::is_same_v<json::field_type<C, 0>, EntityHandle>) {
            if (const std::string* faction = id_of(json::field<0>(*component))) f(d, *faction);
        } else {
            f(d, to_saved(json::field<0>(*component), id_of));
        }
    });
}

// Whether the described member `D` is the member `M`.
template <class D, auto M>
constexpr bool is_member() {
    if constexpr (std::is_same_v<std::remove_cv_t<decltype(D::pointer)>, decltype(M)>) {
        return D::pointer == M;
    } else {
        return false;
    }
}

// A guess at the document's size from the world's, so that the text is seldom moved as it grows.
std::size_t expected_size(const WorldCopy& copy) {
    std::size_t tiles = 0;
    for (const Carte& map : copy.maps) tiles += std::size_t{map.width} * map.height;
    return 64 + tiles * 8 + copy.saved.size() * 448;
}

// One entity as the writer of a `SavedEntity` writes it, straight from its components.
template <class Source>
void write_entity(json::Writer& w, const Source& source, EntityHandle entity, const std::string& id) {
    const json::Writer::Subject outer = w.enter_subject(id);
    w.raw("{\"id\":");
    w.string(id);
    visit_saved_members(source, entity, [&](auto d, const auto& form) {
        w.raw(",\"");
        w.raw(std::string_view(d.name));
        w.raw("\":");
        w.enter_field(d.name);
        json::write<SaveSchema>(w, form);
        w.leave_field();
    });
    w.raw('}');
    w.leave_subject(outer);
}

// The entities, comma-separated. A large world is written in parts on several threads at once, each
// into a text of its own: the copy is only read meanwhile, and the save is on disk sooner.
void write_entities(json::Writer& w, const WorldCopy& copy) {
    const SavedFrom<WorldCopy> source{copy.store, copy};
    const std::vector<EntityHandle>& entities = copy.saved;
    constexpr std::size_t kPerThread = 8192;
    constexpr std::size_t kMaxThreads = 4;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = std::min({kMaxThreads, cores, std::max<std::size_t>(1, entities.size() / kPerThread)});
    const auto write_range = [&](json::Writer& out, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (i != 0) out.raw(',');
            write_entity(out, source, entities[i], *copy.id_of(entities[i]));
        }
    };
    if (parts == 1) {
        write_range(w, 0, entities.size());
        return;
    }
    std::vector<std::string> texts(parts);
    {
        std::vector<std::jthread> threads;
        threads.reserve(parts - 1);
        const auto part = [&](std::size_t k) {
            const std::size_t begin = entities.size() * k / parts;
            const std::size_t end = entities.size() * (k + 1) / parts;
            texts[k].reserve((end - begin) * 448);
            json::Writer out(texts[k]);
            out.set_report(report_non_finite);
            write_range(out, begin, end);
        };
        for (std::size_t k = 1; k < parts; ++k) {
            try {
                threads.emplace_back(part, k);
            } catch (const std::system_error&) {
                part(k);  // no thread to be had: this one writes the part itself
            }
        }
        part(0);
    }
    for (const std::string& text : texts) w.raw(text);
}

template <class... Cs>
EntityStore copy_components(const EntityStore& store, boost::mp11::mp_list<Cs...>) {
    return store.copy_of<Cs...>();
}

}  // namespace

std::optional<SavedEntity> saved_entity_of(const GameWorld& world, EntityHandle entity) {
    const std::string* id = world.id_of(entity);
    if (id == nullptr) return std::nullopt;
    SavedEntity saved;
    saved.id = *id;
    visit_saved_members(SavedFrom<GameWorld>{world.store.entities(), world}, entity, [&](auto d, const auto& form) { saved.*d.pointer = form; });
    return saved;
}

WorldSnapshot snapshot_of(const GameWorld& world) {
    WorldSnapshot snapshot;
    snapshot.version = kSaveVersion;
    snapshot.current_tick = world.current_tick;
    snapshot.maps.reserve(world.cartographer.maps().size());
    for (const auto& [id, map] : world.cartographer.maps()) snapshot.maps.push_back(map);
    snapshot.portals = world.cartographer.portals;
    snapshot.entities.reserve(world.id_count());
    // Entities destroyed this tick stay in the store until the broadcast removes them: saved, they
    // would come back alive.
    world.store.each_entity([&](EntityHandle entity) {
        if (world.is_pending_despawn(entity)) return;
        if (auto entry = saved_entity_of(world, entity)) snapshot.entities.push_back(std::move(*entry));
    });
    return snapshot;
}

const std::string* WorldCopy::id_of(EntityHandle entity) const {
    if (entity.index >= ids.size()) return nullptr;
    const Id& slot = ids[entity.index];
    return slot.generation == entity.generation && slot.generation != 0 ? &slot.id : nullptr;
}

WorldCopy copy_world(const GameWorld& world) {
    WorldCopy copy;
    copy.current_tick = world.current_tick;
    copy.maps.reserve(world.cartographer.maps().size());
    for (const auto& [id, map] : world.cartographer.maps()) copy.maps.push_back(map);
    copy.portals = world.cartographer.portals;
    copy.store = copy_components(world.store.entities(), AllComponents{});
    // One pass over the id map in its own order: a look-up per entity would cost more.
    world.each_id([&](EntityHandle handle, const std::string& id) {
        if (handle.index >= copy.ids.size()) copy.ids.resize(std::max<std::size_t>(handle.index + 1, copy.ids.size() * 2));
        copy.ids[handle.index] = WorldCopy::Id{handle.generation, id};
    });
    // Those destroyed this tick are left out, as in the snapshot.
    copy.saved.reserve(world.id_count());
    world.store.each_entity([&](EntityHandle entity) {
        if (copy.id_of(entity) != nullptr && !world.is_pending_despawn(entity)) copy.saved.push_back(entity);
    });
    return copy;
}

std::string write_world_document(const WorldCopy& copy) {
    std::string out;
    out.reserve(expected_size(copy));
    {
        json::Writer w(out);
        w.set_report(report_non_finite);
        bool first_member = true;
        w.raw('{');
        boost::mp11::mp_for_each<json::Members<WorldSnapshot>>([&](auto d) {
            using D = decltype(d);
            if (!first_member) w.raw(',');
            first_member = false;
            w.raw('"');
            w.raw(std::string_view(d.name));
            w.raw("\":");
            w.enter_field(d.name);
            if constexpr (is_member<D, &WorldSnapshot::version>()) {
                w.uint(kSaveVersion);
            } else if constexpr (is_member<D, &WorldSnapshot::current_tick>()) {
                w.uint(copy.current_tick);
            } else if constexpr (is_member<D, &WorldSnapshot::maps>()) {
                json::write<SaveSchema>(w, copy.maps);
            } else if constexpr (is_member<D, &WorldSnapshot::portals>()) {
                json::write<SaveSchema>(w, copy.portals);
            } else {
                static_assert(is_member<D, &WorldSnapshot::entities>(), "every member of the snapshot is written");
                w.raw('[');
                write_entities(w, copy);
                w.raw(']');
            }
            w.leave_field();
        });
        w.raw('}');
    }
    return out;
}

}  // namespace persistence
