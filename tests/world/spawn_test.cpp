/*
 * Spawns entities into small worlds and compares what they end up holding with written-out
 * expectations. Each test builds a world from entity definitions, describes the place and options
 * in a SpawnContext, spawns, then reads components back from the world's store. The first half
 * fixes which components each kind of definition yields and with what starting values. The rest
 * covers the edges: names, stack limits, expiry near overflow, owners, unknown ids and the indexes
 * a finished spawn must update. Several tests also compare the world's random generator with a
 * copy taken before the spawn, so an extra draw shows up as a failure.
 */
#include "common/world_internals.hpp"
#include "components/place.hpp"
#include "registry/registry.hpp"
#include "world/core/area_index.hpp"
#include "world/spawn.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "log.hpp"
#include "name_gen.hpp"
#include "world/faction.hpp"
#include "components_of.hpp"
#include "world_fixture.hpp"

namespace {

using namespace spawn_test;

// The tables below compare these sets whole, so a component that is missing and one that is there
// by mistake both fail. Pawns have no ItemStack.
const std::set<std::string> kColonistSet = names({"Position", "Render", "Name", "Pawn", "Eyes", "Hunger", "Tiredness",
                                                  "Mood", "Inventory", "Vitality", "EntityType", "WorkPreferences",
                                                  "Skills", "CombatDisposition"});
// Against the colonist set this lacks Hunger, Tiredness, Mood, Inventory and CombatDisposition,
// and adds Hostile.
const std::set<std::string> kHostileSet = names({"Position", "Render", "Name", "Pawn", "Eyes", "Vitality",
                                                 "EntityType", "WorkPreferences", "Skills", "Hostile"});
// ItemStack belongs to the base because a thing gets one even when its definition has no
// item_stack section.
const std::set<std::string> kThingBase = names({"Position", "Render", "Name", "EntityType", "ItemStack"});

// The base is taken by value, so the shared constants above stay as they are while each row
// extends its own copy.
std::set<std::string> plus(std::set<std::string> base, std::initializer_list<const char*> more) {
    base.insert(more.begin(), more.end());
    return base;
}

// Fills in the optional sections a plain thing can carry, but leaves out growable, plantable and
// buildable, which get their own definitions below because growable holds back chopping and
// harvesting. The work amounts differ (7, 8, 9), so a value copied from the wrong section is
// caught when ThingValuesFromTheDefinition reads them back.
EntityDef with_everything(EntityDef def) {
    def.blocking = true;
    def.haulable = true;
    def.movement_cost = MovementCostDef{4};
    def.size = U32Pair{2, 3};
    def.edible = EdibleDef{20.0, 3};
    def.leisure_item = LeisureItemDef{0.5};
    def.workshop = std::string("Bench");
    def.sleepable = SleepableDef{1.5};
    def.harvestable = HarvestableDef{7};
    def.choppable = ChoppableDef{8};
    def.mineable = MineableDef{9};
    def.item_stack = ItemStackDef{10};
    return def;
}

// Carries choppable and harvestable next to growable on purpose: the component table expects both
// to be withheld from a growing plant. The three stage cells give the stage count of 3 checked
// later.
EntityDef growing_tree() {
    EntityDef def = thing_def("Sapling");
    def.growable = GrowableDef{100.0, {U32Pair{1, 1}, U32Pair{2, 1}, U32Pair{3, 1}}, std::nullopt};
    def.choppable = ChoppableDef{30};
    def.harvestable = HarvestableDef{5};
    def.plantable = PlantableDef{{ItemCount{"Seed", 2, 0.5f}}, 12.0, true};
    return def;
}

// One requirement has a chance and the other has none, so the copy test can show that both come
// out as just a type and a count. The workshop and sleepable sections are there to be absent from
// the blueprint.
EntityDef workshop_building() {
    EntityDef def = thing_def("Workbench");
    def.workshop = std::string("Bench");
    def.buildable = BuildableDef{{ItemCount{"Log", 4, std::nullopt}, ItemCount{"Stone", 1, 0.25f}},
                                 30.0,
                                 true,
                                 I32Pair{0, 2},
                                 U32Pair{6, 7},
                                 std::nullopt,
                                 true};
    def.sleepable = SleepableDef{1.0};
    return def;
}

EntityDef timid_pawn(std::string id, std::optional<std::string> disposition) {
    EntityDef def = pawn_def(std::move(id));
    def.disposition = std::move(disposition);
    return def;
}

// One world serves all rows, so entities pile up on the same tile; that does no harm because each
// check looks at the entity just spawned.
TEST(Spawn, ComponentSetsByKindOfDefinition) {
    EntityDef colonist = with_everything(pawn_def("Colonist"));  // pawn: thing sections are not read
    EntityDef goblin = with_everything(pawn_def("Goblin", true));
    EntityDef odd = thing_def("NotAPawn");
    // Hostile without being a pawn: the flag must have no effect, and the row expects the bare
    // thing set.
    odd.hostile = true;
    const EntityDef everything = with_everything(thing_def("Everything"));
    // Both mineable and plantable, and spawned as a planting site, where the plantable section
    // must win and Mineable must be left off.
    EntityDef mined_site = thing_def("Quarry");
    mined_site.mineable = MineableDef{3};
    mined_site.plantable = PlantableDef{{}, 1.0, false};
    GameWorld w = make_world({colonist, goblin, odd, everything, growing_tree(), workshop_building(), mined_site});
    const EntityHandle faction = world::faction::find_or_create_faction(w, "p1", "p1");

    // The three flags are given by position in the rows: faction, blueprint, planting site. The
    // loop copies them into the SpawnContext, and `what` labels a failure.
    struct Case {
        const char* what;
        const char* def_id;
        bool with_faction;
        bool blueprint;
        bool planting;
        std::set<std::string> expected;
    };
    // The full thing has the 5 base components plus 13 more. As a blueprint it keeps 6 of those
    // 13, the ones about its footprint, handling and food, and loses the 7 that would let it be
    // worked or used. A planting site likewise gets Plantable but not Growable or GrowthSprites. A
    // hostile pawn gets neither Owner nor FactionMember even when a faction is passed.
    const Case cases[] = {
        {"colonist", "Colonist", false, false, false, kColonistSet},
        {"colonist with faction", "Colonist", true, false, false, plus(kColonistSet, {"Owner", "FactionMember"})},
        {"hostile", "Goblin", false, false, false, kHostileSet},
        {"hostile ignores faction", "Goblin", true, false, false, kHostileSet},
        {"hostile flag without is_pawn is a thing", "NotAPawn", false, false, false, kThingBase},
        {"thing with every feature", "Everything", false, false, false,
         plus(kThingBase, {"Blocking", "MovementCost", "Haulable", "Edible", "Perishable", "Size", "Choppable",
                           "Mineable", "Harvestable", "Workshop", "WorkshopState", "Sleepable", "LeisureItem"})},
        {"thing with faction", "Everything", true, false, false,
         plus(kThingBase, {"Blocking", "MovementCost", "Haulable", "Edible", "Perishable", "Size", "Choppable",
                           "Mineable", "Harvestable", "Workshop", "WorkshopState", "Sleepable", "LeisureItem", "Owner",
                           "FactionMember"})},
        {"every feature as blueprint", "Everything", false, true, false,
         plus(kThingBase, {"Blocking", "MovementCost", "Haulable", "Edible", "Perishable", "Size"})},
        {"growable gets growth but neither chop nor harvest", "Sapling", false, false, false,
         plus(kThingBase, {"Plantable", "Growable", "GrowthSprites"})},
        {"growable as planting site", "Sapling", true, false, true,
         plus(kThingBase, {"Plantable", "Owner", "FactionMember"})},
        {"workshop building", "Workbench", false, false, false,
         plus(kThingBase, {"Buildable", "Workshop", "WorkshopState", "Sleepable"})},
        {"workshop blueprint", "Workbench", true, true, false, plus(kThingBase, {"Buildable", "Owner", "FactionMember"})},
        {"planting site is not mineable", "Quarry", false, false, true, plus(kThingBase, {"Plantable"})},
    };
    for (const auto& c : cases) {
        // Built afresh in every pass, since the context is moved into spawn and must not be used
        // again afterwards.
        SpawnContext ctx = at("map_a", 5, 6);
        if (c.with_faction) ctx.faction = faction;
        ctx.is_blueprint = c.blueprint;
        ctx.is_planting_site = c.planting;
        const auto e = world::spawn::spawn(w, c.def_id, std::move(ctx));
        // Has to be an ASSERT: the checks below dereference the optional.
        ASSERT_TRUE(e.has_value()) << c.what;
        EXPECT_EQ(components_of(w, *e), c.expected) << c.what;
        EXPECT_EQ(*w.store.get<EntityType>(*e), c.def_id) << c.what;
        EXPECT_EQ(*w.store.get<Position>(*e), (Position{5, 6, "map_a"})) << c.what;
    }
}

// The definition has every thing section set and the context gives a stack count, so this also
// shows that a pawn takes nothing from them: the image stays 1 by 1 despite a size of 2 by 3, and
// there is no ItemStack.
TEST(Spawn, ColonistStartingValues) {
    GameWorld w = make_world({with_everything(pawn_def("Colonist"))});
    const EntityHandle faction = world::faction::find_or_create_faction(w, "alice", "Alice's");
    SpawnContext ctx = at("map_alice", 12, 15);
    ctx.name = std::pair{std::string("Ash"), std::string("Beaucart")};
    ctx.faction = faction;
    // Replaces the definition's sprite cell. For a pawn the context wins, while
    // ThingValuesFromTheDefinition shows a thing ignoring the same field.
    ctx.sprite = std::pair{13u, 6u};
    ctx.stack_count = 9;
    const EntityHandle e = *world::spawn::spawn(w, "Colonist", std::move(ctx));

    EXPECT_EQ(*w.store.get<Render>(e), (Render{13, 6, 1, 1, 5}));
    EXPECT_EQ(*w.store.get<Name>(e), (Name{"Ash Beaucart", "Ash", "Beaucart"}));
    EXPECT_EQ(*w.store.get<Pawn>(e), (Pawn{0.0, ""}));
    EXPECT_EQ(w.store.get<Eyes>(e)->radius_tiles, 50u);
    EXPECT_EQ(*w.store.get<Hunger>(e), (Hunger{0.0, 100.0}));
    EXPECT_EQ(*w.store.get<Tiredness>(e), (Tiredness{0.0, 100.0}));
    EXPECT_EQ(*w.store.get<Mood>(e), (Mood{50.0}));
    EXPECT_EQ(*w.store.get<Inventory>(e), (Inventory{{}, 5}));
    EXPECT_EQ(*w.store.get<Vitality>(e), (Vitality{100.0, 100.0}));
    EXPECT_EQ(*w.store.get<WorkPreferences>(e), WorkPreferences::make_default());
    EXPECT_TRUE(w.store.get<Skills>(e)->xp.empty());
    EXPECT_EQ(*w.store.get<CombatDisposition>(e), CombatDisposition::Brave);
    EXPECT_EQ(w.store.get<Owner>(e)->id, "alice");  // the faction's id, not its display name
    EXPECT_EQ(w.store.get<FactionMember>(e)->faction, faction);
    EXPECT_FALSE(w.store.has<ItemStack>(e));
}

// The counterpart of the sprite override above: with no sprite in the context, the cell 11, 2
// comes from the definition.
TEST(Spawn, PawnWithoutContextSpriteKeepsTheDefinitionCell) {
    GameWorld w = make_world({pawn_def("Goblin", true)});
    const EntityHandle e = *world::spawn::spawn(w, "Goblin", at("m", 0, 0));
    EXPECT_EQ(*w.store.get<Render>(e), (Render{11, 2, 1, 1, 5}));
}

// The family name alone decides whether a space is put in. "Ash" with an empty family name stays
// "Ash", but an empty given name with "Beaucart" gives " Beaucart", leading space included. The
// two parts are stored unchanged beside the joined form.
TEST(Spawn, FullNameFromGivenAndFamilyName) {
    struct Case {
        std::string first, last, full;
    };
    const Case cases[] = {
        {"Ash", "Beaucart", "Ash Beaucart"},
        {"Ash", "", "Ash"},
        {"", "Beaucart", " Beaucart"},
        {"", "", ""},
    };
    GameWorld w = make_world({pawn_def("Colonist")});
    for (const auto& c : cases) {
        SpawnContext ctx = at("m", 1, 1);
        ctx.name = std::pair{c.first, c.last};
        const EntityHandle e = *world::spawn::spawn(w, "Colonist", std::move(ctx));
        EXPECT_EQ(*w.store.get<Name>(e), (Name{c.full, c.first, c.last})) << "'" << c.first << "' '" << c.last << "'";
    }
}

TEST(Spawn, GeneratedNamesComeFromTheListsAndLeaveTheWorldGeneratorAlone) {
    GameWorld w = make_world({pawn_def("Colonist"), pawn_def("Goblin", true)}, 5);
    for (const char* def : {"Colonist", "Goblin"}) {
        // A copy of the generator as it stands before this spawn. It is taken inside the loop
        // because the comparison below itself draws from the world's generator.
        ChaCha12 expected = w.rng;
        // The only draw from the world's generator is the new entity id (16 bytes).
        std::array<std::uint8_t, 16> id_bytes{};
        expected.fill_bytes(id_bytes);
        const EntityHandle e = *world::spawn::spawn(w, def, at("m", 1, 1));
        // Equal next values mean both generators stand at the same point. Had the name been drawn
        // from the world's generator, it would be ahead of the copy, and later ids would shift
        // with it.
        EXPECT_EQ(w.rng.next_u64(), expected.next_u64()) << def;
        const Name& n = *w.store.get<Name>(e);
        EXPECT_NE(std::find(name_gen::FIRST_NAMES.begin(), name_gen::FIRST_NAMES.end(), n.first),
                  name_gen::FIRST_NAMES.end());
        EXPECT_NE(std::find(name_gen::LAST_NAMES.begin(), name_gen::LAST_NAMES.end(), n.last),
                  name_gen::LAST_NAMES.end());
        EXPECT_EQ(n.full, n.first + " " + n.last);
    }
}

// The word is compared as it stands, with no case folding or trimming, so "timid" and "Timid "
// both fall back to Brave, as does a missing disposition.
TEST(Spawn, DispositionIsTimidOnlyForTheExactWord) {
    const std::pair<std::optional<std::string>, CombatDisposition> cases[] = {
        {std::string("Timid"), CombatDisposition::Timid},
        {std::string("timid"), CombatDisposition::Brave},
        {std::string("TIMID"), CombatDisposition::Brave},
        {std::string("Timid "), CombatDisposition::Brave},
        {std::string("Brave"), CombatDisposition::Brave},
        {std::nullopt, CombatDisposition::Brave},
    };
    for (const auto& [disposition, want] : cases) {
        // The disposition is part of the definition, so every case needs a world of its own.
        GameWorld w = make_world({timid_pawn("P", disposition)});
        const EntityHandle e = *world::spawn::spawn(w, "P", at("m", 0, 0));
        EXPECT_EQ(*w.store.get<CombatDisposition>(e), want) << disposition.value_or("(none)");
    }
}

TEST(Spawn, ThingValuesFromTheDefinition) {
    EntityDef def = with_everything(thing_def("Everything", "Big Thing"));
    GameWorld w = make_world({def});
    const EntityHandle faction = world::faction::find_or_create_faction(w, "npc:x", "X Camp");
    SpawnContext ctx = at("m", 2, 3);
    ctx.sprite = std::pair{40u, 41u};  // ignored for things
    ctx.name = std::pair{std::string("A"), std::string("B")};  // ignored for things
    ctx.faction = faction;
    const EntityHandle e = *world::spawn::spawn(w, "Everything", std::move(ctx));
    // Cell 3, 4 is the definition's, not the 40, 41 from the context. The last number is the
    // layer: 6 for things, 5 for pawns.
    EXPECT_EQ(*w.store.get<Render>(e), (Render{3, 4, 1, 2, 6}));
    // A thing's display name fills both the full and the first name, and the last name stays
    // empty.
    EXPECT_EQ(*w.store.get<Name>(e), (Name{"Big Thing", "Big Thing", ""}));
    EXPECT_EQ(*w.store.get<ItemStack>(e), (ItemStack{1, 10}));
    EXPECT_EQ(w.store.get<MovementCost>(e)->cost, 4u);
    EXPECT_EQ(w.store.get<Edible>(e)->nutrition, 20.0);
    // 3 hours at 200 ticks an hour, counted from tick 0.
    EXPECT_EQ(w.store.get<Perishable>(e)->expires_at_tick, 600u);
    EXPECT_EQ(*w.store.get<Size>(e), (Size{2, 3}));
    EXPECT_EQ(w.store.get<Choppable>(e)->work_required, 8u);
    EXPECT_EQ(w.store.get<Mineable>(e)->work_required, 9u);
    EXPECT_EQ(*w.store.get<Harvestable>(e), (Harvestable{true, 7}));
    EXPECT_EQ(*w.store.get<Workshop>(e), (Workshop{"Bench", 0, 0}));
    EXPECT_EQ(*w.store.get<WorkshopState>(e), WorkshopState{});
    EXPECT_EQ(w.store.get<Sleepable>(e)->recovery_rate, 1.5);
    EXPECT_EQ(w.store.get<LeisureItem>(e)->quality, 0.5);
    EXPECT_EQ(w.store.get<Owner>(e)->id, "npc:x");
    EXPECT_EQ(w.store.get<FactionMember>(e)->faction, faction);
}

// The count and the limit are handled apart: each is raised to at least 1, but the count is not
// cut down to the limit, so 7 in a stack of 3 stays 7. Code that reads an ItemStack must therefore
// cope with a count above its limit.
TEST(Spawn, StackCountAndLimit) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> def_max;
        std::uint32_t stack_count;
        ItemStack want;
    };
    const Case cases[] = {
        {"count 0 counts as 1", 5, 0, {1, 5}},
        {"count kept above the limit", 3, 7, {7, 3}},
        {"no stack section holds one", std::nullopt, 4, {4, 1}},
        {"a limit of 0 is held at 1", 0, 1, {1, 1}},
    };
    for (const auto& c : cases) {
        EntityDef def = thing_def("Log");
        // No section at all and a section with a limit of 0 are separate cases, though both end
        // with a limit of 1.
        if (c.def_max) def.item_stack = ItemStackDef{*c.def_max};
        GameWorld w = make_world({def});
        SpawnContext ctx = at("m", 0, 0);
        ctx.stack_count = c.stack_count;
        const EntityHandle e = *world::spawn::spawn(w, "Log", std::move(ctx));
        EXPECT_EQ(*w.store.get<ItemStack>(e), c.want) << c.what;
    }
}

