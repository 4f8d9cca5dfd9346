/*
 * Places building blueprints for a player and finishes them, then checks the components, map
 * tiles, doors and log lines that result. A small set of definitions, most of them made for one
 * branch of the rules, goes into a seeded world that runs the real blocking and movement cost
 * handlers plus a recording validator for floor plans. The fixture holds that world as w. Its
 * helpers place a blueprint with create_construction, complete it with finalize_construction and
 * read the outcome back from the entity store and the cartographer. The helpers work on w alone,
 * so a test that needs another world swaps it in first.
 */
#include "commands/editing.hpp"
#include "common/world_internals.hpp"
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/buildings.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "entity_types.hpp"
#include "events/blocking.hpp"
#include "events/movement_cost.hpp"
#include "interior_layout.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "world/core/area_index.hpp"
#include "world/cartographer.hpp"
#include "world/construction.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"
#include "world/layout_plan.hpp"
#include "world/portals.hpp"
#include "world/serialize.hpp"
#include "world/world_fixture.hpp"

namespace {

using spawn_test::thing_def;
using Lines = std::vector<std::string>;

BuildableDef buildable(std::vector<ItemCount> requirements = {{"Log", 4, std::nullopt}}) {
    BuildableDef b;
    b.requirements = std::move(requirements);
    b.work_required = 60.0;
    return b;
}

// The sprite (14, 2) is what a finished building shows; a blueprint shows (28, 2) instead, so a
// test can tell the two states apart by Render. The w and h given here are the drawn size, which
// also decides the Size and the blocked tiles of the finished building, whatever def.size says.
EntityDef building(std::string id, std::uint32_t w = 1, std::uint32_t h = 1) {
    EntityDef def = thing_def(std::move(id));
    def.sprite = SpriteRef{14, 2};
    def.render = RenderDef{w, h, 4};
    def.buildable = buildable();
    return def;
}

// Without a size the interior falls back to 8 x 10, which is why the Hut and the House end up with
// maps of the same dimensions.
EntityDef interior_building(std::string id, std::optional<U32Pair> size) {
    EntityDef def = building(std::move(id));
    def.buildable->creates_interior = true;
    def.buildable->interior_size = size;
    return def;
}

// Changing a definition here changes expected numbers further down: footprints, door tiles, wall
// counts and sprites are written out in the tests, not computed from these values.
std::vector<EntityDef> definitions() {
    std::vector<EntityDef> defs;

    EntityDef bench = building("Workbench", 2, 1);
    bench.blocking = true;
    bench.size = U32Pair{2, 1};
    bench.workshop = "carpentry";
    bench.buildable->requirements = {{"Log", 4, std::nullopt}, {"Stone", 2, std::nullopt}};
    defs.push_back(bench);

    // Defined as blocking on purpose: finishing a bed takes the blocking away again, and the test
    // could not show that if the definition did not ask for it.
    EntityDef bed = building("Bed");
    bed.blocking = true;
    bed.sleepable = SleepableDef{1.5};
    defs.push_back(bed);

    // Blocking for the same reason as the bed. The three sprite pairs become the growth stages, so
    // the finished hedge starts at stage 0 of 3.
    EntityDef hedge = building("Hedge");
    hedge.blocking = true;
    hedge.growable = GrowableDef{5.0, {{1, 2}, {2, 2}, {3, 2}}, std::nullopt};
    defs.push_back(hedge);

    // Carries four unrelated extras at once. Three of them reach the finished entity; harvestable
    // does not, and it is set here so that its absence means something.
    EntityDef totem = building("Totem");
    totem.leisure_item = LeisureItemDef{2.0};
    totem.choppable = ChoppableDef{30};
    totem.mineable = MineableDef{40};
    totem.harvestable = HarvestableDef{10};
    defs.push_back(totem);

    // The offset is added to the building's own tile: a platform at (7, 8) opens its portal at (8,
    // 8).
    EntityDef platform = building("Platform");
    platform.buildable->portal_offset = I32Pair{1, 0};
    defs.push_back(platform);

    EntityDef big = building("Big", 2, 2);  // drawn 2 x 2, defined as 3 x 3
    big.blocking = true;
    big.size = U32Pair{3, 3};
    big.movement_cost = MovementCostDef{3};
    defs.push_back(big);

    EntityDef shrink = building("Shrink", 1, 1);  // drawn 1 x 1, defined as 2 x 2
    shrink.blocking = true;
    shrink.size = U32Pair{2, 2};
    shrink.movement_cost = MovementCostDef{5};
    defs.push_back(shrink);

    // The door offset (1, 2) lies just below the two rows the house covers. Placed at (5, 5) it
    // fills x 5 to 7 and y 5 to 6, and its outer door lands on (6, 7).
    EntityDef house = interior_building("House", U32Pair{8, 10});
    house.sprite = SpriteRef{16, 2};
    house.render = RenderDef{3, 2, 4};
    house.blocking = true;
    house.size = U32Pair{3, 2};
    house.buildable->door_offset = I32Pair{1, 2};
    defs.push_back(house);

    // Has neither an interior size nor a door offset, so it exercises both defaults: an 8 x 10
    // interior and a door one tile below the building.
    EntityDef hut = interior_building("Hut", std::nullopt);
    hut.leisure_item = LeisureItemDef{1.5};
    hut.workshop = "never";  // an interior building gets no workshop
    defs.push_back(hut);

    // In a map one or two tiles wide each tile of the bottom row is a corner, so a door in that
    // row has no permitted place and the blueprint is refused.
    defs.push_back(interior_building("Narrow1", U32Pair{1, 6}));
    defs.push_back(interior_building("Narrow2", U32Pair{2, 6}));
    // One definition has a zero width and the other a zero height, so a check that looked at just
    // one of the two would be caught.
    defs.push_back(interior_building("Flat", U32Pair{0, 5}));
    defs.push_back(interior_building("Low", U32Pair{5, 0}));

    // Finishing an interior looks this definition up by its id to build the walls, so the id must
    // stay exactly as written. It has no buildable part, as players do not place it themselves.
    EntityDef wall = thing_def("InteriorWall", "Wall");
    wall.sprite = SpriteRef{27, 2};
    wall.render = RenderDef{1, 1, 4};
    wall.blocking = true;
    defs.push_back(wall);

    // Both buildable and plantable. The plantable part decides, so construction refuses it
    // although the buildable part is present.
    EntityDef crop = building("Crop");
    crop.plantable = PlantableDef{{}, 10.0, false};
    defs.push_back(crop);

    // Exists but is not buildable, and gets the same refusal as an id that is not defined at all.
    defs.push_back(thing_def("Rock"));
    return defs;
}

// The validator is registered as a plain function pointer and cannot capture the fixture, so its
// switch and its record are globals. They outlive a single test, which is why SetUp resets both.
bool g_reject = false;
std::vector<ValidateInteriorLayoutData> g_validated;
// A handler answers by writing into the payload. The copy is recorded before the answer is set, so
// an entry in g_validated shows the data as it arrived, with rejected still false even when
// g_reject is on.
void validator(GameWorld&, EntityHandle, Payload p) {
    if (auto* data = p.get<ValidateInteriorLayoutData>()) {
        g_validated.push_back(*data);
        if (g_reject) data->rejected = true;
    }
}

Events handlers() {
    Events ev;
    events::blocking::register_handlers(ev);
    events::movement_cost::register_handlers(ev);
    ev.add_handler(Event::ValidateInteriorLayout, "Test", &validator);
    return ev;
}

// The fixed seed makes the drawn ids repeat from world to world, which the test about a taken
// interior id relies on. The display name matters too: the inner door of a building is labelled
// with it.
GameWorld make_world(std::vector<EntityDef> defs = definitions(), std::uint64_t seed = 3) {
    GameWorld w = spawn_test::make_world(defs, seed, {}, handlers());
    Carte& map = w.cartographer().create_map("map_ann", 30, 30);
    map.display_name = "Ann's Isle";
    map.owner_id = "ann";
    return w;
}

// Members are built in the order they are declared, so quiet is already capturing when make_world
// runs for w. Keep quiet above w.
class ConstructionTest : public testing::Test {
protected:
    void SetUp() override {
        g_reject = false;
        g_validated.clear();
    }

