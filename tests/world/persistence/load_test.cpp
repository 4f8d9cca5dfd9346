// Loading a save document: refused whole (and the world untouched) when it does not read, has
// another version or a grid that does not fit its size; otherwise the world replaced by the
// document's, entities restored as saved, references re-linked or dropped with their lines, and the
// derived tables rebuilt.

#include "common/world_internals.hpp"
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/place.hpp"
#include "events/events.hpp"
#include "log.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/pathfinding.hpp"
#include "world/persistence/load.hpp"
#include "world/components_of.hpp"
#include "world/world_fixture.hpp"

namespace {

using Lines = std::vector<std::string>;

// {"id":..,"grid":..} of a map of `height` rows of `width` Grass tiles, its first tile Water.
std::string map_json(const std::string& id, std::uint32_t width, std::uint32_t height,
                     const std::string& name = "Isle") {
    // Builds the rows as JSON text with commas put before every element but the first. Only x = y
    // = 0 gives Water, so a 2 by 2 map reads [["Water","Grass"],["Grass","Grass"]].
    std::string grid = "[";
    for (std::uint32_t y = 0; y < height; ++y) {
        grid += y ? ",[" : "[";
        for (std::uint32_t x = 0; x < width; ++x) grid += std::string(x ? "," : "") + (x + y == 0 ? "\"Water\"" : "\"Grass\"");
        grid += "]";
    }
    grid += "]";
    // id and name go into the text unescaped, so a caller must pass strings that need no JSON
    // escaping. The grid fits the stated width and height by construction; tests that want a
    // misfit write their map by hand.
    return R"({"id":")" + id + R"(","grid":)" + grid + R"(,"width":)" + std::to_string(width) + R"(,"height":)" +
           std::to_string(height) + R"(,"display_name":")" + name + R"(","owner_id":null})";
}

// maps and portals are passed as whole JSON arrays, but entities as bare comma-separated objects,
// since the brackets around them are added here. The tick is fixed at 500, different from the 7
// that SetUp gives the world, so a test can tell whether the saved tick was taken.
std::string doc(const std::string& entities, const std::string& maps = "[]", const std::string& portals = "[]") {
    return R"({"version":1,"current_tick":500,"maps":)" + maps + R"(,"portals":)" + portals + R"(,"entities":[)" +
           entities + "]}";
}

// Counts the creation and destruction events a load must not emit.
int g_events = 0;
void count_event(GameWorld&, EntityHandle, Payload) { ++g_events; }

// Both handlers add to the same counter, so a test that expects 0 rules out creations and
// destructions at once.
Events counting_events() {
    Events events;
    events.add_handler(Event::OnCreate, "Count", count_event);
    events.add_handler(Event::OnDestroy, "Count", count_event);
    return events;
}

// A world with something in every table the load resets.
struct LoadTest : testing::Test {
    // The seed-like second argument, 3, and the spawns in SetUp are mirrored by the twin world in
    // TheRandomGeneratorGoesOnWithItsOwnStream; change them together.
    GameWorld world = make_test_world(counting_events(), 3);
    EntityHandle old_entity;
    logging::Capture capture;

    // Leaves the world with one map, one portal, two entities of which one awaits despawn, and one
    // pending area exit. The refusal test counts exactly these, so an addition here has to be
    // reflected there.
    void SetUp() override {
        world.current_tick = 7;
        world.cartographer().create_map("map_old", 5, 5);
        old_entity = world.spawn_raw(Position{1, 1, "map_old"}, Blocking{}, MovementCost{4}).first;
        const EntityHandle doomed = world.spawn_raw(Position{2, 2, "map_old"}).first;
        // The destroyed entity is queued, not removed at once: it still counts in the store, which
        // is why the refusal test expects 2 entities and 1 pending despawn.
        world.destroy_entity(doomed);
        // Written straight into the internal table, so that it has an entry for a successful load
        // to clear.
        WorldInternals::pending_area_exits(world).push_back({"x", WorldInternals::area_id(world, "map_old")});
        // The far end names an area that has no map, so the world holds one portal and still a
        // single map.
        world.cartographer().add_portal("map_old", {0, 0}, "map_far", {1, 1});
        // The setup's own spawns and destruction may have been counted or logged, and the counter
        // is a global that outlives each test. Both are cleared last so that what follows comes
        // from the load alone.
        g_events = 0;
        capture.clear();
    }

