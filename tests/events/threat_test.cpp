// The attack-target search and the combat offers built on it.

#include "common/world_internals.hpp"
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "events/offer_print.hpp"
#include "events/threat.hpp"
#include "log.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"
#include "world/world_fixture.hpp"

namespace {

// Uses the full handler table, so job offers gathered here also include needs, work and wandering.
// That is why the expected lists below end in a Wander offer.
GameWorld threat_world() {
    Events events;
    events::register_all(events);
    return make_test_world(std::move(events));
}

// A colonist of "ann" at (5, 5) in "A", with the default sight of 10 tiles.
EntityHandle spawn_colonist(GameWorld& w, std::optional<CombatDisposition> disposition, const char* name = "Ada Stone") {
    EntityHandle e = w.spawn_raw(Position{5, 5, "A"}, Pawn{}, Owner{"ann"}, Name{name, "", ""}, Vitality{50.0, 50.0})
                         .first;
    // Without a value the component is left off altogether, which is a case of its own and not a
    // default disposition.
    if (disposition) WorldInternals::insert_bare(w, e, *disposition);
    return e;
}

// Has no owner and no combat disposition, so its combat offers come from the Hostile handler and
// not from the one for dispositions.
EntityHandle spawn_goblin(GameWorld& w, std::int32_t x, std::int32_t y, const char* area = "A") {
    return w.spawn_raw(Position{x, y, area}, Pawn{}, Hostile{}, Name{"Grak", "", ""}, Vitality{30.0, 30.0}).first;
}

// The payload carries both question and answer: exclude must be filled before the emit, and target
// is read after it. An empty result means that nobody qualified.
std::optional<NearestTarget> search(GameWorld& w, EntityHandle from, std::unordered_set<EntityHandle> exclude = {}) {
    FindAttackableResult result;
    result.exclude = std::move(exclude);
    w.emit(Event::GetNearestAttackablePawn, from, result);
    return result.target;
}

// No data, no skill, priority 1. For a hostile with nobody to attack, its own fallback offer is
// equal to this one.
const IdleOffer kWander{job_data::None{}, std::nullopt, 1, JobType::Wander};

// Every offer of the table for the pawn; without needs or work around, the combat offers and the
// Wander offer every pawn gets.
std::vector<IdleOffer> offers_for(GameWorld& w, EntityHandle pawn) {
    GetJobOffersData data;
    w.emit(Event::GetJobOffers, pawn, data);
    return data.offers;
}

// ---- The search ----

TEST(AttackSearch, AColonistFindsTheNearestHostile) {
    GameWorld w = threat_world();
    EntityHandle ada = spawn_colonist(w, CombatDisposition::Brave);
    spawn_goblin(w, 9, 5);
    EntityHandle near = spawn_goblin(w, 5, 7);
    // Bo stands on Ada's own tile, at distance 0, and would win the search if colonists counted.
    spawn_colonist(w, std::nullopt, "Bo Reed");  // another colonist is never a target
    // The last field is the squared distance: 0 * 0 + 2 * 2 = 4 for the goblin at (5, 7), against
    // 16 for the one at (9, 5).
    EXPECT_EQ(search(w, ada), (NearestTarget{"A", 5, 7, near, 4}));
}

// One variation on a goblin that would otherwise be found. Each change breaks a single condition,
// so a failure points to the condition concerned.
struct TargetCase {
    const char* name;
    // May be null, which leaves the goblin as spawned. The lambdas given here capture nothing, as
    // conversion to a plain function pointer requires.
    void (*change)(GameWorld& w, EntityHandle goblin);
    bool found;
};
// Without this GoogleTest would print the parameter as raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class AttackTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(AttackTarget, QualifiesOrNot) {
    const TargetCase& c = GetParam();
    GameWorld w = threat_world();
    EntityHandle ada = spawn_colonist(w, CombatDisposition::Brave);
    // Three tiles from Ada, well within her sight of 10.
    EntityHandle goblin = spawn_goblin(w, 8, 5);
    if (c.change) c.change(w, goblin);
    EXPECT_EQ(search(w, ada).has_value(), c.found);
}