    // A blueprint placed by ann and finalized at once.
    EntityHandle built(const char* def, std::int32_t x, std::int32_t y,
                       std::optional<InteriorLayout> layout = std::nullopt) {
        const EntityHandle e = place(def, x, y, std::move(layout));
        world::construction::finalize_construction(w, e);
        return e;
    }
    // Meant for blueprints that are expected to be accepted. create_construction does not hand
    // back the entity, so the helper walks the blueprints and keeps the last one visited; with
    // several in the world this depends on the store visiting the newest last.
    EntityHandle place(const char* def, std::int32_t x, std::int32_t y,
                       std::optional<InteriorLayout> layout = std::nullopt) {
        const std::size_t before = w.store.size();
        auto placed = world::construction::create_construction(w, "ann", "map_ann", def, x, y, std::move(layout));
        EXPECT_TRUE(placed.ok()) << (placed.ok() ? "" : commands::blueprint_refusal_text(placed.error(), def));
        // Greater than, not exactly one more: placing can also create the faction entity of the
        // player, as it does for the first blueprint in an empty world.
        EXPECT_GT(w.store.size(), before);
        std::optional<EntityHandle> newest;
        w.store.each<UnderConstruction>([&](EntityHandle e, const UnderConstruction&) { newest = e; });
        return *newest;
    }
    std::vector<EntityHandle> with_teleporter() const { return w.store.query<Teleporter>(); }
    // Returns a set of tiles, so two walls on one tile would look like one. Tests that care about
    // duplicates compare the number of Blocking components as well.
    std::set<TilePos> walls_in(const std::string& area) const {
        std::set<TilePos> out;
        w.store.each<Position, EntityType>([&](EntityHandle, const Position& p, const EntityType& t) {
            if (p.area == area && t.id == "InteriorWall") out.emplace(p.x, p.y);
        });
        return out;
    }
    // Keys have the form area|x|y. Searching backwards from position 0 is a prefix test, and the
    // added bar keeps an area such as map_ann from also matching one whose name merely begins with
    // map_ann.
    std::vector<std::string> blocked_in(const std::string& area) const {
        std::vector<std::string> out;
        for (const auto& key : w.cartographer().blocked_keys()) {
            if (key.rfind(area + "|", 0) == 0) out.push_back(key);
        }
        return out;
    }
    // The blocked set as a load computes it (every blocking footprint, minus the portal ends), which
    // replaces the world's own.
    std::vector<std::string> blocked_as_a_load_computes() {
        // Start from nothing, so that a stale tile left behind by finishing a building cannot
        // survive into the result and hide a difference.
        w.cartographer().clear_blocked();
        NoData none;
        for (EntityHandle e : w.store.query<Blocking, Position>()) events::blocking::on_create(w, e, Payload(none));
        // The portal ends come after the footprints: in the other order, a footprint covering an
        // end would leave that tile blocked.
        for (const auto& edge : w.cartographer().portals) {
            w.cartographer().set_blocking(edge.area_a, edge.pos_a.first, edge.pos_a.second);
            w.cartographer().set_blocking(edge.area_b, edge.pos_b.first, edge.pos_b.second);
        }
        return w.cartographer().blocked_keys();
    }
    // Returns the first map that is not map_ann, so it is unambiguous only while the world holds a
    // single interior. An empty string means there is none.
    std::string interior_area() const {
        for (const auto& [id, map] : w.cartographer().maps()) {
            if (id != "map_ann") return id;
        }
        return {};
    }

