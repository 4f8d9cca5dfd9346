// Wandering and fleeing: the two jobs that draw their destinations from the world's generator. Each
// test copies the generator before the planner runs, so it knows every try the step will draw.

#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "jobs/kinds/flee.hpp"
#include "jobs/kinds/wander.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "step_fixture.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"

namespace {

using namespace jobs_test;
using namespace step_test;

constexpr std::int32_t kWanderReach = 2;
constexpr int kWanderTries = 15;
constexpr std::int32_t kFleeReach = 12;
constexpr int kFleeTries = 40;

// ---- Wander ----

TEST(Wander, WalksToTheFirstDrawnTileThatIsFreeThenWaitsThenEnds) {
    // The tiles of the first `blocked` tries that drew an offset are blocked; the walk goes to the
    // first drawn tile left free, whoever stands on it.
    for (int blocked : {0, 1, 4}) {
        GameWorld w = stand_in_world();
        const EntityHandle pawn = pawn_at(w, 10, 10);
        const std::vector<Offset> tries = upcoming_offsets(w.rng, kWanderTries, kWanderReach);
        std::set<TilePos> blocked_tiles;
        for (const Offset& o : tries) {
            if (static_cast<int>(blocked_tiles.size()) == blocked) break;
            if (o.zero()) continue;
            blocked_tiles.insert({10 + o.dx, 10 + o.dy});
        }
        ASSERT_EQ(static_cast<int>(blocked_tiles.size()), blocked) << "the seed draws too few distinct tiles";
        for (const TilePos& t : blocked_tiles) w.cartographer().insert_blocked("map_a", t.first, t.second);
        const auto expected = std::find_if(tries.begin(), tries.end(), [&](const Offset& o) {
            return !o.zero() && !blocked_tiles.contains({10 + o.dx, 10 + o.dy});
        });
        ASSERT_NE(expected, tries.end());
        // Someone else standing on the destination does not matter. (Spawning draws the new id from
        // the generator, which is then put back in the state the tries were read from.)
        const ChaCha12 drawn_from = w.rng;
        thing_at(w, 10 + expected->dx, 10 + expected->dy, "map_a", EntityType("Rock"));
        w.rng = drawn_from;

        Job job{JobType::Wander, 0, job_data::None{}, {}};
        const NextAction walk = jobs::get_next_action(w, pawn, job);
        const auto move = task_as<task::MoveTo>(walk);
        ASSERT_TRUE(move) << blocked;
        EXPECT_EQ(*move, (task::MoveTo{10 + expected->dx, 10 + expected->dy, "map_a"})) << blocked;
        EXPECT_EQ(job.state, 1u);
        EXPECT_EQ(job.data, JobData{job_data::None{}});

        const ChaCha12 before_wait = w.rng;
        const auto wait = task_as<task::Wait>(jobs::get_next_action(w, pawn, job));
        ASSERT_TRUE(wait);
        ChaCha12 twin = before_wait;
        EXPECT_EQ(wait->ticks, 20 + twin.gen_range_u32(0, 39));
        EXPECT_EQ(job.state, 2u);

        EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job)));
    }
}

// A generator whose first 15 tries include one that draws no offset and whose 16th try draws an
// offset to a tile none of the first 15 reach: the state the world's generator is given below.
ChaCha12 generator_with_a_zero_try() {
    for (std::uint64_t seed = 1; seed < 10000; ++seed) {
        const ChaCha12 rng = ChaCha12::from_seed_u64(seed);
        const std::vector<Offset> tries = upcoming_offsets(rng, kWanderTries + 1, kWanderReach);
        const Offset last = tries.back();
        const bool zero_among_first =
            std::any_of(tries.begin(), tries.end() - 1, [](const Offset& o) { return o.zero(); });
        const bool last_is_new = !last.zero() && std::none_of(tries.begin(), tries.end() - 1, [&](const Offset& o) {
            return o.dx == last.dx && o.dy == last.dy;
        });
        if (zero_among_first && last_is_new) return rng;
    }
    ADD_FAILURE() << "no seed below 10000 draws a zero try";
    return ChaCha12::from_seed_u64(1);
}

