// The save document written straight from a copy of the world (world_copy.cpp), off the game loop.
// A unit of its own, as writing every component's form takes long to compile.
#include "world/persistence/snapshot.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/mp11/algorithm.hpp>

#include "world/persistence/parallel.hpp"
#include "world/persistence/saved_members.hpp"

namespace world::persistence {
namespace {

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

// The copy's components found by entity: for each component, the place of each slot's value in its
// column, indexed here on the writer's thread rather than copied from the store on the game loop.
class CopiedComponents {
public:
    explicit CopiedComponents(const WorldCopy& copy) : copy_(copy) {
        // Only the saved entities are looked up, and they come in ascending slot order.
        const std::size_t slots = copy.saved.empty() ? 0 : std::size_t{copy.saved.back().index} + 1;
        boost::mp11::mp_for_each<boost::mp11::mp_iota<boost::mp11::mp_size<AllComponents>>>([&](auto i) {
            const auto& column = std::get<i>(copy.components);
            std::vector<std::uint32_t>& places = places_[i];
            if (column.slots.empty()) return;
            places.assign(slots, kAbsent);
            for (std::size_t k = 0; k < column.slots.size(); ++k) {
                if (column.slots[k] < slots) places[column.slots[k]] = static_cast<std::uint32_t>(k);
            }
        });
    }

    template <class C>
    const C* get(EntityHandle entity) const {
        constexpr std::size_t i = boost::mp11::mp_find<AllComponents, C>::value;
        const std::vector<std::uint32_t>& places = places_[i];
        if (entity.index >= places.size() || places[entity.index] == kAbsent) return nullptr;
        const std::uint32_t place = places[entity.index];
        return &std::get<i>(copy_.components).blocks[place / WorldCopy::kBlock][place % WorldCopy::kBlock];
    }
    std::optional<std::string_view> id_of(EntityHandle entity) const { return copy_.id_of(entity); }

private:
    static constexpr std::uint32_t kAbsent = 0xffffffffu;
    const WorldCopy& copy_;
    std::array<std::vector<std::uint32_t>, boost::mp11::mp_size<AllComponents>::value> places_;
};

// One entity as the writer of a `SavedEntity` writes it, straight from its components.
void write_entity(json::Writer& w, const CopiedComponents& source, EntityHandle entity, std::string_view id) {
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
    const CopiedComponents source(copy);
    const std::vector<EntityHandle>& entities = copy.saved;
    constexpr std::size_t kPerPart = 8192;
    const std::size_t parts = std::min(kWriteThreads, std::max<std::size_t>(1, entities.size() / kPerPart));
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
    run_shared(parts, [&](std::size_t k) {
        const std::size_t begin = entities.size() * k / parts;
        const std::size_t end = entities.size() * (k + 1) / parts;
        texts[k].reserve((end - begin) * 448);
        json::Writer out(texts[k]);
        out.set_report(report_non_finite);
        write_range(out, begin, end);
    }, kWriteThreads);
    for (const std::string& text : texts) w.raw(text);
}

}  // namespace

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

}  // namespace world::persistence