    logging::Capture quiet;  // tests that check lines capture their own
    GameWorld w = make_world();
};

// The size must match the House definition, or the plan is refused for its dimensions before the
// rule under test is reached.
InteriorLayout house_plan() { return interior_layout::default_interior_layout(8, 10); }
// Rows come first in walls, so tile (x, y) is walls[y][x]. Nothing is checked here, which lets a
// test put a wall on the door or the door outside the map; x and y of a wall must still lie within
// 8 x 10.
InteriorLayout house_plan_with(std::initializer_list<TilePos> walls, std::uint32_t door_x = 4,
                               std::uint32_t door_y = 9) {
    InteriorLayout l = house_plan();
    for (auto [x, y] : walls) l.walls[y][x] = true;
    l.door_x = door_x;
    l.door_y = door_y;
    return l;
}

// An empty layout means the caller sent no plan, in which case the default one for the definition
// is used and checked.
struct RefusalCase {
    const char* def;
    std::optional<InteriorLayout> layout;
    std::string error;
};

// Several cases break two rules at once, and the expected text shows which check comes first. A
// short row is reported before a door at x 99, a corner door before the wall under it, and a wall
// on the perimeter before floor that cannot be reached. Reordering the checks changes these
// messages.
TEST_F(ConstructionTest, CreateConstructionChecksInOrder) {
    InteriorLayout short_rows = house_plan();
    short_rows.walls.pop_back();
    InteriorLayout short_row = house_plan();
    short_row.walls[3].pop_back();
    InteriorLayout short_row_bad_door = short_row;
    short_row_bad_door.door_x = 99;
    // Columns 0 and 7 are outer walls, so walls at x 1 to 6 close row 4 completely. Rows 1 to 3
    // are then cut off from the door at (4, 9).
    InteriorLayout cut = house_plan_with({{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}});
    // The other two neighbours of (1, 1) belong to the outer ring, so the refusal shows that floor
    // is followed in four directions and not diagonally.
    InteriorLayout diagonal = house_plan_with({{2, 1}, {1, 2}});  // (1, 1) touches the rest at a corner only

    const RefusalCase cases[] = {
        {"Nope", std::nullopt, "Unknown buildable: Nope"},
        {"Crop", std::nullopt, "'Crop' is planted via the plant menu, not construction"},
        {"Crop", house_plan(), "'Crop' is planted via the plant menu, not construction"},
        {"Rock", std::nullopt, "Unknown buildable: Rock"},
        {"Workbench", house_plan(), "Interior layout is only for buildings with an interior"},
        {"Narrow1", std::nullopt, "interior door cannot be on a map corner"},
        {"Narrow2", std::nullopt, "interior door cannot be on a map corner"},
        {"Flat", std::nullopt, "interior dimensions must be positive"},
        {"Low", std::nullopt, "interior dimensions must be positive"},
        {"Flat", house_plan(), "interior dimensions must be positive"},
        {"House", short_rows, "walls height 9 does not match interior height 10"},
        {"House", short_row, "walls row 3 width 7 does not match interior width 8"},
        {"House", short_row_bad_door, "walls row 3 width 7 does not match interior width 8"},
        {"House", house_plan_with({}, 8, 9), "interior door out of bounds"},
        {"House", house_plan_with({}, 4, 10), "interior door out of bounds"},
        {"House", house_plan_with({}, 3, 3), "interior door must be on the outer edge of the interior map"},
        {"House", house_plan_with({}, 0, 9), "interior door cannot be on a map corner"},
        {"House", house_plan_with({}, 7, 0), "interior door cannot be on a map corner"},
        {"House", house_plan_with({{4, 9}}), "interior door cannot overlap a wall"},
        {"House", house_plan_with({{0, 9}}, 0, 9), "interior door cannot be on a map corner"},
        {"House", house_plan_with({{0, 3}}), "walls cannot be placed on the outer perimeter (default walls)"},
        {"House", house_plan_with({{7, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}),
         "walls cannot be placed on the outer perimeter (default walls)"},
        {"House", cut, "not all interior floor is reachable from the door (check walls)"},
        {"House", diagonal, "not all interior floor is reachable from the door (check walls)"},
    };
    // The cases share one world, so the empty store after each of them also shows that the earlier
    // refusals left nothing behind.
    for (const auto& c : cases) {
        auto result = world::construction::create_construction(w, "ann", "map_ann", c.def, 1, 1, c.layout);
        ASSERT_FALSE(result.ok()) << c.def;
        EXPECT_EQ(commands::blueprint_refusal_text(result.error(), c.def), c.error) << c.def;
        EXPECT_EQ(w.store.size(), 0u) << "nothing changed, not even the faction: " << c.error;
        EXPECT_TRUE(WorldInternals::changed(w).empty());
    }
    // The validation event is raised only once the built-in checks have passed, so handlers do not
    // see a malformed plan.
    EXPECT_TRUE(g_validated.empty());
}

// The faction is an entity of its own, registered under the player's id, and the blueprint points
// to it through FactionMember. The test starts from an empty store, so placing the blueprint must
// have created it.
TEST_F(ConstructionTest, BlueprintIsPlacedForThePlayersFaction) {
    logging::Capture cap;
    ASSERT_TRUE(world::construction::create_construction(w, "ann", "map_ann", "Workbench", 3, 4, std::nullopt).ok());
    const auto blueprints = w.store.query<UnderConstruction>();
    ASSERT_EQ(blueprints.size(), 1u);
    const EntityHandle b = blueprints[0];

    EXPECT_EQ(*w.store.get<Position>(b), (Position{3, 4, "map_ann"}));
    // Only the sprite is special to a blueprint. The drawn size 2 x 1 and the last value come from
    // the definition.
    EXPECT_EQ(*w.store.get<Render>(b), (Render{28, 2, 2, 1, 4}));
    EXPECT_EQ(*w.store.get<Name>(b), (Name{"Workbench (building)", "Workbench", ""}));
    EXPECT_EQ(*w.store.get<UnderConstruction>(b),
              (UnderConstruction{0.0, {{EntityType("Log"), 4}, {EntityType("Stone"), 2}}}));
    EXPECT_EQ(w.store.get<Owner>(b)->id, "ann");
    ASSERT_TRUE(w.store.has<FactionMember>(b));
    EXPECT_EQ(w.store.get<Faction>(w.store.get<FactionMember>(b)->faction)->id, "ann");
    EXPECT_EQ(w.entity_by_id("ann"), w.store.get<FactionMember>(b)->faction);
    EXPECT_FALSE(w.store.has<Workshop>(b)) << "a blueprint does not work yet";
    EXPECT_FALSE(w.store.has<InteriorLayout>(b));
    EXPECT_TRUE(WorldInternals::changed(w).contains(b));
    EXPECT_EQ(cap.lines(), (Lines{"[game] Blueprint 'Workbench' placed at (3,4) in 'map_ann'"}));
    EXPECT_TRUE(g_validated.empty()) << "only a floor plan is validated";

    const SerializedEntity shown = world::serialize::serialize_entity(w, b);
    EXPECT_EQ(shown.entity_type, EntityType("Workbench"));
    EXPECT_TRUE(shown.under_construction.has_value());
    EXPECT_EQ(shown.owner_id, "ann");
}

TEST_F(ConstructionTest, InteriorBlueprintCarriesItsFloorPlan) {
    // No plan is sent, yet the default one is stored on the blueprint, so finishing can read the
    // plan from the entity in either case.
    const EntityHandle plain = place("Hut", 1, 1);
    EXPECT_EQ(*w.store.get<InteriorLayout>(plain), interior_layout::default_interior_layout(8, 10));
    EXPECT_EQ(w.store.get<InteriorLayout>(plain)->door_x, 4u);
    EXPECT_EQ(w.store.get<InteriorLayout>(plain)->door_y, 9u);

    // A door on the left edge at (0, 5) is valid, since the rule asks for an edge tile that is not
    // a corner and not for the bottom row.
    const InteriorLayout custom = house_plan_with({{2, 2}, {3, 2}}, 0, 5);
    const EntityHandle house = place("House", 10, 10, custom);
    EXPECT_EQ(*w.store.get<InteriorLayout>(house), custom);
    // Two entries for two blueprints: the default plan of the hut goes through the handlers just
    // like a custom one.
    ASSERT_EQ(g_validated.size(), 2u);
    EXPECT_EQ(g_validated[1].layout, custom);
    EXPECT_EQ(g_validated[1].interior_w, 8u);
    EXPECT_EQ(g_validated[1].interior_h, 10u);
    EXPECT_FALSE(g_validated[1].rejected);
    EXPECT_TRUE(world::serialize::serialize_entity(w, house).interior_layout.has_value());
}

// A handler can refuse only after the blueprint entity exists, so this path has to undo work,
// unlike the built-in checks, which leave the store empty. The removal is queued with its area,
// and the entity stays in the store until the queue is handled.
TEST_F(ConstructionTest, RejectedFloorPlanDestroysTheBlueprint) {
    g_reject = true;
    auto result = world::construction::create_construction(w, "ann", "map_ann", "House", 2, 2, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(commands::blueprint_refusal_text(result.error(), "House"), "Interior layout rejected");
    ASSERT_EQ(WorldInternals::pending_despawns(w).size(), 1u);
    EXPECT_EQ(w.areas().name_of(WorldInternals::pending_despawns(w)[0].area), "map_ann");
    EXPECT_TRUE(w.store.has<UnderConstruction>(WorldInternals::pending_despawns(w)[0].entity)) << "removed at the next broadcast";
}

TEST_F(ConstructionTest, FinishedWorkshop) {
    const EntityHandle b = place("Workbench", 3, 4);
    // Placing has already marked the blueprint as changed. Clearing the marks makes the later
    // check prove that finishing marks it too.
    WorldInternals::changed(w).clear();
    logging::Capture cap;
    world::construction::finalize_construction(w, b);

    EXPECT_EQ(*w.store.get<Render>(b), (Render{14, 2, 2, 1, 4}));
    EXPECT_EQ(*w.store.get<Name>(b), (Name{"Workbench", "Workbench", ""}));
    EXPECT_FALSE(w.store.has<UnderConstruction>(b));
    EXPECT_EQ(*w.store.get<Size>(b), (Size{2, 1}));
    EXPECT_EQ(*w.store.get<Workshop>(b), (Workshop{"carpentry", 0, 0}));
    EXPECT_EQ(*w.store.get<WorkshopState>(b), WorkshopState{});
    EXPECT_TRUE(w.store.has<Blocking>(b));
    EXPECT_TRUE(WorldInternals::changed(w).contains(b));
    // The drawn size 2 x 1 at (3, 4) covers x 3 and 4 in row 4, and nothing else on the map
    // blocks.
    EXPECT_EQ(blocked_in("map_ann"), (std::vector<std::string>{"map_ann|3|4", "map_ann|4|4"}));
    EXPECT_EQ(cap.lines(), (Lines{"[world] Construction 'Workbench' finalized at (3,4)"}));

    const SerializedEntity shown = world::serialize::serialize_entity(w, b);
    EXPECT_EQ(shown.entity_type, EntityType("Workbench"));
    EXPECT_EQ(shown.workshop, (Workshop{"carpentry", 0, 0}));
    EXPECT_FALSE(shown.under_construction.has_value());
    EXPECT_EQ(shown.render, (Render{14, 2, 2, 1, 4}));
    EXPECT_EQ(shown.blocking, true);
}

TEST_F(ConstructionTest, FinishedBedAndHedgeStopBlocking) {
    const EntityHandle bed = built("Bed", 2, 2);
    EXPECT_EQ(*w.store.get<Sleepable>(bed), (Sleepable{1.5}));
    EXPECT_FALSE(w.store.has<Blocking>(bed));
    EXPECT_FALSE(w.cartographer().is_blocking("map_ann", 2, 2));
    EXPECT_FALSE(world::serialize::serialize_entity(w, bed).blocking.has_value());
    EXPECT_EQ(world::serialize::serialize_entity(w, bed).sleepable, (Sleepable{1.5}));

    const EntityHandle hedge = built("Hedge", 4, 2);
    EXPECT_FALSE(w.store.has<Blocking>(hedge));
    EXPECT_FALSE(w.cartographer().is_blocking("map_ann", 4, 2));
    // The 5.0 is taken from the definition, and the final 3 is the number of growth sprites it
    // lists.
    EXPECT_EQ(*w.store.get<Growable>(hedge), (Growable{0.0, 5.0, 0, 3}));
    EXPECT_EQ(w.store.get<GrowthSprites>(hedge)->stages,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {2, 2}, {3, 2}}));
    // A building drawn as one tile carries no Size; the component appears only when the drawing
    // covers more than that.
    EXPECT_FALSE(w.store.has<Size>(hedge));
}

TEST_F(ConstructionTest, FinishedLeisureChoppableMineable) {
    const EntityHandle t = built("Totem", 6, 6);
    EXPECT_EQ(*w.store.get<LeisureItem>(t), (LeisureItem{2.0}));
    EXPECT_EQ(*w.store.get<Choppable>(t), (Choppable{30}));
    EXPECT_EQ(*w.store.get<Mineable>(t), (Mineable{40}));
    EXPECT_FALSE(w.store.has<Harvestable>(t));
    EXPECT_FALSE(w.store.has<Workshop>(t));
    const SerializedEntity shown = world::serialize::serialize_entity(w, t);
    EXPECT_EQ(shown.choppable, (Choppable{30}));
    EXPECT_EQ(shown.mineable, (Mineable{40}));
}

TEST_F(ConstructionTest, FinishedPlatformGetsAPlayerPortalAtItsOffset) {
    const EntityHandle b = place("Platform", 7, 8);
    // The tile the portal will use is blocked by hand beforehand. Otherwise it would be free
    // anyway, and the check below would not show that finishing opens it.
    w.cartographer().insert_blocked("map_ann", 8, 8);
    world::construction::finalize_construction(w, b);

    EXPECT_FALSE(w.cartographer().is_blocked_tile("map_ann", 8, 8));
    const auto portals = with_teleporter();
    ASSERT_EQ(portals.size(), 1u);
    const EntityHandle p = portals[0];
    EXPECT_EQ(*w.store.get<Position>(p), (Position{8, 8, "map_ann"}));
    EXPECT_EQ(*w.store.get<Render>(p), (Render{1, 6, 1, 1, 8}));
    // A new player portal has a label but no destination: the area is empty and the target is (0,
    // 0).
    EXPECT_EQ(*w.store.get<Teleporter>(p), (Teleporter{"", 0, 0, "Player Portal"}));
    EXPECT_EQ(w.store.get<Owner>(p)->id, "ann");
    EXPECT_EQ(*w.store.get<Name>(p), (Name{"Player Portal", "Player Portal", ""}));
    EXPECT_EQ(*w.store.get<PortalLink>(p), (PortalLink{true}));
    EXPECT_EQ(*w.store.get<PendingPortalOffers>(p), PendingPortalOffers{});
    EXPECT_TRUE(WorldInternals::changed(w).contains(p));
    EXPECT_NE(w.id_of(p), nullptr);

    const SerializedEntity shown = world::serialize::serialize_entity(w, p);
    EXPECT_EQ(shown.teleporter->label, "Player Portal");
    EXPECT_EQ(shown.portal_link, (PortalLink{true}));
    EXPECT_EQ(shown.owner_id, "ann");
    // The portal is a separate entity beside the platform, so the building itself does not
    // teleport.
    EXPECT_FALSE(w.store.has<Teleporter>(b));
}

TEST_F(ConstructionTest, FinishedInteriorBuilding) {
    const InteriorLayout custom = house_plan_with({{2, 2}, {3, 2}});
    const EntityHandle b = place("House", 5, 5, custom);
    // Kept to show at the end that finishing changes the entity in place and the building keeps
    // its id.
    const std::string building_id = *w.id_of(b);
    logging::Capture cap;
    world::construction::finalize_construction(w, b);

    // The building itself.
    EXPECT_FALSE(w.store.has<EntityType>(b));
    EXPECT_FALSE(w.store.has<UnderConstruction>(b));
    EXPECT_FALSE(w.store.has<InteriorLayout>(b));
    EXPECT_FALSE(w.store.has<Workshop>(b));
    EXPECT_EQ(*w.store.get<Size>(b), (Size{3, 2}));
    EXPECT_EQ(*w.store.get<Render>(b), (Render{16, 2, 3, 2, 4}));
    EXPECT_TRUE(WorldInternals::changed(w).contains(b));
    const SerializedEntity shown = world::serialize::serialize_entity(w, b);
    EXPECT_FALSE(shown.entity_type.has_value());
    EXPECT_FALSE(shown.interior_layout.has_value());
    EXPECT_EQ(shown.size, (Size{3, 2}));

    // The interior map.
    const std::string interior = interior_area();
    EXPECT_TRUE(std::regex_match(interior, std::regex("interior_map_ann_[0-9a-f]{8}"))) << interior;
    const Carte* map = w.cartographer().get_map(interior);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width, 8u);
    EXPECT_EQ(map->height, 10u);
    EXPECT_EQ(map->display_name, "House (Interior)");
    EXPECT_EQ(map->owner_id, "ann");