TEST(Wander, FifteenTriesCountingTheOnesThatDrawNoOffsetThenDone) {
    GameWorld w = stand_in_world();
    const EntityHandle pawn = pawn_at(w, 10, 10);
    w.rng = generator_with_a_zero_try();
    const std::vector<Offset> tries = upcoming_offsets(w.rng, kWanderTries + 1, kWanderReach);
    // Every tile within 2 is blocked except the one a 16th try would reach.
    block_around(w, "map_a", 10, 10, kWanderReach, TilePos{10 + tries.back().dx, 10 + tries.back().dy});
    const ChaCha12 expected_after = after_offsets(w.rng, kWanderTries, kWanderReach);

    Job job{JobType::Wander, 0, job_data::None{}, {}};
    EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job)));
    EXPECT_EQ(job.state, 0u);
    EXPECT_TRUE(same_state(w.rng, expected_after)) << "exactly 15 tries are drawn";
}

TEST(Wander, TilesOffTheMapAreBlocking) {
    // A pawn in the corner of a 1 x 1 map has nowhere to go.
    GameWorld w = stand_in_world();
    w.cartographer().create_map("tiny", 1, 1);
    const EntityHandle pawn = pawn_at(w, 0, 0, "ann", "tiny");
    Job job{JobType::Wander, 0, job_data::None{}, {}};
    EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job)));
}

TEST(Wander, TheWaitLastsTwentyToFiftyNineTicks) {
    GameWorld w = stand_in_world();
    const EntityHandle pawn = pawn_at(w, 10, 10);
    std::uint32_t shortest = UINT32_MAX, longest = 0;
    for (int i = 0; i < 2000; ++i) {
        Job job{JobType::Wander, 1, job_data::None{}, {}};
        const auto wait = task_as<task::Wait>(jobs::get_next_action(w, pawn, job));
        ASSERT_TRUE(wait);
        shortest = std::min(shortest, wait->ticks);
        longest = std::max(longest, wait->ticks);
    }
    EXPECT_EQ(shortest, 20u);
    EXPECT_EQ(longest, 59u);
}

TEST(Wander, EndsWithoutAPositionOrBeyondItsSteps) {
    GameWorld w = stand_in_world();
    const EntityHandle pawn = pawn_at(w, 10, 10);
    const EntityHandle nowhere = w.spawn_raw(Pawn{}).first;
    const ChaCha12 untouched = w.rng;
    Job job{JobType::Wander, 0, job_data::None{}, {}};
    EXPECT_TRUE(is_done(jobs::get_next_action(w, nowhere, job)));
    for (std::uint32_t state : {2u, 3u, 4000000000u}) {
        Job later{JobType::Wander, state, job_data::None{}, {}};
        EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, later))) << state;
        EXPECT_EQ(later.state, state);
    }
    EXPECT_TRUE(same_state(w.rng, untouched));
}

// ---- Flee ----

std::int64_t manhattan(TilePos a, TilePos b) {
    return std::llabs(std::int64_t{a.first} - b.first) + std::llabs(std::int64_t{a.second} - b.second);
}

// The tile the 40 tries should choose: the drawn free tile farthest from the threat, farther than
// the pawn stands, the first of equals.
std::optional<TilePos> farthest_drawn_tile(const GameWorld& w, const std::vector<Offset>& tries, TilePos pawn,
                                           TilePos threat) {
    std::optional<TilePos> best;
    std::int64_t best_d = manhattan(pawn, threat);
    for (const Offset& o : tries) {
        const TilePos t{pawn.first + o.dx, pawn.second + o.dy};
        if (o.zero() || w.cartographer().is_blocking("map_a", t.first, t.second)) continue;
        if (manhattan(t, threat) > best_d) {
            best_d = manhattan(t, threat);
            best = t;
        }
    }
    return best;
}