// Expiry is the current tick plus hours times 200, held at the largest 64-bit value. From kMax -
// 100 one hour would wrap round to 99 and the food would be long expired; it gives kMax instead.
// From kMax - 200 the sum lands exactly on kMax, and from kMax - 201 it is kMax - 1, so the cap
// does not set in early. The largest hour count needs a 64-bit product: 858993459000, far beyond
// 32 bits.
TEST(Spawn, PerishableExpiryCountsTwoHundredTicksAnHourAndSaturates) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t tick;
        std::uint32_t hours;
        std::uint64_t want;
    };
    const Case cases[] = {
        {1000, 3, 1600},
        {1000, 0, 1000},
        {0, 4294967295u, 4294967295ull * 200},
        {kMax - 100, 1, kMax},
        {kMax - 200, 1, kMax},
        {kMax - 201, 1, kMax - 1},
    };
    for (const auto& c : cases) {
        EntityDef def = thing_def("Berry");
        def.edible = EdibleDef{5.0, c.hours};
        GameWorld w = make_world({def});
        // Must be set before the spawn, which works out the expiry from the tick at that moment.
        w.current_tick = c.tick;
        const EntityHandle e = *world::spawn::spawn(w, "Berry", at("m", 0, 0));
        EXPECT_EQ(w.store.get<Perishable>(e)->expires_at_tick, c.want) << c.tick << " + " << c.hours << "h";
    }
    // Edible with no expiry hours gets no Perishable at all, unlike 0 hours above, which gets one
    // that expires on the current tick.
    EntityDef keeps = thing_def("Stone");
    keeps.edible = EdibleDef{1.0, std::nullopt};
    GameWorld w = make_world({keeps});
    EXPECT_FALSE(w.store.has<Perishable>(*world::spawn::spawn(w, "Stone", at("m", 0, 0))));
}

