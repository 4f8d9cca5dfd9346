/*
 * Completes Harvest, Chop, Mine, Build, Plant, CraftWork and Melee tasks and checks the entities,
 * events and log lines that result. The yield roll underneath the gathering tasks is tested first,
 * by calling yield_draw and spawn_yields directly; the other tests go through complete_task. The
 * random outcomes are exact because a copy of the world's generator foretells the draws, so the
 * number and order of draws are part of what is checked. Handlers note their events in globals
 * that a test must clear before it uses them.
 */
#include "common/world_internals.hpp"
#include "components/designation.hpp"
#include "components/place.hpp"
#include "jobs/tasks/work_tasks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "components/buildings.hpp"
#include "jobs/tasks/tasks.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "tasks_fixture.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"

namespace {

using namespace tasks_test;
using jobs::tasks::yield_draw;

// Every entity of the type lying on (x, y) of map_a, in query order, with its stack.
std::vector<ItemStack> stacks_at(const GameWorld& w, std::int32_t x, std::int32_t y, const std::string& type) {
    std::vector<ItemStack> out;
    w.store.each<Position, EntityType>([&](EntityHandle e, const Position& p, const EntityType& t) {
        // Reads the stack unchecked, so each entity of the asked type on this tile must have an
        // ItemStack.
        if (p.x == x && p.y == y && p.area == "map_a" && t.id == type) out.push_back(*w.store.get<ItemStack>(e));
    });
    return out;
}

// ---- The yield roll ----

TEST(YieldDraw, TwentyFourHighBitsOverTwoToTheTwentyFour) {
    // The draw is the word shifted right by 8 and divided by 2^24: 0x80000000 becomes 2^23 / 2^24
    // = 0.5. The largest result is one step short of 1, so a chance of 1 cannot fail.
    EXPECT_EQ(yield_draw(0), 0.0);
    EXPECT_EQ(yield_draw(0xff), 0.0);  // the low 8 bits play no part
    EXPECT_EQ(yield_draw(0x100), std::ldexp(1.0, -24));
    EXPECT_EQ(yield_draw(0x80000000u), 0.5);
    EXPECT_EQ(yield_draw(0xffffffffu), 1.0 - std::ldexp(1.0, -24));
}

// How an entry's chance is set against the draw it will get.
enum class Chance { None, Above, Equal, Below, One, Zero, Negative, NaN, Five };

// Turns a row's wish into a real chance for a draw already known. A draw has at most 24
// significant bits and so fits a float exactly, which makes Equal truly equal and puts Above and
// Below just one float step away.
float chance_for(Chance c, double draw) {
    switch (c) {
        case Chance::Above: return std::nextafter(float(draw), 2.0f);
        case Chance::Equal: return float(draw);
        case Chance::Below: return std::nextafter(float(draw), -1.0f);
        case Chance::One: return 1.0f;
        case Chance::Zero: return 0.0f;
        case Chance::Negative: return -1.0f;
        case Chance::NaN: return std::numeric_limits<float>::quiet_NaN();
        case Chance::Five: return 5.0f;
        // The caller sets no chance for None, so the 0 returned below is not used.
        case Chance::None: break;
    }
    return 0.0f;
}

// An entry survives if its draw is smaller than its chance. Entries are rolled in list order, and
// the survivors are spawned in that order too.
TEST(SpawnYields, DrawsOncePerChanceAndSpawnsTheSurvivors) {
    struct Entry {
        const char* type;
        std::uint32_t count;
        Chance chance;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::vector<std::pair<const char*, std::uint32_t>> spawned;  // type and stack count, in order
        // Counts the entries that pass the roll, not the entities spawned. With an undefined type
        // in the list the two differ: 2 survivors, 1 stack.
        std::size_t survivors;
    };
    // In the first row A has no chance and costs no draw, while B and C cost one each. C has a
    // count of 0 and still arrives as a stack of 1. Chances outside 0 to 1 need no special
    // treatment: 5 lies above every draw, -1 below every draw, and a comparison with not-a-number
    // is false.
    const Case cases[] = {
        {"A always, B at a coin, C of 0 at chance 1",
         {{"A", 2, Chance::None}, {"B", 1, Chance::Above}, {"C", 0, Chance::One}}, {{"A", 2}, {"B", 1}, {"C", 1}}, 3},
        {"a draw equal to the chance fails", {{"A", 2, Chance::None}, {"B", 1, Chance::Equal}, {"C", 0, Chance::One}},
         {{"A", 2}, {"C", 1}}, 2},
        {"a chance just below the draw fails", {{"B", 4, Chance::Below}}, {}, 0},
        {"chance 0 never survives but draws", {{"B", 1, Chance::Zero}, {"C", 3, Chance::Above}}, {{"C", 3}}, 1},
        {"negative and not-a-number never", {{"A", 1, Chance::Negative}, {"B", 1, Chance::NaN}, {"C", 2, Chance::Five}},
         {{"C", 2}}, 1},
        {"a type without definition counts but spawns nothing", {{"Nowhere", 1, Chance::None}, {"A", 1, Chance::One}},
         {{"A", 1}}, 2},
        {"no entries", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntityDef bush = thing_def("Bush");
        GameWorld w = task_world(registry_of({thing_def("A", 10), thing_def("B", 10), thing_def("C", 10)}));
        // The plant is spawned before the generator is copied, because its own id is drawn from
        // that generator and an earlier copy would lag behind.
        EntityHandle plant = w.spawn_raw(Position{4, 6, "map_a"}, EntityType("Bush")).first;

        // Script the roll: the draws to come are read off a copy of the world's generator, and each
        // chance is set against the draw its entry will get.
        ChaCha12 ahead = w.rng;
        std::size_t draws = 0;
        for (const Entry& e : c.entries) {
            ItemCount entry{e.type, e.count, std::nullopt};
            // Only an entry with a chance uses up a word. Drawing for the others as well would
            // shift every later entry onto the wrong draw.
            if (e.chance != Chance::None) {
                entry.chance = chance_for(e.chance, yield_draw(ahead.next_u32()));
                ++draws;
            }
            bush.harvest_yields.push_back(entry);
        }
        // The definition is added last because its chances depend on the draws read ahead. It must
        // be in the registry before spawn_yields looks up the type.
        w.registry().entities.emplace("Bush", bush);
        // The spawns after the roll draw their ids (16 bytes, four words each) from the same generator.
        for (std::size_t i = 0; i < c.spawned.size() * 4; ++i) ahead.next_u32();
        logging::Capture log;

        jobs::tasks::spawn_yields(w, plant, "harvest");

        // The next words agree only if both generators have moved equally far. The first row uses
        // 2 words for draws and 3 x 4 for ids, so this compares the fifteenth word of each.
        EXPECT_EQ(w.rng.next_u32(), ahead.next_u32()) << "draws: " << draws;
        std::vector<std::pair<std::string, std::uint32_t>> got;
        // The plant has no ItemStack and so does not turn up in this query.
        w.store.each<Position, EntityType, ItemStack>(
            [&](EntityHandle, const Position& p, const EntityType& t, const ItemStack& s) {
                EXPECT_EQ(p, (Position{4, 6, "map_a"}));
                got.emplace_back(t.id, s.count);
            });
        std::vector<std::pair<std::string, std::uint32_t>> expected;
        for (const auto& [type, n] : c.spawned) expected.emplace_back(type, n);
        // Compared as a list, so the order of spawning counts as well as the contents.
        EXPECT_EQ(got, expected);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"[jobs] Harvest complete at (4,6): " +
                                                        std::to_string(c.survivors) + " yield types"});
    }
}