    // Walls: the ring but the door (2w + 2h - 5 of them), and the plan's two.
    std::set<TilePos> expected_walls;
    // The full ring of an 8 x 10 map has 2 * 8 + 2 * 10 - 4 = 32 tiles, and leaving out the door
    // at (4, 9) gives 31. The two walls of the plan bring the interior to 33.
    for (std::int32_t y = 0; y < 10; ++y) {
        for (std::int32_t x = 0; x < 8; ++x) {
            const bool ring = x == 0 || y == 0 || x == 7 || y == 9;
            if (ring && !(x == 4 && y == 9)) expected_walls.emplace(x, y);
        }
    }
    EXPECT_EQ(expected_walls.size(), 31u);
    expected_walls.emplace(2, 2);
    expected_walls.emplace(3, 2);
    EXPECT_EQ(walls_in(interior), expected_walls);
    // The building itself plus 33 walls. Counting components catches two walls on one tile, which
    // the set of tiles above cannot show.
    EXPECT_EQ(w.store.count<Blocking>(), 1u + 33u);
    EXPECT_EQ(blocked_in(interior).size(), 33u);
    EXPECT_FALSE(w.cartographer().is_blocking(interior, 4, 9));

    // The doors: outside below the front at (6, 7), inside at (4, 9), joined by an edge.
    const auto doors = with_teleporter();
    ASSERT_EQ(doors.size(), 2u);
    // The doors are told apart by their area, so the checks below do not depend on the order in
    // which the store returns them.
    const EntityHandle outer = w.store.get<Position>(doors[0])->area == "map_ann" ? doors[0] : doors[1];
    const EntityHandle inner = outer == doors[0] ? doors[1] : doors[0];
    EXPECT_EQ(*w.store.get<Position>(outer), (Position{6, 7, "map_ann"}));
    EXPECT_EQ(*w.store.get<Position>(inner), (Position{4, 9, interior}));
    // Each door holds the tile of the other as its target, and its label names the map it leads
    // to.
    EXPECT_EQ(*w.store.get<Teleporter>(outer), (Teleporter{interior, 4, 9, "Go to House (Interior)"}));
    EXPECT_EQ(*w.store.get<Teleporter>(inner), (Teleporter{"map_ann", 6, 7, "Go to Ann's Isle"}));
    EXPECT_EQ(*w.store.get<Render>(outer), (Render{26, 4, 1, 1, 8}));
    EXPECT_EQ(*w.store.get<Render>(inner), (Render{26, 4, 1, 1, 8}));
    EXPECT_EQ(world::serialize::serialize_entity(w, outer).teleporter->label, "Go to House (Interior)");
    EXPECT_EQ(world::serialize::serialize_entity(w, inner).teleporter->label, "Go to Ann's Isle");
    EXPECT_TRUE(w.cartographer().has_portal_link("map_ann", {6, 7}, interior, {4, 9}));
    EXPECT_EQ(w.cartographer().portals.size(), 1u);
    EXPECT_FALSE(w.cartographer().is_blocking("map_ann", 6, 7));
    EXPECT_EQ(world::portals::get_reachable_areas_from(w, "map_ann"), (std::set<std::string, std::less<>>{"map_ann", interior}));
    // A 3 x 2 footprint from (5, 5) gives six tiles. The outer door at (6, 7) lies below them and
    // stays open.
    EXPECT_EQ(blocked_in("map_ann"), (std::vector<std::string>{"map_ann|5|5", "map_ann|5|6", "map_ann|6|5",
                                                               "map_ann|6|6", "map_ann|7|5", "map_ann|7|6"}));
    EXPECT_EQ(cap.lines(), (Lines{"[world] Building 'House' complete with interior '" + interior + "'"}));

