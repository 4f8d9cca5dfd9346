/*
 * Checks the catalogue queries (buildables, plantables, recipes) and the workshop and pawn
 * commands by sending client messages through the real command dispatcher. A small hand-built
 * registry feeds the world of a shared fixture, in which connection 1 plays as "ann". Each test
 * spawns the entities it needs, sends messages through the fixture and compares the replies.
 * Editing tests also inspect components, captured log lines and the world's set of changed
 * entities. A separate table test covers the id shortening.
 */
#include "base/metrics.hpp"
#include "common/world_internals.hpp"
#include "commands/save.hpp"
#include "commands/commands.hpp"

#include "base/bounded_queue.hpp"
#include "commands_fixture.hpp"
#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "text_escape.hpp"
#include "world/catalogue.hpp"
#include "world/core/game_world.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The sprite is the same for each entity, 3 and 4, and differs from most sizes used here, so a row
// that mixed up its sprite and size columns would usually fail to match.
EntityDef def(std::string id, std::uint32_t render_w, std::uint32_t render_h) {
    EntityDef d;
    d.id = id;
    d.display_name = "The " + id;
    d.sprite = SpriteRef{3, 4};
    d.render = RenderDef{render_w, render_h, 1};
    return d;
}

// Each entity covers one case of the row building, and the expected rows below are derived from
// these numbers. Changing a value here means changing the matching row in the tests.
Registry catalogue_registry() {
    Registry r;
    auto house = def("House", 3, 3);
    house.buildable = BuildableDef{{ItemCount{"Log", 10, std::nullopt}}, 50.0, true, std::nullopt, std::nullopt,
                                   std::nullopt, false};
    auto shed = def("Shed", 2, 3);  // an interior size without an interior counts for nothing
    shed.buildable = BuildableDef{{}, 10.0, false, std::nullopt, U32Pair{5, 6}, std::nullopt, true};
    auto hall = def("Hall", 2, 3);
    // Sets a size that differs from the 2 by 3 render size, to show which of the two ends up in
    // which column.
    hall.size = U32Pair{1, 1};
    hall.buildable = BuildableDef{{ItemCount{"Log", 1, std::nullopt}, ItemCount{"Stone", 2, std::nullopt}}, 5.0,
                                  true, std::nullopt, U32Pair{12, 9}, std::nullopt, false};
    auto crop = def("Crop", 1, 1);
    crop.plantable = PlantableDef{{ItemCount{"Seed", 1, std::nullopt}}, 30.0, true};
    crop.buildable = BuildableDef{};  // listed by both queries
    for (auto* d : {&house, &shed, &hall, &crop}) r.entities.emplace(d->id, *d);
    // The items carry neither a buildable nor a plantable part, so they stay out of both lists.
    // They are needed because recipe lines take their sprite and render size from these
    // definitions.
    r.entities.emplace("Log", def("Log", 1, 1));
    r.entities.emplace("Stone", def("Stone", 1, 2));
    r.entities.emplace("Seed", def("Seed", 1, 1));
    r.entities.emplace("Plank", def("Plank", 2, 1));
    // The order matters: the recipe test expects "planks" before "bricks". "bricks" names two
    // stations, so matching "bench" has to look beyond the first entry.
    r.recipes = {
        RecipeDef{"planks", "Planks", {ItemCount{"Log", 1, std::nullopt}}, {ItemCount{"Plank", 4, std::nullopt}},
                  20.0, {"bench"}},
        RecipeDef{"bricks", "Bricks", {ItemCount{"Stone", 2, std::nullopt}}, {}, 5.0, {"kiln", "bench"}},
        RecipeDef{"odd", "Odd", {}, {}, 1.0, {""}},
        RecipeDef{"case", "Case", {}, {}, 1.0, {"Bench"}},
    };
    return r;
}

class CatalogueTest : public testing::Test {
protected:
    // The body runs after all members are built, so cm exists when the client is registered. The
    // name entered for connection 1 is what the ownership checks compare with an entity's Owner.
    CatalogueTest() : world(catalogue_registry(), Events{}, ChaCha12::from_seed_u64(5)) {
        rx = register_client(cm, 1);
        cm.players[1] = "ann";
    }

