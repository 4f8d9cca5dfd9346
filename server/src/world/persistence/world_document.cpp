// The save document written straight from a copy of the world (world_copy.cpp), off the game loop.
// A unit of its own, as writing every component's form takes long to compile.
#include "world/persistence/snapshot.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/mp11/algorithm.hpp>

#include "world/persistence/saved_members.hpp"

namespace persistence {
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

}  // namespace persistence