    Status<> load(const std::string& text) { return world::persistence::load_from_json(world, text); }
    // Goes through the id table, so for an id that occurs twice it gives the entity the table
    // points to, which after a load is the later one. Call it after the load, as handles from
    // before are no longer valid.
    EntityHandle entity(const std::string& id) { return WorldInternals::id_to_entity(world).at(id); }
};

TEST_F(LoadTest, RefusedDocumentsLeaveTheWorldAsItWas) {
    // A document that would load by itself. With one stray character added it must be refused,
    // which shows that trailing text is not ignored.
    const std::string good = doc(R"({"id":"a"})", "[" + map_json("map_a", 2, 2) + "]");
    // The first row fits the width of 1 and the second holds 3 tiles, so a check of the row count
    // and the first row alone would let it pass.
    const std::string row_of_three = R"({"id":"map_c","grid":[["Grass"],["Grass","Grass","Grass"]],"width":1,)"
                                     R"("height":2,"display_name":"C","owner_id":null})";
    struct Case {
        std::string text;
        std::string error;
    };
    // Error texts are compared whole, positions included. Lines and columns count from 1: in
    // {"version":-1 the key, the brace and the colon take 11 characters, so the bad value starts
    // at column 12. The last map has width 0, height 1 and no rows; its tile total of 0 would
    // agree with 0 x 1, but one row is still demanded. Its id holds a newline, which the message
    // shows as a backslash and an n.
    const std::vector<Case> cases = {
        {"", "JSON parse error: EOF while parsing a value at line 1 column 1"},
        {"  \n ", "JSON parse error: EOF while parsing a value at line 2 column 2"},
        {good + "x", "JSON parse error: trailing characters at line 1 column " + std::to_string(good.size() + 1)},
        {R"({"version":2,"maps":[],"portals":[],"entities":[]})", "Unsupported save version: 2"},
        {R"({"version":0,"maps":[],"portals":[],"entities":[]})", "Unsupported save version: 0"},
        {R"({"version":-1,"maps":[],"portals":[],"entities":[]})",
         "JSON parse error: invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {R"({"version":"1","maps":[],"portals":[],"entities":[]})",
         "JSON parse error: invalid type: string \"1\", expected u32 at line 1 column 12"},
        // The version is told before the grids are looked at.
        {R"({"version":2,"maps":[)" + map_json("map_a", 2, 2) + "," +
             R"({"id":"b","grid":[],"width":1,"height":1,"display_name":"","owner_id":null}],"portals":[],"entities":[]})",
         "Unsupported save version: 2"},
        // Grids that do not hold their stated size.
        {doc("", "[" + map_json("map_a", 2, 2) + "," +
                     R"({"id":"map_b","grid":[["Grass","Grass"]],"width":2,"height":3,"display_name":"B","owner_id":null}])"),
         "Invalid map 'map_b': grid must have 3 rows of 2 tiles"},
        {doc("", R"([{"id":"map_b","grid":[["Grass","Grass"],["Grass"]],"width":2,"height":2,"display_name":"B","owner_id":null}])"),
         "Invalid map 'map_b': grid must have 2 rows of 2 tiles"},
        {doc("", "[" + row_of_three + "]"), "Invalid map 'map_c': grid must have 2 rows of 1 tiles"},
        {doc("", R"([{"id":"map\nd","grid":[],"width":0,"height":1,"display_name":"D","owner_id":null}])"),
         "Invalid map 'map\\nd': grid must have 1 rows of 0 tiles"},
    };
    // Copied as a string before any load, so that the later look-up does not depend on the id
    // still being stored in the world.
    const std::string old_id = *world.id_of(old_entity);
    const auto blocked = world.cartographer().blocked_keys();
    // The cases run one after another against the same world, so a refusal that changed something
    // would also upset the cases after it. The text is streamed into the first checks to show
    // which case failed.
    for (const Case& c : cases) {
        auto result = load(c.text);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
        EXPECT_EQ(world.current_tick, 7u);
        // The old entity and the destroyed one still waiting for its despawn.
        EXPECT_EQ(world.store.size(), 2u);
        EXPECT_TRUE(world.store.alive(old_entity));
        EXPECT_EQ(world.entity_by_id(old_id), old_entity);
        EXPECT_EQ(world.cartographer().maps().size(), 1u);
        EXPECT_EQ(world.cartographer().portals.size(), 1u);
        EXPECT_EQ(world.cartographer().blocked_keys(), blocked);
        EXPECT_EQ(WorldInternals::pending_despawns(world).size(), 1u);
    }
    // Checked once for all the cases together: a refusal is told through the returned status, with
    // no event and no log line.
    EXPECT_EQ(g_events, 0);
    EXPECT_EQ(capture.lines(), Lines{});
}

TEST_F(LoadTest, NothingOfTheWorldBeforeSurvives) {
    // The new entity stands on the same coordinates as the old one, but in another area and
    // without blocking or a movement cost, so any such entry found afterwards would be a leftover.
    const std::string text = doc(R"({"id":"a","position":{"x":1,"y":1,"area":"map_a"}})", "[" + map_json("map_a", 3, 3) + "]");
    const std::string old_id = *world.id_of(old_entity);
    ASSERT_TRUE(load(text).ok());
    EXPECT_FALSE(world.entity_by_id(old_id));
    EXPECT_EQ(world.store.size(), 1u);
    // The entity was saved without blocking. Finding the component here would mean that data of
    // the earlier entities had leaked into the new ones.
    EXPECT_FALSE(world.store.has<Blocking>(WorldInternals::id_to_entity(world).at("a")));
    EXPECT_EQ(WorldInternals::entity_to_id(world).size(), 1u);
    EXPECT_EQ(WorldInternals::id_to_entity(world).size(), 1u);
    EXPECT_TRUE(WorldInternals::pending_despawns(world).empty());
    EXPECT_TRUE(WorldInternals::pending_area_exits(world).empty());
    // Asked with the handle from before the load, to show that a stale handle does not match
    // anything in the cleared despawn table.
    EXPECT_FALSE(world.is_pending_despawn(old_entity));
    EXPECT_EQ(world.cartographer().get_map("map_old"), nullptr);
    EXPECT_TRUE(world.cartographer().portals.empty());
    // map_a has a Water tile at (0, 0), yet the count is 0: it covers tiles blocked by entities,
    // while terrain is answered by is_blocking.
    EXPECT_EQ(world.cartographer().blocked_count(), 0u);
    EXPECT_EQ(world.cartographer().movement_cost_count(), 0u);
    EXPECT_EQ(WorldInternals::tile_occupancy(world).size(), 1u);
    // One entry in all, so the old area's key is gone too and does not stay behind with an empty
    // list.
    EXPECT_EQ(WorldInternals::entities_by_area(world).size(), 1u);
    EXPECT_TRUE(WorldInternals::entities_by_area(world).contains("map_a"));
    EXPECT_EQ(world.current_tick, 500u);
    // Neither the old entities' destruction nor the new ones' creation is announced.
    EXPECT_EQ(g_events, 0);
}

TEST_F(LoadTest, TickMapsAndPortalEdgesAreTakenAsSaved) {
    // One end lies in an area that the document has no map for; the edge is expected to be kept
    // all the same.
    const std::string edge = R"({"area_a":"map_a","pos_a":[0,1],"area_b":"nowhere","pos_b":[5,5]})";
    // Written out instead of using doc(), which would set a tick. Without current_tick the world
    // goes to 0 and does not keep its 7. map_a appears twice, and the later one replaces the
    // earlier whole, size and name alike.
    ASSERT_TRUE(load(R"({"version":1,"maps":[)" + map_json("map_a", 2, 2, "First") + "," + map_json("map_b", 1, 1) +
                     "," + map_json("map_a", 3, 1, "Second") + R"(],"portals":[)" + edge + "," + edge +
                     R"(],"entities":[]})")
                    .ok());
    EXPECT_EQ(world.current_tick, 0u);
    ASSERT_EQ(world.cartographer().maps().size(), 2u);
    EXPECT_EQ(world.cartographer().get_map("map_a")->display_name, "Second");
    EXPECT_EQ(world.cartographer().get_map("map_a")->width, 3u);
    // The same edge is saved twice and both copies stay, in document order: portals are not merged
    // the way maps with one id are.
    ASSERT_EQ(world.cartographer().portals.size(), 2u);
    EXPECT_EQ(world.cartographer().portals[0], (PortalEdge{"map_a", {0, 1}, "nowhere", {5, 5}}));
    EXPECT_EQ(world.cartographer().portals[1], world.cartographer().portals[0]);
    EXPECT_TRUE(world.cartographer().is_blocking("map_a", 0, 0));  // the saved Water tile
    EXPECT_FALSE(world.cartographer().is_blocking("map_a", 1, 0));
}

TEST_F(LoadTest, AnEmptyDocumentLeavesAnEmptyWorld) {
    ASSERT_TRUE(load(doc("")).ok());
    EXPECT_EQ(world.store.size(), 0u);
    EXPECT_TRUE(world.cartographer().maps().empty());
    EXPECT_TRUE(WorldInternals::entities_by_area(world).empty());
    EXPECT_TRUE(WorldInternals::tile_occupancy(world).empty());
    // No entity was loaded, and the changes noted for the earlier entities must not remain to be
    // sent out.
    EXPECT_TRUE(WorldInternals::changed(world).empty());
}

TEST_F(LoadTest, EntitiesComeBackWithTheirComponentsAsSaved) {
    // The saved forms differ by component: "sleeping":null still gives a Sleeping component,
    // "eyes":null gives no Eyes, a marker such as blocking exists only when true, and a cooldown
    // of 0 is a component holding 0.
    const std::string entities =
        R"({"id":"bare"},)"
        R"({"id":"pawn","position":{"x":1,"y":2,"area":"nowhere"},"pawn":{"energy":0.5,"activity":"Idle"},)"
        R"("sleeping":null,"blocking":false,"hostile":false,"haulable":false,"eat_need_cooldown":0,)"
        R"("inventory":{"items":["gone","bare"],"capacity":3},"reserved":{"by":"nobody"}},)"
        R"({"id":"portal","portal_link":{"is_open":false},"entity_type":"NoSuchDef","blocking":true,"hostile":true,"haulable":true,"eyes":null},)"
        R"({"id":""})";
    ASSERT_TRUE(load(doc(entities)).ok());
    // The inventory names an id that no entity has, the reservation names "nobody" and one entity
    // type has no definition, yet nothing is reported: these are kept as plain strings and not
    // resolved to entities.
    EXPECT_EQ(capture.lines(), Lines{});
    ASSERT_EQ(world.store.size(), 4u);
    using spawn_test::components_of;
    using spawn_test::names;
    EXPECT_EQ(components_of(world, entity("bare")), names({}));
    EXPECT_EQ(*world.id_of(entity("bare")), "bare");
    // No Eyes for a pawn saved without them, no markers saved as false.
    const EntityHandle pawn = entity("pawn");
    EXPECT_EQ(components_of(world, pawn), names({"Position", "Pawn", "Sleeping", "EatNeedCooldown", "Inventory", "Reserved"}));
    // A value of 0 is not the same as a missing component, so it has to come back.
    EXPECT_EQ(world.store.get<EatNeedCooldown>(pawn)->ticks, 0u);
    EXPECT_EQ(world.store.get<Inventory>(pawn)->items, (std::vector<std::string>{"gone", "bare"}));
    EXPECT_EQ(world.store.get<Reserved>(pawn)->by, "nobody");
    EXPECT_EQ(world.store.get<Pawn>(pawn)->activity, "Idle");
    const EntityHandle portal = entity("portal");
    EXPECT_EQ(components_of(world, portal), names({"PortalLink", "EntityType", "Blocking", "Hostile", "Haulable"}));
    // The link is kept while closed; is_open is a value inside the component, unlike the markers
    // that vanish when false.
    EXPECT_FALSE(world.store.get<PortalLink>(portal)->is_open);
    EXPECT_EQ(*world.store.get<EntityType>(portal), "NoSuchDef");
    // The empty id is recorded like any other.
    EXPECT_EQ(*world.id_of(entity("")), "");
    // Every entity goes out whole with the first broadcast, an entity without components too.
    EXPECT_EQ(WorldInternals::changed(world).size(), 4u);
    EXPECT_EQ(g_events, 0);
}

TEST_F(LoadTest, ALaterEntityWithTheSameIdTakesItAndIsNamed) {
    // The two twins differ in their full name, which shows which of them the id leads to, and the
    // pawn's job refers to that id.
    ASSERT_TRUE(load(doc(R"({"id":"twin","name":{"full":"First","first":"","last":""}},)"
                         R"({"id":"twin","name":{"full":"Second","first":"","last":""}},)"
                         R"({"id":"pawn","job":{"kind":"Sleep","state":0,"data":{"TargetEntity":{"entity":"twin"}},"exclude":[]}})"))
                    .ok());
    EXPECT_EQ(capture.lines(),
              Lines{"[load] Duplicate entity id 'twin': references to it resolve to the later entity"});
    // Neither twin is thrown away: two of them and the pawn.
    EXPECT_EQ(world.store.size(), 3u);
    const EntityHandle later = entity("twin");
    EXPECT_EQ(world.store.get<Name>(later)->full, "Second");
    // The table from entity to id lists both twins, while the one from id to entity can hold a
    // single handle. The two tables therefore differ in size after a load with duplicate ids.
    std::vector<EntityHandle> named_twin;
    for (const auto& [handle, id] : WorldInternals::entity_to_id(world)) {
        if (id == "twin") named_twin.push_back(handle);
    }
    EXPECT_EQ(named_twin.size(), 2u);
    const Job* job = world.store.get<Job>(entity("pawn"));
    ASSERT_NE(job, nullptr);
    // The job follows the id table, so it ends on the same entity as a look-up by id.
    EXPECT_EQ(std::get<job_data::TargetEntity>(job->data).entity, later);
}

TEST_F(LoadTest, ReferencesAreRelinkedOrDroppedWithTheirLines) {
    // Each pawn mixes references that resolve with ones that do not, so that dropping one
    // component can be seen to leave the others on the same entity alone.
    const std::string entities =
        // 0: a job whose target had no id, a task whose target resolves.
        R"({"id":"p0","job":{"kind":"Haul","state":1,"data":{"TargetEntity":{"entity":""}},"exclude":[]},)"
        R"("active_task":{"task":{"PickUp":{"target":"log","work_ticks":5,"max_take":null}},"ticks":2}},)"
        // 1: jobs that need no look-up, and a faction member naming the faction's own id.
        R"({"id":"p1","job":{"kind":"MoveCommand","state":0,"data":{"MoveCommand":{"x":3,"y":4,"area_id":"no_map"}},)"
        R"("exclude":["log","gone","log"]},"active_task":{"task":{"Wait":{"ticks":9}},"ticks":1},"faction_member":"npc:camp"},)"
        // 2: a job that resolves, a task that does not, a member of an entity without Faction.
        R"({"id":"p2","job":{"kind":"Construct","state":3,"data":{"Construction":{"entity":"site","needs":[["Log",2],["Nail",1]]}},)"
        R"("exclude":[]},"active_task":{"task":{"Harvest":{"target":"gone","ticks":4}},"ticks":0},"faction_member":"log"},)"
        // 3: a workshop job whose workshop is gone, a task on the empty id (which an entity has), a faction.
        R"({"id":"p3","job":{"kind":"Craft","state":0,"data":{"CraftJob":{"workshop":"gone","recipe_id":"plank"}},"exclude":[]},)"
        R"("active_task":{"task":{"Melee":{"target":"","ticks":1}},"ticks":0},"faction_member":"fac"},)"
        R"({"id":"log"},{"id":"site"},{"id":""},)"
        R"({"id":"fac","faction":{"id":"npc:camp","display_name":"Camp"}})";
    ASSERT_TRUE(load(doc(entities)).ok());
    // The handles are fetched after the load because they are new, and because the expected log
    // lines are formatted from them.
    const EntityHandle p0 = entity("p0"), p1 = entity("p1"), p2 = entity("p2"), p3 = entity("p3");
    // Jobs first, then tasks, then faction members, each in document order.
    EXPECT_EQ(capture.lines(),
              (Lines{fmt::format("[load] Dropping job for entity {}: target entity not found", p0),
                     fmt::format("[load] Dropping job for entity {}: target entity not found", p3),
                     fmt::format("[load] Dropping active task for entity {}: target entity not found", p2),
                     fmt::format("[load] Dropping active task for entity {}: target entity not found", p3),
                     fmt::format("[load] Dropping FactionMember for entity {}: faction 'npc:camp' not found", p1)}));

    EXPECT_FALSE(world.store.has<Job>(p0));
    ASSERT_TRUE(world.store.has<ActiveTask>(p0));
    // The task outlives the job dropped from the same pawn. Its target is now a handle in place of
    // the id, and a null max_take comes back as nullopt.
    EXPECT_EQ(world.store.get<ActiveTask>(p0)->task, (Task{task::PickUp{entity("log"), 5, std::nullopt}}));
    EXPECT_EQ(world.store.get<ActiveTask>(p0)->ticks, 2u);

    const Job* move = world.store.get<Job>(p1);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->kind, JobType::MoveCommand);
    // The destination area has no map, but a move names its area by string and has no entity to
    // look up, so the job stays.
    EXPECT_EQ(move->data, (JobData{job_data::MoveCommand{3, 4, "no_map"}}));
    // Saved as log, gone, log. The unknown id is left out without a line or the loss of the job,
    // and the repeated one collapses in the set, leaving one handle.
    EXPECT_EQ(move->exclude, (std::unordered_set<EntityHandle>{entity("log")}));
    EXPECT_EQ(world.store.get<ActiveTask>(p1)->task, (Task{task::Wait{9}}));
    // A membership is resolved by the id of the entity that carries the faction. "npc:camp" is the
    // id inside the Faction component, whose entity is called "fac", so it finds nothing.
    EXPECT_FALSE(world.store.has<FactionMember>(p1));