    // Finalizing again does nothing: the building has no definition id any more.
    const std::size_t entities = w.store.size();
    world::construction::finalize_construction(w, b);
    EXPECT_EQ(w.store.size(), entities);
    // Still the player's map and one interior: a second run must not create another.
    EXPECT_EQ(w.cartographer().maps().size(), 2u);
    EXPECT_EQ(*w.id_of(b), building_id);
}

TEST_F(ConstructionTest, InteriorWithoutSizeOrDoorOffsetUsesTheDefaults) {
    const EntityHandle b = built("Hut", 2, 3);
    EXPECT_EQ(*w.store.get<LeisureItem>(b), (LeisureItem{1.5}));
    EXPECT_FALSE(w.store.has<Workshop>(b));
    EXPECT_FALSE(w.store.has<Size>(b));
    const std::string interior = interior_area();
    std::vector<Position> doors;
    for (EntityHandle d : with_teleporter()) doors.push_back(*w.store.get<Position>(d));
    // The hut stands at (2, 3), so its outer door is at (2, 4). Here the order counts too: the
    // outer door is expected first.
    EXPECT_EQ(doors, (std::vector<Position>{{2, 4, "map_ann"}, {4, 9, interior}})) << "outside one tile below";
    EXPECT_EQ(walls_in(interior).size(), 31u);
}