// Compares whole components, so a field that is not copied fails as well. Requirements keep their
// order and lose their chance: Stone with a chance of 0.25 becomes simply Stone, 1.
TEST(Spawn, BuildableAndPlantableCopyTheirSectionsWithoutChances) {
    GameWorld w = make_world({workshop_building(), growing_tree()});
    const EntityHandle b = *world::spawn::spawn(w, "Workbench", at("m", 0, 0));
    Buildable want;
    want.requirements = {{EntityType("Log"), 4}, {EntityType("Stone"), 1}};
    want.work_required = 30.0;
    want.creates_interior = true;
    want.door_offset = std::pair{0, 2};
    want.interior_size = std::pair{6u, 7u};
    want.portal_offset = std::nullopt;
    want.drag_to_build = true;
    EXPECT_EQ(*w.store.get<Buildable>(b), want);

    const EntityHandle p = *world::spawn::spawn(w, "Sapling", at("m", 1, 0));
    EXPECT_EQ(*w.store.get<Plantable>(p), (Plantable{{{EntityType("Seed"), 2}}, 12.0}));
    // Growth starts at 0.0 of 100.0 in stage 0, and the 3 is the number of stages in the
    // definition.
    EXPECT_EQ(*w.store.get<Growable>(p), (Growable{0.0, 100.0, 0, 3}));
    EXPECT_EQ(w.store.get<GrowthSprites>(p)->stages,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {2, 1}, {3, 1}}));
}

