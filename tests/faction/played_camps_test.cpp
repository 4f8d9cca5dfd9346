// The planner's per-area look-ups on a world made by play with several camps: what they find is what
// a walk over the whole store finds, tick after tick while the camps lay out their zones, and the
// resume rule picks the target a full scan picks for each faction of a pass.

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics.hpp"
#include "common/played_world.hpp"
#include "common/world_internals.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "faction/planner.hpp"
#include "log.hpp"
#include "world/actions.hpp"
#include "world/core/game_world.hpp"
#include "world/stockpile_index.hpp"

namespace {

struct Listed {
    TileRect rect;
    EntityHandle zone;
    friend bool operator==(const Listed& a, const Listed& b) {
        return a.zone == b.zone && a.rect.x == b.rect.x && a.rect.y == b.rect.y && a.rect.width == b.rect.width &&
               a.rect.height == b.rect.height;
    }
};

// The stockpiles of every area, from one walk over the whole store.
std::map<std::string, std::vector<Listed>> stockpiles_by_full_scan(const GameWorld& w) {
    std::map<std::string, std::vector<Listed>> out;
    w.store.each<Zone, Position>([&](EntityHandle e, const Zone& z, const Position& p) {
        if (z.zone_type == ZoneType::Stockpile && z.width != 0 && z.height != 0) {
            out[p.area].push_back(Listed{zone_rect(p, z), e});
        }
    });
    return out;
}

void expect_stockpiles_as_full_scan(const GameWorld& w, std::uint64_t tick) {
    const auto want = stockpiles_by_full_scan(w);
    std::set<std::string> areas;
    for (const auto& [area, set] : WorldInternals::entities_by_area(w)) areas.insert(area);
    for (const auto& [area, zones] : want) areas.insert(area);
    areas.insert("no-such-area");
    for (const std::string& area : areas) {
        std::vector<Listed> got;
        for (const StockpileZone& z : world::stockpile_index::stockpiles_in(w, area)) got.push_back(Listed{z.rect, z.zone});
        const auto it = want.find(area);
        EXPECT_EQ(got, it == want.end() ? std::vector<Listed>{} : it->second) << area << " at tick " << tick;
    }
}

// For each faction of a pass in its order, the target a full scan resumes: its first owned
// suspended target, in query order, that has waited long enough.
std::vector<EntityHandle> resumed_by_full_scan(const GameWorld& w, std::uint64_t tick) {
    std::vector<EntityHandle> out;
    std::set<EntityHandle> taken;
    for (EntityHandle faction : w.store.query<FactionGoals>()) {
        const Faction* f = w.store.get<Faction>(faction);
        if (!f) continue;
        std::optional<EntityHandle> due;
        w.store.each<SuspendedWorkOrder, Owner>([&](EntityHandle e, const SuspendedWorkOrder& s, const Owner& o) {
            if (due || taken.contains(e) || o.id != f->id) return;
            if (tick >= s.paused_at_tick && tick - s.paused_at_tick >= faction::planner::kResumeAfterTicks) due = e;
        });
        if (due) {
            taken.insert(*due);
            out.push_back(*due);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PlayedCamps, PerAreaLookUpsFindWhatTheFullScansFind) {
    logging::Capture log;
    played::PlayedWorld played;
    GameWorld& w = played.world;
    for (const char* camp : {"npc:north", "npc:south", "npc:east"}) {
        commands::process_message(3, ClientMessage{ClientMessage::DebugSpawnFaction{camp, 2}}, w, played.cm,
                                  played.saves, played.metrics);
    }
    OutboundItem reply;
    while (played.inbox.at(3).try_receive(reply) == RecvStatus::Item) {
        const auto* m = std::get_if<ServerMessage>(&reply);
        ASSERT_FALSE(m && std::get_if<ServerMessage::Error>(&m->value)) << "a camp was refused";
    }
    // A stockpile in a camp's area that belongs to a player, so that owners mix.
    const Position camp_pawn = *w.store.get<Position>(w.store.query<Pawn, FactionMember>().front());
    world::actions::create_zone(w, "ann", camp_pawn.area, camp_pawn.x, camp_pawn.y, 2, 2, ZoneType::Stockpile, false);

    std::size_t checked_resumes = 0;
    for (int round = 0; round < 12; ++round) {
        // Between passes: some owned targets are suspended, at different ticks, one of them carried off
        // the map (no area holds it), and targets of the players' factions too.
        std::vector<EntityHandle> owned = w.store.query<Owner, Position>();
        ASSERT_GT(owned.size(), 20u);
        const std::uint64_t now = played.tick;
        for (std::size_t i = round % 3; i < owned.size(); i += 7) {
            const std::uint64_t paused = i % 2 == 0 ? now - std::min<std::uint64_t>(now, 70) : now - 10;
            w.insert(owned[i], SuspendedWorkOrder{paused, "blocked"});
        }
        if (round == 4) {
            const std::string camp_id = w.store.get<Faction>(w.store.query<FactionGoals, Faction>().back())->id;
            w.store.spawn(Owner{camp_id}, SuspendedWorkOrder{0, "carried"});
        }
        const std::uint64_t pass_tick = now + 1;

        // A pass of the planner by itself, then one through the pipeline.
        const std::vector<EntityHandle> want = resumed_by_full_scan(w, pass_tick);
        std::vector<EntityHandle> before = w.store.query<SuspendedWorkOrder>();
        faction::planner::faction_planner_system(w, pass_tick);
        std::vector<EntityHandle> after = w.store.query<SuspendedWorkOrder>();
        std::vector<EntityHandle> resumed;
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(resumed));
        EXPECT_EQ(resumed, want) << "round " << round;
        checked_resumes += want.size();

        for (int t = 0; t < 20; ++t) {
            played.run_ticks(1);
            expect_stockpiles_as_full_scan(w, played.tick);
        }
        // The targets left suspended do not pile up from round to round.
        for (EntityHandle e : w.store.query<SuspendedWorkOrder>()) w.remove<SuspendedWorkOrder>(e);
    }
    // The camps laid out stockpiles of their own, and passes resumed targets of several factions.
    EXPECT_GE(stockpiles_by_full_scan(w).size(), 4u);
    EXPECT_GT(checked_resumes, 12u);
}

}  // namespace
