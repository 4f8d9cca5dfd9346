// The one handler table: every registration in its fixed place, so that each event's handlers run in
// this order.

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "components/designation.hpp"
#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "events/blocking.hpp"
#include "events/construction.hpp"
#include "events/craft.hpp"
#include "events/damage.hpp"
#include "events/death.hpp"
#include "events/designation_offers.hpp"
#include "events/events.hpp"
#include "events/eyes.hpp"
#include "events/hunger.hpp"
#include "events/inventory.hpp"
#include "events/leisure.hpp"
#include "events/movement_cost.hpp"
#include "events/pawn.hpp"
#include "events/planting.hpp"
#include "events/skills.hpp"
#include "events/sleep_overlay.hpp"
#include "events/teleporter.hpp"
#include "events/threat.hpp"
#include "events/tiredness.hpp"
#include "events/wander.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"
#include "world/world_fixture.hpp"

namespace {

// An expected registration. Event, label and handler together identify it; no one of them is
// enough, since handlers share events and the label "Pawn" covers creation, energy, and task start
// and end.
struct Row {
    // Used just for the text describe builds. A row inserted in the middle means renumbering those
    // after it, or messages point at the wrong place.
    int number;
    Event event;
    std::string_view label;
    EventHandler handler;
};

// Every registration, numbered in registration order.
const std::vector<Row>& table() {
    // Built once, on the first call, and shared by the expected side and by describe_entry. The
    // sequence of the rows is what gets tested: filtering by event keeps their relative order.
    static const std::vector<Row> rows{
        {1, Event::OnCreate, "Blocking", &events::blocking::on_create},
        {2, Event::OnDestroy, "Blocking", &events::blocking::on_destroy},
        {3, Event::OnCreate, "MovementCost", &events::movement_cost::on_create},
        {4, Event::OnDestroy, "MovementCost", &events::movement_cost::on_destroy},
        {5, Event::OnCreate, "Teleporter", &events::teleporter::on_create},
        {6, Event::OnDestroy, "Teleporter", &events::teleporter::on_destroy},
        {7, Event::OnCreate, "Pawn", &events::pawn::on_create},
        {8, Event::ConsumeEnergy, "Pawn", &events::pawn::on_consume_energy},
        {9, Event::RechargeEnergy, "Pawn", &events::pawn::on_recharge_energy},
        {10, Event::Death, "Inventory", &events::inventory::on_death},
        {11, Event::Damage, "CombatInterrupt", &events::damage::on_damage_interrupt},
        {12, Event::Damage, "Vitality", &events::damage::on_damage_vitality},
        {13, Event::Death, "Job", &events::death::on_death_clear_job},
        {14, Event::Death, "Destroy", &events::death::on_death_destroy},
        {15, Event::GatherSenseCaps, "Eyes", &events::eyes::on_gather_sense_caps},
        {16, Event::GetNearestAttackablePawn, "Global", &events::threat::on_get_nearest_attackable_pawn},
        {17, Event::GetJobOffers, "CombatDisposition", &events::threat::on_get_job_offers_disposition},
        {18, Event::GetJobOffers, "Hostile", &events::threat::on_get_job_offers_hostile},
        {19, Event::NeedsTick, "Hunger", &events::hunger::on_needs_tick},
        {20, Event::GetJobOffers, "Hunger", &events::hunger::on_get_job_offers},
        {21, Event::NeedsTick, "Tiredness", &events::tiredness::on_needs_tick},
        {22, Event::GetJobOffers, "Tiredness", &events::tiredness::on_get_job_offers},
        {23, Event::NeedsTick, "Mood", &events::leisure::on_needs_tick},
        {24, Event::GetJobOffers, "Mood", &events::leisure::on_get_job_offers},
        {25, Event::GetJobOffers, "Harvest", &events::designation_offers::on_get_job_offers<DesignationKind::Harvest>},
        {26, Event::GetJobOffers, "Chop", &events::designation_offers::on_get_job_offers<DesignationKind::Chop>},
        {27, Event::GetJobOffers, "Mine", &events::designation_offers::on_get_job_offers<DesignationKind::Mine>},
        {28, Event::GetJobOffers, "Haul", &events::designation_offers::on_get_job_offers<DesignationKind::Haul>},
        {29, Event::GetJobOffers, "Construction", &events::construction::on_get_job_offers},
        {30, Event::GetJobOffers, "Planting", &events::planting::on_get_job_offers},
        {31, Event::GetJobOffers, "Craft", &events::craft::on_get_job_offers},
        {32, Event::GetJobOffers, "Wander", &events::wander::on_get_job_offers},
        {33, Event::ActiveTaskStarted, "Pawn", &events::sleep_overlay::on_active_task_started},
        {34, Event::ActiveTaskEnded, "Pawn", &events::sleep_overlay::on_active_task_ended},
        {35, Event::GetSkillWorkModifier, "Skills", &events::skills::on_get_skill_work_modifier},
        {36, Event::WorkTaskCompleted, "Skills", &events::skills::on_work_task_completed},
    };
    return rows;
}

// "row 13 death Destroy", so that a misplaced handler names itself.
std::string describe(const Row& row) { return fmt::format("row {} {} {}", row.number, row.event, row.label); }

// Turns a registered entry back into the text of its table row, so that both sides of the
// comparison are readable strings instead of function pointers. If the Death handlers were
// registered with Destroy before Job, the result would read rows 10, 14, 13 against an expected
// 10, 13, 14.
std::string describe_entry(Event event, const HandlerEntry& entry) {
    for (const Row& row : table()) {
        // All three fields must agree, so a known handler under a new label, or on another event,
        // counts as unexpected. A handler registered twice matches the same row twice and makes
        // the list longer than expected.
        if (row.event == event && row.handler == entry.handler && row.label == entry.label) return describe(row);
    }
    // This text can't equal an expected string, because those start with "row".
    return fmt::format("unexpected {} {}", event, entry.label);
}

// Compares order within an event, not between events: swapping the registrations of rows 1 and 2
// would still pass, as they belong to different lists.
TEST(HandlerTable, EachEventRunsItsHandlersInTableOrder) {
    Events events;
    events::register_all(events);
    for (std::size_t e = 0; e < kEventCount; ++e) {
        // Relies on the enum values running from 0 to kEventCount - 1. Events with no rows are
        // visited too, so a handler registered on one of them fails against an empty expectation.
        const Event event = Event(e);
        std::vector<std::string> expected;
        for (const Row& row : table()) {
            if (row.event == event) expected.push_back(describe(row));
        }
        std::vector<std::string> registered;
        for (const HandlerEntry& entry : events.list(event)) registered.push_back(describe_entry(event, entry));
        // EXPECT rather than ASSERT, so one run reports the mismatches of all events.
        EXPECT_EQ(registered, expected) << "event " << event_name(event);
    }
}

// The numbers are written out instead of taken from table(), so adding a handler means changing
// them as well as the table. The 13 job offer handlers are rows 17, 18, 20, 22 and 24 to 32.
TEST(HandlerTable, CountsPerEvent) {
    Events events;
    events::register_all(events);
    std::size_t total = 0;
    for (const auto& list : events.handlers) total += list.size();
    EXPECT_EQ(total, 36u);
    EXPECT_EQ(events.list(Event::GetJobOffers).size(), 13u);
    EXPECT_EQ(events.list(Event::NeedsTick).size(), 3u);
    EXPECT_EQ(events.list(Event::Damage).size(), 2u);
    EXPECT_TRUE(events.list(Event::ValidateInteriorLayout).empty());
}

// Dispatch through a world built on the table: a hostile creature idle among designated work gets every
// offer in row order, combat first and wandering last.
TEST(HandlerTable, OffersArriveInRowOrder) {
    Events events;
    events::register_all(events);
    // The world takes over the handler lists here; the local events object must not be used
    // afterwards.
    GameWorld w = make_test_world(std::move(events));
    // The goblin shares the owner "camp" with the designation below, and its tiredness of 70 out
    // of 100 is what brings the Sleep offer.
    EntityHandle goblin =
        w.spawn_raw(Position{5, 5, "A"}, Pawn{}, Hostile{}, Owner{"camp"}, Tiredness{70.0, 100.0}).first;
    // One tile from the goblin and without a Pawn component, so it yields mining work but no
    // attack target.
    w.spawn_raw(Position{6, 5, "A"}, Designated{DesignationKind::Mine, "camp"});
    GetJobOffersData offers;
    w.emit(Event::GetJobOffers, goblin, offers);
    std::vector<JobType> types;
    // Just the types are kept, in the order the handlers appended them. Nothing sorts by priority
    // here, which is why a Wander can stand in front of Sleep.
    for (const IdleOffer& o : offers.offers) types.push_back(o.job_type);
    // Hostile (row 17) finds nobody and wanders; then Sleep (21), Mine (26), Wander (31).
    EXPECT_EQ(types, (std::vector<JobType>{JobType::Wander, JobType::Sleep, JobType::Mine, JobType::Wander}));
}

}  // namespace
