// Save forms of the faction components and the records inside them.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/buildings.hpp"
#include "world/persistence/forms_fixture.hpp"

namespace {

using forms_test::outcome;
using forms_test::read_ok;
using forms_test::text_of;

// The empty array gives length 0 for each record because the first field is required in all of
// them. A default on a first field would change the number reported.
TEST(FactionForms, NameThemselvesInErrors) {
    // The counts include fields that can be left out: WorkOrder says 3 although two elements are
    // enough, and PlannerState says 2 although farm_plots may be missing. WorkOrderStatus has no
    // row since it is a choice of variants, and a number given to it yields only "expected value".
    forms_test::expect_namings({
        {outcome<Faction>, "struct Faction", "struct Faction with 2 elements"},
        {outcome<FactionGoals>, "struct FactionGoals", "struct FactionGoals with 1 element"},
        {outcome<FactionGoal>, "struct FactionGoal", "struct FactionGoal with 2 elements"},
        {outcome<FactionWorkOrders>, "struct FactionWorkOrders", "struct FactionWorkOrders with 1 element"},
        {outcome<WorkOrder>, "struct WorkOrder", "struct WorkOrder with 3 elements"},
        {outcome<PlannerState>, "struct PlannerState", "struct PlannerState with 2 elements"},
        {outcome<FarmPlot>, "struct FarmPlot", "struct FarmPlot with 3 elements"},
    });
}

// The expected texts fix the order of the keys and the two shapes a status can take.
TEST(FactionForms, AreWrittenWholeInFieldOrder) {
    EXPECT_EQ(text_of(Faction{"faction_goblins", "Goblins"}), R"({"id":"faction_goblins","display_name":"Goblins"})");
    // The same goal twice stays twice, so the goals are a list in which repeats count, not a set.
    EXPECT_EQ(text_of(FactionGoals{{FactionGoal::make("farm", "map_a"), FactionGoal::make("farm", "map_a")}}),
              R"({"goals":[{"def_id":"farm","area_id":"map_a"},{"def_id":"farm","area_id":"map_a"}]})");
    // A status without data is a plain string, while Blocked, which carries a reason, is an object
    // with the variant as its one key. An order without detail writes null and does not drop the
    // key.
    EXPECT_EQ(text_of(FactionWorkOrders{{WorkOrder{"ensure_crop", work_order_status::Pending{}, std::nullopt},
                                         WorkOrder{"build", work_order_status::Blocked{"no \"wood\""}, "3 logs"}}}),
              R"({"orders":[{"directive":"ensure_crop","status":"Pending","detail":null},)"
              R"({"directive":"build","status":{"Blocked":"no \"wood\""},"detail":"3 logs"}]})");
    // The tick is the largest 64-bit unsigned value and must come out digit for digit. The rect is
    // a flat array of four numbers, of which the first two may be negative.
    EXPECT_EQ(text_of(PlannerState{18446744073709551615ull, {FarmPlot{"map_a", "corn", {-3, 4, 2, 2}}}}),
              R"({"last_run_tick":18446744073709551615,"farm_plots":[{"area_id":"map_a","plant":"corn","rect":[-3,4,2,2]}]})");
    // A default state writes tick 0 and an empty list, so both keys are there even when nothing
    // has happened.
    EXPECT_EQ(text_of(PlannerState{}), R"({"last_run_tick":0,"farm_plots":[]})");
}

TEST(FactionForms, ReadBackWhatWasWritten) {
    forms_test::expect_round_trip(Faction{"", ""});
    // Goes through all four statuses, because they take different paths: three are written as
    // strings and Blocked as an object. The empty reason checks that Blocked stays Blocked even
    // with no text in it.
    for (const WorkOrderStatus& status : {WorkOrderStatus{work_order_status::Pending{}}, WorkOrderStatus{work_order_status::Active{}},
                                          WorkOrderStatus{work_order_status::Done{}}, WorkOrderStatus{work_order_status::Blocked{""}}}) {
        // The status is wrapped in an order within a list, so its reader is tried where it must
        // stop at the right place for the next field to follow.
        forms_test::expect_round_trip(FactionWorkOrders{{WorkOrder{"d", status, "x"}}});
    }
    // These are the limits of the rect's number types. The lowest int is built by subtraction
    // because the literal 2147483648 does not fit in an int, so putting a minus before it would
    // give a wider type.
    forms_test::expect_round_trip(PlannerState{5, {FarmPlot{"a", "b", {-2147483647 - 1, 2147483647, 0, 4294967295u}}}});
}

TEST(FactionForms, TakeWhatTheyLetBeMissing) {
    EXPECT_FALSE(read_ok<std::optional<Faction>>("null").has_value());
    // The keys come in reverse order with an unknown one between them. The reader has to skip its
    // nested value as a whole to find id after it.
    EXPECT_EQ(read_ok<Faction>(R"({"display_name":"G","x":[{"y":[1,{"z":null}]}],"id":"f"})"), (Faction{"f", "G"}));
    EXPECT_EQ(read_ok<Faction>(R"(["f","G"])"), (Faction{"f", "G"}));
    EXPECT_EQ(read_ok<FactionGoals>(R"({"goals":[]})"), FactionGoals{});
    // Four spellings of one order: detail left out, detail null, an array of two, and an array
    // with the status as an object. All must give the same value.
    for (const std::string text : {R"({"directive":"d","status":"Done"})", R"({"directive":"d","status":"Done","detail":null})",
                                   R"(["d","Done"])", R"(["d",{"Done":null}])"}) {
        // The text is printed on failure, since the expected value is the same for each pass of
        // the loop.
        EXPECT_EQ(read_ok<WorkOrder>(text), (WorkOrder{"d", work_order_status::Done{}, std::nullopt})) << text;
    }
    // The value of the key Blocked becomes the reason. For the other statuses the value in that
    // place has to be null.
    EXPECT_EQ(read_ok<WorkOrder>(R"({"directive":"d","status":{"Blocked":"why"}})").status,
              WorkOrderStatus{work_order_status::Blocked{"why"}});
    // With farm_plots missing the list is empty. The tick has no such default, and leaving it out
    // is refused in the next test.
    EXPECT_EQ(read_ok<PlannerState>(R"({"last_run_tick":5})"), (PlannerState{5, {}}));
    EXPECT_EQ(read_ok<PlannerState>(R"([5])"), (PlannerState{5, {}}));
    // The suffix u matches the unsigned last two members of the rect, so the comparison is between
    // numbers of the same sign.
    EXPECT_EQ(read_ok<FarmPlot>(R"({"area_id":"a","plant":"p","rect":[-3,4,2,2]})").rect, (std::tuple{-3, 4, 2u, 2u}));
}