// For out_of_sight, x = 16 is 11 tiles from Ada at x = 5, one past her sight. In already_dying the
// goblin must stop counting as soon as it is destroyed, without waiting for the despawn. The names
// become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Candidates, AttackTarget,
    ::testing::Values(
        TargetCase{"hostile_in_sight", nullptr, true},
        TargetCase{"out_of_sight", [](GameWorld& w, EntityHandle g) { WorldInternals::edit<Position>(w, g)->x = 16; }, false},
        TargetCase{"reserved", [](GameWorld& w, EntityHandle g) { WorldInternals::insert_bare(w, g, Reserved{"x"}); }, false},
        TargetCase{"without_vitality", [](GameWorld& w, EntityHandle g) { WorldInternals::remove_bare<Vitality>(w, g); }, false},
        TargetCase{"not_a_pawn", [](GameWorld& w, EntityHandle g) { WorldInternals::remove_bare<Pawn>(w, g); }, false},
        TargetCase{"not_hostile", [](GameWorld& w, EntityHandle g) { WorldInternals::remove_bare<Hostile>(w, g); }, false},
        TargetCase{"already_dying", [](GameWorld& w, EntityHandle g) { w.destroy_entity(g); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Hostiles aren't allies: two goblins side by side pick each other, at squared distance 1.
// Excluding the sole candidate leaves no target instead of falling back to it.
TEST(AttackSearch, HostilesAreEachOthersTargetsAndTheExcludeSetIsSkipped) {
    GameWorld w = threat_world();
    EntityHandle grak = spawn_goblin(w, 5, 5);
    EntityHandle zug = spawn_goblin(w, 6, 5);
    EXPECT_EQ(search(w, grak), (NearestTarget{"A", 6, 5, zug, 1}));
    EXPECT_EQ(search(w, zug), (NearestTarget{"A", 5, 5, grak, 1}));
    EXPECT_EQ(search(w, grak, {zug}), std::nullopt);
}

TEST(AttackSearch, ReplacesWhatThePayloadHeldAndNeedsEyes) {
    GameWorld w = threat_world();
    EntityHandle ada = spawn_colonist(w, CombatDisposition::Brave);
    spawn_goblin(w, 6, 5);
    FindAttackableResult result;
    // A leftover answer from an earlier search. The handler has to overwrite it even when it can't
    // look around, or the caller would act on a stale target.
    result.target = NearestTarget{"B", 1, 1, ada, 3};
    // The goblin is one tile away, so the missing Eyes are what keeps it from being found.
    WorldInternals::remove_bare<Eyes>(w, ada);
    w.emit(Event::GetNearestAttackablePawn, ada, result);
    EXPECT_EQ(result.target, std::nullopt);
}

// ---- Combat offers ----

struct OfferCase {
    const char* name;
    std::optional<CombatDisposition> disposition;
    // Places the goblin 2 tiles away when true and 12 when false, which is beyond the sight of 10.
    bool hostile_near;
    // Just the combat offers; the test appends the common Wander itself.
    std::vector<IdleOffer> offers;
    // The complete log expected while offers are gathered. Empty where no combat offer is made, as
    // the common Wander writes no line.
    std::vector<std::string> lines;
};
void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.name; }

class ColonistCombatOffer : public ::testing::TestWithParam<OfferCase> {};

TEST_P(ColonistCombatOffer, ByDisposition) {
    const OfferCase& c = GetParam();
    GameWorld w = threat_world();
    EntityHandle ada = spawn_colonist(w, c.disposition);
    spawn_goblin(w, c.hostile_near ? 7 : 17, 5);
    // Created after the spawns and before the offers, so that it holds the lines of the gathering
    // alone.
    logging::Capture log;
    std::vector<IdleOffer> expected = c.offers;
    expected.push_back(kWander);
    EXPECT_EQ(offers_for(w, ada), expected);
    EXPECT_EQ(log.lines(), c.lines);
}

// Fleeing at 220 ranks above a colonist's attack at 218, and that above a hostile's at 217. The
// last case has a goblin in sight and still expects nothing: a colonist without a disposition gets
// no combat offer, while one with nobody in sight gets neither offer nor log line.
INSTANTIATE_TEST_SUITE_P(
    Dispositions, ColonistCombatOffer,
    ::testing::Values(
        OfferCase{"brave_fights",
                  CombatDisposition::Brave,
                  true,
                  {IdleOffer{job_data::None{}, std::nullopt, 218, JobType::Attack}},
                  {"[idle_combat] CombatDisposition pawn=Ada Stone Attack priority=218 — Brave: fight nearest Hostile "
                   "pawn"}},
        OfferCase{"timid_flees",
                  CombatDisposition::Timid,
                  true,
                  {IdleOffer{job_data::None{}, std::nullopt, 220, JobType::Flee}},
                  {"[idle_combat] CombatDisposition pawn=Ada Stone Flee priority=220 — Timid: flee from nearest "
                   "Hostile pawn"}},
        OfferCase{"brave_with_nobody_in_sight", CombatDisposition::Brave, false, {}, {}},
        OfferCase{"timid_with_nobody_in_sight", CombatDisposition::Timid, false, {}, {}},
        OfferCase{"no_disposition", std::nullopt, true, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Ada is brave and the goblin is one tile away, so her own missing Vitality is the sole reason for
// having no Attack offer.
TEST(ColonistCombatOffer, WithoutVitalityNoSearchAndNoOffer) {
    GameWorld w = threat_world();
    EntityHandle ada = spawn_colonist(w, CombatDisposition::Brave);
    WorldInternals::remove_bare<Vitality>(w, ada);
    spawn_goblin(w, 6, 5);
    logging::Capture log;
    EXPECT_EQ(offers_for(w, ada), std::vector<IdleOffer>{kWander});
    EXPECT_TRUE(log.lines().empty());
}

// Runs the same goblin through both branches. Alone, it gets a logged Wander of its own beside the
// common one; once a colonist is there, Attack takes the place of the first and the second stays.
TEST(HostileCombatOffer, AttacksAVitalPawnInSightElseWanders) {
    GameWorld w = threat_world();
    EntityHandle grak = spawn_goblin(w, 5, 5);
    logging::Capture log;
    // The hostile's own Wander offer, then the one every pawn gets.
    EXPECT_EQ(offers_for(w, grak), (std::vector<IdleOffer>{kWander, kWander}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[idle_combat] Hostile pawn=Grak Wander priority=1 — Hostile: no vital pawn in range, wander"});

    // The same capture goes on recording, so the first round's line has to be dropped before the
    // second is compared.
    log.clear();
    spawn_colonist(w, std::nullopt);  // any faction's pawn, with or without a disposition
    EXPECT_EQ(offers_for(w, grak),
              (std::vector<IdleOffer>{IdleOffer{job_data::None{}, std::nullopt, 217, JobType::Attack}, kWander}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[idle_combat] Hostile pawn=Grak Attack priority=217 — Hostile: vital pawn in range (any "
                               "faction)"});
}

// Order of arrival and priority are separate matters and both are checked: Flee comes before Sleep
// in the list and also has the higher number. Tiredness of 90 out of 100 is there to bring the
// Sleep offer.
TEST(CombatOffers, OutrankEveryNeedAndComeFirst) {
    GameWorld w = threat_world();
    EntityHandle ada = spawn_colonist(w, CombatDisposition::Timid);
    WorldInternals::insert_bare(w, ada, Tiredness{90.0, 100.0});
    spawn_goblin(w, 6, 5);
    GetJobOffersData data;
    w.emit(Event::GetJobOffers, ada, data);
    // ASSERT, because the lines below index three elements.
    ASSERT_EQ(data.offers.size(), 3u);
    EXPECT_EQ(data.offers[0].job_type, JobType::Flee);
    EXPECT_EQ(data.offers[1].job_type, JobType::Sleep);
    EXPECT_GT(data.offers[0].priority, data.offers[1].priority);
    EXPECT_EQ(data.offers[2].job_type, JobType::Wander);
}

TEST(CombatOffers, AClientChosenNameWithALineBreakWritesOneLine) {
    GameWorld w = threat_world();
    EntityHandle ada = spawn_colonist(w, CombatDisposition::Brave, "Ada\n[death] Bo\x1b");
    spawn_goblin(w, 6, 5);
    logging::Capture log;
    // Called for its log output; the offers themselves are not looked at.
    offers_for(w, ada);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[idle_combat] CombatDisposition pawn=Ada\\n[death] Bo\\u{1b} Attack "
                                                    "priority=218 — Brave: fight nearest Hostile pawn"});
}

TEST(CombatOffers, ALabelFallsBackToTheId) {
    GameWorld w = threat_world();
    // Spawned by hand because spawn_goblin always sets a Name. The id is known only at run time,
    // so it is joined into the expected line.
    auto [grak, grak_id] = w.spawn_raw(Position{5, 5, "A"}, Pawn{}, Hostile{}, Vitality{30.0, 30.0});
    logging::Capture log;
    GetJobOffersData data;
    w.emit(Event::GetJobOffers, grak, data);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[idle_combat] Hostile pawn=" + grak_id +
                                                    " Wander priority=1 — Hostile: no vital pawn in range, wander"});
}

}  // namespace
