// The copy of the world that a save is written from off the game loop (world_document.cpp writes it).
// A unit of its own, as copying every component's array takes long to compile.
#include "world/cartographer.hpp"
#include "world/core/id_index.hpp"
#include "world/persistence/snapshot.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <boost/mp11/algorithm.hpp>

#include "world/core/game_world.hpp"
#include "world/persistence/parallel.hpp"

namespace world::persistence {
namespace {

std::size_t blocks_for(std::size_t count) { return (count + WorldCopy::kBlock - 1) / WorldCopy::kBlock; }

}  // namespace

std::optional<std::string_view> WorldCopy::id_of(EntityHandle entity) const {
    const std::size_t block = entity.index / kBlock;
    if (block >= ids.size() || entity.index % kBlock >= ids[block].ids.size()) return std::nullopt;
    const Id& slot = ids[block].ids[entity.index % kBlock];
    if (slot.generation != entity.generation || slot.generation == 0) return std::nullopt;
    return std::string_view(ids[block].text).substr(slot.offset, slot.size);
}

WorldCopy copy_world(const GameWorld& world) {
    // The game loop waits for the copy, and nothing changes the world meanwhile: the pieces are read
    // by several threads at once, each writing only its own part of the copy.
    WorldCopy copy;
    copy.current_tick = world.current_tick;
    std::vector<std::function<void()>> pieces;
    pieces.emplace_back([&] {
        copy.maps.reserve(world.cartographer().maps().size());
        for (const auto& [id, map] : world.cartographer().maps()) copy.maps.push_back(map);
        copy.portals = world.cartographer().portals;
    });
    // Those destroyed this tick are left out, as in the snapshot.
    pieces.emplace_back([&] {
        copy.saved.reserve(world.ids().size());
        world.store.each_entity([&](EntityHandle entity) {
            if (world.id_of(entity) != nullptr && !world.is_pending_despawn(entity)) copy.saved.push_back(entity);
        });
    });
    const EntityStore& store = world.store.entities();
    boost::mp11::mp_for_each<boost::mp11::mp_iota<boost::mp11::mp_size<AllComponents>>>([&](auto i) {
        using C = boost::mp11::mp_at<AllComponents, decltype(i)>;
        const ComponentArrays<C> arrays = store.arrays<C>();
        CopiedColumn<C>& column = std::get<i>(copy.components);
        if (arrays.values.empty()) return;
        column.blocks.resize(blocks_for(arrays.values.size()));
        pieces.emplace_back([&column, arrays] { column.slots.assign(arrays.slots.begin(), arrays.slots.end()); });
        for (std::size_t b = 0; b < column.blocks.size(); ++b) {
            pieces.emplace_back([&column, arrays, b] {
                const auto part = arrays.values.subspan(b * WorldCopy::kBlock,
                                                        std::min(WorldCopy::kBlock, arrays.values.size() - b * WorldCopy::kBlock));
                column.blocks[b].assign(part.begin(), part.end());
            });
        }
    });
    // The ids of each block of slots into one text, sized first: one allocation, not one per entity.
    const std::size_t id_slots = world.ids().slot_count();
    copy.ids.resize(blocks_for(id_slots));
    for (std::size_t b = 0; b < copy.ids.size(); ++b) {
        pieces.emplace_back([&world, &copy, b, id_slots] {
            const std::size_t begin = b * WorldCopy::kBlock;
            const std::size_t end = std::min(begin + WorldCopy::kBlock, id_slots);
            WorldCopy::IdBlock& block = copy.ids[b];
            std::size_t text_size = 0;
            world.ids().each_in(begin, end, [&](EntityHandle, const std::string& id) { text_size += id.size(); });
            block.text.reserve(text_size);
            block.ids.resize(end - begin);
            world.ids().each_in(begin, end, [&](EntityHandle entity, const std::string& id) {
                block.ids[entity.index - begin] =
                    WorldCopy::Id{entity.generation, static_cast<std::uint32_t>(id.size()), block.text.size()};
                block.text += id;
            });
        });
    }
    run_shared(pieces.size(), [&](std::size_t k) { pieces[k](); }, kCopyThreads);
    return copy;
}

}  // namespace world::persistence
