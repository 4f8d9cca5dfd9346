/*
 * Pins down the names, order and numbers that the component types expose through reflection, so
 * that a change to one shows up as a failed comparison. Two helpers turn a described struct or an
 * enumeration into a list of strings, and the tests compare those lists with literals written out
 * here. Further tests check the component list, printing and parsing of names, the tags and
 * positions of variant alternatives, and the default state of a few types. No test shares state
 * with another, so they can run in any order.
 */
#include "components/all.hpp"

#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "components/designation.hpp"
#include "components/place.hpp"
#include "components/zone.hpp"
#include "jobs/job.hpp"

namespace {

// T must have a Boost.Describe description, or the call does not compile. The names come out in
// the order the description lists them, and only public members are asked for.
template <class T>
std::vector<std::string> field_names() {
    std::vector<std::string> out;
    // mp_for_each passes a default-constructed descriptor for each member, so the lambda reads the
    // name from the descriptor and no object of type T is needed.
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto d) { out.push_back(d.name); });
    return out;
}

using Names = std::vector<std::string>;

// The names of an enumeration's values, by value 0, 1, ...
template <class E>
Names value_names() {
    Names out;
    // The walk ends at the first number without a name, so the values have to run from 0 without a
    // gap. For DesignationKind it collects 0 to 3 and stops at 4; a named value beyond a gap would
    // not be seen.
    for (int v = 0; !enum_name(E(v)).empty(); ++v) out.emplace_back(enum_name(E(v)));
    return out;
}