TEST(Flee, RunsToTheDrawnTileFarthestFromTheThreatAndDrawsAllFortyTries) {
    struct Case {
        const char* name;
        TilePos threat;
        bool block_the_best;  // block the tile the first run would choose, so the next best wins
        bool threat_in_data;  // the job names its threat (as a saved job may) instead of asking
    };
    const Case cases[] = {
        {"threat adjacent, asked for", {9, 10}, false, false},
        {"threat three tiles north, named by the job", {10, 7}, false, true},
        {"threat on the pawn's tile", {10, 10}, false, false},
        {"the best tile is blocked", {9, 10}, true, false},
    };
    for (const Case& c : cases) {
        GameWorld w = stand_in_world();
        w.cartographer().create_map("map_a", 40, 40);
        const EntityHandle pawn = pawn_at(w, 10, 10);
        const EntityHandle threat = thing_at(w, c.threat.first, c.threat.second, "map_a", Pawn{});
        const EntityHandle skipped = thing_at(w, 1, 1, "map_a");
        const std::vector<Offset> tries = upcoming_offsets(w.rng, kFleeTries, kFleeReach);
        if (c.block_the_best) {
            const auto first_choice = farthest_drawn_tile(w, tries, {10, 10}, c.threat);
            ASSERT_TRUE(first_choice) << c.name;
            w.cartographer().insert_blocked("map_a", first_choice->first, first_choice->second);
        }
        const auto expected = farthest_drawn_tile(w, tries, {10, 10}, c.threat);
        ASSERT_TRUE(expected) << c.name;
        const ChaCha12 expected_after = after_offsets(w.rng, kFleeTries, kFleeReach);

        ThreatHandler::reset(threat);
        const JobData data = c.threat_in_data ? JobData{job_data::TargetEntity{threat}} : JobData{job_data::None{}};
        Job job{JobType::Flee, 0, data, {skipped}};
        const NextAction run = jobs::get_next_action(w, pawn, job);
        const auto move = task_as<task::MoveTo>(run);
        ASSERT_TRUE(move) << c.name;
        EXPECT_EQ(*move, (task::MoveTo{expected->first, expected->second, "map_a"})) << c.name;
        EXPECT_GT(manhattan({move->x, move->y}, c.threat), manhattan({10, 10}, c.threat)) << c.name;
        EXPECT_EQ(job.state, 1u) << c.name;
        // The threat is not written into the job: the job system would reserve it, and reserved pawns
        // are never chosen as attack targets, so one pawn's flight would shield the threat from others.
        EXPECT_EQ(job.data, data) << c.name;
        EXPECT_TRUE(same_state(w.rng, expected_after)) << c.name << ": all 40 tries are drawn";
        EXPECT_EQ(ThreatHandler::calls, c.threat_in_data ? 0 : 1) << c.name;
        if (!c.threat_in_data) {
            EXPECT_TRUE(ThreatHandler::target_was_empty) << c.name;
            EXPECT_EQ(ThreatHandler::exclude_seen, (std::unordered_set<EntityHandle>{skipped})) << c.name;
        }

        EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job))) << c.name << ": one Flee job makes one move";
    }
}

TEST(Flee, ATileOnlyAsFarAsThePawnIsNoFlightAndTheFirstOfEquallyFarTilesWins) {
    // The threat stands at (20, 20), the pawn 6 tiles north of it. Every tile within 12 of the pawn is
    // blocked except those at Manhattan distance `open_at` from the threat; the generator is one whose
    // 40 tries reach at least `drawn` distinct open tiles.
    struct Case {
        const char* name;
        std::int64_t open_at;
        std::size_t drawn;
        bool runs;
    };
    const Case cases[] = {
        {"only tiles as far as the pawn stands: no flight", 6, 1, false},
        {"several tiles equally farther: the first drawn", 10, 2, true},
    };
    for (const Case& c : cases) {
        GameWorld w = stand_in_world();
        w.cartographer().create_map("map_a", 40, 40);
        const TilePos at{20, 14}, threat_at{20, 20};
        const EntityHandle pawn = pawn_at(w, at.first, at.second);
        const EntityHandle threat = thing_at(w, threat_at.first, threat_at.second, "map_a", Pawn{});
        for (std::int32_t dy = -kFleeReach; dy <= kFleeReach; ++dy) {
            for (std::int32_t dx = -kFleeReach; dx <= kFleeReach; ++dx) {
                const TilePos t{at.first + dx, at.second + dy};
                if (manhattan(t, threat_at) != c.open_at) w.cartographer().insert_blocked("map_a", t.first, t.second);
            }
        }
        auto open_tiles_drawn = [&](const ChaCha12& rng) {
            std::vector<TilePos> out;
            for (const Offset& o : upcoming_offsets(rng, kFleeTries, kFleeReach)) {
                const TilePos t{at.first + o.dx, at.second + o.dy};
                if (o.zero() || manhattan(t, threat_at) != c.open_at) continue;
                if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
            }
            return out;
        };
        std::uint64_t seed = 1;
        while (seed < 10000 && open_tiles_drawn(ChaCha12::from_seed_u64(seed)).size() < c.drawn) ++seed;
        ASSERT_LT(seed, 10000u) << c.name;
        w.rng = ChaCha12::from_seed_u64(seed);
        const std::vector<TilePos> drawn = open_tiles_drawn(w.rng);

        Job job{JobType::Flee, 0, job_data::TargetEntity{threat}, {}};
        const NextAction next = jobs::get_next_action(w, pawn, job);
        if (!c.runs) {
            EXPECT_TRUE(is_done(next)) << c.name;
            continue;
        }
        const auto run = task_as<task::MoveTo>(next);
        ASSERT_TRUE(run) << c.name;
        EXPECT_EQ(*run, (task::MoveTo{drawn.front().first, drawn.front().second, "map_a"})) << c.name;
    }
}