// The faction handle is alive but names a log. The spawn still goes through: Owner is added with
// an empty id, and FactionMember keeps the handle as it was given.
TEST(Spawn, FactionWithoutFactionComponentGivesAnEmptyOwner) {
    GameWorld w = make_world({thing_def("Log"), pawn_def("Colonist")});
    const EntityHandle not_a_faction = *world::spawn::spawn(w, "Log", at("m", 0, 0));
    for (const char* def : {"Log", "Colonist"}) {
        SpawnContext ctx = at("m", 1, 1);
        ctx.faction = not_a_faction;
        const EntityHandle e = *world::spawn::spawn(w, def, std::move(ctx));
        EXPECT_EQ(w.store.get<Owner>(e)->id, "") << def;
        EXPECT_EQ(w.store.get<FactionMember>(e)->faction, not_a_faction) << def;
    }
}

// The lookup behind Owner, tried with a real faction, a live entity that is not one, and a handle
// this world did not give out. The last two give an empty string instead of failing.
TEST(Spawn, FactionOwnerId) {
    GameWorld w = make_world({thing_def("Log")});
    const EntityHandle f = world::faction::find_or_create_faction(w, "npc:bandits", "Bandit Camp");
    EXPECT_EQ(world::spawn::faction_owner_id(w, f), "npc:bandits");
    EXPECT_EQ(world::spawn::faction_owner_id(w, *world::spawn::spawn(w, "Log", at("m", 0, 0))), "");
    EXPECT_EQ(world::spawn::faction_owner_id(w, EntityHandle{9999, 1}), "");
}