// Whole lists are compared, so an added, removed or renamed field fails just as a reordered one
// does. A deliberate change to a component has to be made here as well.
TEST(Components, FieldsAreDeclaredInWireAndSaveOrder) {
    // A reordered field would silently change the wire bytes and the save keys.
    EXPECT_EQ(field_names<Pawn>(), (Names{"energy", "activity"}));
    // The parentheses around the expected list keep the preprocessor from taking the commas inside
    // the braces as further macro arguments.
    EXPECT_EQ(field_names<Name>(), (Names{"full", "first", "last"}));
    EXPECT_EQ(field_names<Position>(), (Names{"x", "y", "area"}));
    EXPECT_EQ(field_names<Render>(), (Names{"sprite_x", "sprite_y", "width", "height", "layer"}));
    EXPECT_EQ(field_names<Inventory>(), (Names{"items", "capacity"}));
    EXPECT_EQ(field_names<MovePath>(), (Names{"segments", "seg_idx", "step_idx"}));
    EXPECT_EQ(field_names<Harvestable>(), (Names{"harvestable", "work_required"}));
    EXPECT_EQ(field_names<Designated>(), (Names{"kind", "owner_id"}));
    EXPECT_EQ(field_names<Zone>(), (Names{"zone_type", "width", "height", "replant_trees"}));
    EXPECT_EQ(field_names<Buildable>(), (Names{"requirements", "work_required", "creates_interior", "door_offset",
                                               "interior_size", "portal_offset", "drag_to_build"}));
    EXPECT_EQ(field_names<InteriorLayout>(), (Names{"walls", "door_x", "door_y"}));
    EXPECT_EQ(field_names<Workshop>(), (Names{"workshop_type", "queue_count", "pickup_radius"}));
    EXPECT_EQ(field_names<WorkshopState>(), (Names{"queue", "work_done", "work_required", "craft_inputs_delivered"}));
    EXPECT_EQ(field_names<Growable>(), (Names{"current", "max", "stage", "stages"}));
    EXPECT_EQ(field_names<Teleporter>(), (Names{"to_area", "to_x", "to_y", "label"}));
    EXPECT_EQ(field_names<PendingPortalOffers>(), (Names{"incoming", "outgoing"}));
    EXPECT_EQ(field_names<PortalOfferRef>(), (Names{"portal_id", "player_id"}));
    EXPECT_EQ(field_names<WorkOrder>(), (Names{"directive", "status", "detail"}));
    EXPECT_EQ(field_names<PlannerState>(), (Names{"last_run_tick", "farm_plots"}));
    EXPECT_EQ(field_names<FarmPlot>(), (Names{"area_id", "plant", "rect"}));
    EXPECT_EQ(field_names<SuspendedWorkOrder>(), (Names{"paused_at_tick", "reason"}));
    // Types without fields still need a description, an empty one; the first field given to one of
    // them fails its line here.
    EXPECT_EQ(field_names<Sleeping>(), Names{});
    EXPECT_EQ(field_names<Hostile>(), Names{});
    EXPECT_EQ(field_names<Blocking>(), Names{});
    EXPECT_EQ(field_names<Haulable>(), Names{});
    EXPECT_EQ(field_names<Hunger>(), (Names{"current", "max"}));
    EXPECT_EQ(field_names<Tiredness>(), (Names{"current", "max"}));
    EXPECT_EQ(field_names<Mood>(), (Names{"current"}));
    EXPECT_EQ(field_names<Vitality>(), (Names{"current", "max"}));
    EXPECT_EQ(field_names<Skills>(), (Names{"xp"}));
    EXPECT_EQ(field_names<WorkPreferences>(), (Names{"preferences"}));
    EXPECT_EQ(field_names<Eyes>(), (Names{"radius_tiles"}));
    EXPECT_EQ(field_names<AreaStep>(), (Names{"area", "steps"}));
    EXPECT_EQ(field_names<Size>(), (Names{"width", "height"}));
    EXPECT_EQ(field_names<Tile>(), (Names{"kind"}));
    EXPECT_EQ(field_names<MovementCost>(), (Names{"cost"}));
    EXPECT_EQ(field_names<Owner>(), (Names{"id"}));
    EXPECT_EQ(field_names<ItemStack>(), (Names{"count", "max"}));
    EXPECT_EQ(field_names<Edible>(), (Names{"nutrition"}));
    EXPECT_EQ(field_names<Perishable>(), (Names{"expires_at_tick"}));
    EXPECT_EQ(field_names<LeisureItem>(), (Names{"quality"}));
    EXPECT_EQ(field_names<Sleepable>(), (Names{"recovery_rate"}));
    EXPECT_EQ(field_names<Choppable>(), (Names{"work_required"}));
    EXPECT_EQ(field_names<Mineable>(), (Names{"work_required"}));
    EXPECT_EQ(field_names<Reserved>(), (Names{"by"}));
    EXPECT_EQ(field_names<UnderConstruction>(), (Names{"work_done", "needed"}));
    EXPECT_EQ(field_names<Plantable>(), (Names{"requirements", "work_required"}));
    EXPECT_EQ(field_names<BeingPlanted>(), (Names{"work_done", "needed"}));
    EXPECT_EQ(field_names<GrowthSprites>(), (Names{"stages"}));
    EXPECT_EQ(field_names<PortalLink>(), (Names{"is_open"}));
    EXPECT_EQ(field_names<Faction>(), (Names{"id", "display_name"}));
    EXPECT_EQ(field_names<FactionGoals>(), (Names{"goals"}));
    EXPECT_EQ(field_names<FactionGoal>(), (Names{"def_id", "area_id"}));
    EXPECT_EQ(field_names<FactionWorkOrders>(), (Names{"orders"}));
    EXPECT_EQ(field_names<work_order_status::Blocked>(), (Names{"reason"}));
    EXPECT_EQ(field_names<ActiveTask>(), (Names{"task", "ticks"}));
    EXPECT_EQ(field_names<EatNeedCooldown>(), (Names{"ticks"}));
    EXPECT_EQ(field_names<FactionMember>(), (Names{"faction"}));
    EXPECT_EQ(field_names<task::PickUp>(), (Names{"target", "work_ticks", "max_take"}));
    EXPECT_EQ(field_names<Job>(), (Names{"kind", "state", "data", "exclude"}));
}