    const Job* build = world.store.get<Job>(p2);
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->state, 3u);
    // The site is linked to its entity, while the needs are entity types with amounts and pass
    // through as saved.
    EXPECT_EQ(build->data,
              (JobData{job_data::Construction{entity("site"), {{EntityType{"Log"}, 2}, {EntityType{"Nail"}, 1}}}}));
    EXPECT_FALSE(world.store.has<ActiveTask>(p2));
    ASSERT_TRUE(world.store.has<FactionMember>(p2));
    // The entity exists but has no Faction, and the membership is kept: the load asks for the
    // entity, not for what it carries.
    EXPECT_EQ(world.store.get<FactionMember>(p2)->faction, entity("log"));

    EXPECT_FALSE(world.store.has<Job>(p3));
    EXPECT_FALSE(world.store.has<ActiveTask>(p3));
    // Losing both job and task does not cost the pawn its membership, which names the faction's
    // entity id this time.
    EXPECT_EQ(world.store.get<FactionMember>(p3)->faction, entity("fac"));
}

TEST_F(LoadTest, AMemberOfTheFactionOfTheEmptyIdKeepsIt) {
    // The faction of the player named "": saved under the empty id, which a membership names as any
    // other (a job's empty target still names nothing: it stands for a target that had no id).
    const std::string entities =
        R"({"id":"p","faction_member":"","job":{"kind":"Haul","state":1,"data":{"TargetEntity":{"entity":""}},)"
        R"("exclude":[]}},)"
        R"({"id":"","faction":{"id":"","display_name":""},"owner":{"id":""}})";
    ASSERT_TRUE(load(doc(entities)).ok());
    EXPECT_EQ(capture.lines(),
              Lines{fmt::format("[load] Dropping job for entity {}: target entity not found", entity("p"))});
    ASSERT_TRUE(world.store.has<FactionMember>(entity("p")));
    EXPECT_EQ(world.store.get<FactionMember>(entity("p"))->faction, entity(""));
    // A search by the faction's own id and the re-linked membership lead to the same entity.
    EXPECT_EQ(world::faction::find_faction(world, ""), entity(""));
}

