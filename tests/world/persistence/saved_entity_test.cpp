// The saved entity record: its keys and their order, the members it specifies itself, and how a live
// entity becomes one.

#include "common/world_internals.hpp"
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/mp11.hpp>
#include <gtest/gtest.h>

#include "components/buildings.hpp"
#include "components/jobs.hpp"
#include "components/list.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "world/core/game_world.hpp"
#include "world/persistence/forms_fixture.hpp"
#include "world/persistence/snapshot.hpp"
#include "world/world_fixture.hpp"

namespace {

using forms_test::outcome;
using forms_test::read_ok;
using forms_test::text_of;
using world::persistence::SavedEntity;

// The keys of a flat object's members, in order (values that are objects or arrays are skipped).
std::vector<std::string> top_level_keys(const std::string& text) {
    std::vector<std::string> keys;
    // The reader only looks at the text it is given, so text has to stay alive until the loop
    // ends, which holds because the caller's string outlives this call.
    json::Reader r(text);
    EXPECT_EQ(r.peek(), '{');
    r.open();
    bool first = true;
    std::string_view key;
    const char* at = nullptr;
    // A result above zero means another key was found. Skipping the value right after its key
    // moves the reader past nested objects as a whole, so {"a":{"b":1},"c":2} yields "a" and "c"
    // but not "b".
    while (r.next_key(first, key, at) > 0) {
        // key is only a view that the next round fills again, so the characters are copied into a
        // string of their own.
        keys.emplace_back(key);
        r.skip_value();
    }
    return keys;
}

// Gives the smallest expected record. Every member but the id keeps its default, so an equality
// check against it also shows that a read set nothing else.
SavedEntity with_id(std::string id) {
    SavedEntity e;
    e.id = std::move(id);
    return e;
}

// Absent components leave no key behind when written. When read, the object form and the array
// form lead to the same record, and an array may stop after the id.
TEST(SavedEntityForm, AnEntityWithOnlyItsIdIsThatKeyAlone) {
    EXPECT_EQ(text_of(with_id("e-1")), R"({"id":"e-1"})");
    EXPECT_EQ(read_ok<SavedEntity>(R"({"id":"e-1"})"), with_id("e-1"));
    EXPECT_EQ(read_ok<SavedEntity>(R"(["e-1"])"), with_id("e-1"));
}

TEST(SavedEntityForm, WritesEveryMemberInTableOrder) {
    GameWorld world = make_test_world();
    const auto [faction, faction_id] = world.spawn_raw(Faction{"f", "F"});
    const EntityHandle e = world.store.spawn();
    // A bare spawn gives the entity no id, and saved_entity_of yields nothing for such an entity,
    // so the id is registered by hand.
    world.register_id(e, "e-full");
    // Visits each type of the component list and inserts a default value of it, so a component
    // added to that list reaches this test without a change here.
    boost::mp11::mp_for_each<AllComponents>([&](auto c) { WorldInternals::insert_bare(world, e, decltype(c){}); });
    // The membership must point to a faction that has an id. One that points to an entity without
    // an id is left out of the record, and the key comparison below would then come up one short.
    WorldInternals::insert_bare(world, e, FactionMember{faction});
    const auto saved = world::persistence::saved_entity_of(world, e);
    ASSERT_TRUE(saved.has_value());
    const std::string text = text_of(*saved);
    const auto& names = json::field_names<SavedEntity>;
    // Compares the written keys with the name table itself, so a missing key, an extra key and a
    // wrong order all fail.
    EXPECT_EQ(top_level_keys(text), std::vector<std::string>(names.begin(), names.end()));
    // The same 56 appears in the array read and in the length error of the tests below. A new
    // member has to change all three, and may shift the places counted there.
    EXPECT_EQ(names.size(), 56u);
    // Sleeping is present here and still written as null, because it has no content. An absent
    // component would have no key at all. The markers below are written as true, and single values
    // such as the cooldown stand without an object around them.
    EXPECT_NE(text.find(R"("sleepable":{"recovery_rate":0.0},"sleeping":null,"inventory":)"), std::string::npos);
    EXPECT_NE(text.find(R"("blocking":true,)"), std::string::npos);
    EXPECT_NE(text.find(R"("hostile":true,)"), std::string::npos);
    EXPECT_NE(text.find(R"("haulable":true,)"), std::string::npos);
    EXPECT_NE(text.find(R"("eat_need_cooldown":0,)"), std::string::npos);
    EXPECT_NE(text.find(R"("entity_type":"",)"), std::string::npos);
    EXPECT_NE(text.find(R"("combat_disposition":"Brave",)"), std::string::npos);
    // Ends with the closing brace, which pins faction_member as the last member and shows that it
    // holds the faction's id as a plain string.
    const std::string last = R"(,"faction_member":")" + faction_id + "\"}";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_EQ(text.find_first_of(" \n\t\r"), std::string::npos);
    EXPECT_EQ(read_ok<SavedEntity>(text), *saved);
}