// Ids are matched by case, so "log" does not find "Log". A failed spawn must leave no trace: no
// entity, no draw, no change mark and no log line.
TEST(Spawn, UnknownDefinitionSpawnsNothingAndDrawsNothing) {
    GameWorld w = make_world({thing_def("Log")});
    // Created after the world and before the spawns, so it holds just what the spawns log.
    logging::Capture capture;
    ChaCha12 before = w.rng;
    const std::size_t entities = w.store.size();
    EXPECT_FALSE(world::spawn::spawn(w, "log", at("m", 0, 0)).has_value());
    EXPECT_FALSE(world::spawn::spawn(w, "", at("m", 0, 0)).has_value());
    EXPECT_EQ(w.store.size(), entities);
    EXPECT_EQ(w.rng.next_u64(), before.next_u64());
    EXPECT_TRUE(WorldInternals::changed(w).empty());
    EXPECT_TRUE(capture.lines().empty());
}

// After spawn returns, the entity can be found by id and by area and is marked as changed, with
// nothing left for the caller to do.
TEST(Spawn, SpawnFinishesTheBookkeeping) {
    GameWorld w = make_world({thing_def("Log"), pawn_def("Colonist")});
    for (const char* def : {"Log", "Colonist"}) {
        const EntityHandle e = *world::spawn::spawn(w, def, at("map_b", 7, 8));
        const std::string* id = w.id_of(e);
        ASSERT_NE(id, nullptr);
        // The 16 drawn bytes as hyphenated UUID text: 32 hex digits and 4 hyphens.
        EXPECT_EQ(id->size(), 36u);
        EXPECT_EQ(WorldInternals::id_to_entity(w).at(*id), e);
        EXPECT_TRUE(WorldInternals::changed(w).count(e));
        EXPECT_TRUE(WorldInternals::entities_by_area(w).at("map_b").count(e));
    }
    // The thing counts on its tile, the pawn does not.
    EXPECT_TRUE(w.areas().tile_occupied("map_b", 7, 8));
    // Both entities stand on the same tile, yet there is a single occupancy entry, the log's.
    EXPECT_EQ(WorldInternals::tile_occupancy(w).size(), 1u);
}