TEST_F(LoadTest, AFactionIdInALineIsWrittenWithoutItsControlCharacters) {
    // Inside the raw string this is the JSON escape for a newline, so the loaded id holds a real
    // newline. The log shows it escaped, which keeps the message on one line.
    ASSERT_TRUE(load(doc(R"({"id":"p","faction_member":"bad\nid"})")).ok());
    EXPECT_EQ(capture.lines(), Lines{fmt::format(
                                   "[load] Dropping FactionMember for entity {}: faction 'bad\\nid' not found", entity("p"))});
}

TEST_F(LoadTest, DerivedTablesAreRebuiltFromTheRestoredComponents) {
    // The wall is 2 wide and 1 high from (1, 1), so it covers (1, 1) and (2, 1). The item and the
    // walker share its first tile, and the door has a label that no longer fits its destination.
    const std::string entities =
        R"({"id":"wall","position":{"x":1,"y":1,"area":"map_a"},"blocking":true,"movement_cost":{"cost":3},)"
        R"("size":{"width":2,"height":1}},)"
        R"({"id":"item","position":{"x":1,"y":1,"area":"map_a"}},)"
        R"({"id":"walker","position":{"x":1,"y":1,"area":"map_a"},"pawn":{"energy":1.0,"activity":""}},)"
        R"({"id":"door","position":{"x":0,"y":2,"area":"map_a"},"teleporter":{"to_area":"map_b","to_x":0,"to_y":0,"label":"old"}})";
    ASSERT_TRUE(load(doc(entities, "[" + map_json("map_a", 4, 4) + "," + map_json("map_b", 1, 1, " Far ") + "]")).ok());
    EXPECT_EQ(world.cartographer().blocked_keys(), (std::vector<std::string>{"map_a|1|1", "map_a|2|1"}));
    // Asked at the wall's second tile, to show that the cost spreads over the whole size and not
    // just the saved position.
    EXPECT_EQ(world.cartographer().movement_cost("map_a", 2, 1), 3u);
    // Three entities have this position but the count is 2, so occupancy does not take in every
    // entity; the area list below holds all four.
    EXPECT_EQ(WorldInternals::tile_occupancy(world).at(TileKey{"map_a", 1, 1}), 2u);
    EXPECT_EQ(WorldInternals::entities_by_area(world).at("map_a").size(), 4u);
    // The saved label "old" is replaced by one made from the destination map's display name, " Far
    // ", with the spaces around it trimmed.
    EXPECT_EQ(world.store.get<Teleporter>(entity("door"))->label, "Go to Far");
}