TEST(SavedEntityForm, IsFilledFromTheLiveEntityWithIdsForHandles) {
    GameWorld world = make_test_world();
    const auto [pawn, pawn_id] = world.spawn_raw(Pawn{50.0, "Working"}, Sleeping{}, Blocking{}, EatNeedCooldown{12});
    const auto [bed, bed_id] = world.spawn_raw(Sleepable{2.0});
    const auto [camp, camp_id] = world.spawn_raw(Faction{"f", "F"});
    // Spawned through the store, these two entities exist in the world but have no id. The
    // entities from spawn_raw above come with one.
    const EntityHandle no_id = world.store.spawn(Haulable{});
    const EntityHandle other_no_id = world.store.spawn(Faction{"g", "G"});

    Job job;
    job.kind = JobType::Sleep;
    job.data = job_data::TargetEntity{no_id};
    // Of the three exclusions only bed and camp have ids, so two strings are expected in the saved
    // job.
    job.exclude = {bed, camp, no_id};
    WorldInternals::insert_bare(world, pawn, job);
    WorldInternals::insert_bare(world, pawn, ActiveTask{task::SleepAt{bed, 100}, 7});
    WorldInternals::insert_bare(world, pawn, FactionMember{other_no_id});

    EXPECT_FALSE(world::persistence::saved_entity_of(world, no_id).has_value());
    const SavedEntity saved = *world::persistence::saved_entity_of(world, pawn);
    EXPECT_EQ(saved.id, pawn_id);
    // The parentheses around the Pawn value are needed because the preprocessor does not group by
    // braces and would split the macro argument at the comma.
    EXPECT_EQ(saved.pawn, (Pawn{50.0, "Working"}));
    EXPECT_TRUE(saved.sleeping.has_value());
    EXPECT_EQ(saved.blocking, true);
    EXPECT_FALSE(saved.haulable.has_value());
    EXPECT_EQ(saved.eat_need_cooldown, 12u);
    // A membership of a faction without an id is left out.
    EXPECT_FALSE(saved.faction_member.has_value());
    const std::string text = text_of(saved);
    // The world hands out these ids, so their order is not known here. Sorting the expected pair
    // matches the sorted order in which exclusions are saved.
    std::vector<std::string> excluded{bed_id, camp_id};
    std::sort(excluded.begin(), excluded.end());
    EXPECT_NE(text.find(R"("job":{"kind":"Sleep","state":0,"data":{"TargetEntity":{"entity":""}},"exclude":[")" +
                        excluded[0] + R"(",")" + excluded[1] + R"("]})"),
              std::string::npos)
        << text;
    // The two tick counts are different numbers: 100 belongs to the SleepAt task, 7 to the
    // ActiveTask around it. Swapping them would fail here.
    EXPECT_NE(text.find(R"("active_task":{"task":{"SleepAt":{"target":")" + bed_id + R"(","ticks":100}},"ticks":7})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("pawn":{"energy":50.0,"activity":"Working"},"blocking":true,)"), std::string::npos) << text;

    // Takes the place of the membership inserted before, this time with a faction that has an id,
    // so the member now appears.
    WorldInternals::insert_bare(world, pawn, FactionMember{camp});
    EXPECT_EQ(world::persistence::saved_entity_of(world, pawn)->faction_member, camp_id);
    EXPECT_EQ(world::persistence::entity_to_string(world, camp), camp_id);
    EXPECT_EQ(world::persistence::entity_to_string(world, no_id), "");
}