// If a drawn id is already in use, finishing must pick another one instead of building into or
// replacing the map that has it.
TEST_F(ConstructionTest, AnInteriorIdAlreadyTakenIsDrawnAgain) {
    // Two worlds on one seed draw the same ids: the first shows which id the second would take.
    std::string first_choice;
    {
        GameWorld probe = make_world();
        // The helpers work on w, so the probe takes its place for one building. Swapping back
        // returns the fixture's own world with no ids drawn yet, and its first choice is then the
        // id just seen.
        std::swap(w, probe);
        built("Hut", 1, 1);
        first_choice = interior_area();
        std::swap(w, probe);
    }
    ASSERT_FALSE(first_choice.empty());
    Carte& taken = w.cartographer().create_map(first_choice, 3, 3);
    taken.display_name = "Someone's Cellar";
    built("Hut", 1, 1);

    // The player's map, the map that took the id, and the new interior under a different id.
    EXPECT_EQ(w.cartographer().maps().size(), 3u);
    EXPECT_EQ(w.cartographer().get_map(first_choice)->display_name, "Someone's Cellar");
    EXPECT_EQ(w.cartographer().get_map(first_choice)->width, 3u);
    EXPECT_TRUE(walls_in(first_choice).empty());
}

TEST_F(ConstructionTest, ChangedSizeMovesTheBlockedTilesAndCosts) {
    const EntityHandle big = built("Big", 10, 10);
    EXPECT_EQ(*w.store.get<Size>(big), (Size{2, 2})) << "the drawn size wins over the defined one";
    EXPECT_EQ(blocked_in("map_ann"),
              (std::vector<std::string>{"map_ann|10|10", "map_ann|10|11", "map_ann|11|10", "map_ann|11|11"}));
    // One cost entry for each of the four tiles drawn. The defined 3 x 3 would give nine and would
    // reach (12, 12), which is checked below to have none.
    EXPECT_EQ(w.cartographer().movement_cost_count(), 4u);
    EXPECT_EQ(w.cartographer().movement_cost("map_ann", 11, 11), 3u);
    EXPECT_FALSE(w.cartographer().movement_cost("map_ann", 12, 12).has_value());

    // Defined as 2 x 2 but drawn as one tile, so the footprint gets smaller: (20, 20) keeps its
    // block and its cost, and the neighbours it would have covered are free.
    const EntityHandle shrink = built("Shrink", 20, 20);
    EXPECT_FALSE(w.store.has<Size>(shrink));
    EXPECT_TRUE(w.cartographer().is_blocked_tile("map_ann", 20, 20));
    EXPECT_FALSE(w.cartographer().is_blocked_tile("map_ann", 21, 20));
    EXPECT_FALSE(w.cartographer().is_blocked_tile("map_ann", 21, 21));
    EXPECT_EQ(w.cartographer().movement_cost("map_ann", 20, 20), 5u);
    EXPECT_FALSE(w.cartographer().movement_cost("map_ann", 20, 21).has_value());
}