    // Sends one message as connection 1 and drains its receiver, so the result holds just what
    // this message produced. An empty result means the command sent this client no reply.
    std::vector<ServerMessage> run(ClientMessage::Value message) {
        commands::process_message(1, ClientMessage{std::move(message)}, world, cm, saves, metrics);
        return take_all(rx);
    }
    // Builds a whole reply list, so comparing with it also proves that nothing was sent besides
    // the error.
    static std::vector<ServerMessage> error(std::string text) { return {ServerMessage::Error{std::move(text)}}; }

    GameWorld world;
    ConnectionManager cm;
    base::metrics::MetricsState metrics;
    commands::SaveService saves{commands::no_save_folder()};
    OutboundReceiver rx;
};

TEST_F(CatalogueTest, BuildableRows) {
    auto got = run(ClientMessage::GetBuildables{});
    ASSERT_EQ(got.size(), 1u);
    const auto* list = got[0].get_if<ServerMessage::BuildableList>();
    ASSERT_NE(list, nullptr);
    // Keyed by id so that the checks don't depend on the order of the list.
    std::map<std::string, BuildableInfo> rows;
    for (const auto& row : list->items) rows.emplace(row.id, row);
    ASSERT_EQ(rows.size(), 4u);
    using P = ItemCountPair;
    // House sets no size of its own, so the render size 3 by 3 fills both size pairs. It has an
    // interior but no interior size, which gives the default of 8 by 10.
    EXPECT_EQ(rows.at("House"), (BuildableInfo{"House", "The House", {P{EntityType("Log"), 10}}, 3, 3, true, 8, 10,
                                               3, 4, 3, 3, false}));
    // The 5 by 6 given for Shed is dropped because its interior flag is false, leaving 0 by 0.
    EXPECT_EQ(rows.at("Shed"), (BuildableInfo{"Shed", "The Shed", {}, 2, 3, false, 0, 0, 3, 4, 2, 3, true}));
    // Hall keeps its own size of 1 by 1 next to the render size of 2 by 3, and its given interior
    // of 12 by 9 replaces the default.
    EXPECT_EQ(rows.at("Hall"), (BuildableInfo{"Hall", "The Hall", {P{EntityType("Log"), 1}, P{EntityType("Stone"), 2}},
                                              1, 1, true, 12, 9, 3, 4, 2, 3, false}));
    EXPECT_TRUE(rows.contains("Crop"));

    GameWorld bare(Registry{}, Events{}, ChaCha12::from_seed_u64(1));
    EXPECT_TRUE(world::catalogue::buildables(bare).empty());
}

TEST_F(CatalogueTest, PlantableRows) {
    auto got = run(ClientMessage::GetPlantables{});
    ASSERT_EQ(got.size(), 1u);
    // Only Crop has a plantable part. Without a size of its own it shows 1 by 1 from its render
    // size twice, around the sprite 3 and 4.
    EXPECT_EQ(got[0], (ServerMessage{ServerMessage::PlantableList{
                          {PlantableInfo{"Crop", "The Crop", {ItemCountPair{EntityType("Seed"), 1}}, 1, 1, 3, 4, 1, 1,
                                         true}}}}));
}

TEST_F(CatalogueTest, RecipesOfAWorkshop) {
    auto [bench, bench_id] = world.spawn_raw(Position{1, 1, "map_ann"}, Workshop{"bench", 0, 5});
    auto [plain, plain_id] = world.spawn_raw(Position{2, 1, "map_ann"});
    // Despite the variable's name the station is "forge", which no recipe lists. With "kiln" it
    // would be offered "bricks".
    auto [kiln, kiln_id] = world.spawn_raw(Position{3, 1, "map_ann"}, Workshop{"forge", 0, 5});

    auto got = run(ClientMessage::GetRecipes{bench_id});
    ASSERT_EQ(got.size(), 1u);
    const auto* list = got[0].get_if<ServerMessage::RecipeList>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->recipes.size(), 2u);  // file order; "Bench" does not match "bench"
    // Each line joins the recipe's count with the item's definition: Log is count 1, sprite 3 and
    // 4, render size 1 by 1, while Plank is count 4 and 2 by 1.
    EXPECT_EQ(list->recipes[0], (RecipeInfo{"planks", "Planks", {RecipeItemLine{"Log", 1, 3, 4, 1, 1}},
                                            {RecipeItemLine{"Plank", 4, 3, 4, 2, 1}}, 20.0}));
    EXPECT_EQ(list->recipes[1].id, "bricks");
    EXPECT_EQ(list->recipes[1].inputs, (std::vector<RecipeItemLine>{{"Stone", 2, 3, 4, 1, 2}}));

    // An entity without a Workshop is not an error: it is answered with a list holding just "odd".
    auto no_workshop = run(ClientMessage::GetRecipes{plain_id});
    ASSERT_EQ(no_workshop.size(), 1u);
    ASSERT_EQ(no_workshop[0].get_if<ServerMessage::RecipeList>()->recipes.size(), 1u);
    EXPECT_EQ(no_workshop[0].get_if<ServerMessage::RecipeList>()->recipes[0].id, "odd");
    // A station without recipes still gets a reply, an empty list, whereas an unknown id gets an
    // error.
    EXPECT_EQ(run(ClientMessage::GetRecipes{kiln_id}), (std::vector<ServerMessage>{ServerMessage::RecipeList{}}));
    EXPECT_EQ(run(ClientMessage::GetRecipes{"nope"}), error("Workshop not found"));
}