TEST(SpawnYields, TheKindPicksTheListAndNamesTheWork) {
    EntityDef rock = thing_def("Rock");
    // Each list has its own type and count, so a mix-up between the kinds cannot pass.
    rock.harvest_yields = {{"A", 1, {}}};
    rock.chop_yields = {{"B", 2, {}}};
    rock.mine_yields = {{"C", 3, {}}};
    struct Case {
        const char* kind;
        const char* type;
        std::uint32_t count;
        const char* line;
    };
    // A kind without a list is no error: it yields nothing, and its name still appears in the log
    // with a capital first letter.
    const Case cases[] = {
        {"harvest", "A", 1, "[jobs] Harvest complete at (1,2): 1 yield types"},
        {"chop", "B", 2, "[jobs] Chop complete at (1,2): 1 yield types"},
        {"mine", "C", 3, "[jobs] Mine complete at (1,2): 1 yield types"},
        {"dig", nullptr, 0, "[jobs] Dig complete at (1,2): 0 yield types"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GameWorld w = task_world(registry_of({rock, thing_def("A"), thing_def("B", 5), thing_def("C", 5)}));
        EntityHandle e = w.spawn_raw(Position{1, 2, "map_a"}, EntityType("Rock")).first;
        logging::Capture log;
        jobs::tasks::spawn_yields(w, e, c.kind);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
        for (const char* type : {"A", "B", "C"}) {
            const auto got = stacks_at(w, 1, 2, type);
            // The type is null for "dig" and has to be tested before the comparison.
            if (c.type && std::string(type) == c.type) {
                // A is defined without an item_stack section and gets a stack limit of 1; B and C
                // take the 5 of their definitions.
                EXPECT_EQ(got, (std::vector<ItemStack>{{c.count, std::string(type) == "A" ? 1u : 5u}}));
            } else {
                EXPECT_TRUE(got.empty()) << type;
            }
        }
    }
}

TEST(SpawnYields, ANewStackHoldsTheWholeCountBesideStacksWithRoom) {
    EntityDef tree = thing_def("Tree");
    // 25 is well over the limit of 10. The yield is neither split into 10, 10 and 5 nor used to
    // fill the 6 free places of the stack already there, so the tile ends up with {4, 10} and {25,
    // 10}.
    tree.chop_yields = {{"Log", 25, {}}};
    GameWorld w = task_world(registry_of({tree, thing_def("Log", 10)}));
    EntityHandle e = w.spawn_raw(Position{3, 3, "map_a"}, EntityType("Tree")).first;
    ground(w, 3, 3, "Log", 4, 10);
    jobs::tasks::spawn_yields(w, e, "chop");
    EXPECT_EQ(stacks_at(w, 3, 3, "Log"), (std::vector<ItemStack>{{4, 10}, {25, 10}}));
}

TEST(SpawnYields, WithoutPositionNothingWithoutTypeNoList) {
    EntityDef bush = thing_def("Bush");
    // The chance is there to betray a draw: rolling this list would move the generator, which the
    // comparison further down would notice.
    bush.harvest_yields = {{"A", 1, 0.5f}};
    GameWorld w = task_world(registry_of({bush, thing_def("A")}));
    EntityHandle placeless = w.spawn_raw(EntityType("Bush")).first;
    EntityHandle untyped = w.spawn_raw(Position{1, 1, "map_a"}).first;
    EntityHandle unknown = w.spawn_raw(Position{2, 1, "map_a"}, EntityType("Nothing")).first;
    ChaCha12 before = w.rng;
    logging::Capture log;
    // Without a Position there is no tile to drop on, and the call ends before the log line. The
    // two entities below have a tile but no list to be found, so they log 0 yield types.
    jobs::tasks::spawn_yields(w, placeless, "harvest");
    EXPECT_TRUE(log.lines().empty());
    jobs::tasks::spawn_yields(w, untyped, "harvest");
    jobs::tasks::spawn_yields(w, unknown, "harvest");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[jobs] Harvest complete at (1,1): 0 yield types",
                                                     "[jobs] Harvest complete at (2,1): 0 yield types"}));
    // Covers all three calls at once: none of them took a word from the generator.
    EXPECT_EQ(w.rng.next_u32(), before.next_u32());
    EXPECT_TRUE(stacks_at(w, 1, 1, "A").empty());
}