TEST_F(ConstructionTest, BlockedTilesOfFinishedBuildingsEqualAFreshComputation) {
    built("Big", 10, 10);
    built("Shrink", 20, 20);
    built("Workbench", 1, 1);
    built("Bed", 3, 1);
    built("House", 5, 5);
    built("Platform", 14, 2);
    place("House", 20, 5);  // a blueprint too
    // Copied before the comparison, because the helper clears and rebuilds the world's own set.
    const auto live = w.cartographer().blocked_keys();
    EXPECT_EQ(live, blocked_as_a_load_computes());
    // Guards against two nearly empty sets agreeing. Big gives 4 tiles, Shrink 1, the workbench 2,
    // the house 6 and its interior 31, which makes 44 before the blueprint is considered.
    EXPECT_GT(live.size(), 40u);
}

TEST_F(ConstructionTest, BuildingsNearTheCoordinateLimitsStayInRange) {
    // Doors and portals beyond the 32-bit range are held at its edge instead of wrapping round.
    const EntityHandle house = built("House", INT32_MAX, INT32_MAX);
    const auto doors = with_teleporter();
    ASSERT_EQ(doors.size(), 2u);
    for (EntityHandle d : doors) {
        const Position& p = *w.store.get<Position>(d);
        if (p.area == "map_ann") {
            EXPECT_EQ(p, (Position{INT32_MAX, INT32_MAX, "map_ann"}));
        }
    }
    EXPECT_FALSE(w.store.has<UnderConstruction>(house));

    GameWorld other = make_world();
    // A second world, so that the portal of the platform is the only teleporter found.
    std::swap(w, other);
    const EntityHandle platform = built("Platform", INT32_MAX, INT32_MIN);
    ASSERT_EQ(with_teleporter().size(), 1u);
    // Only x would overflow, from the offset 1, and is held at its maximum. The offset in y is 0,
    // so the minimum stays as it is.
    EXPECT_EQ(*w.store.get<Position>(with_teleporter()[0]), (Position{INT32_MAX, INT32_MIN, "map_ann"}));
    EXPECT_FALSE(w.store.has<UnderConstruction>(platform));
}

