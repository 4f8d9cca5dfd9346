// Save forms of the item, building and growth components, with the item list and the delivered-count map.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/buildings.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "world/persistence/forms_fixture.hpp"

namespace {

using forms_test::outcome;
using forms_test::read_ok;
using forms_test::text_of;
using Items = std::vector<ItemCountPair>;

// Lists, pairs and maps have rows beside the records. They have no struct name, so their errors
// describe the shape that was expected.
TEST(ItemForms, NameThemselvesInErrors) {
    // An empty third text makes expect_namings skip the [] check. The list needs that because []
    // is a valid empty list. The map needs it because [] is an error of type and not of length, as
    // the WorkshopState row of the last test shows. A pair gives the same words for both kinds of
    // error. Buildable counts 7 although three fields are enough in an object.
    forms_test::expect_namings({
        {outcome<Edible>, "struct Edible", "struct Edible with 1 element"},
        {outcome<Perishable>, "struct Perishable", "struct Perishable with 1 element"},
        {outcome<LeisureItem>, "struct LeisureItem", "struct LeisureItem with 1 element"},
        {outcome<Sleepable>, "struct Sleepable", "struct Sleepable with 1 element"},
        {outcome<ItemStack>, "struct ItemStack", "struct ItemStack with 2 elements"},
        {outcome<Harvestable>, "struct Harvestable", "struct Harvestable with 2 elements"},
        {outcome<Choppable>, "struct Choppable", "struct Choppable with 1 element"},
        {outcome<Mineable>, "struct Mineable", "struct Mineable with 1 element"},
        {outcome<Buildable>, "struct Buildable", "struct Buildable with 7 elements"},
        {outcome<UnderConstruction>, "struct UnderConstruction", "struct UnderConstruction with 2 elements"},
        {outcome<Plantable>, "struct Plantable", "struct Plantable with 2 elements"},
        {outcome<BeingPlanted>, "struct BeingPlanted", "struct BeingPlanted with 2 elements"},
        {outcome<Workshop>, "struct Workshop", "struct Workshop with 3 elements"},
        {outcome<WorkshopState>, "struct WorkshopState", "struct WorkshopState with 4 elements"},
        {outcome<SuspendedWorkOrder>, "struct SuspendedWorkOrder", "struct SuspendedWorkOrder with 2 elements"},
        {outcome<Growable>, "struct Growable", "struct Growable with 4 elements"},
        {outcome<GrowthSprites>, "struct GrowthSprites", "struct GrowthSprites with 1 element"},
        {outcome<Items>, "a sequence", ""},
        {outcome<ItemCountPair>, "a tuple of size 2", "a tuple of size 2"},
        {outcome<std::map<EntityType, std::uint32_t>>, "a map", ""},
    });
}

// The texts show which numbers are whole by type and which are doubles, since a double always
// shows a fraction or an exponent.
TEST(ItemForms, AreWrittenWholeInFieldOrder) {
    EXPECT_EQ(text_of(Edible{25.0}), R"({"nutrition":25.0})");
    // The largest 64-bit value, which would come out rounded if it were turned into a double
    // before writing.
    EXPECT_EQ(text_of(Perishable{18446744073709551615ull}), R"({"expires_at_tick":18446744073709551615})");
    EXPECT_EQ(text_of(LeisureItem{0.5}), R"({"quality":0.5})");
    EXPECT_EQ(text_of(Sleepable{1.5}), R"({"recovery_rate":1.5})");
    EXPECT_EQ(text_of(ItemStack{3, 10}), R"({"count":3,"max":10})");
    // work_required is 20 here but 50.0 in a Buildable: the field has the same name in both but is
    // an integer in one and a double in the other.
    EXPECT_EQ(text_of(Harvestable{true, 20}), R"({"harvestable":true,"work_required":20})");
    EXPECT_EQ(text_of(Choppable{30}), R"({"work_required":30})");
    EXPECT_EQ(text_of(Mineable{40}), R"({"work_required":40})");
    // Each requirement is a pair written as an array, name first. The three empty optionals are
    // written as null, so the text has all seven keys.
    EXPECT_EQ(text_of(Buildable{{{EntityType{"log"}, 2}}, 50.0, false, std::nullopt, std::nullopt, std::nullopt, false}),
              R"({"requirements":[["log",2]],"work_required":50.0,"creates_interior":false,"door_offset":null,)"
              R"("interior_size":null,"portal_offset":null,"drag_to_build":false})");
    // The same record with its optionals filled. The offsets are signed pairs, while interior_size
    // is a pair of unsigned numbers, hence the suffix u. A negative size is refused in the last
    // test.
    EXPECT_EQ(text_of(Buildable{{}, 1.0, true, std::pair{-1, 2}, std::pair{3u, 4u}, std::pair{0, -5}, true}),
              R"({"requirements":[],"work_required":1.0,"creates_interior":true,"door_offset":[-1,2],)"
              R"("interior_size":[3,4],"portal_offset":[0,-5],"drag_to_build":true})");
    // Two entries for the same item stay two entries of 1 and are not added up to one of 2. Code
    // that counts what is needed has to add them itself.
    EXPECT_EQ(text_of(UnderConstruction{2.5, {{EntityType{"log"}, 1}, {EntityType{"log"}, 1}}}),
              R"({"work_done":2.5,"needed":[["log",1],["log",1]]})");
    EXPECT_EQ(text_of(Plantable{{{EntityType{"seed"}, 1}}, 10.0}), R"({"requirements":[["seed",1]],"work_required":10.0})");
    // Nothing left to deliver is an empty list, and the key is still written.
    EXPECT_EQ(text_of(BeingPlanted{0.0, {}}), R"({"work_done":0.0,"needed":[]})");
    EXPECT_EQ(text_of(Workshop{"bench", 2, 5}), R"({"workshop_type":"bench","queue_count":2,"pickup_radius":5})");
    // The queue keeps its repeats and its order. The delivered inputs are a std::map, which sorts
    // by key, so coal is written before log although log was given first.
    EXPECT_EQ(text_of(WorkshopState{{"plank", "plank"}, 1.0, 4.0, {{EntityType{"log"}, 2}, {EntityType{"coal"}, 1}}}),
              R"({"queue":["plank","plank"],"work_done":1.0,"work_required":4.0,"craft_inputs_delivered":{"coal":1,"log":2}})");
    EXPECT_EQ(text_of(SuspendedWorkOrder{7, "no logs"}), R"({"paused_at_tick":7,"reason":"no logs"})");
    EXPECT_EQ(text_of(Growable{1.5, 10.0, 1, 3}), R"({"current":1.5,"max":10.0,"stage":1,"stages":3})");
    // The pairs are written as arrays within the list, without keys.
    EXPECT_EQ(text_of(GrowthSprites{{{1, 2}, {3, 4}}}), R"({"stages":[[1,2],[3,4]]})");
}

TEST(ItemForms, TakeWhatTheyLetBeMissing) {
    // Only the first three fields are given, the ones without which a Buildable object does not
    // read.
    const Buildable bare = read_ok<Buildable>(R"({"requirements":[],"work_required":5,"creates_interior":false})");
    // The whole number 5 becomes the double 5.0, and the fields left out become nullopt or false.
    EXPECT_EQ(bare, (Buildable{{}, 5.0, false, std::nullopt, std::nullopt, std::nullopt, false}));
    // Writing the value again gives all seven keys, so a short text does not stay short once it
    // has been read and saved.
    EXPECT_EQ(text_of(bare), R"({"requirements":[],"work_required":5.0,"creates_interior":false,"door_offset":null,)"
                             R"("interior_size":null,"portal_offset":null,"drag_to_build":false})");
    // An array cannot skip a place, so null holds the position of interior_size. Six elements are
    // enough because only the last, drag_to_build, has a default here; five are refused in the
    // next test.
    EXPECT_EQ(read_ok<Buildable>(R"([[],1,true,[-1,-2],null,[-3,4]])"),
              (Buildable{{}, 1.0, true, std::pair{-1, -2}, std::nullopt, std::pair{-3, 4}, false}));
    // A missing pickup_radius counts as 0, both here and in the array of the next line.
    EXPECT_EQ(read_ok<Workshop>(R"({"workshop_type":"w","queue_count":1})"), (Workshop{"w", 1, 0}));
    EXPECT_EQ(read_ok<Workshop>(R"(["w",1])"), (Workshop{"w", 1, 0}));
    EXPECT_EQ(read_ok<Items>("[]"), Items{});
    // As in the writing test, a list keeps both entries for log, in the order given.
    EXPECT_EQ(read_ok<Items>(R"([["log",2],["log",1]])"), (Items{{EntityType{"log"}, 2}, {EntityType{"log"}, 1}}));
    // Here the inputs are a map, so the second log replaces the first and the count is 3, not the
    // sum 4. This is the opposite of what the list form does with the same item.
    EXPECT_EQ(read_ok<WorkshopState>(R"({"queue":[],"work_done":0,"work_required":0,"craft_inputs_delivered":{"log":1,"log":3}})")
                  .craft_inputs_delivered,
              (std::map<EntityType, std::uint32_t>{{EntityType{"log"}, 3}}));
    EXPECT_EQ(read_ok<GrowthSprites>(R"({"stages":[]})"), GrowthSprites{});
    // A member that names no field is ignored, however often it comes.
    EXPECT_EQ(read_ok<ItemStack>(R"({"x":1,"count":1,"x":[],"max":2,"x":{}})"), (ItemStack{1, 2}));
    // Null is accepted only through the optional. A plain Buildable has required fields and no
    // form that is null.
    EXPECT_FALSE(read_ok<std::optional<Buildable>>("null").has_value());
}

// Among these are the near misses of forms accepted above, which mark how far the defaults and
// shapes reach.
TEST(ItemForms, RefuseMalformedValues) {
    // A Buildable array of five lacks portal_offset, which may be missing from an object but not
    // from an array, so the length reported is 5. An eighth element is surplus and is reported
    // where it stands, at column 33. ["w"] lacks the required queue_count, whereas ["w",1] reads.
    // A pair is name first and count second, and {"log":1} is no substitute for it. The second
    // count is refused even with another field between the two, unlike a repeated unknown key. 0
    // does not pass for false.
    forms_test::expect_outcomes({
        {outcome<Buildable>, R"({"requirements":[],"work_required":1,"creates_interior":false,"interior_size":[-1,1]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 80"},
        {outcome<Buildable>, R"([[],1,true,null,null])", "invalid length 5, expected struct Buildable with 7 elements at line 1 column 21"},
        {outcome<Buildable>, R"([[],1,true,null,null,null,false,1])", "trailing characters at line 1 column 33"},
        {outcome<Buildable>, R"({"work_required":1,"creates_interior":false})", "missing field `requirements` at line 1 column 44"},
        {outcome<Workshop>, R"(["w"])", "invalid length 1, expected struct Workshop with 3 elements at line 1 column 5"},
        {outcome<ItemStack>, R"({"count":1})", "missing field `max` at line 1 column 11"},
        {outcome<ItemStack>, R"({"count":-1,"max":1})", "invalid value: integer `-1`, expected u32 at line 1 column 10"},
        {outcome<ItemStack>, R"({"count":4294967296,"max":1})", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {outcome<ItemStack>, R"({"count":1,"max":1,"count":1})", "duplicate field `count` at line 1 column 20"},
        {outcome<Growable>, R"({"max":1,"stage":0})", "missing field `current` at line 1 column 19"},
        {outcome<Items>, R"([["log"]])", "invalid length 1, expected a tuple of size 2 at line 1 column 8"},
        {outcome<Items>, R"([["log",1,2]])", "trailing characters at line 1 column 11"},
        {outcome<Items>, R"([{"log":1}])", "invalid type: map, expected a tuple of size 2 at line 1 column 2"},
        {outcome<Items>, R"([[1,"log"]])", "invalid type: integer `1`, expected a string at line 1 column 3"},
        {outcome<UnderConstruction>, R"({"work_done":0,"needed":null})", "invalid type: null, expected a sequence at line 1 column 25"},
        {outcome<Plantable>, R"({"requirements":null,"work_required":0})",
         "invalid type: null, expected a sequence at line 1 column 17"},
        {outcome<WorkshopState>, R"({"queue":[],"work_done":0,"work_required":0,"craft_inputs_delivered":[]})",
         "invalid type: sequence, expected a map at line 1 column 70"},
        {outcome<GrowthSprites>, R"({"stages":[[1,2,3]]})", "trailing characters at line 1 column 17"},
        {outcome<Perishable>, R"({"expires_at_tick":1.5})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 20"},
        {outcome<Harvestable>, R"({"harvestable":0,"work_required":1})",
         "invalid type: integer `0`, expected a boolean at line 1 column 16"},
    });
}

}  // namespace