TEST(Components, TheListNamesEveryComponentOnceByItsTypeName) {
    std::set<std::string> names;
    std::size_t listed = 0;
    // Each type is wrapped in std::type_identity because mp_for_each creates a value of every
    // element. The wrapper is empty, so no component is constructed and none has to be
    // default-constructible.
    boost::mp11::mp_for_each<boost::mp11::mp_transform<std::type_identity, AllComponents>>([&](auto id) {
        using C = typename decltype(id)::type;
        const std::string name(component_name<C>());
        EXPECT_FALSE(name.empty());
        // The bare type name is required: a namespace qualifier fails on the colon, template
        // arguments on the angle brackets.
        EXPECT_EQ(name.find_first_of(" <>:;[]"), std::string::npos) << name;
        names.insert(name);
        ++listed;
    });
    // The set folds equal names together while the counter does not, so a type listed twice, or
    // two types sharing a name, leaves the set smaller than the count.
    EXPECT_EQ(names.size(), listed);
    for (const char* name : {"Position", "Blocking", "EntityType", "CombatDisposition", "Job", "FactionMember"}) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
}

// A name's place in the list is its numeric value, so inserting a value in the middle shifts those
// after it, and even one appended at the end fails the comparison.
TEST(Components, EnumerationValuesAreNumberedInTheirWireOrder) {
    EXPECT_EQ(value_names<TileKind>(), (Names{"Water", "Grass", "Sand", "Stone", "DirtPath"}));
    EXPECT_EQ(value_names<DesignationKind>(), (Names{"Harvest", "Haul", "Chop", "Mine"}));
    // Harvest and Haul have the same numbers here as in DesignationKind, but 2 is Stockpile here
    // and Chop there, so the numbers of the two are not interchangeable.
    EXPECT_EQ(value_names<ZoneType>(), (Names{"Harvest", "Haul", "Stockpile", "Forestry"}));
    EXPECT_EQ(value_names<CombatDisposition>(), (Names{"Brave", "Timid"}));
}

TEST(Components, EnumerationsPrintAndParseTheirNames) {
    EXPECT_EQ(fmt::format("{}", DesignationKind::Chop), "Chop");
    // An empty format specification after the colon has to be accepted like a plain pair of
    // braces.
    EXPECT_EQ(fmt::format("{:}", ZoneType::Stockpile), "Stockpile");
    EXPECT_EQ(fmt::format("{}", TileKind::DirtPath), "DirtPath");
    EXPECT_EQ(fmt::format("{}", CombatDisposition::Timid), "Timid");
    // The index in this array is the JobType value: Wander is 0, Eat is 2 and Flee is 13. The loop
    // checks each pair in both directions, number to name and name to number.
    const char* jobs[] = {"Wander", "MoveCommand", "Eat",       "Sleep", "Leisure", "Harvest", "Chop",
                          "Mine",   "Haul",        "Construct", "Plant", "Craft",   "Attack",  "Flee"};
    for (std::size_t i = 0; i < std::size(jobs); ++i) {
        EXPECT_EQ(fmt::format("{}", JobType(i)), jobs[i]);
        EXPECT_EQ(enum_from_name<JobType>(jobs[i]), JobType(i));
    }
    EXPECT_EQ(enum_from_name<CombatDisposition>("Timid"), CombatDisposition::Timid);
    // Parsing wants the exact text: a different case, or the trailing space below, gives nullopt,
    // not a near match.
    EXPECT_EQ(enum_from_name<CombatDisposition>("timid"), std::nullopt);
    EXPECT_EQ(enum_from_name<TileKind>("Water"), TileKind::Water);
    EXPECT_EQ(enum_from_name<TileKind>("Water "), std::nullopt);
    EXPECT_EQ(std::uint8_t(ZoneType::Forestry), 3);
    EXPECT_EQ(std::uint8_t(TileKind::DirtPath), 4);
}