// ---- Harvest ----

EntityDef bush_def(std::optional<std::uint32_t> post_harvest_stage, bool choppable = false) {
    EntityDef d = thing_def("Bush");
    d.harvestable = HarvestableDef{10};
    // Four growth stages, with the optional stage that a harvest sets the plant back to.
    d.growable = GrowableDef{100.0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, post_harvest_stage};
    if (choppable) d.choppable = ChoppableDef{30};
    d.harvest_yields = {{"Berry", 3, {}}};
    return d;
}

EntityHandle ripe_bush(GameWorld& w, std::uint32_t stages, std::size_t sprites) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
    // Sprite i lies in column 10 + i, so the column shown afterwards tells which stage was picked:
    // 11 is stage 1.
    for (std::uint32_t i = 0; i < sprites; ++i) cells.emplace_back(10 + i, 7);
    // A fully grown plant at its last stage. With 0 stages the stage stays 0, since 0 - 1 would
    // wrap round to a huge unsigned number.
    return w.spawn_raw(Position{5, 5, "map_a"}, EntityType("Bush"), Render{13, 7, 1, 1, 2},
                       Growable{100.0, 100.0, stages ? stages - 1 : 0, stages}, GrowthSprites{cells},
                       Harvestable{true, 10}, Designated{DesignationKind::Harvest, "ann"})
        .first;
}