// A hand-made save: a wall across the map, one of its tiles the end of a portal edge with no
// teleporter on it. The edge's end can be entered, so the wall has a gap there.
TEST_F(LoadTest, APortalEdgeEndWithoutATeleporterIsWalkedThroughAfterTheLoad) {
    // The wall is 3 high at x = 2 on a map 3 high, so it closes the column from edge to edge and
    // leaves no way round.
    const std::string entities =
        R"({"id":"wall","position":{"x":2,"y":0,"area":"map_a"},"blocking":true,"movement_cost":{"cost":4},)"
        R"("size":{"width":1,"height":3}})";
    const std::string edge = R"({"area_a":"map_b","pos_a":[0,0],"area_b":"map_a","pos_b":[2,1]})";
    ASSERT_TRUE(load(doc(entities, "[" + map_json("map_a", 5, 3) + "," + map_json("map_b", 1, 1) + "]", "[" + edge + "]"))
                    .ok());
    EXPECT_EQ(world.cartographer().blocked_keys(), (std::vector<std::string>{"map_a|2|0", "map_a|2|2"}));
    // The edge's end loses the wall's cost as well as its block, while the tiles above and below
    // keep both.
    EXPECT_EQ(world.cartographer().movement_cost("map_a", 2, 1), std::nullopt);
    EXPECT_EQ(world.cartographer().movement_cost("map_a", 2, 0), 4u);
    // Start and goal lie on either side of the wall, so a path can exist only through (2, 1).
    const std::vector<TilePos> path = world::pathfinding::find_path(TilePos{0, 1}, TilePos{4, 1}, "map_a", world.cartographer());
    ASSERT_FALSE(path.empty()) << "the wall's only gap is the edge's end";
    EXPECT_NE(std::find(path.begin(), path.end(), TilePos{2, 1}), path.end());
    EXPECT_EQ(path.back(), (TilePos{4, 1}));
}

TEST_F(LoadTest, TheRandomGeneratorGoesOnWithItsOwnStream) {
    // The twin repeats what SetUp does with ids: the same second argument and two spawns. The load
    // must neither draw from the generator nor restart it, so both worlds give the same next id.
    // Another spawn in SetUp needs its match here.
    GameWorld twin = make_test_world(Events{}, 3);
    twin.cartographer().create_map("map_old", 5, 5);
    twin.spawn_raw(Position{1, 1, "map_old"});
    twin.spawn_raw(Position{2, 2, "map_old"});
    ASSERT_TRUE(load(doc(R"({"id":"a"})")).ok());
    EXPECT_EQ(world.new_id(), twin.new_id());
}

}  // namespace