TEST(Components, EntityTypePrintsAndComparesAsItsString) {
    EntityType log("Log");
    EXPECT_EQ(fmt::format("{}", log), "Log");
    EXPECT_EQ(log, EntityType("Log"));
    EXPECT_NE(log, EntityType("log"));
    EXPECT_TRUE(log == std::string_view("Log"));
    // The standard makes equal text hash alike as std::string and std::string_view, so an
    // EntityType's hash also agrees with that of a view of its text.
    EXPECT_EQ(std::hash<EntityType>{}(log), std::hash<std::string>{}("Log"));
}

TEST(Components, VariantsCarryTheirNames) {
    WorkOrderStatus blocked = work_order_status::Blocked{"no wood"};
    WorkOrderStatus done = work_order_status::Done{};
    EXPECT_EQ(variant_name_of(blocked), "Blocked");
    EXPECT_EQ(variant_name_of(done), "Done");
    // Blocked, whose one field is its reason, counts as a newtype variant, while Pending does not.
    EXPECT_TRUE(is_newtype_variant<work_order_status::Blocked>());
    EXPECT_FALSE(is_newtype_variant<work_order_status::Pending>());
    Task t = task::Melee{EntityHandle{1, 1}, 12};
    EXPECT_EQ(variant_name_of(t), "Melee");
    // index() is the zero-based position in the variant's list of alternatives, so Melee is the
    // sixteenth; adding an alternative ahead of it would change the number.
    EXPECT_EQ(t.index(), 15u);
    JobData d = job_data::CraftJob{EntityHandle{2, 1}, "bread"};
    EXPECT_EQ(variant_name_of(d), "CraftJob");
    EXPECT_EQ(d.index(), 5u);
    // A job aimed at an entity yields that entity's handle, while a move to coordinates and the
    // empty job yield nullopt.
    EXPECT_EQ(job_target(d), (EntityHandle{2, 1}));
    EXPECT_EQ(job_target(job_data::MoveCommand{1, 2, "m"}), std::nullopt);
    EXPECT_EQ(job_target(job_data::None{}), std::nullopt);
}

TEST(Components, DefaultsAndConstructors) {
    WorkPreferences p = WorkPreferences::make_default();
    // Nine entries, together with the nine names found below, prove that the map holds exactly
    // these kinds. The at() lookup throws on a missing kind, which also fails the test.
    EXPECT_EQ(p.preferences.size(), 9u);
    for (const char* kind : {"Harvest", "Chop", "Mine", "Haul", "Construction", "Growing", "Craft", "Attack", "Flee"}) {
        EXPECT_EQ(p.preferences.at(kind), 3u) << kind;
    }
    EXPECT_EQ(p.preferences.count("Wander"), 0u);
    EXPECT_EQ(p.preferences.count("Eat"), 0u);

    MovePath empty = MovePath::from_single_area("map_a", {});
    // A path without steps still gets one segment. The check is an ASSERT because the lines below
    // index segments[0], which would be out of bounds in an empty vector.
    ASSERT_EQ(empty.segments.size(), 1u);
    EXPECT_EQ(empty.segments[0].area, "map_a");
    EXPECT_TRUE(empty.segments[0].steps.empty());
    EXPECT_EQ(empty.seg_idx, 0u);
    EXPECT_EQ(empty.step_idx, 0u);

    std::string def = "farm", area = "map_x";
    FactionGoal g = FactionGoal::make(def, area);
    EXPECT_EQ(g.def_id, "farm");
    EXPECT_EQ(g.area_id, "map_x");
    // The arguments were passed as lvalues, and the caller's string must still hold its text after
    // the goal is made.
    EXPECT_EQ(def, "farm");

    Buildable b;
    EXPECT_FALSE(b.interior_size.has_value());
    // Declared without an initializer, so the zero state has to come from Job itself.
    Job j;
    EXPECT_EQ(j.state, 0u);
    EXPECT_TRUE(std::holds_alternative<job_data::None>(j.data));
    EXPECT_TRUE(j.exclude.empty());
}

}  // namespace