TEST(HarvestCompletion, SetsThePlantBackToItsPostHarvestStage) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> post;
        std::uint32_t stages;
        std::size_t sprites;
        std::uint32_t stage;
        double current;
        std::pair<std::uint32_t, std::uint32_t> sprite;
    };
    // Growth is set to the middle of the new stage: (stage + 0.5) x 100 / stages, so stage 1 of 4
    // gives 37.5. A stage past the end is held at the last one, 7 becoming 3 and 87.5. No
    // post-harvest stage differs from stage 0: the first starts at exactly 0, the second at 12.5.
    const Case cases[] = {
        {"stage 1 of 4", 1, 4, 4, 1, 37.5, {11, 7}},
        {"stage 7 is held at the last", 7, 4, 4, 3, 87.5, {13, 7}},
        {"no post-harvest stage: the start", std::nullopt, 4, 4, 0, 0.0, {10, 7}},
        {"stage 0 of 4", 0, 4, 4, 0, 12.5, {10, 7}},
        {"0 stages count as one", 1, 0, 4, 0, 50.0, {10, 7}},
        {"a shorter sprite list shows its first sprite", 3, 4, 2, 3, 87.5, {10, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = task_world(registry_of({bush_def(c.post), thing_def("Berry", 10)}));
        EntityHandle pawn = pawn_at(w, 5, 6);
        EntityHandle bush = ripe_bush(w, c.stages, c.sprites);
        WorldInternals::changed(w).clear();
        logging::Capture log;

        jobs::tasks::complete_task(w, pawn, task::Harvest{bush, 10});

        const Growable& g = *w.store.get<Growable>(bush);
        EXPECT_EQ(g.stage, c.stage);
        EXPECT_EQ(g.current, c.current);
        EXPECT_EQ((std::pair{w.store.get<Render>(bush)->sprite_x, w.store.get<Render>(bush)->sprite_y}), c.sprite);
        // The ripe mark and the order to harvest both go, so the plant must ripen and be
        // designated again before the next harvest.
        EXPECT_FALSE(w.store.has<Harvestable>(bush));
        EXPECT_FALSE(w.store.has<Designated>(bush));
        EXPECT_TRUE(WorldInternals::changed(w).contains(bush));
        EXPECT_TRUE(w.store.alive(bush));
        // Unlike chopping and mining, a harvest leaves the plant in the world.
        EXPECT_TRUE(WorldInternals::pending_despawns(w).empty());
        EXPECT_EQ(stacks_at(w, 5, 5, "Berry"), (std::vector<ItemStack>{{3, 10}}));
        EXPECT_EQ(log.lines(), std::vector<std::string>{"[jobs] Harvest complete at (5,5): 1 yield types"});
    }
}

TEST(HarvestCompletion, ChopReadinessFollowsTheNewStage) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> post;
        bool choppable_after;
    };
    // Stage 1 puts growth at 37.5 and the start puts it at 0; only the first leaves the bush ready
    // to chop.
    const Case cases[] = {
        {"set back to its post-harvest stage: ready to chop", 1, true},
        {"set back to the start: not ready", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = task_world(registry_of({bush_def(c.post, true), thing_def("Berry", 10)}));
        EntityHandle pawn = pawn_at(w, 5, 6);
        EntityHandle bush = ripe_bush(w, 4, 4);
        // The bush begins with Choppable, so the second case shows it being taken away and not
        // merely left out.
        WorldInternals::insert_bare(w, bush, Choppable{30});
        // Another plant, grown up without its Choppable: a harvest brings only its own plant in step,
        // the other waits for the growth step.
        EntityHandle other = w.spawn_raw(Position{9, 9, "map_a"}, EntityType("Bush"),
                                         Growable{100.0, 100.0, 3, 4}).first;
        jobs::tasks::complete_task(w, pawn, task::Harvest{bush, 10});
        EXPECT_EQ(w.store.has<Choppable>(bush), c.choppable_after);
        EXPECT_FALSE(w.store.has<Choppable>(other));
    }
}

// Kept as the game has it: a harvestable thing that does not grow has no growth step to ripen it again.
TEST(HarvestCompletion, AThingThatDoesNotGrowLosesHarvestableForGood) {
    EntityDef shrub = thing_def("Shrub");
    shrub.harvestable = HarvestableDef{5};
    GameWorld w = task_world(registry_of({shrub}));
    EntityHandle pawn = pawn_at(w, 5, 6);
    // Render starts at sprite (1, 2) and the single growth sprite is (8, 8), so a changed sprite
    // can be told from one left alone.
    EntityHandle e = w.spawn_raw(Position{5, 5, "map_a"}, EntityType("Shrub"), Render{1, 2, 1, 1, 2},
                                 Harvestable{true, 5}, GrowthSprites{{{8, 8}}}).first;
    jobs::tasks::complete_task(w, pawn, task::Harvest{e, 5});
    EXPECT_FALSE(w.store.has<Harvestable>(e));
    EXPECT_EQ(value_of<Render>(w, e), (Render{8, 8, 1, 1, 2}));  // stage 0's sprite without Growable
}