// The lower-level call registers an id but does not mark the change, occupy the tile or enter the
// area index. A caller that stops here has an entity the area index does not list.
TEST(Spawn, SpawnFromDefLeavesTheBookkeepingToTheCaller) {
    GameWorld w = make_world({thing_def("Log")});
    const EntityHandle e = world::spawn::spawn_from_def(w, *w.registry().get("Log"), at("map_c", 1, 2));
    ASSERT_NE(w.id_of(e), nullptr);
    EXPECT_FALSE(WorldInternals::changed(w).count(e));
    EXPECT_FALSE(w.areas().tile_occupied("map_c", 1, 2));
    // Asks for the area key itself, since nothing else was spawned there and the area should have
    // no set at all.
    EXPECT_FALSE(WorldInternals::entities_by_area(w).count("map_c"));
}

// Needs no definition, hence the empty world, and the result has neither Name nor EntityType, so
// code that expects those on every entity would miss it. Unlike spawn_from_def, this call does the
// change mark and the area index itself.
TEST(Spawn, TeleporterIsAOneTileImageOnLayerEightAndIsFinalized) {
    GameWorld w = make_world({});
    const EntityHandle e = world::spawn::spawn_teleporter(w, Position{4, 5, "map_t"}, 20, 21,
                                                   Teleporter{"map_u", 1, 2, "Go to U"});
    EXPECT_EQ(components_of(w, e), names({"Position", "Render", "Teleporter"}));
    EXPECT_EQ(*w.store.get<Render>(e), (Render{20, 21, 1, 1, 8}));
    EXPECT_EQ(*w.store.get<Teleporter>(e), (Teleporter{"map_u", 1, 2, "Go to U"}));
    EXPECT_NE(w.id_of(e), nullptr);
    EXPECT_TRUE(WorldInternals::changed(w).count(e));
    EXPECT_TRUE(WorldInternals::entities_by_area(w).at("map_t").count(e));
}

}  // namespace