TEST_F(ConstructionTest, MissingWallDefinitionLeavesTheInteriorWithoutWalls) {
    std::vector<EntityDef> defs = definitions();
    std::erase_if(defs, [](const EntityDef& d) { return d.id == "InteriorWall"; });
    GameWorld bare = make_world(defs);
    // From here on the helpers use the world without the wall definition.
    std::swap(w, bare);
    logging::Capture cap;
    const EntityHandle b = built("Hut", 1, 1);
    EXPECT_FALSE(w.store.has<EntityType>(b));
    // The walls are skipped, but the rest of the work goes on: both doors exist and the building
    // counts as complete.
    EXPECT_EQ(with_teleporter().size(), 2u);
    // The text stops at the fixed part of the map id, since the eight hex digits after it are
    // drawn at random.
    EXPECT_TRUE(cap.contains("[world] No 'InteriorWall' definition: interior 'interior_map_ann_"));
    EXPECT_TRUE(cap.contains("[world] Building 'Hut' complete with interior"));
}

// Each of the three entities lacks one thing finishing needs: an owner, a known definition or a
// position. It must return before changing anything, so an entity is not left half finished.
TEST_F(ConstructionTest, FinalizeLeavesIncompleteEntitiesAlone) {
    const EntityHandle no_owner = place("Workbench", 1, 1);
    w.remove<Owner>(no_owner);
    const EntityHandle no_def = place("Workbench", 4, 1);
    w.insert(no_def, EntityType("Vanished"));
    // Spawned directly, since a placed blueprint has a position. It has no UnderConstruction
    // either, so the check below looks for a Workshop that must not appear.
    const EntityHandle no_position = w.store.spawn(EntityType("Workbench"), Buildable{}, Owner{"ann"});
    WorldInternals::changed(w).clear();
    for (EntityHandle e : {no_owner, no_def, no_position}) world::construction::finalize_construction(w, e);
    EXPECT_TRUE(w.store.has<UnderConstruction>(no_owner));
    EXPECT_TRUE(w.store.has<UnderConstruction>(no_def));
    // Still the blueprint sprite, so the look was not switched before the owner was found to be
    // absent.
    EXPECT_EQ(w.store.get<Render>(no_owner)->sprite_x, 28u);
    EXPECT_FALSE(w.store.has<Workshop>(no_position));
    EXPECT_TRUE(WorldInternals::changed(w).empty());
}

}  // namespace