// ---- Chop and Mine ----

std::vector<bool> g_designated_at_destroy;
// Looks at the entity from inside the destroy event, the one moment at which the order of the
// steps can be seen.
void note_destroy(GameWorld& w, EntityHandle e, Payload) { g_designated_at_destroy.push_back(w.store.has<Designated>(e)); }

TEST(ChopAndMineCompletion, YieldThenDestroy) {
    for (bool chop : {true, false}) {
        SCOPED_TRACE(chop ? "chop" : "mine");
        EntityDef thing = thing_def("Thing");
        // Both lists are filled, so using the wrong one would show up as the wrong item on the
        // tile.
        thing.chop_yields = {{"Log", 3, {}}};
        thing.mine_yields = {{"Ore", 2, {}}};
        // The list outlives the world of the first pass and would otherwise carry its entry into
        // the second.
        g_designated_at_destroy.clear();
        Events ev;
        ev.add_handler(Event::OnDestroy, "Test", &note_destroy);
        GameWorld w = task_world(registry_of({thing, thing_def("Log", 10), thing_def("Ore", 10)}), std::move(ev));
        EntityHandle pawn = pawn_at(w, 1, 1);
        EntityHandle target = w.spawn_raw(Position{7, 8, "map_a"}, EntityType("Thing"),
                                          Designated{chop ? DesignationKind::Chop : DesignationKind::Mine, "ann"})
                                  .first;
        const std::string id = *w.id_of(target);
        if (chop) {
            jobs::tasks::complete_task(w, pawn, task::Chop{target, 30});
        } else {
            jobs::tasks::complete_task(w, pawn, task::Mine{target, 60});
        }
        EXPECT_EQ(stacks_at(w, 7, 8, chop ? "Log" : "Ore"), (std::vector<ItemStack>{{chop ? 3u : 2u, 10}}));
        EXPECT_TRUE(stacks_at(w, 7, 8, chop ? "Ore" : "Log").empty());
        // One entry means a single destroy event, and false means that the designation was removed
        // before it fired.
        EXPECT_EQ(g_designated_at_destroy, std::vector<bool>{false});
        // The target is queued with its id and area, not removed on the spot.
        EXPECT_EQ(WorldInternals::pending_despawns(w), (std::vector<PendingDespawn>{{target, id, WorldInternals::area_id(w, "map_a")}}));
    }
}

// ---- Build and Plant ----