TEST(Flee, EndsWhenNoTileWithinTwelveLiesFartherAfterDrawingEveryTry) {
    // A corridor of 13 tiles: the pawn stands at its far end from the threat, so every tile within
    // reach lies at most as far from the threat as the pawn does.
    GameWorld w = stand_in_world();
    w.cartographer().create_map("hall", 13, 1);
    const EntityHandle pawn = pawn_at(w, 12, 0, "ann", "hall");
    const EntityHandle threat = thing_at(w, 0, 0, "hall", Pawn{});
    const ChaCha12 expected_after = after_offsets(w.rng, kFleeTries, kFleeReach);
    Job job{JobType::Flee, 0, job_data::TargetEntity{threat}, {}};
    EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job)));
    EXPECT_EQ(job.state, 0u);
    EXPECT_TRUE(same_state(w.rng, expected_after));
}

TEST(Flee, EndsAtOnceWithoutDrawingWhenThereIsNothingToRunFrom) {
    struct Case {
        const char* name;
        bool threat_in_other_area;
        bool threat_without_position;
        bool threat_gone;
        bool pawn_without_position;
        bool handler_finds_none;
        bool other_data;
        std::uint32_t state;
    };
    const Case cases[] = {
        {"threat in another area", true, false, false, false, false, false, 0},
        {"threat without a Position", false, true, false, false, false, false, 0},
        {"threat no longer exists", false, false, true, false, false, false, 0},
        {"pawn without a Position", false, false, false, true, false, false, 0},
        {"no threat found", false, false, false, false, true, false, 0},
        {"data of another variant", false, false, false, false, false, true, 0},
        {"state 1", false, false, false, false, false, false, 1},
    };
    for (const Case& c : cases) {
        GameWorld w = stand_in_world();
        link(w, "map_a", "map_b");  // reachable, and still another area
        const EntityHandle pawn = pawn_at(w, 10, 10);
        const std::string threat_area = c.threat_in_other_area ? "map_b" : "map_a";
        const EntityHandle threat =
            c.threat_without_position ? w.spawn_raw(Pawn{}).first : thing_at(w, 9, 10, threat_area, Pawn{});
        if (c.threat_gone) w.despawn_now(threat);
        if (c.pawn_without_position) WorldInternals::remove_bare<Position>(w, pawn);
        ThreatHandler::reset(c.handler_finds_none ? std::nullopt : std::optional<EntityHandle>(threat));
        const JobData data = c.other_data ? JobData{job_data::MoveCommand{3, 3, "map_a"}} : JobData{job_data::None{}};
        Job job{JobType::Flee, c.state, data, {}};
        const ChaCha12 untouched = w.rng;
        EXPECT_TRUE(is_done(jobs::get_next_action(w, pawn, job))) << c.name;
        EXPECT_EQ(job.state, c.state) << c.name;
        EXPECT_TRUE(same_state(w.rng, untouched)) << c.name;
    }
}

}  // namespace
