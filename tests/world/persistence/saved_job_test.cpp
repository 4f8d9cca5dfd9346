// Saved jobs and tasks: their forms, and the passage between live handles and saved ids.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/mp11.hpp>
#include <gtest/gtest.h>

#include "jobs/job.hpp"
#include "world/persistence/forms_fixture.hpp"
#include "world/persistence/saved_job.hpp"

namespace {

using forms_test::outcome;
using forms_test::read_ok;
using forms_test::text_of;
using world::persistence::SavedActiveTask;
using world::persistence::SavedJob;
using world::persistence::SavedJobData;
using world::persistence::SavedTask;

// Three entities with ids and one without.
const EntityHandle kBlueprint{1, 1};
const EntityHandle kLogs{2, 1};
const EntityHandle kBed{3, 7};
// Kept out of kIds on purpose, to stand for an entity that cannot be named in a save.
const EntityHandle kNoId{4, 1};

// The one table behind both directions: id_of looks up by handle, resolve by id. Ids must stay
// unique here, or resolve would return the first match for both.
const std::map<EntityHandle, std::string> kIds = {{kBlueprint, "id-blueprint"}, {kLogs, "id-logs"}, {kBed, "id-bed"}};

// Null tells to_saved that the entity has no id. Otherwise the pointer leads into kIds, which is
// never changed, so it stays valid after the call.
const std::string* id_of(EntityHandle h) {
    const auto found = kIds.find(h);
    return found == kIds.end() ? nullptr : &found->second;
}

// The reverse of id_of, by a plain scan over the few entries. An id that is not in the table gives
// nullopt, which from_saved takes as a reference that leads nowhere.
std::optional<EntityHandle> resolve(std::string_view id) {
    for (const auto& [h, s] : kIds) {
        if (s == id) return h;
    }
    return std::nullopt;
}

// A job with a reference inside its data, a list of needs with more than one entry, a state other
// than zero, and exclusions both with and without an id. The writing test and the round trip below
// both start from it.
Job construct_job() {
    Job job;
    job.kind = JobType::Construct;
    job.state = 2;
    job.data = job_data::Construction{kBlueprint, {{EntityType{"log"}, 2}, {EntityType{"plank"}, 1}}};
    job.exclude = {kBed, kLogs, kNoId};
    return job;
}

TEST(SavedJobs, AreWrittenWithIdsForHandles) {
    const SavedJob saved = world::persistence::to_saved(construct_job(), id_of);
    EXPECT_EQ(saved.get<&Job::kind>(), JobType::Construct);
    // The exclusions: ids sorted, the entity without an id left out.
    EXPECT_EQ(saved.get<&Job::exclude>(), (std::vector<std::string>{"id-bed", "id-logs"}));
    // Each need is written as a two element array of type and count, not as an object, and the
    // needs keep the order they have in the job.
    EXPECT_EQ(text_of(saved), R"({"kind":"Construct","state":2,"data":{"Construction":{"entity":"id-blueprint",)"
                              R"("needs":[["log",2],["plank",1]]}},"exclude":["id-bed","id-logs"]})");

    // A default job shows the form of data without content: the bare string "None". Variants with
    // fields are written as an object whose single key is the variant's name.
    Job wander;
    EXPECT_EQ(text_of(world::persistence::to_saved(wander, id_of)), R"({"kind":"Wander","state":0,"data":"None","exclude":[]})");
    Job move;
    move.kind = JobType::MoveCommand;
    // The last member is written as area_id here, while the MoveTo task below calls its own area.
    // The two names are part of the saved form and cannot be exchanged.
    move.data = job_data::MoveCommand{-4, 5, "map_a"};
    EXPECT_EQ(text_of(world::persistence::to_saved(move, id_of)),
              R"({"kind":"MoveCommand","state":0,"data":{"MoveCommand":{"x":-4,"y":5,"area_id":"map_a"}},"exclude":[]})");
    Job craft;
    craft.kind = JobType::Craft;
    craft.data = job_data::CraftJob{kNoId, "plank"};
    // A single reference to an entity without an id is the empty string, which names no entity.
    EXPECT_EQ(text_of(world::persistence::to_saved(craft, id_of)),
              R"({"kind":"Craft","state":0,"data":{"CraftJob":{"workshop":"","recipe_id":"plank"}},"exclude":[]})");

    // An empty max_take is written as null and its key stays, unlike an absent component of a
    // saved entity, which loses its key.
    const ActiveTask pick_up{task::PickUp{kLogs, 5, std::nullopt}, 3};
    EXPECT_EQ(text_of(world::persistence::to_saved(pick_up, id_of)),
              R"({"task":{"PickUp":{"target":"id-logs","work_ticks":5,"max_take":null}},"ticks":3})");
    const ActiveTask walk{task::MoveTo{-1, -2, "map_b"}, 0};
    EXPECT_EQ(text_of(world::persistence::to_saved(walk, id_of)), R"({"task":{"MoveTo":{"x":-1,"y":-2,"area":"map_b"}},"ticks":0})");
}

TEST(SavedJobs, EveryTaskAndJobDataVariantReadsBackAsWritten) {
    // Runs once for each index from 0 to the number of variants less one. The index arrives as a
    // type, so it can select the alternative at compile time, and a new task is covered without a
    // change here.
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<std::variant_size_v<Task>>>([&](auto I) {
        ActiveTask live{Task{std::in_place_index<I>}, 9};
        // Gives the optional member a number, so that this form makes the round trip here. The
        // null form is written in the test above.
        if (auto* pick = std::get_if<task::PickUp>(&live.task)) pick->max_take = 4;
        const SavedActiveTask saved = world::persistence::to_saved(live, id_of);
        const std::string text = text_of(saved);
        EXPECT_EQ(read_ok<SavedActiveTask>(text), saved) << text;
        // Writing the value again also catches a difference in the text that the comparison of the
        // two values might not see.
        EXPECT_EQ(text_of(read_ok<SavedActiveTask>(text)), text);
    });
    // The same walk over the job data, including the variant without content, which is written as
    // a bare string and has to be read from one.
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<std::variant_size_v<JobData>>>([&](auto I) {
        Job live;
        live.data = JobData{std::in_place_index<I>};
        const SavedJob saved = world::persistence::to_saved(live, id_of);
        const std::string text = text_of(saved);
        EXPECT_EQ(read_ok<SavedJob>(text), saved) << text;
    });
}

TEST(SavedJobs, ComeBackWholeWhenEveryReferenceResolves) {
    const Job job = construct_job();
    // Goes through the saved value without any text between, so a failure here lies in the
    // conversion of handles and ids and not in the reader or writer.
    const auto back = world::persistence::from_saved<Job>(world::persistence::to_saved(job, id_of), resolve);
    // Stops the test if the job was dropped, since the lines below dereference the result.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->kind, job.kind);
    EXPECT_EQ(back->state, job.state);
    EXPECT_EQ(back->data, job.data);
    // The entity without an id was not saved, so it is not excluded any more.
    EXPECT_EQ(back->exclude, (std::unordered_set<EntityHandle>{kBed, kLogs}));

    // An id in "exclude" that resolves to nothing is skipped; a target that does not resolve drops the job.
    auto saved = read_ok<SavedJob>(R"({"kind":"Sleep","state":1,"data":{"TargetEntity":{"entity":"id-bed"}},)"
                                   R"("exclude":["gone","id-logs","id-logs"]})");
    // Of the three exclusions, "gone" matches no entity and is skipped, and the second "id-logs"
    // falls together with the first in the set. One handle remains.
    const auto sleep = world::persistence::from_saved<Job>(saved, resolve);
    ASSERT_TRUE(sleep.has_value());
    EXPECT_EQ(sleep->data, JobData{job_data::TargetEntity{kBed}});
    EXPECT_EQ(sleep->exclude, (std::unordered_set<EntityHandle>{kLogs}));
    // Only the target is replaced, by one that resolve does not know. The exclusions stay as they
    // were and did no harm above, so the target alone makes from_saved give up the job.
    saved.get<&Job::data>() = read_ok<SavedJobData>(R"({"TargetEntity":{"entity":""}})");
    EXPECT_FALSE(world::persistence::from_saved<Job>(saved, resolve).has_value());

    // Uses the array form of a variant, where the fields are told apart by position: first the
    // target, then the number.
    const auto task = world::persistence::from_saved<ActiveTask>(read_ok<SavedActiveTask>(R"({"task":{"Melee":["id-bed",4]},"ticks":1})"), resolve);
    ASSERT_TRUE(task.has_value());
    // The inner parentheses keep the comma between kBed and 4 from splitting the macro argument.
    EXPECT_EQ(task->task, Task{(task::Melee{kBed, 4})});
    // The text itself reads without an error. The task is lost only in from_saved, because its
    // target has no live entity.
    EXPECT_FALSE(world::persistence::from_saved<ActiveTask>(read_ok<SavedActiveTask>(R"({"task":{"Melee":["gone",4]},"ticks":1})"), resolve));
    // Tasks that name no entity need nothing resolved.
    EXPECT_TRUE(world::persistence::from_saved<ActiveTask>(read_ok<SavedActiveTask>(R"({"task":{"Wait":[3]},"ticks":1})"),
                                                    [](std::string_view) { return std::optional<EntityHandle>{}; }));
}

TEST(SavedJobs, TakeWhatTheyLetBeMissing) {
    // Three of the four elements are enough, because exclude comes last and falls back to an empty
    // list. Leaving out data as well is an error, as the test of malformed values shows.
    const SavedJob short_job = read_ok<SavedJob>(R"(["Eat",0,"None"])");
    EXPECT_TRUE(short_job.get<&Job::exclude>().empty());
    // Variants without content may also be written as an object with null, and the keys may come
    // in any order.
    EXPECT_TRUE(read_ok<SavedJob>(R"({"state":0,"kind":{"Eat":null},"data":{"None":null}})").get<&Job::exclude>().empty());
    EXPECT_EQ(read_ok<SavedJob>(R"({"state":0,"kind":{"Eat":null},"data":{"None":null}})").get<&Job::kind>(), JobType::Eat);

    // Without max_take the value is empty, the same as an explicit null, and writing it again
    // spells the null out. The array form may leave off its last element to the same effect.
    const auto pick = read_ok<SavedTask>(R"({"PickUp":{"target":"t","work_ticks":2}})");
    EXPECT_EQ(text_of(pick), R"({"PickUp":{"target":"t","work_ticks":2,"max_take":null}})");
    EXPECT_EQ(read_ok<SavedTask>(R"({"PickUp":["t",2]})"), pick);
    // Here the default is a number: a Consume without units takes 1, in the object form and in the
    // array form.
    const auto consume = read_ok<SavedTask>(R"({"Consume":{"target":"t"}})");
    EXPECT_EQ(text_of(consume), R"({"Consume":{"target":"t","units":1}})");
    EXPECT_EQ(read_ok<SavedTask>(R"({"Consume":["t"]})"), consume);
    // A given 0 stays 0. The default fills in only for a missing value, not for a zero.
    EXPECT_EQ(text_of(read_ok<SavedTask>(R"({"Consume":["t",0]})")), R"({"Consume":{"target":"t","units":0}})");
    // An unknown member is skipped with everything nested in it, and it does not come back when
    // the value is written.
    EXPECT_EQ(text_of(read_ok<SavedTask>(R"({"Wait":{"note":[1,{"a":2}],"ticks":20}})")), R"({"Wait":{"ticks":20}})");
    EXPECT_EQ(text_of(read_ok<SavedTask>(R"({"MoveTo":{"x":-1,"y":-2,"area":"a"}})")), R"({"MoveTo":{"x":-1,"y":-2,"area":"a"}})");
    EXPECT_EQ(text_of(read_ok<SavedJobData>(R"({"MoveCommand":[-1,-2,"a"]})")), R"({"MoveCommand":{"x":-1,"y":-2,"area_id":"a"}})");
    // Around an optional, null reads as empty.
    EXPECT_FALSE(read_ok<std::optional<SavedJob>>("null").has_value());
}

TEST(SavedJobs, NameThemselvesInErrors) {
    forms_test::expect_namings({
        {outcome<SavedJob>, "struct SavedJob", "struct SavedJob with 4 elements"},
        {outcome<SavedActiveTask>, "struct SavedActiveTask", "struct SavedActiveTask with 2 elements"},
    });
    struct Variant {
        // Points to the instance of outcome for the family, so one loop can read two different
        // types.
        std::string (*read)(const std::string&);
        std::string family;
        std::string name;
        // The full number of fields, as it appears in "with 3 elements". Fields that have a
        // default count too: PickUp has 3 although an array of two is accepted.
        int fields;
        bool empty_array_reads;
    };
    // Listed by hand, unlike the variants walked by index above, so a new variant with fields
    // needs a row of its own. "None" has no row because it holds no fields.
    const std::vector<Variant> variants = {
        {outcome<SavedJobData>, "SavedJobData", "MoveCommand", 3, false},
        {outcome<SavedJobData>, "SavedJobData", "TargetEntity", 1, false},
        {outcome<SavedJobData>, "SavedJobData", "Construction", 2, false},
        {outcome<SavedJobData>, "SavedJobData", "Planting", 2, false},
        {outcome<SavedJobData>, "SavedJobData", "CraftJob", 2, false},
        {outcome<SavedTask>, "SavedTask", "MoveTo", 3, false},
        {outcome<SavedTask>, "SavedTask", "MoveToward", 3, false},
        {outcome<SavedTask>, "SavedTask", "Wait", 1, false},
        {outcome<SavedTask>, "SavedTask", "PickUp", 3, false},
        {outcome<SavedTask>, "SavedTask", "Consume", 2, false},
        {outcome<SavedTask>, "SavedTask", "SleepAt", 2, false},
        {outcome<SavedTask>, "SavedTask", "Relax", 2, false},
        {outcome<SavedTask>, "SavedTask", "Harvest", 2, false},
        {outcome<SavedTask>, "SavedTask", "Chop", 2, false},
        {outcome<SavedTask>, "SavedTask", "Mine", 2, false},
        {outcome<SavedTask>, "SavedTask", "Drop", 1, false},
        {outcome<SavedTask>, "SavedTask", "Deliver", 2, false},
        {outcome<SavedTask>, "SavedTask", "Build", 2, false},
        {outcome<SavedTask>, "SavedTask", "Plant", 2, false},
        {outcome<SavedTask>, "SavedTask", "CraftWork", 2, false},
        {outcome<SavedTask>, "SavedTask", "Melee", 2, false},
    };
    for (const Variant& v : variants) {
        const std::string label = "struct variant " + v.family + "::" + v.name;
        const std::string key = "{\"" + v.name + "\":";
        // The bad value starts right after the key. For Wait the key {"Wait": has 8 characters, so
        // the error is at column 9.
        const std::string column = " at line 1 column " + std::to_string(key.size() + 1);
        EXPECT_EQ(v.read(key + "20}"), "invalid type: integer `20`, expected " + label + column);
        EXPECT_EQ(v.read(key + "null}"), "invalid type: null, expected " + label + column);
        // A short array is reported at its closing bracket. With the key of Wait the opening
        // bracket is at column 9 and the closing one at 10, which is the key's length plus 2.
        EXPECT_EQ(v.read(key + "[]}"),
                  "invalid length 0, expected " + label + " with " + std::to_string(v.fields) +
                      (v.fields == 1 ? " element" : " elements") + " at line 1 column " + std::to_string(key.size() + 2));
        // A bare name is the form for variants without content. This error does not name the
        // variant and points to the start of the string.
        EXPECT_EQ(v.read("\"" + v.name + "\""), "invalid type: unit variant, expected struct variant at line 1 column 1");
    }
    // PickUp and Consume are short only below what their defaults leave.
    EXPECT_EQ(outcome<SavedTask>(R"({"PickUp":["t"]})"),
              "invalid length 1, expected struct variant SavedTask::PickUp with 3 elements at line 1 column 15");
    // An empty outcome means that the read went well: one element is enough because units has a
    // default.
    EXPECT_EQ(outcome<SavedTask>(R"({"Consume":["t"]})"), "");
}

TEST(SavedJobs, RefuseMalformedValues) {
    // The names in the order the error lists them. A new job kind has to be added at its place
    // here as well as in the enumeration.
    const std::string all_kinds =
        "one of `Wander`, `MoveCommand`, `Eat`, `Sleep`, `Leisure`, `Harvest`, `Chop`, `Mine`, `Haul`, `Construct`, "
        "`Plant`, `Craft`, `Attack`, `Flee`";
    // Names are matched by exact case, so "eat" is unknown although "Eat" exists. An array that is
    // too short is reported at its closing bracket, one that is too long at the first extra
    // element: ["Eat",0,"None",[],1] fails at column 20, where the 1 stands. An object for a
    // variant holds one key, so a comma after its value is refused at the comma. When several
    // fields are missing, the first is named, as {} shows for task.
    forms_test::expect_outcomes({
        {outcome<SavedJob>, R"({"kind":"eat","state":0,"data":"None"})",
         "unknown variant `eat`, expected " + all_kinds + " at line 1 column 9"},
        {outcome<SavedJob>, R"({"kind":{"eat":null},"state":0,"data":"None"})",
         "unknown variant `eat`, expected " + all_kinds + " at line 1 column 10"},
        {outcome<SavedJob>, R"({"kind":"Eat","state":-1,"data":"None"})",
         "invalid value: integer `-1`, expected u32 at line 1 column 23"},
        {outcome<SavedJob>, R"({"state":0,"data":"None"})", "missing field `kind` at line 1 column 25"},
        {outcome<SavedJob>, R"({"kind":"Eat","data":"None"})", "missing field `state` at line 1 column 28"},
        {outcome<SavedJob>, R"({"kind":"Eat","state":0})", "missing field `data` at line 1 column 24"},
        {outcome<SavedJob>, R"(["Eat",0])", "invalid length 2, expected struct SavedJob with 4 elements at line 1 column 9"},
        {outcome<SavedJob>, R"(["Eat",0,"None",[],1])", "trailing characters at line 1 column 20"},
        {outcome<SavedJob>, R"(["Eat",0,"None",[5]])", "invalid type: integer `5`, expected a string at line 1 column 18"},
        {outcome<SavedJobData>, R"({"None":0})", "invalid type: integer `0`, expected unit at line 1 column 9"},
        {outcome<SavedJobData>, R"("Nothing")",
         "unknown variant `Nothing`, expected one of `None`, `MoveCommand`, `TargetEntity`, `Construction`, `Planting`, "
         "`CraftJob` at line 1 column 1"},
        {outcome<SavedJobData>, R"({"MoveCommand":{"x":1,"area_id":"a"}})", "missing field `y` at line 1 column 36"},
        {outcome<SavedJobData>, R"({"Construction":{"entity":"e","needs":null}})",
         "invalid type: null, expected a sequence at line 1 column 39"},
        {outcome<SavedJobData>, R"({"TargetEntity":{"entity":"e"},"None":null})", "expected value at line 1 column 31"},
        {outcome<SavedTask>, R"("Wait")", "invalid type: unit variant, expected struct variant at line 1 column 1"},
        {outcome<SavedTask>, R"({"Wait":20})", "invalid type: integer `20`, expected struct variant SavedTask::Wait at line 1 column 9"},
        {outcome<SavedTask>, R"({"Wait":{"ticks":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 18"},
        {outcome<SavedTask>, R"({"Drop":{"work_ticks":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 23"},
        {outcome<SavedTask>, R"({"Consume":{"target":"t","units":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 34"},
        {outcome<SavedTask>, R"({"PickUp":{"target":"t","work_ticks":1,"max_take":-1}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 51"},
        {outcome<SavedTask>, R"({"Build":{"ticks":1}})", "missing field `target` at line 1 column 20"},
        {outcome<SavedTask>, R"({"MoveTo":{"area":"a"}})", "missing field `x` at line 1 column 22"},
        {outcome<SavedTask>, R"({"Wait":{"ticks":1},"Drop":{"work_ticks":1}})", "expected value at line 1 column 20"},
        {outcome<SavedTask>, R"({"Walk":{}})",
         "unknown variant `Walk`, expected one of `MoveTo`, `MoveToward`, `Wait`, `PickUp`, `Consume`, `SleepAt`, `Relax`, "
         "`Harvest`, `Chop`, `Mine`, `Drop`, `Deliver`, `Build`, `Plant`, `CraftWork`, `Melee` at line 1 column 2"},
        {outcome<SavedTask>, "3", "expected value at line 1 column 1"},
        {outcome<SavedActiveTask>, R"({"task":{"Wait":[1]}})", "missing field `ticks` at line 1 column 21"},
        {outcome<SavedActiveTask>, "{}", "missing field `task` at line 1 column 2"},
        {outcome<SavedActiveTask>, R"([{"Wait":[1]}])",
         "invalid length 1, expected struct SavedActiveTask with 2 elements at line 1 column 14"},
    });
}

}  // namespace