TEST(BuildAndPlantCompletion, TheWorkIsDoneTheSiteStays) {
    struct Case {
        const char* name;
        bool progress, required;
        double work_after;
    };
    // The work starts at 10 and jumps to the required 75. Without a required amount there is
    // nothing to set it to and it stays at 10; work_after is not read in the row without progress
    // components.
    const Case cases[] = {
        {"both: the work done is the work required", true, true, 75.0},
        {"no required work: unchanged", true, false, 10.0},
        {"no progress component: only marked", false, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld w = task_world();
        EntityHandle pawn = pawn_at(w, 1, 1);
        EntityHandle blueprint = w.spawn_raw(Position{3, 3, "map_a"}).first;
        EntityHandle site = w.spawn_raw(Position{4, 4, "map_a"}).first;
        // One unmet need shared by both sites, so that finished work can be told from a finished
        // building.
        const auto needed = std::vector<ItemCountPair>{{EntityType("Wood"), 2}};
        if (c.progress) {
            WorldInternals::insert_bare(w, blueprint, UnderConstruction{10.0, needed});
            WorldInternals::insert_bare(w, site, BeingPlanted{10.0, needed});
        }
        if (c.required) {
            Buildable b;
            b.work_required = 75.0;
            WorldInternals::insert_bare(w, blueprint, b);
            WorldInternals::insert_bare(w, site, Plantable{{}, 75.0});
        }
        WorldInternals::changed(w).clear();
        logging::Capture log;

        // The 65 in the tasks differs on purpose from the 75 required: the work done has to come
        // from the site's definition of the work, not from the length of the task.
        jobs::tasks::complete_task(w, pawn, task::Build{blueprint, 65});
        jobs::tasks::complete_task(w, pawn, task::Plant{site, 65});

        EXPECT_EQ(log.lines(), (std::vector<std::string>{"[jobs] Build: construction complete",
                                                         "[jobs] Plant: planting work complete"}));
        // Both sites are marked even in the row without progress components, and the pawn is not
        // marked at all.
        EXPECT_EQ(WorldInternals::changed(w), (EntitySet{blueprint, site}));
        if (c.progress) {
            EXPECT_EQ(w.store.get<UnderConstruction>(blueprint)->work_done, c.work_after);
            EXPECT_EQ(w.store.get<BeingPlanted>(site)->work_done, c.work_after);
            // Still waiting for its material: the blueprint step finishes it, not the work.
            EXPECT_EQ(w.store.get<UnderConstruction>(blueprint)->needed, needed);
        }
    }
}

// ---- CraftWork ----

struct Workbench {
    // Owns the world that the two handles belong to; they mean nothing in another world.
    GameWorld w;
    EntityHandle pawn, workshop;
};

// A workshop on (10, 10) crafting "plank" (outputs as given) for the pawn's craft job.
Workbench workbench(std::vector<ItemCount> outputs, std::vector<std::string> queue = {"plank", "plank"}) {
    // Plank and Board have different stack limits, 10 and 5, so a checked stack also shows that
    // its limit came from its own definition.
    Registry r = registry_of({thing_def("Plank", 10), thing_def("Board", 5), thing_def("Stone", 10)});
    EntityDef berry = thing_def("Berry", 10);
    berry.edible = EdibleDef{5.0, 2};
    r.entities.emplace("Berry", berry);
    RecipeDef other;
    other.id = "stool";
    other.outputs = {{"Board", 9, {}}};
    RecipeDef plank;
    plank.id = "plank";
    plank.outputs = std::move(outputs);
    // Another recipe stands first, so picking by position instead of by id would produce Boards.
    // The plank recipe is listed twice, yet its outputs must come out only once.
    r.recipes = {other, plank, plank};
    Workbench b{task_world(std::move(r)), {}, {}};
    // Expiry times are counted from the current tick, so it is fixed here for the perishable cases
    // to build on.
    b.w.current_tick = 1000;
    b.pawn = pawn_at(b.w, 10, 11);
    WorkshopState state;
    // Everything that finishing a craft resets starts out filled: work, delivered inputs and the
    // suspension. A reset that did not happen would therefore be seen.
    state.queue = std::move(queue);
    state.work_done = 40.0;
    state.work_required = 40.0;
    state.craft_inputs_delivered[EntityType("Wood")] = 3;
    b.workshop = b.w.spawn_raw(Position{10, 10, "map_a"}, Workshop{"saw", 2, 0}, state,
                               SuspendedWorkOrder{900, "Missing Wood"})
                     .first;
    // The CraftWork task names only the workshop; the recipe is taken from this job, so the pawn
    // must hold it when the task completes.
    WorldInternals::insert_bare(b.w, b.pawn, Job{JobType::Craft, 5, job_data::CraftJob{b.workshop, "plank"}, {}});
    return b;
}

// The search goes above, below, left, right and then over the diagonals, and takes the first tile
// that is neither blocked nor occupied by something the output cannot lie with.
TEST(CraftWorkCompletion, EachOutputOnTheFirstTileThatTakesIt) {
    struct Lying {
        TilePos tile;
        const char* type;
        std::uint32_t count;
        std::optional<std::uint64_t> expiry;
    };
    struct Case {
        const char* name;
        const char* output;
        std::vector<TilePos> blocked;
        std::vector<Lying> lying;
        TilePos expected;
    };
    // Each output here has 2 units. A stack of 8 leaves room for them, 8 + 2 = 10, while 9 + 2 =
    // 11 is over the limit and sends the output to the next tile. Several rows expect (10, 11),
    // where the pawn stands, so a pawn does not occupy a tile for this purpose. For the Berry, the
    // time at which a lying stack spoils matters too: one that keeps for good is no match.
    const Case cases[] = {
        {"all free: above", "Plank", {}, {}, {10, 9}},
        {"above blocked: below", "Plank", {{10, 9}}, {}, {10, 11}},
        {"then left, then right", "Plank", {{10, 9}, {10, 11}, {9, 10}}, {}, {11, 10}},
        {"then the diagonals", "Plank", {{10, 9}, {10, 11}, {9, 10}, {11, 10}, {9, 9}}, {}, {11, 9}},
        {"occupied by another kind", "Plank", {}, {{{10, 9}, "Stone", 1, {}}}, {10, 11}},
        {"a stack of its kind with room", "Plank", {}, {{{10, 9}, "Plank", 8, {}}}, {10, 9}},
        {"a stack of its kind with too little room", "Plank", {}, {{{10, 9}, "Plank", 9, {}}}, {10, 11}},
        {"a perishable output and a stack that spoils at about its time", "Berry", {},
         {{{10, 9}, "Berry", 1, 1000 + 400 + 300}}, {10, 9}},
        {"a perishable output and a stack that keeps", "Berry", {}, {{{10, 9}, "Berry", 1, {}}}, {10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workbench b = workbench({{c.output, 2, {}}});
        for (const auto& [x, y] : c.blocked) b.w.cartographer().insert_blocked("map_a", x, y);
        for (const Lying& l : c.lying) {
            EntityHandle e = ground(b.w, l.tile.first, l.tile.second, l.type, l.count, 10);
            // Only rows with an expiry get a Perishable; the others lie there as stacks that do
            // not spoil.
            if (l.expiry) WorldInternals::insert_bare(b.w, e, Perishable{*l.expiry});
        }
        logging::Capture log;

        jobs::tasks::complete_task(b.w, b.pawn, task::CraftWork{b.workshop, 40});

        // A new entity of its own, even beside a stack it could have joined.
        std::vector<ItemStack> expected;
        // A lying stack on the chosen tile must keep its count. With 8 Planks there the tile ends
        // up with {8, 10} and {2, 10}, not one stack of 10.
        for (const Lying& l : c.lying) {
            if (l.tile == c.expected && std::string(l.type) == c.output) expected.push_back({l.count, 10});
        }
        expected.push_back({2, 10});
        EXPECT_EQ(stacks_at(b.w, c.expected.first, c.expected.second, c.output), expected);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"[world] Crafting 'plank' complete, outputs spawned"});
    }
}

TEST(CraftWorkCompletion, TwoOutputsAndTheQueueEntryClosed) {
    // A chance of 0 would fail every yield roll, yet the Planks appear, because outputs are not
    // rolled. The Board's count of 0 is raised to 1, as for yields.
    Workbench b = workbench({{"Plank", 2, 0.0f}, {"Board", 0, {}}});
    jobs::tasks::complete_task(b.w, b.pawn, task::CraftWork{b.workshop, 40});
    // The chance of an output plays no part; the Board finds the tile above taken by the Planks.
    EXPECT_EQ(stacks_at(b.w, 10, 9, "Plank"), (std::vector<ItemStack>{{2, 10}}));
    EXPECT_EQ(stacks_at(b.w, 10, 11, "Board"), (std::vector<ItemStack>{{1, 5}}));
    const WorkshopState& state = *b.w.store.get<WorkshopState>(b.workshop);
    // Two planks were queued and one is left: a completion closes a single entry, not every entry
    // of the recipe.
    EXPECT_EQ(state.queue, std::vector<std::string>{"plank"});
    EXPECT_TRUE(state.craft_inputs_delivered.empty());
    EXPECT_EQ(state.work_done, 0.0);
    EXPECT_EQ(state.work_required, 0.0);
    // queue_count repeats the length of the queue on the Workshop component and has to follow it,
    // here from 2 to 1.
    EXPECT_EQ(b.w.store.get<Workshop>(b.workshop)->queue_count, 1u);
    EXPECT_FALSE(b.w.store.has<SuspendedWorkOrder>(b.workshop));
    EXPECT_TRUE(WorldInternals::changed(b.w).contains(b.workshop));
}

TEST(CraftWorkCompletion, HemmedInTheOutputsLieOnTheWorkshopTile) {
    // The finished recipe is second in the queue, so the entry must be found by its id and not
    // simply taken from the front.
    Workbench b = workbench({{"Plank", 2, {}}, {"Board", 1, {}}}, {"stool", "plank"});
    // All eight neighbours are blocked, which leaves the search without a tile.
    for (const auto& [dx, dy] : std::vector<TilePos>{{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}, {-1, 1},
                                                      {1, 1}}) {
        b.w.cartographer().insert_blocked("map_a", 10 + dx, 10 + dy);
    }
    logging::Capture log;
    jobs::tasks::complete_task(b.w, b.pawn, task::CraftWork{b.workshop, 40});
    const std::string hemmed =
        "[world] Workshop at (10,10) in 'map_a' has no adjacent drop tile; spawning output on workshop tile";
    // The warning comes once for each output, as each one searches for itself, and before the line
    // that closes the craft.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{hemmed, hemmed, "[world] Crafting 'plank' complete, outputs spawned"}));
    // Both kinds end up on the workshop's own tile: this last resort skips the rule that keeps
    // different items apart.
    EXPECT_EQ(stacks_at(b.w, 10, 10, "Plank"), (std::vector<ItemStack>{{2, 10}}));
    EXPECT_EQ(stacks_at(b.w, 10, 10, "Board"), (std::vector<ItemStack>{{1, 5}}));
    EXPECT_EQ(b.w.store.get<WorkshopState>(b.workshop)->queue, std::vector<std::string>{"stool"});
}

TEST(CraftWorkCompletion, ARecipeNotQueuedLeavesTheQueueButSpendsTheInputs) {
    Workbench b = workbench({{"Plank", 1, {}}}, {"stool"});
    // Without a Workshop component there is no queue_count to update, and the completion must
    // still get through to the end.
    WorldInternals::remove_bare<Workshop>(b.w, b.workshop);
    jobs::tasks::complete_task(b.w, b.pawn, task::CraftWork{b.workshop, 40});
    EXPECT_EQ(b.w.store.get<WorkshopState>(b.workshop)->queue, std::vector<std::string>{"stool"});
    // The craft did take place, so its inputs are spent although no queue entry was there to
    // close.
    EXPECT_TRUE(b.w.store.get<WorkshopState>(b.workshop)->craft_inputs_delivered.empty());
    EXPECT_EQ(stacks_at(b.w, 10, 9, "Plank").size(), 1u);
}

TEST(CraftWorkCompletion, NothingWithoutACraftJobItsRecipeOrAPlacedWorkshop) {
    struct Case {
        const char* name;
        void (*change)(Workbench&);
    };
    // Each change takes away one thing the completion needs and leaves the rest of the bench
    // valid, so a failing row points at a single check.
    const Case cases[] = {
        {"the job is no craft job",
         [](Workbench& b) { b.w.store.get<Job>(b.pawn)->data = job_data::TargetEntity{b.workshop}; }},
        {"no job", [](Workbench& b) { WorldInternals::remove_bare<Job>(b.w, b.pawn); }},
        {"an unknown recipe",
         [](Workbench& b) { std::get<job_data::CraftJob>(b.w.store.get<Job>(b.pawn)->data).recipe_id = "none"; }},
        {"a workshop without Position", [](Workbench& b) { WorldInternals::remove_bare<Position>(b.w, b.workshop); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workbench b = workbench({{"Plank", 2, {}}});
        c.change(b);
        // Taken after the change, so the comparison covers only what the completion does. The same
        // holds for the entity count and the cleared set below.
        const WorkshopState before = *b.w.store.get<WorkshopState>(b.workshop);
        const std::size_t entities = WorldInternals::entity_to_id(b.w).size();
        WorldInternals::changed(b.w).clear();
        logging::Capture log;
        jobs::tasks::complete_task(b.w, b.pawn, task::CraftWork{b.workshop, 40});
        // The whole state is compared: queue, work and delivered inputs must survive, or a craft
        // that made nothing would still use up its materials.
        EXPECT_EQ(*b.w.store.get<WorkshopState>(b.workshop), before);
        EXPECT_TRUE(b.w.store.has<SuspendedWorkOrder>(b.workshop));
        EXPECT_EQ(WorldInternals::entity_to_id(b.w).size(), entities);
        EXPECT_TRUE(WorldInternals::changed(b.w).empty());
        EXPECT_TRUE(log.lines().empty());
    }
}

// ---- Melee ----

std::vector<std::tuple<EntityHandle, double, EntityHandle, bool>> g_hits;
// Keeps the victim, the amount, the attacker and the interrupt flag of each hit. Events with
// another payload are passed over.
void record_hit(GameWorld&, EntityHandle e, Payload p) {
    if (const DamageData* d = p.get<DamageData>()) g_hits.emplace_back(e, d->amount, d->attacker, d->interrupt);
}

TEST(MeleeCompletion, OneHitOfTwelveThatInterrupts) {
    // The list is shared by the whole run, so it is emptied before the world that fills it.
    g_hits.clear();
    Events ev;
    ev.add_handler(Event::Damage, "Test", &record_hit);
    GameWorld w = task_world(Registry{}, std::move(ev));
    EntityHandle pawn = pawn_at(w, 1, 1);
    EntityHandle victim = pawn_at(w, 2, 1);
    WorldInternals::changed(w).clear();
    logging::Capture log;
    jobs::tasks::complete_task(w, pawn, task::Melee{victim, 12});
    // The whole list is compared, so a second hit would fail as surely as a wrong amount or
    // attacker.
    EXPECT_EQ(g_hits, (std::vector<std::tuple<EntityHandle, double, EntityHandle, bool>>{{victim, 12.0, pawn, true}}));
    // The completion only raises the event. Neither fighter is marked, since the one handler here
    // just records the hit.
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    EXPECT_TRUE(log.lines().empty());

    g_hits.clear();
    w.despawn_now(victim);
    // The handle now leads to no entity, and the same task must end without raising an event.
    jobs::tasks::complete_task(w, pawn, task::Melee{victim, 12});
    EXPECT_TRUE(g_hits.empty());
}

}  // namespace