// Most rows concern WorkOrderStatus, since it has two accepted shapes and each can go wrong in its
// own way.
TEST(FactionForms, RefuseMalformedValues) {
    // A plain "Blocked" fails because its reason is missing, and {"Done":0} because Done takes
    // only null. An unknown name is reported at its opening quote: column 1 as a string, column 2
    // as a key. The object must close after one entry, so the comma in {"Done":null,"x":1} is the
    // error, at column 13. One row expects "": the largest 64-bit tick reads, next to the refused
    // -1 and 5.0. For {} only id is named, although display_name is missing too.
    forms_test::expect_outcomes({
        {outcome<Faction>, R"({"id":"a","id":"a","display_name":""})", "duplicate field `id` at line 1 column 11"},
        {outcome<Faction>, R"({"display_name":""})", "missing field `id` at line 1 column 19"},
        {outcome<Faction>, "{}", "missing field `id` at line 1 column 2"},
        {outcome<Faction>, R"(["x"])", "invalid length 1, expected struct Faction with 2 elements at line 1 column 5"},
        {outcome<Faction>, R"(["x","y","z"])", "trailing characters at line 1 column 10"},
        {outcome<FactionGoals>, R"({"goals":[null]})", "invalid type: null, expected struct FactionGoal at line 1 column 11"},
        {outcome<FactionGoals>, R"({"goals":null})", "invalid type: null, expected a sequence at line 1 column 10"},
        {outcome<FactionWorkOrders>, R"({"orders":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
        {outcome<FactionWorkOrders>, R"({"orders":[null]})", "invalid type: null, expected struct WorkOrder at line 1 column 12"},
        {outcome<WorkOrder>, R"(["d"])", "invalid length 1, expected struct WorkOrder with 3 elements at line 1 column 5"},
        {outcome<WorkOrder>, R"({"directive":"d"})", "missing field `status` at line 1 column 17"},
        {outcome<WorkOrder>, R"(["d","Done",5])", "invalid type: integer `5`, expected a string at line 1 column 13"},
        {outcome<WorkOrderStatus>, R"({"Done":0})", "invalid type: integer `0`, expected unit at line 1 column 9"},
        {outcome<WorkOrderStatus>, R"("Blocked")", "invalid type: unit variant, expected newtype variant at line 1 column 1"},
        {outcome<WorkOrderStatus>, R"({"Blocked":null})", "invalid type: null, expected a string at line 1 column 12"},
        {outcome<WorkOrderStatus>, R"("done")",
         "unknown variant `done`, expected one of `Pending`, `Active`, `Done`, `Blocked` at line 1 column 1"},
        {outcome<WorkOrderStatus>, R"({"done":null})",
         "unknown variant `done`, expected one of `Pending`, `Active`, `Done`, `Blocked` at line 1 column 2"},
        {outcome<WorkOrderStatus>, "null", "expected value at line 1 column 1"},
        {outcome<WorkOrderStatus>, "2", "expected value at line 1 column 1"},
        {outcome<WorkOrderStatus>, "{}", "expected value at line 1 column 2"},
        {outcome<WorkOrderStatus>, R"({1:null})", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
        {outcome<WorkOrderStatus>, R"({"Done":null,"x":1})", "expected value at line 1 column 13"},
        {outcome<WorkOrderStatus>, R"({"Done":null)", "EOF while parsing an object at line 1 column 13"},
        {outcome<WorkOrderStatus>, "", "EOF while parsing a value at line 1 column 1"},
        {outcome<PlannerState>, R"({"farm_plots":[]})", "missing field `last_run_tick` at line 1 column 17"},
        {outcome<PlannerState>, R"({"last_run_tick":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 18"},
        {outcome<PlannerState>, R"({"last_run_tick":5.0})", "invalid type: floating point `5.0`, expected u64 at line 1 column 18"},
        {outcome<PlannerState>, R"({"last_run_tick":18446744073709551615})", ""},
        {outcome<FarmPlot>, R"({"area_id":"a","plant":"p","rect":[0,0,-1,2]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 40"},
        {outcome<FarmPlot>, R"({"area_id":"a","plant":"p","rect":[1,2,3]})",
         "invalid length 3, expected a tuple of size 4 at line 1 column 41"},
        {outcome<FarmPlot>, R"({"area_id":"a","plant":"p","rect":[1,2,3,4,5]})", "trailing characters at line 1 column 44"},
        {outcome<FarmPlot>, R"({"area_id":"a","plant":"p","rect":5})",
         "invalid type: integer `5`, expected a tuple of size 4 at line 1 column 35"},
    });
}

}  // namespace
