// The drop spot of a haul on a world made by play, against the plain walk it stands for: every
// Stockpile zone of the pawn's area (then of the areas it reaches), nearest top-left corner first and
// in slot order on a tie, each walked row by row and asked tile by tile whether it takes what the pawn
// carries. Stockpiles of many tiles are filled with stacks of several kinds, full and not, perishable
// ones with expiries near and far, and every pawn is asked with each of them in hand, and empty-handed.

#include "common/world_internals.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "common/small_rng.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "entity_types.hpp"
#include "jobs/searches.hpp"
#include "jobs/step_rules.hpp"
#include "log.hpp"
#include "world/actions.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/spawn.hpp"

namespace {

using played::PlayedWorld;

// The zones of the areas, tried in order, each tile asked through tile_accepts_pawn_drop.
std::optional<jobs::DropSpot> plain_drop_spot_in(const GameWorld& w, EntityHandle pawn, const Position& at,
                                                 const std::vector<std::string>& areas) {
    std::vector<std::tuple<std::int32_t, std::uint32_t, EntityHandle>> zones;
    for (EntityHandle z : w.store.query<Zone, Position>()) {
        const Zone& zone = *w.store.get<Zone>(z);
        const Position& p = *w.store.get<Position>(z);
        if (zone.zone_type != ZoneType::Stockpile || zone.width == 0 || zone.height == 0) continue;
        if (std::find(areas.begin(), areas.end(), p.area) == areas.end()) continue;
        zones.emplace_back(jobs::nearest_score(at.x, at.y, at.area, p.x, p.y, p.area), z.index, z);
    }
    std::sort(zones.begin(), zones.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    for (const auto& [key, slot, z] : zones) {
        const Zone& zone = *w.store.get<Zone>(z);
        const Position& p = *w.store.get<Position>(z);
        const auto view = w.cartographer().map_view(p.area);
        if (!view) continue;
        for (std::int64_t y = std::max<std::int64_t>(p.y, 0); y < std::min<std::int64_t>(std::int64_t{p.y} + zone.height, view->rows); ++y)
            for (std::int64_t x = std::max<std::int64_t>(p.x, 0); x < std::min<std::int64_t>(std::int64_t{p.x} + zone.width, view->cols); ++x) {
                const auto tx = static_cast<std::int32_t>(x), ty = static_cast<std::int32_t>(y);
                if (jobs::tile_accepts_pawn_drop(w, pawn, p.area, tx, ty)) return jobs::DropSpot{tx, ty, p.area};
            }
    }
    return std::nullopt;
}

std::optional<jobs::DropSpot> plain_drop_spot(const GameWorld& w, EntityHandle pawn, const std::string& area) {
    const Position* at = w.store.get<Position>(pawn);
    if (!at) return std::nullopt;
    const Position from{at->x, at->y, area};
    if (auto spot = plain_drop_spot_in(w, pawn, from, {area})) return spot;
    std::vector<std::string> others;
    for (const std::string& a : w.cartographer().reachable_areas(area))
        if (a != area) others.push_back(a);
    return plain_drop_spot_in(w, pawn, from, others);
}

class DropSpotPlayed : public ::testing::Test {
protected:
    logging::Capture quiet;
    PlayedWorld played;
    GameWorld& w = played.world;
    SmallRng next{5};

    // Every pawn, with each item in turn as the last of its inventory (and with nothing), finds where
    // the plain walk finds; its inventory is given back afterwards.
    void check(const std::string& when) {
        std::vector<std::string> carried{""};
        for (EntityHandle e : w.store.query<EntityType, ItemStack>())
            if (const auto id = w.id_of(e)) carried.push_back(*id);
        for (EntityHandle pawn : w.store.query<Pawn, Position, Inventory>()) {
            const std::string area = w.store.get<Position>(pawn)->area;
            const std::vector<std::string> own = w.store.get<Inventory>(pawn)->items;
            for (const std::string& id : carried) {
                auto& items = WorldInternals::edit<Inventory>(w, pawn)->items;
                items = own;
                if (!id.empty()) items.push_back(id);
                const auto expected = plain_drop_spot(w, pawn, area);
                ASSERT_EQ(jobs::find_zone_drop_spot(w, pawn, area), expected)
                    << when << ": pawn " << pawn.index << " in " << area << " carrying '" << id << "'";
            }
            WorldInternals::edit<Inventory>(w, pawn)->items = own;
        }
    }

    std::optional<EntityHandle> put(const char* type, const std::string& area, std::int32_t x, std::int32_t y) {
        if (w.cartographer().is_blocking(area, x, y)) return std::nullopt;
        SpawnContext at;
        at.area = area;
        at.x = x;
        at.y = y;
        return world::spawn::spawn(w, type, std::move(at));
    }
};

TEST_F(DropSpotPlayed, EveryHaulFindsTheTileThePlainWalkFinds) {
    // Two large stockpiles beside the ones play made: one of ann's, and one on bob's island, which
    // ann's colonists reach through the portal.
    struct Pile { std::string area; std::int32_t x, y; std::uint32_t w, h; };
    std::vector<Pile> piles;
    for (EntityHandle pawn : w.store.query<Pawn, Owner, Position>()) {
        const Position& p = *w.store.get<Position>(pawn);
        const std::string owner = w.store.get<Owner>(pawn)->id;
        if (std::none_of(piles.begin(), piles.end(), [&](const Pile& q) { return q.area == p.area; }) &&
            (owner == "ann" || owner == "bob")) {
            piles.push_back(Pile{p.area, p.x - 9, p.y + 2, 7, 5});
            world::actions::create_zone(w, owner, p.area, p.x - 9, p.y + 2, 7, 5, ZoneType::Stockpile, false);
        }
    }
    ASSERT_EQ(piles.size(), 2u);
    for (EntityHandle z : w.store.query<Zone, Position>()) {
        const Zone& zone = *w.store.get<Zone>(z);
        const Position& p = *w.store.get<Position>(z);
        if (zone.zone_type == ZoneType::Stockpile && zone.width < 7) piles.push_back(Pile{p.area, p.x, p.y, zone.width, zone.height});
    }
    check("as played");
    const char* kinds[] = {"Log", "Log", "Berry", "Apple"};
    for (int round = 0; round < 30; ++round) {
        // A few stacks put down on the stockpiles, some of them topped up to full or left nearly
        // empty, the perishable ones with their expiry moved near another's or far from it.
        for (int i = 0; i < 12; ++i) {
            const Pile& pile = piles[next() % piles.size()];
            const auto x = pile.x + static_cast<std::int32_t>(next() % pile.w);
            const auto y = pile.y + static_cast<std::int32_t>(next() % pile.h);
            const auto e = put(kinds[next() % 4], pile.area, x, y);
            if (!e) continue;
            if (const ItemStack* s = w.store.get<ItemStack>(*e)) {
                const std::uint32_t count = next() % 3 == 0 ? s->max : 1 + next() % s->max;
                w.patch<ItemStack>(*e, [&](ItemStack& st) { st.count = count; });
            }
            if (w.store.has<Perishable>(*e)) {
                const std::uint64_t shift = next() % 2 ? next() % 300 : 500 + next() % 2000;
                w.patch<Perishable>(*e, [&](Perishable& p) { p.expires_at_tick += shift; });
            }
        }
        check("round " + std::to_string(round) + " after the drops");
        played.run_ticks(7);
        check("round " + std::to_string(round) + " after play");
    }
}

}  // namespace
