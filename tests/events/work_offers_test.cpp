// The work offered to an idle pawn: designations, blueprints, planting sites, workshop queues, wandering.

#include "common/world_internals.hpp"
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "events/construction.hpp"
#include "events/craft.hpp"
#include "events/designation_offers.hpp"
#include "events/eyes.hpp"
#include "events/offer_print.hpp"
#include "events/planting.hpp"
#include "events/wander.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"
#include "world/world_fixture.hpp"

namespace {

// Checks which jobs an idle pawn is offered when GetJobOffers is emitted, and in what order. A
// test builds a world with the real handlers registered, spawns a pawn and one or more targets,
// and may alter a single detail of that scene. It then emits the event with an empty payload and
// compares the offers the handlers put there with an expected list. The parameterized suites keep
// such alterations as function pointers in case tables, and construction and planting share one
// table. Wandering is expected alongside whatever else is offered, so an absent job shows up as a
// list holding just the wander offer.
GameWorld offers_world() {
    Events events;
    events::eyes::register_handlers(events);
    events::designation_offers::register_handlers(events);
    events::construction::register_handlers(events);
    events::planting::register_handlers(events);
    events::craft::register_handlers(events);
    events::wander::register_handlers(events);
    // The handlers have to be registered before this line, because the table is moved into the
    // world and the local one must not be relied on afterwards.
    GameWorld w = make_test_world(std::move(events));
    // "B" is joined to "A" by a portal; "C" is joined to nothing.
    w.cartographer().add_portal("A", TilePos{0, 0}, "B", TilePos{3, 3});
    return w;
}

// A colonist of "ann" with the default sight of 10 tiles, at (5, 5) in "A".
EntityHandle spawn_pawn(GameWorld& w) { return w.spawn_raw(Position{5, 5, "A"}, Pawn{}, Owner{"ann"}).first; }

std::vector<IdleOffer> offers_for(GameWorld& w, EntityHandle pawn) {
    // A fresh payload for each call keeps offers from piling up: the handlers append to the list,
    // so a reused one would still hold the previous answers.
    GetJobOffersData data;
    w.emit(Event::GetJobOffers, pawn, data);
    return data.offers;
}

// Reduces offers to their job types, in the same order, for tests that care about which jobs
// appear and in what sequence but not about labels, numbers or payloads.
std::vector<JobType> types_of(const std::vector<IdleOffer>& offers) {
    std::vector<JobType> out;
    for (const IdleOffer& o : offers) out.push_back(o.job_type);
    return out;
}

// The offer that remains when nothing else qualifies. The absence cases compare against a list of
// exactly this, which also proves that the event reached the handlers and that a single offer was
// withheld rather than all of them.
const IdleOffer kWanderOffer{job_data::None{}, std::nullopt, 1, JobType::Wander};

// ---- Designations ----

struct Scene {
    // Held by reference, so a scene must not outlive the test's world; the changes act on that
    // world directly.
    GameWorld& w;
    EntityHandle pawn;
    EntityHandle target;  // designated Chop for "ann", 40 tiles away in "A"
};

struct DesignationCase {
    // Becomes the last part of the gtest name, so it must be unique within its table and made of
    // letters, digits and underscores.
    const char* name;
    // A plain function pointer, so the lambdas in the tables cannot capture and must reach
    // everything through the scene. Null leaves the scene as it was built.
    void (*change)(Scene&);
    bool offered;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as the
// case type. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const DesignationCase& c, std::ostream* os) { *os << c.name; }

class DesignationOffer : public ::testing::TestWithParam<DesignationCase> {};

TEST_P(DesignationOffer, PresentOrAbsent) {
    const DesignationCase& c = GetParam();
    GameWorld w = offers_world();
    EntityHandle pawn = spawn_pawn(w);
    // The pawn stands at (5, 5), so the tree is 45 - 5 = 40 tiles away on both axes, four times
    // the pawn's sight. An offer here therefore cannot depend on the target being in view.
    EntityHandle tree = w.spawn_raw(Position{45, 45, "A"}, Designated{DesignationKind::Chop, "ann"}).first;
    Scene scene{w, pawn, tree};
    if (c.change) c.change(scene);
    const std::vector<IdleOffer> offers = offers_for(w, pawn);
    if (c.offered) {
        // Whole lists are compared, so an extra offer, a duplicate or a different order fails the
        // case just as a missing offer does.
        EXPECT_EQ(offers, (std::vector<IdleOffer>{IdleOffer{job_data::None{}, "Chop", 5, JobType::Chop}, kWanderOffer}));
    } else {
        EXPECT_EQ(offers, std::vector<IdleOffer>{kWanderOffer});
    }
}

// Rewrites just the area stored in the Position. Used alone it would leave the area index pointing
// at the old area, which is why reindex_target wraps it between the two index updates.
void move_target(Scene& s, const char* area) { WorldInternals::edit<Position>(s.w, s.target)->area = area; }
// Moves the entity to another area as a real move does: its Position and its place in the area index.
void move_indexed(GameWorld& w, EntityHandle e, const char* area) {
    w.patch<Position>(e, [&](Position& pos) { pos.area = area; });
}

void reindex_target(Scene& s, const char* area) {
    // The area index follows the position, as it does when an entity really moves.
    WorldInternals::untrack_entity_area(s.w, s.target, "A");
    move_target(s, area);
    WorldInternals::track_entity_area(s.w, s.target, area);
}

// Sight matters in one way only: a pawn without Eyes gets no designation offer, while Eyes with
// radius 0 still do. The portal cases show that reachability is judged between areas, with "B"
// accepted and "C" refused. The case that strips the target's Position leaves its index entry
// behind, so a handler walking the index must cope with an entity that has no Position.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesignationOffer,
    ::testing::Values(
        DesignationCase{"far_outside_sight", nullptr, true},
        DesignationCase{"no_eyes", [](Scene& s) { WorldInternals::remove_bare<Eyes>(s.w, s.pawn); }, false},
        DesignationCase{"blind_eyes_still_see_designations",
                        [](Scene& s) { s.w.store.get<Eyes>(s.pawn)->radius_tiles = 0; }, true},
        DesignationCase{"pawn_without_position", [](Scene& s) { WorldInternals::remove_bare<Position>(s.w, s.pawn); }, false},
        DesignationCase{"other_owner", [](Scene& s) { WorldInternals::edit<Designated>(s.w, s.target)->owner_id = "bob"; }, false},
        DesignationCase{"reserved", [](Scene& s) { WorldInternals::insert_bare(s.w, s.target, Reserved{"x"}); }, false},
        DesignationCase{"reachable_through_portal", [](Scene& s) { reindex_target(s, "B"); }, true},
        DesignationCase{"unreachable_area", [](Scene& s) { reindex_target(s, "C"); }, false},
        DesignationCase{"indexed_but_without_position",
                        [](Scene& s) { WorldInternals::remove_bare<Position>(s.w, s.target); }, false},
        DesignationCase{"unowned_pawn_and_empty_designation_owner",
                        [](Scene& s) {
                            // A pawn without an Owner matches a designation whose owner is the
                            // empty string. The next case keeps the owner "ann" and expects no
                            // offer, so a missing owner is compared as empty and does not match
                            // everyone.
                            WorldInternals::remove_bare<Owner>(s.w, s.pawn);
                            WorldInternals::edit<Designated>(s.w, s.target)->owner_id = "";
                        },
                        true},
        DesignationCase{"unowned_pawn_and_owned_designation", [](Scene& s) { WorldInternals::remove_bare<Owner>(s.w, s.pawn); },
                        false},
        DesignationCase{"the_pawn_itself_designated",
                        [](Scene& s) {
                            // The tree must lose its designation first; otherwise it would produce
                            // the Chop offer by itself and hide whether the pawn's own designation
                            // counts.
                            WorldInternals::remove_bare<Designated>(s.w, s.target);
                            WorldInternals::insert_bare(s.w, s.pawn, Designated{DesignationKind::Chop, "ann"});
                        },
                        false}),
    [](const auto& info) { return std::string(info.param.name); });

struct KindCase {
    const char* name;
    DesignationKind kind;
    // The full expected offer, spelled out per kind because the number is not uniform: Haul
    // carries 3 where the other three kinds carry 5.
    IdleOffer offer;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class DesignationKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(DesignationKinds, EachKindItsOffer) {
    const KindCase& c = GetParam();
    GameWorld w = offers_world();
    EntityHandle pawn = spawn_pawn(w);
    w.spawn_raw(Position{6, 5, "A"}, Designated{c.kind, "ann"});
    w.spawn_raw(Position{7, 5, "A"}, Designated{c.kind, "ann"});  // one offer however many designations
    EXPECT_EQ(offers_for(w, pawn), (std::vector<IdleOffer>{c.offer, kWanderOffer}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DesignationKinds,
    ::testing::Values(KindCase{"harvest", DesignationKind::Harvest, {job_data::None{}, "Harvest", 5, JobType::Harvest}},
                      KindCase{"chop", DesignationKind::Chop, {job_data::None{}, "Chop", 5, JobType::Chop}},
                      KindCase{"mine", DesignationKind::Mine, {job_data::None{}, "Mine", 5, JobType::Mine}},
                      KindCase{"haul", DesignationKind::Haul, {job_data::None{}, "Haul", 3, JobType::Haul}}),
    [](const auto& info) { return std::string(info.param.name); });

// Shares its suite name with the parameterized tests above. That works because gtest registers
// those under the instantiation prefix, as Kinds/DesignationKinds, so the two fixture classes
// never meet in one suite.
TEST(DesignationKinds, OnlyTheDesignatedKindIsOffered) {
    GameWorld w = offers_world();
    EntityHandle pawn = spawn_pawn(w);
    w.spawn_raw(Position{6, 5, "A"}, Designated{DesignationKind::Mine, "ann"});
    // Bob's designation is of a different kind from Ann's, so if ownership were ignored a Haul
    // entry would appear in the list.
    w.spawn_raw(Position{7, 5, "A"}, Designated{DesignationKind::Haul, "bob"});
    EXPECT_EQ(types_of(offers_for(w, pawn)), (std::vector<JobType>{JobType::Mine, JobType::Wander}));
}

// ---- Blueprints and planting sites ----

Buildable buildable(double work_required) {
    Buildable b;
    // The total that progress is measured against: the construction cases pass 100.0 with 10.0
    // already done, which leaves work to offer.
    b.work_required = work_required;
    return b;
}

// The stone row has a count of 0, meaning nothing more is needed. The offer is expected to drop it
// and keep the others in order, so three rows here become the two of kOutstanding.
const std::vector<ItemCountPair> kNeeded{{EntityType("plank"), 4}, {EntityType("stone"), 0}, {EntityType("nail"), 2}};
const std::vector<ItemCountPair> kOutstanding{{EntityType("plank"), 4}, {EntityType("nail"), 2}};

struct SiteScene {
    GameWorld& w;
    EntityHandle pawn;
    EntityHandle site;
};

struct SiteCase {
    const char* name;
    void (*change)(SiteScene&);
    bool offered;
};
void PrintTo(const SiteCase& c, std::ostream* os) { *os << c.name; }

// Run against both blueprints and planting sites, so a change may touch only components that make
// sense on either, such as Owner, Reserved or Position. Unlike designations, a site without an
// owner is offered to anyone, and a pawn without Eyes still gets the offer.
const SiteCase kSiteCases[] = {
    {"unowned_far_away", nullptr, true},
    {"same_owner", [](SiteScene& s) { WorldInternals::insert_bare(s.w, s.site, Owner{"ann"}); }, true},
    {"other_owner", [](SiteScene& s) { WorldInternals::insert_bare(s.w, s.site, Owner{"bob"}); }, false},
    {"unowned_pawn_and_empty_owner",
     [](SiteScene& s) {
         WorldInternals::remove_bare<Owner>(s.w, s.pawn);
         WorldInternals::insert_bare(s.w, s.site, Owner{""});
     },
     true},
    {"reserved", [](SiteScene& s) { WorldInternals::insert_bare(s.w, s.site, Reserved{"x"}); }, false},
    {"suspended", [](SiteScene& s) { WorldInternals::insert_bare(s.w, s.site, SuspendedWorkOrder{3, "Missing plank"}); }, false},
    {"reachable_through_portal", [](SiteScene& s) { move_indexed(s.w, s.site, "B"); }, true},
    {"unreachable_area", [](SiteScene& s) { move_indexed(s.w, s.site, "C"); }, false},
    {"pawn_without_position", [](SiteScene& s) { WorldInternals::remove_bare<Position>(s.w, s.pawn); }, false},
    {"pawn_without_eyes", [](SiteScene& s) { WorldInternals::remove_bare<Eyes>(s.w, s.pawn); }, true},
};

class ConstructionOffer : public ::testing::TestWithParam<SiteCase> {};

TEST_P(ConstructionOffer, PresentOrAbsent) {
    const SiteCase& c = GetParam();
    GameWorld w = offers_world();
    EntityHandle pawn = spawn_pawn(w);
    EntityHandle blueprint =
        w.spawn_raw(Position{90, 90, "A"}, UnderConstruction{10.0, kNeeded}, buildable(100.0)).first;
    SiteScene scene{w, pawn, blueprint};
    if (c.change) c.change(scene);
    const std::vector<IdleOffer> offers = offers_for(w, pawn);
    if (c.offered) {
        // The payload must name the site itself and carry the filtered needs, so this also checks
        // what the worker is told to fetch.
        const IdleOffer expected{job_data::Construction{blueprint, kOutstanding}, "Construction", 6, JobType::Construct};
        EXPECT_EQ(offers, (std::vector<IdleOffer>{expected, kWanderOffer}));
    } else {
        EXPECT_EQ(offers, std::vector<IdleOffer>{kWanderOffer});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConstructionOffer, ::testing::ValuesIn(kSiteCases),
                         [](const auto& info) { return std::string(info.param.name); });

class PlantingOffer : public ::testing::TestWithParam<SiteCase> {};

TEST_P(PlantingOffer, PresentOrAbsent) {
    const SiteCase& c = GetParam();
    GameWorld w = offers_world();
    EntityHandle pawn = spawn_pawn(w);
    EntityHandle site = w.spawn_raw(Position{90, 90, "A"}, BeingPlanted{10.0, kNeeded}, Plantable{{}, 100.0}).first;
    SiteScene scene{w, pawn, site};
    if (c.change) c.change(scene);
    const std::vector<IdleOffer> offers = offers_for(w, pawn);
    if (c.offered) {
        // The label is "Growing" although the job type is Plant; the two are separate fields and
        // both are compared.
        const IdleOffer expected{job_data::Planting{site, kOutstanding}, "Growing", 6, JobType::Plant};
        EXPECT_EQ(offers, (std::vector<IdleOffer>{expected, kWanderOffer}));
    } else {
        EXPECT_EQ(offers, std::vector<IdleOffer>{kWanderOffer});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantingOffer, ::testing::ValuesIn(kSiteCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ProgressCase {
    const char* name;
    double work_done;
    double work_required;
    bool offered;
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class SiteProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(SiteProgress, OfferedWhileWorkIsLeft) {
    const ProgressCase& c = GetParam();
    GameWorld w = offers_world();
    EntityHandle pawn = spawn_pawn(w);
    // Empty needs on both sites leave progress as the only thing that varies, and one case checks
    // the construction and planting handlers together.
    w.spawn_raw(Position{9, 9, "A"}, UnderConstruction{c.work_done, {}}, buildable(c.work_required));
    w.spawn_raw(Position{9, 8, "A"}, BeingPlanted{c.work_done, {}}, Plantable{{}, c.work_required});
    const std::vector<JobType> expected = c.offered
                                              ? std::vector<JobType>{JobType::Construct, JobType::Plant, JobType::Wander}
                                              : std::vector<JobType>{JobType::Wander};
    EXPECT_EQ(types_of(offers_for(w, pawn)), expected);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A site drops out once work done reaches work required: 99.5 of 100 is offered, 100 and 130 are
// not. Any ordered comparison with NaN is false, so the expected result holds when the handlers
// skip on "done >= required"; offering on "done < required" would lose both NaN cases.
INSTANTIATE_TEST_SUITE_P(Work, SiteProgress,
                         ::testing::Values(ProgressCase{"some_left", 99.5, 100.0, true},
                                           ProgressCase{"done", 100.0, 100.0, false},
                                           ProgressCase{"overdone", 130.0, 100.0, false},
                                           ProgressCase{"progress_nan", kNaN, 100.0, true},
                                           ProgressCase{"work_nan", 0.0, kNaN, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConstructionOffer, OnlyTheFirstQualifyingBlueprintInQueryOrder) {
    GameWorld w = offers_world();
    EntityHandle pawn = spawn_pawn(w);
    // Spawned first but reserved, so the search has to pass over it and carry on rather than stop
    // at the first blueprint it meets.
    w.spawn_raw(Position{1, 1, "A"}, UnderConstruction{0.0, {}}, buildable(10.0), Reserved{"x"});
    EntityHandle first =
        w.spawn_raw(Position{2, 1, "A"}, UnderConstruction{0.0, {{EntityType("plank"), 0}}}, buildable(10.0)).first;
    // This one qualifies too. It would show up as a third offer if the handler did not stop after
    // one, or as the wrong payload if it took the last.
    w.spawn_raw(Position{3, 1, "A"}, UnderConstruction{0.0, kNeeded}, buildable(10.0));
    const std::vector<IdleOffer> offers = offers_for(w, pawn);
    // Fatal on purpose, because the next check indexes the list.
    ASSERT_EQ(offers.size(), 2u);
    // Every row was delivered: the needs list is empty.
    EXPECT_EQ(offers[0].job_data, JobData(job_data::Construction{first, {}}));
}

// ---- Workshops ----

struct WorkshopScene {
    GameWorld& w;
    EntityHandle pawn;
    EntityHandle workshop;
};

struct WorkshopCase {
    const char* name;
    void (*change)(WorkshopScene&);
    bool offered;
};
void PrintTo(const WorkshopCase& c, std::ostream* os) { *os << c.name; }

class CraftOffer : public ::testing::TestWithParam<WorkshopCase> {};

TEST_P(CraftOffer, PresentOrAbsent) {
    const WorkshopCase& c = GetParam();
    GameWorld w = offers_world();
    EntityHandle pawn = spawn_pawn(w);
    WorkshopState state;
    // Two entries, so that the expected "plank" shows the offer takes the front of the queue and
    // does not list every queued recipe.
    state.queue = {"plank", "chair"};
    EntityHandle bench = w.spawn_raw(Position{80, 80, "A"}, Workshop{"bench", 2, 0}, state).first;
    WorkshopScene scene{w, pawn, bench};
    if (c.change) c.change(scene);
    const std::vector<IdleOffer> offers = offers_for(w, pawn);
    if (c.offered) {
        const IdleOffer expected{job_data::CraftJob{bench, "plank"}, "Craft", 4, JobType::Craft};
        EXPECT_EQ(offers, (std::vector<IdleOffer>{expected, kWanderOffer}));
    } else {
        EXPECT_EQ(offers, std::vector<IdleOffer>{kWanderOffer});
    }
}

// Ownership is not consulted for workshops: Bob's bench is still offered to Ann's pawn, in
// contrast to the site table. Clearing the queue changes WorkshopState alone and leaves the 2 in
// Workshop untouched, so the queue itself decides whether there is work.
INSTANTIATE_TEST_SUITE_P(
    Cases, CraftOffer,
    ::testing::Values(
        WorkshopCase{"queued", nullptr, true},
        WorkshopCase{"other_owner_still_offered", [](WorkshopScene& s) { WorldInternals::insert_bare(s.w, s.workshop, Owner{"bob"}); },
                     true},
        WorkshopCase{"empty_queue", [](WorkshopScene& s) { WorldInternals::edit<WorkshopState>(s.w, s.workshop)->queue.clear(); },
                     false},
        WorkshopCase{"no_state", [](WorkshopScene& s) { WorldInternals::remove_bare<WorkshopState>(s.w, s.workshop); }, false},
        WorkshopCase{"reserved", [](WorkshopScene& s) { WorldInternals::insert_bare(s.w, s.workshop, Reserved{"x"}); }, false},
        WorkshopCase{"suspended",
                     [](WorkshopScene& s) { WorldInternals::insert_bare(s.w, s.workshop, SuspendedWorkOrder{1, "Missing log"}); },
                     false},
        WorkshopCase{"reachable_through_portal", [](WorkshopScene& s) { move_indexed(s.w, s.workshop, "B"); },
                     true},
        WorkshopCase{"unreachable_area", [](WorkshopScene& s) { move_indexed(s.w, s.workshop, "C"); }, false},
        WorkshopCase{"pawn_without_position", [](WorkshopScene& s) { WorldInternals::remove_bare<Position>(s.w, s.pawn); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- All together ----

TEST(WorkOffers, AppendInTableOrderEndingWithWander) {
    GameWorld w = offers_world();
    EntityHandle pawn = spawn_pawn(w);
    // Appended out of table order, to show the order comes from the handlers, not the world.
    WorkshopState state;
    state.queue = {"plank"};
    w.spawn_raw(Position{1, 1, "A"}, Workshop{"bench", 1, 0}, state);
    w.spawn_raw(Position{2, 1, "A"}, BeingPlanted{0.0, {}}, Plantable{{}, 10.0});
    w.spawn_raw(Position{3, 1, "A"}, UnderConstruction{0.0, {}}, buildable(10.0));
    // The kinds are spawned in the reverse of the expected order, so a handler that followed spawn
    // order would return Haul first.
    for (DesignationKind kind : {DesignationKind::Haul, DesignationKind::Mine, DesignationKind::Chop,
                                 DesignationKind::Harvest}) {
        w.spawn_raw(Position{4, 1, "A"}, Designated{kind, "ann"});
    }
    // The list is not sorted by the offers' numbers either: Haul with 3 stands before Construct
    // with 6. Changing the registration order in offers_world, or the order of kinds within the
    // designation handler, can therefore break this expectation.
    EXPECT_EQ(types_of(offers_for(w, pawn)),
              (std::vector<JobType>{JobType::Harvest, JobType::Chop, JobType::Mine, JobType::Haul, JobType::Construct,
                                    JobType::Plant, JobType::Craft, JobType::Wander}));
}

TEST(WorkOffers, AForeignPayloadGetsNothing) {
    GameWorld w = offers_world();
    EntityHandle pawn = spawn_pawn(w);
    w.spawn_raw(Position{4, 1, "A"}, Designated{DesignationKind::Chop, "ann"});
    // A payload of a type the job handlers do not expect for this event. They must recognise that
    // and leave it alone, even though the designated tree would give them something to offer.
    SenseCaps caps;
    w.emit(Event::GetJobOffers, pawn, caps);
    // The pawn does have eyes, so a true value here would mean that the sight handler had answered
    // an event that was not its own.
    EXPECT_FALSE(caps.has_eyes);
    EXPECT_EQ(caps.radius_tiles, 0u);
}

}  // namespace