TEST(SavedEntityForm, ReadsItsOwnMembers) {
    // For sleeping, null under its key means present, and only a missing key means absent. The
    // markers below treat null as absent.
    EXPECT_TRUE(read_ok<SavedEntity>(R"({"id":"a","sleeping":null})").sleeping.has_value());
    EXPECT_FALSE(read_ok<SavedEntity>(R"({"id":"a"})").sleeping.has_value());
    for (const std::string marker : {"blocking", "hostile", "haulable"}) {
        // Picks the member that belongs to the marker's name, so the same four checks run for all
        // three markers.
        const auto field = [&](const SavedEntity& e) -> std::optional<bool> {
            if (marker == "blocking") return e.blocking;
            if (marker == "hostile") return e.hostile;
            return e.haulable;
        };
        EXPECT_EQ(field(read_ok<SavedEntity>(R"({"id":"a",")" + marker + R"(":true})")), true) << marker;
        // An explicit false is kept as a value and not turned into absence. The comparison fails
        // for an empty optional, so it tells the two apart.
        EXPECT_EQ(field(read_ok<SavedEntity>(R"({"id":"a",")" + marker + R"(":false})")), false) << marker;
        EXPECT_FALSE(field(read_ok<SavedEntity>(R"({"id":"a",")" + marker + R"(":null})")).has_value()) << marker;
        EXPECT_FALSE(field(read_ok<SavedEntity>(R"({"id":"a"})")).has_value()) << marker;
    }
    // Keys in any order, extra keys with any value, null for absent components.
    const SavedEntity shuffled = read_ok<SavedEntity>(
        R"({"extra":{"a":[1,2]},"faction_member":"f","position":{"x":1,"y":2,"area":"m"},"more":[{}],"id":"a",)"
        R"("eat_need_cooldown":4294967295,"render":null,"entity_type":"tree"})");
    SavedEntity expected = with_id("a");
    expected.faction_member = "f";
    expected.position = Position{1, 2, "m"};
    // The largest value an unsigned 32 bit number holds. One more is refused in the test of
    // malformed members.
    expected.eat_need_cooldown = 4294967295u;
    expected.entity_type = EntityType{"tree"};
    EXPECT_EQ(shuffled, expected);
    EXPECT_EQ(read_ok<SavedEntity>(text_of(expected)), expected);
    // The array form: the members at their places; null is absent, at the place of "sleeping" too.
    std::string places = R"(["a")";
    // The id already fills place 1, so the loop adds places 2 to 56: "tree" at 21, where
    // entity_type stands, and null at the other 54.
    for (int i = 2; i <= 56; ++i) places += i == 21 ? R"(,"tree")" : ",null";
    places += "]";
    SavedEntity in_places = with_id("a");
    in_places.entity_type = EntityType{"tree"};
    EXPECT_EQ(read_ok<SavedEntity>(places), in_places);
    // Replaces the closing bracket with a 57th element. With n characters in places, the comma
    // lands on column n and the extra null starts at n + 1, the column the error gives.
    EXPECT_EQ(outcome<SavedEntity>(places.substr(0, places.size() - 1) + ",null]"),
              "trailing characters at line 1 column " + std::to_string(places.size() + 1));
}

TEST(SavedEntityForm, RefusesMalformedMembers) {
    // Columns count from 1. A bad value is reported where it starts, a repeated key where its
    // second use starts, and a missing field at the closing brace. In {"id":5} the value starts at
    // column 7. A repeated key is refused even if its first value was null. In the long array,
    // true stands at place 18, the place of sleeping, after 5 + 16 * 5 = 85 characters.
    forms_test::expect_outcomes({
        {outcome<SavedEntity>, R"({"id":"a","sleeping":true})",
         "invalid type: boolean `true`, expected unit struct Sleeping at line 1 column 22"},
        {outcome<SavedEntity>, R"({"id":"a","position":null,"position":null})", "duplicate field `position` at line 1 column 27"},
        {outcome<SavedEntity>, R"({"id":"a","id":"a"})", "duplicate field `id` at line 1 column 11"},
        {outcome<SavedEntity>, R"({"position":{"x":1,"y":2,"area":"m"}})", "missing field `id` at line 1 column 37"},
        {outcome<SavedEntity>, R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
        {outcome<SavedEntity>, R"({"id":"a","eat_need_cooldown":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
        {outcome<SavedEntity>, R"({"id":"a","eat_need_cooldown":-1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 31"},
        {outcome<SavedEntity>, R"({"id":"a","eat_need_cooldown":1.5})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 31"},
        {outcome<SavedEntity>, R"({"id":"a","blocking":1})", "invalid type: integer `1`, expected a boolean at line 1 column 22"},
        {outcome<SavedEntity>, R"({"id":"a","faction_member":5})", "invalid type: integer `5`, expected a string at line 1 column 28"},
        {outcome<SavedEntity>, R"({"id":"a","pawn":{}})", "missing field `energy` at line 1 column 19"},
        {outcome<SavedEntity>, R"({"id":"a","job":{"kind":"Eat"}})", "missing field `state` at line 1 column 30"},
        {outcome<SavedEntity>, R"({"id":"a","combat_disposition":1})", "expected value at line 1 column 32"},
        {outcome<SavedEntity>, "[]", "invalid length 0, expected struct SavedEntity with 56 elements at line 1 column 2"},
        {outcome<SavedEntity>, "[5]", "invalid type: integer `5`, expected a string at line 1 column 2"},
        {outcome<SavedEntity>, R"(["a",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,true])",
         "invalid type: boolean `true`, expected unit struct Sleeping at line 1 column 86"},
        {outcome<SavedEntity>, "5", "invalid type: integer `5`, expected struct SavedEntity at line 1 column 1"},
        {outcome<SavedEntity>, "null", "invalid type: null, expected struct SavedEntity at line 1 column 1"},
    });
}

}  // namespace