TEST_F(CatalogueTest, QueueRecipe) {
    auto [bench, bench_id] = world.spawn_raw(Position{1, 1, "map_ann"}, Owner{"ann"}, Workshop{"bench", 0, 5},
                                             WorkshopState{});
    auto [foreign, foreign_id] = world.spawn_raw(Position{2, 1, "map_ann"}, Owner{"bob"}, Workshop{"bench", 0, 5},
                                                 WorkshopState{});
    auto [stateless, stateless_id] = world.spawn_raw(Position{3, 1, "map_ann"}, Owner{"ann"}, Workshop{"bench", 0, 5});
    // Starts from an empty set, so the final check sees only what the commands marked.
    WorldInternals::changed(world).clear();

    EXPECT_EQ(run(ClientMessage::QueueRecipe{"nope", "planks"}), error("Workshop not found"));
    EXPECT_EQ(run(ClientMessage::QueueRecipe{foreign_id, "planks"}), error("Not your workshop"));
    logging::Capture cap;
    // A workshop without WorkshopState is skipped silently: no reply, no log line and, by the last
    // check, no change mark.
    EXPECT_TRUE(run(ClientMessage::QueueRecipe{stateless_id, "planks"}).empty());
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_TRUE(run(ClientMessage::QueueRecipe{bench_id, "planks"}).empty());
    // The recipe id is not looked up, so an unknown one is queued and logged like any other.
    EXPECT_TRUE(run(ClientMessage::QueueRecipe{bench_id, "no such recipe"}).empty());
    EXPECT_EQ(cap.lines(), (Lines{"[game] Recipe 'planks' queued", "[game] Recipe 'no such recipe' queued"}));
    EXPECT_EQ(world.store.get<WorkshopState>(bench)->queue, (std::vector<std::string>{"planks", "no such recipe"}));
    // The count on Workshop must stay in step with the queue in WorkshopState: two entries, so 0
    // becomes 2.
    EXPECT_EQ(world.store.get<Workshop>(bench)->queue_count, 2u);
    EXPECT_EQ(WorldInternals::changed(world), EntitySet{bench});
}

TEST_F(CatalogueTest, SetWorkPreferences) {
    auto [pawn, pawn_id] = world.spawn_raw(Position{1, 1, "map_ann"}, Owner{"ann"}, WorkPreferences::make_default());
    auto [bare, bare_id] = world.spawn_raw(Position{2, 1, "map_ann"}, Owner{"ann"});
    auto [other, other_id] = world.spawn_raw(Position{3, 1, "map_ann"}, Owner{"bob"}, WorkPreferences{});
    WorldInternals::changed(world).clear();

    EXPECT_EQ(run(ClientMessage::SetWorkPreferences{"nope", {}}), error("Entity not found"));
    EXPECT_EQ(run(ClientMessage::SetWorkPreferences{other_id, {{"Chop", 1}}}), error("You don't own that entity"));
    logging::Capture cap;
    EXPECT_TRUE(run(ClientMessage::SetWorkPreferences{pawn_id, {{"Chop", 9}, {"Mine", 0}}}).empty());
    // Priorities are capped at 5, so 9 becomes 5 while 0 is kept. The stored map holds exactly the
    // pairs sent, not a merge with the defaults.
    EXPECT_EQ(world.store.get<WorkPreferences>(pawn)->preferences,
              (FlatMap<std::string, std::uint32_t>{{"Chop", 5}, {"Mine", 0}}));
    // Without the component nothing is stored and none is added, yet the command still logs and
    // marks the entity as changed.
    EXPECT_TRUE(run(ClientMessage::SetWorkPreferences{bare_id, {{"Chop", 2}}}).empty());
    EXPECT_FALSE(world.store.has<WorkPreferences>(bare));
    EXPECT_EQ(cap.lines(), (Lines{"[game] WorkPreferences updated for '" + pawn_id.substr(0, 8) + "'",
                                  "[game] WorkPreferences updated for '" + bare_id.substr(0, 8) + "'"}));
    EXPECT_EQ(WorldInternals::changed(world), (EntitySet{pawn, bare}));
}

