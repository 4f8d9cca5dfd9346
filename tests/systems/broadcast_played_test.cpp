// The broadcast on a world made by play, against updates built the plain way: every delta's area
// taken from its Position (or its queued record) by area id, areas in the order the tick first
// touched them, each area's update encoded whole. Several subscribers, changes interleaved across
// areas, moves between areas (one of them into an area of its own that empties again), pick-ups,
// deaths and renames of entities whose views are kept.

#include "common/world_internals.hpp"
#include "systems/broadcast.hpp"
#include "systems/systems.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "connections/connection_manager.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "wire/encode.hpp"
#include "world/core/area_index.hpp"
#include "world/core/game_world.hpp"
#include "world/item_stack.hpp"
#include "world/serialize.hpp"
#include "world/view_cache.hpp"

namespace {

using played::PlayedWorld;

using AreaUpdates = std::vector<std::pair<std::string, std::vector<EntityDelta>>>;

// What the next broadcast must send, worked out from the world before it runs.
AreaUpdates string_keyed_updates(GameWorld& w) {
    AreaUpdates out;
    std::map<std::string, std::size_t> index;
    const auto of = [&](const std::string& area) -> std::vector<EntityDelta>& {
        auto [it, fresh] = index.emplace(area, out.size());
        if (fresh) out.emplace_back(area, std::vector<EntityDelta>{});
        return out[it->second].second;
    };
    for (EntityHandle e : w.changes().marked()) {
        const Position* pos = w.store.get<Position>(e);
        if (pos == nullptr) continue;
        const std::string* id = w.id_of(e);
        of(pos->area).push_back(
            EntityDelta{id ? *id : std::string(), DeltaKind::Full{world::serialize::serialize_entity(w, e)}});
    }
    for (const PendingAreaExit& exit : WorldInternals::pending_area_exits(w)) {
        of(w.areas().name_of(exit.area)).push_back(EntityDelta{exit.id, DeltaKind::Destroy{}});
    }
    for (const PendingDespawn& despawn : WorldInternals::pending_despawns(w)) {
        of(w.areas().name_of(despawn.area)).push_back(EntityDelta{despawn.id, DeltaKind::Destroy{}});
    }
    return out;
}

std::vector<SharedBytes> drain_shared(OutboundReceiver& rx) {
    std::vector<SharedBytes> out;
    OutboundItem item;
    while (rx.try_receive(item) == RecvStatus::Item) {
        if (auto* shared = std::get_if<SharedBytes>(&item)) out.push_back(std::move(*shared));
    }
    return out;
}

TEST(BroadcastPlayed, UpdatesMatchTheStringKeyedOnesInBytesAndOrder) {
    logging::Capture capture;
    PlayedWorld played;
    GameWorld& w = played.world;
    ConnectionManager& cm = played.cm;

    std::vector<std::string> areas;
    for (const auto& [area, members] : WorldInternals::entities_by_area(w)) areas.push_back(area);
    ASSERT_GE(areas.size(), 3u);
    // Connection 3 watches every area and each side area; 1 and 2 also watch the other's island.
    for (const std::string& area : areas) ASSERT_TRUE(cm.join_room(3, area));
    ASSERT_TRUE(cm.join_room(1, "map_bob"));
    ASSERT_TRUE(cm.join_room(2, "map_ann"));
    for (auto& [conn, rx] : played.inbox) drain_shared(rx);
    // The state of the ticks that played the world: the areas' buffers it keeps are used again.
    systems::BroadcastState& state = played.pipeline.broadcast;

    // The updates connection 3 got the round before, still held as a slow writer would.
    std::vector<std::pair<SharedBytes, std::vector<std::uint8_t>>> held;
    std::size_t updates_checked = 0;
    for (int round = 0; round < 12; ++round) {
        const std::string when = "round " + std::to_string(round);
        const std::string side = "side_" + std::to_string(round);
        ASSERT_TRUE(cm.join_room(3, side));

        // Changes interleaved across the areas: the i-th entity of every area, then the next.
        for (std::size_t i = 0; i < 6; ++i) {
            for (const std::string& area : areas) {
                const AreaSet* members = w.areas().members(area);
                if (members == nullptr || members->size() <= i + round % 4) continue;
                w.mark_view_changed(*(members->begin() + static_cast<std::ptrdiff_t>(i + round % 4)),
                                    ComponentMask::of<Render>());
            }
        }
        // Moves between areas, one into the round's side area; last round's side area emptied.
        std::vector<EntityHandle> movers;
        for (const std::string& area : areas) {
            const AreaSet* members = w.areas().members(area);
            if (members != nullptr && members->size() > 8) movers.push_back(*(members->end() - 1 - round % 3));
        }
        for (std::size_t i = 0; i < movers.size(); ++i) {
            const Position at = *w.store.get<Position>(movers[i]);
            const std::string& to = i == 0 ? side : areas[(i + round + 1) % areas.size()];
            if (to != at.area) w.move_to_area(movers[i], Position{at.x, at.y, to});
        }
        if (round > 0) {
            if (const AreaSet* last = w.areas().members("side_" + std::to_string(round - 1))) {
                const std::vector<EntityHandle> back(last->begin(), last->end());
                for (EntityHandle e : back) w.move_to_area(e, Position{2, 2, areas[round % areas.size()]});
            }
        }
        // Now and then an entity whose view is kept renamed, and another given the id of a third
        // whose view is kept: each delta's id is the id the entity has now.
        if (round % 4 == 3) {
            std::vector<EntityHandle> kept;
            for (const std::string& area : areas) {
                if (const AreaSet* members = w.areas().members(area)) {
                    for (EntityHandle e : *members) {
                        if (w.view_cache().find(e) != nullptr && w.id_of(e) != nullptr) kept.push_back(e);
                    }
                }
            }
            ASSERT_GE(kept.size(), 3u) << when;
            w.register_id(kept[0], "renamed-" + std::to_string(round));
            w.register_id(kept[1], *w.id_of(kept[2]));
            for (std::size_t i = 0; i < 3; ++i) w.mark_view_changed(kept[i], ComponentMask::of<Render>());
        }
        // A pick-up and a death or two.
        for (EntityHandle item : w.store.query<ItemStack, Position>()) {
            if (round % 2 == 0) (void)world::item_stack::take_item_off_map(w, item);
            break;
        }
        if (const AreaSet* members = w.areas().members(areas[round % areas.size()]); members && members->size() > 6) {
            w.destroy_entity(*(members->begin() + 1));
        }

        const AreaUpdates want = string_keyed_updates(w);
        systems::broadcast::broadcast_system(w, cm, state);

        std::map<std::string, const void*> first_buffer;  // the buffer each area went out in
        std::vector<std::pair<SharedBytes, std::vector<std::uint8_t>>> now_held;
        for (auto& [conn, rx] : played.inbox) {
            const auto& room_of = cm.rooms;
            std::vector<std::pair<std::string, std::vector<std::uint8_t>>> expected;
            for (const auto& [area, deltas] : want) {
                auto room = room_of.find(area);
                if (room == room_of.end() || !room->second.contains(conn)) continue;
                expected.emplace_back(area, encode_server_message(ServerMessage::StateUpdate{area, deltas}).value());
            }
            std::vector<SharedBytes> got = drain_shared(rx);
            ASSERT_EQ(got.size(), expected.size()) << when << ", connection " << conn;
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_TRUE(got[i] != nullptr);
                EXPECT_EQ(*got[i], expected[i].second) << when << ", connection " << conn << ", update " << i << " ("
                                                       << expected[i].first << ")";
                ++updates_checked;
                auto [it, fresh] = first_buffer.emplace(expected[i].first, got[i].get());
                if (!fresh) {
                    EXPECT_EQ(it->second, got[i].get()) << when << ": one encoding per area";
                }
            }
            if (conn == 3) {
                for (SharedBytes& bytes : got) now_held.emplace_back(bytes, *bytes);
            }
        }
        // What a writer still held from the round before is untouched by this round's updates.
        for (const auto& [bytes, copy] : held) EXPECT_EQ(*bytes, copy) << when << ": a held update was written over";
        held = round % 3 == 2 ? decltype(held){} : std::move(now_held);

        played.run_ticks(round % 2);  // sometimes the pipeline in between, its updates dropped
        for (auto& [conn, rx] : played.inbox) drain_shared(rx);
    }
    EXPECT_GT(updates_checked, 60u);
    EXPECT_FALSE(capture.contains("Failed to send"));
}

}  // namespace