TEST_F(CatalogueTest, UpdateWorkshopRadius) {
    auto [bench, bench_id] = world.spawn_raw(Position{1, 1, "map_ann"}, Owner{"ann"}, Workshop{"bench", 0, 5});
    auto [rock, rock_id] = world.spawn_raw(Position{2, 1, "map_ann"}, Owner{"ann"});
    auto [foreign, foreign_id] = world.spawn_raw(Position{3, 1, "map_ann"}, Owner{"bob"});
    WorldInternals::changed(world).clear();

    EXPECT_EQ(run(ClientMessage::UpdateWorkshopRadius{"nope", 3}), error("Entity not found"));
    // This entity has no Workshop either, so the reply shows that ownership is tested before the
    // component.
    EXPECT_EQ(run(ClientMessage::UpdateWorkshopRadius{foreign_id, 3}), error("Not your workshop"));
    EXPECT_EQ(run(ClientMessage::UpdateWorkshopRadius{rock_id, 3}), error("Not a workshop"));
    EXPECT_TRUE(WorldInternals::changed(world).empty());
    logging::Capture cap;
    // The radius is capped at 50, so 1000 is stored as 50 and 7 passes unchanged. The log line
    // reports the stored value, not the requested one.
    EXPECT_TRUE(run(ClientMessage::UpdateWorkshopRadius{bench_id, 1000}).empty());
    EXPECT_EQ(world.store.get<Workshop>(bench)->pickup_radius, 50u);
    EXPECT_TRUE(run(ClientMessage::UpdateWorkshopRadius{bench_id, 7}).empty());
    EXPECT_EQ(world.store.get<Workshop>(bench)->pickup_radius, 7u);
    const std::string short_bench = bench_id.substr(0, 8);
    EXPECT_EQ(cap.lines(), (Lines{"[game] Workshop '" + short_bench + "' pickup_radius set to 50",
                                  "[game] Workshop '" + short_bench + "' pickup_radius set to 7"}));
    EXPECT_EQ(WorldInternals::changed(world), EntitySet{bench});
}

TEST_F(CatalogueTest, EditsBeforeConnectFailTheOwnerTest) {
    // Without a player name the connection owns nothing, so even ann's bench is refused. The
    // entity exists, so these errors come from the owner test and not from the lookup.
    cm.players.erase(1);
    auto [bench, bench_id] = world.spawn_raw(Position{1, 1, "map_ann"}, Owner{"ann"}, Workshop{"bench", 0, 5},
                                             WorkshopState{});
    EXPECT_EQ(run(ClientMessage::QueueRecipe{bench_id, "planks"}), error("Not your workshop"));
    EXPECT_EQ(run(ClientMessage::SetWorkPreferences{bench_id, {}}), error("You don't own that entity"));
    EXPECT_EQ(run(ClientMessage::UpdateWorkshopRadius{bench_id, 1}), error("Not your workshop"));
}

TEST(ShortId, Table) {
    EXPECT_EQ(short_id("1ff2e763-adba-fcd3"), "1ff2e763");
    EXPECT_EQ(short_id("abc"), "abc");
    EXPECT_EQ(short_id(""), "");
    // Length is counted in characters, not bytes: nine two-byte UTF-8 characters are cut to eight,
    // which is 16 bytes. A cut at 8 bytes would leave four.
    EXPECT_EQ(short_id("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"),
              "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
}

}  // namespace
