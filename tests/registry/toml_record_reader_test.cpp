#include "registry/toml_record_reader.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using registry::read_entity_def_text;
using registry::read_entity_extends_file_text;
using registry::read_goal_def_text;
using registry::read_recipe_def_text;

// The four required keys on lines 1 to 4, so that text appended after them starts on line 5.
const std::string kMinimal =
    "id = \"Tree\"\n"
    "display_name = \"Oak\"\n"
    "sprite = [4, 2]\n"
    "render = { width = 1, height = 2, layer = 3 }\n";

// This is what kMinimal must read to, so the two have to be changed together. Fields not set here
// keep the defaults of EntityDef.
EntityDef minimal_def() {
    EntityDef def;
    def.id = "Tree";
    def.display_name = "Oak";
    def.sprite = {4, 2};
    def.render = {1, 2, 3};
    return def;
}

// A failed read is recorded without stopping the test, and a default EntityDef is returned so that
// the caller's comparisons still run and show what differs.
EntityDef read_ok(const std::string& text) {
    auto result = read_entity_def_text(text);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : EntityDef{};
}

// The marker for a successful read equals none of the expected messages, so a text that is wrongly
// accepted fails the comparison.
std::string read_error(const std::string& text) {
    auto result = read_entity_def_text(text);
    if (result.ok()) return "<read ok>";
    return result.error();
}

TEST(EntityDefReader, MinimalDefinitionTakesEveryDefault) {
    EntityDef def = read_ok(kMinimal);
    EXPECT_EQ(def, minimal_def());
    // The comparison above cannot notice a changed default, because both sides start from the same
    // EntityDef. These lines fix the defaults themselves.
    EXPECT_FALSE(def.haulable);
    EXPECT_FALSE(def.blocking);
    EXPECT_FALSE(def.is_pawn);
    EXPECT_FALSE(def.hostile);
    EXPECT_TRUE(def.harvest_yields.empty());
    EXPECT_TRUE(def.chop_yields.empty());
    EXPECT_TRUE(def.mine_yields.empty());
    // Each of these is optional, and one that holds a value would make the whole expression true.
    EXPECT_FALSE(def.movement_cost || def.size || def.edible || def.leisure_item || def.buildable ||
                 def.plantable || def.workshop || def.sleepable || def.harvestable || def.growable ||
                 def.choppable || def.mineable || def.item_stack || def.disposition);
}

TEST(EntityDefReader, EveryKeyReadsIntoItsField) {
    // Array and table forms are mixed on purpose of coverage: `choppable` is an array while
    // `mineable` is a table. The two sections must come last, since a key written after a
    // [section] header belongs to that section and no longer to the entity.
    EntityDef def = read_ok(kMinimal +
                            "haulable = true\n"
                            "blocking = true\n"
                            "movement_cost = { cost = 7 }\n"
                            "size = [3, 2]\n"
                            "edible = { nutrition = 12.5, perishable_hours = 3 }\n"
                            "leisure_item = { quality = 2 }\n"
                            "workshop = \"carpentry\"\n"
                            "sleepable = { recovery_rate = 1.5 }\n"
                            "harvestable = { work_required = 10 }\n"
                            "choppable = [20]\n"
                            "mineable = { work_required = 30 }\n"
                            "item_stack = { max = 50 }\n"
                            "harvest_yields = [[\"Berry\", 2], { type = \"BerrySeed\", count = 1, chance = 0.5 }]\n"
                            "chop_yields = [{ type = \"Log\", count = 3 }]\n"
                            "mine_yields = [[\"Stone\", 1, 0.25]]\n"
                            "is_pawn = true\n"
                            "hostile = true\n"
                            "disposition = \"Timid\"\n"
                            "[buildable]\n"
                            "requirements = [{ type = \"Log\", count = 4 }]\n"
                            "work_required = 30\n"
                            "creates_interior = true\n"
                            "door_offset = [0, -1]\n"
                            "interior_size = [8, 10]\n"
                            "portal_offset = [1, 1]\n"
                            "drag_to_build = true\n"
                            "[growable]\n"
                            "max = 100\n"
                            "growth_sprites = [[1, 2], [3, 4]]\n"
                            "post_harvest_stage = 1\n");
    EntityDef want = minimal_def();
    want.haulable = true;
    want.blocking = true;
    want.movement_cost = MovementCostDef{7};
    want.size = U32Pair{3, 2};
    want.edible = EdibleDef{12.5, 3u};
    // `quality = 2` is a whole number in the text but is stored as a real.
    want.leisure_item = LeisureItemDef{2.0};
    want.workshop = "carpentry";
    want.sleepable = SleepableDef{1.5};
    want.harvestable = HarvestableDef{10};
    want.choppable = ChoppableDef{20};
    want.mineable = MineableDef{30};
    want.item_stack = ItemStackDef{50};
    // An entry without a chance keeps it empty, which is not the same as a chance of 0 or 1. The
    // values 0.5 and 0.25 are exact in binary, so comparing them for equality is sound.
    want.harvest_yields = {{"Berry", 2, std::nullopt}, {"BerrySeed", 1, 0.5f}};
    want.chop_yields = {{"Log", 3, std::nullopt}};
    want.mine_yields = {{"Stone", 1, 0.25f}};
    want.is_pawn = true;
    want.hostile = true;
    want.disposition = "Timid";
    // The values follow the field order of the record, which is also the order of its array form:
    // requirements, work, interior flag, door offset, interior size, portal offset, drag flag.
    // Offsets are signed pairs, as the -1 needs, and the size is unsigned.
    want.buildable = BuildableDef{{{"Log", 4, std::nullopt}}, 30.0, true, I32Pair{0, -1}, U32Pair{8, 10},
                                  I32Pair{1, 1}, true};
    want.growable = GrowableDef{100.0, {{1, 2}, {3, 4}}, 1u};
    EXPECT_EQ(def, want);
}

// Texts that must read to exactly the minimal definition plus one change.
struct SameAsCase {
    const char* name;
    std::string text;
    EntityDef want;
};

TEST(EntityDefReader, EquivalentFormsAndIgnoredKeys) {
    // The list entry is given in several spellings below, and each must lead to this one record.
    EntityDef with_yield = minimal_def();
    with_yield.harvestable = HarvestableDef{5};
    with_yield.harvest_yields = {{"Berry", 2, std::nullopt}};
    EntityDef with_edible = minimal_def();
    with_edible.edible = EdibleDef{5.0, std::nullopt};
    EntityDef with_size = minimal_def();
    with_size.size = U32Pair{3, 2};

    // `sprite` is left out so that a case can write it in its own form. In the section case this
    // line has to go before [sprite], or `render` would become a key of the sprite table.
    const std::string sprite_tail = "render = { width = 1, height = 2, layer = 3 }\n";
    // Surplus elements are dropped in this reader: [4, 2, 9] reads as the sprite {4, 2}, and [3,
    // 2, 9] as the size {3, 2}. The extends reader refuses such arrays, so the two must not be
    // made to share this leniency.
    const std::vector<SameAsCase> cases = {
        {"unknown root key", kMinimal + "colour = \"red\"\n", minimal_def()},
        {"unknown table", kMinimal + "[paint]\nx = 1\nshade = { deep = true }\n", minimal_def()},
        {"sprite inline table", "id = \"Tree\"\ndisplay_name = \"Oak\"\nsprite = { x = 4, y = 2 }\n" + sprite_tail,
         minimal_def()},
        {"sprite section with an extra key",
         "id = \"Tree\"\ndisplay_name = \"Oak\"\n" + sprite_tail + "[sprite]\ny = 2\nz = \"ignored\"\nx = 4\n",
         minimal_def()},
        {"sprite dotted keys", "id = \"Tree\"\ndisplay_name = \"Oak\"\nsprite.x = 4\nsprite.y = 2\n" + sprite_tail,
         minimal_def()},
        {"sprite array longer than the record", "id = \"Tree\"\ndisplay_name = \"Oak\"\nsprite = [4, 2, 9]\n" + sprite_tail,
         minimal_def()},
        {"unknown key inside a list entry",
         kMinimal + "harvestable = [5]\nharvest_yields = [{ type = \"Berry\", count = 2, colour = 1 }]\n", with_yield},
        {"array of tables", kMinimal + "harvestable = [5]\n[[harvest_yields]]\ntype = \"Berry\"\ncount = 2\n", with_yield},
        {"whole number as a real", kMinimal + "edible = { nutrition = 5, calories = \"ignored\" }\n", with_edible},
        {"edible array form without its optional", kMinimal + "edible = [5]\n", with_edible},
        {"longer pair", kMinimal + "size = [3, 2, 9]\n", with_size},
        {"timid in lower case is just a string", kMinimal + "disposition = \"timid\"\n",
         [] {
             // The text is kept as written: "timid" is neither refused nor changed to "Timid".
             EntityDef d = minimal_def();
             d.disposition = "timid";
             return d;
         }()},
    };
    for (const auto& c : cases) {
        auto result = read_entity_def_text(c.text);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
        EXPECT_EQ(*result, c.want) << c.name;
    }
}

// The message is compared whole, including the key path and position, so a change in wording
// breaks these rows.
struct ErrorCase {
    const char* name;
    std::string text;
    std::string error;
};

TEST(EntityDefReader, RejectsWithTheExactText) {
    // Columns count from 1 and point at the value, while list indexes in the key path count from
    // 0: in `size = [2, -1]` the -1 is at column 12 and is named `size[1]`. A key missing from the
    // root has no position, but one missing from a nested table is given the position of that
    // table. A whole number may stand for a real, yet 2.0 may not stand for a u32. The element
    // count in a length error is the full number of fields, even where the last may be left out.
    const std::vector<ErrorCase> cases = {
        {"no display_name", "id = \"A\"\nsprite = [1, 1]\nrender = [1, 1, 0]\n", "missing field `display_name`"},
        {"no id and no display_name", "sprite = [1, 1]\nrender = [1, 1, 0]\n", "missing field `id`"},
        {"empty file", "", "missing field `id`"},
        {"no sprite and no render", "id = \"A\"\ndisplay_name = \"A\"\n", "missing field `sprite`"},
        {"string for a bool", kMinimal + "haulable = \"yes\"\n",
         "invalid type for key `haulable` at line 5, column 12: expected bool, found string"},
        {"number for a bool", kMinimal + "haulable = 1\n",
         "invalid type for key `haulable` at line 5, column 12: expected bool, found integer"},
        {"negative u32 in a pair", kMinimal + "size = [2, -1]\n",
         "invalid value for key `size[1]` at line 5, column 12: expected u32, found -1"},
        {"u32 above its range", kMinimal + "item_stack = { max = 4294967296 }\n",
         "invalid value for key `item_stack.max` at line 5, column 22: expected u32, found 4294967296"},
        {"pair too short", kMinimal + "size = [3]\n",
         "invalid length for key `size` at line 5, column 8: expected 2 elements, found 1"},
        {"pair not an array", kMinimal + "size = 3\n",
         "invalid type for key `size` at line 5, column 8: expected an array of 2 numbers, found integer"},
        {"string where a record stands", "id = \"A\"\ndisplay_name = \"A\"\nsprite = \"x\"\nrender = [1, 1, 0]\n",
         "invalid type for key `sprite` at line 3, column 10: expected struct SpriteRef, found string"},
        {"record array too short", "id = \"A\"\ndisplay_name = \"A\"\nsprite = [3]\nrender = [1, 1, 0]\n",
         "invalid length for key `sprite` at line 3, column 10: expected struct SpriteRef with 2 elements, found 1"},
        {"one-key record array empty", kMinimal + "sleepable = []\n",
         "invalid length for key `sleepable` at line 5, column 13: expected struct SleepableDef with 1 element, "
         "found 0"},
        {"missing key in a nested table", kMinimal + "buildable = { drag_to_build = true }\n",
         "missing field `work_required` in `buildable` at line 5, column 13"},
        {"missing key in a section", kMinimal + "x = 1\n[buildable]\ndrag_to_build = true\n",
         "missing field `work_required` in `buildable` at line 6, column 1"},
        {"buildable array without the portal offset", kMinimal + "buildable = [[], 30, true, [0, 1], [8, 10]]\n",
         "invalid length for key `buildable` at line 5, column 13: expected struct BuildableDef with 7 elements, "
         "found 5"},
        {"list entry missing its count", kMinimal + "harvest_yields = [[\"Berry\", 2], { type = \"Seed\" }]\n",
         "missing field `count` in `harvest_yields[1]` at line 5, column 33"},
        {"real where a u32 stands", kMinimal + "mine_yields = [[\"Stone\", 2.0]]\n",
         "invalid type for key `mine_yields[0][1]` at line 5, column 26: expected u32, found float"},
        {"list that is not an array", kMinimal + "chop_yields = \"Log\"\n",
         "invalid type for key `chop_yields` at line 5, column 15: expected array, found string"},
        {"date where a record stands", kMinimal + "edible = 1979-05-27\n",
         "invalid type for key `edible` at line 5, column 10: expected struct EdibleDef, found date"},
        {"nan real", kMinimal + "edible = { nutrition = nan }\n",
         "invalid type for key `edible.nutrition` at line 5, column 24: expected f64, found nan"},
        {"inf real", kMinimal + "leisure_item = [inf]\n",
         "invalid type for key `leisure_item[0]` at line 5, column 17: expected f64, found inf"},
        {"negative inf real", kMinimal + "sleepable = { recovery_rate = -inf }\n",
         "invalid type for key `sleepable.recovery_rate` at line 5, column 31: expected f64, found -inf"},
        {"nan f32 chance", kMinimal + "chop_yields = [[\"Log\", 1, nan]]\n",
         "invalid type for key `chop_yields[0][2]` at line 5, column 27: expected f32, found nan"},
        {"f32 out of its range", kMinimal + "chop_yields = [[\"Log\", 1, 1e300]]\n",
         "invalid value for key `chop_yields[0][2]` at line 5, column 27: expected f32, found 1e+300"},
        {"f32 at the midpoint above its largest value", kMinimal + "chop_yields = [[\"Log\", 1, -3.40282357e38]]\n",
         "invalid value for key `chop_yields[0][2]` at line 5, column 27: expected f32, found -3.40282357e+38"},
        {"growth sprite pair too short", kMinimal + "growable = { max = 3, growth_sprites = [[1, 2], [3]] }\n",
         "invalid length for key `growable.growth_sprites[1]` at line 5, column 49: expected 2 elements, found 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.name;
}

TEST(EntityDefReader, FirstBadKeyInFileOrderWins) {
    // Alphabetically `haulable` comes before `render`; in the file `render` stands first.
    const std::string head = "id = \"A\"\ndisplay_name = \"A\"\nsprite = [1, 1]\n";
    // A reader that walked the keys in sorted order would name `haulable` in both texts; swapping
    // the lines shows that position decides.
    EXPECT_EQ(read_error(head + "render = \"bad\"\nhaulable = \"bad\"\n"),
              "invalid type for key `render` at line 4, column 10: expected struct RenderDef, found string");
    EXPECT_EQ(read_error(head + "haulable = \"bad\"\nrender = \"bad\"\n"),
              "invalid type for key `haulable` at line 4, column 12: expected bool, found string");
    // A wrong type is reported before an absent required key, whatever their order.
    EXPECT_EQ(read_error("blocking = 3\n"),
              "invalid type for key `blocking` at line 1, column 12: expected bool, found integer");
    // Inside a nested table too.
    EXPECT_EQ(read_error(kMinimal + "[edible]\nperishable_hours = -1\nnutrition = \"x\"\n"),
              "invalid value for key `edible.perishable_hours` at line 6, column 20: expected u32, found -1");
}

TEST(EntityDefReader, IntegerRangesAtTheirBounds) {
    // 4294967295 is the largest u32; the next number up is refused among the error rows above.
    // Zero is accepted by the reader as a size.
    EntityDef def = read_ok(kMinimal + "item_stack = { max = 4294967295 }\nsize = [0, 4294967295]\n");
    EXPECT_EQ(def.item_stack->max, 4294967295u);
    EXPECT_EQ(*def.size, (U32Pair{0, 4294967295u}));
    def = read_ok(kMinimal + "buildable = [[], 1, false, [-2147483648, 2147483647], [1, 1], [0, 0]]\n");
    // The lower bound is written as a subtraction because 2147483648 does not fit in an int, so
    // the plain literal would have a wider type.
    EXPECT_EQ(def.buildable->door_offset, (I32Pair{-2147483647 - 1, 2147483647}));
    // One below the smallest i32. The path `buildable[3][0]` is the first number of the fourth
    // element, the door offset.
    EXPECT_EQ(read_error(kMinimal + "buildable = [[], 1, false, [-2147483649, 0], [1, 1], [0, 0]]\n"),
              "invalid value for key `buildable[3][0]` at line 5, column 29: expected i32, found -2147483649");
}

TEST(EntityDefReader, ChanceTakesTheNearestF32) {
    // Literals just above the largest f32 still round to it; only the midpoint to 2^128 overflows.
    const std::vector<std::pair<std::string, float>> cases = {
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"3.40282356e38", std::numeric_limits<float>::max()},
        {"-3.4028235e38", -std::numeric_limits<float>::max()},
        {"0.1", 0.1f},
        {"1e-50", 0.0f},
    };
    // 3.40282356e38 is still below the midpoint between the largest f32 and 2^128, so it rounds
    // down to that largest value. The 3.40282357e38 refused above is just past the midpoint. At
    // the other end, 1e-50 is too small for an f32 and becomes 0 without an error.
    for (const auto& [literal, want] : cases) {
        EntityDef def = read_ok(kMinimal + "chop_yields = [[\"Log\", 1, " + literal + "]]\n");
        ASSERT_EQ(def.chop_yields.size(), 1u) << literal;
        // The chance is optional, and an empty one is not equal to 0.0f, so the 1e-50 row also
        // proves that a value was stored.
        EXPECT_EQ(def.chop_yields[0].chance, want) << literal;
    }
}

TEST(EntityDefReader, BuildableForms) {
    EntityDef def = read_ok(kMinimal + "buildable = { work_required = 30 }\n");
    // In the table form `work_required` is enough; the offsets stay empty, the flags are false and
    // the requirements are an empty list.
    EXPECT_EQ(def.buildable, (BuildableDef{{}, 30.0, false, std::nullopt, std::nullopt, std::nullopt, false}));
    // The array form goes by position, so the offsets and the size have to be written out; just
    // the final drag flag may be left off. Six elements read, while the five in the error rows do
    // not.
    def = read_ok(kMinimal + "buildable = [[], 30, true, [0, 1], [8, 10], [0, 0]]\n");
    EXPECT_EQ(def.buildable, (BuildableDef{{}, 30.0, true, I32Pair{0, 1}, U32Pair{8, 10}, I32Pair{0, 0}, false}));
}

TEST(EntityDefReader, SyntaxErrorsComeFromTheTomlParser) {
    // The three faults are a repeated key, a missing value and an unclosed header. The plain
    // literals are wrapped in std::string because the elements of the list must share one type
    // with the concatenated text.
    for (const std::string& text : {kMinimal + "haulable = true\nhaulable = false\n", std::string("id = \n"),
                                   std::string("id = \"A\"\n[x\n")}) {
        std::string error = read_error(text);
        EXPECT_NE(error, "<read ok>") << text;
        // The wording belongs to the TOML parser, so the test asks just for a position in it.
        EXPECT_NE(error.find(" at line "), std::string::npos) << error;
    }
}

TEST(RecipeDefReader, ReadsAndRejects) {
    // The fourth element of the input entry, "extra", lies beyond the three fields of an ItemCount
    // and must be ignored.
    auto recipe = read_recipe_def_text(
        "id = \"planks\"\nname = \"Saw planks\"\ninputs = [[\"Log\", 1, 0.5, \"extra\"]]\n"
        "outputs = [{ type = \"Plank\", count = 4 }]\nwork_required = 10\nworkshops = [\"carpentry\"]\n");
    ASSERT_TRUE(recipe.ok()) << recipe.error();
    EXPECT_EQ(*recipe, (RecipeDef{"planks", "Saw planks", {{"Log", 1, 0.5f}}, {{"Plank", 4, std::nullopt}}, 10.0,
                                  {"carpentry"}}));

    // `workshops` has no default, so a recipe without it is refused. An input of ["Log"] is too
    // short because the count is required and only the chance may be absent; the message still
    // speaks of 3 elements. A bare "Log" is refused too, as an item must be an array or a table.
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"id = \"p\"\nname = \"P\"\ninputs = []\noutputs = []\nwork_required = 1\n", "missing field `workshops`"},
        {"", "missing field `id`"},
        {"id = \"p\"\nname = \"P\"\ninputs = []\noutputs = []\nwork_required = \"slow\"\nworkshops = []\n",
         "invalid type for key `work_required` at line 5, column 17: expected f64, found string"},
        {"id = \"p\"\nname = \"P\"\ninputs = [[\"Log\"]]\noutputs = []\nwork_required = 1\nworkshops = []\n",
         "invalid length for key `inputs[0]` at line 3, column 11: expected struct ItemCount with 3 elements, found 1"},
        {"id = \"p\"\nname = \"P\"\ninputs = [\"Log\"]\noutputs = []\nwork_required = 1\nworkshops = []\n",
         "invalid type for key `inputs[0]` at line 3, column 11: expected struct ItemCount, found string"},
        {"id = \"p\"\nname = \"P\"\ninputs = []\noutputs = []\nwork_required = 1\nworkshops = [1]\n",
         "invalid type for key `workshops[0]` at line 6, column 14: expected string, found integer"},
    };
    for (const auto& [text, error] : errors) {
        auto result = read_recipe_def_text(text);
        ASSERT_FALSE(result.ok()) << text;
        EXPECT_EQ(result.error(), error) << text;
    }
}

TEST(GoalDefReader, DirectiveAndSensorForms) {
    // `directives` may be absent, unlike the lists of a recipe, and then reads as empty.
    auto only_id = read_goal_def_text("id = \"G\"\n");
    ASSERT_TRUE(only_id.ok()) << only_id.error();
    EXPECT_EQ(*only_id, (GoalDef{"G", {}}));

    auto goal = read_goal_def_text(
        "id = \"G\"\n"
        "directives = [[\"ensure_zone\", \"Stockpile\"], [\"ensure_build\"]]\n");
    ASSERT_TRUE(goal.ok()) << goal.error();
    ASSERT_EQ(goal->directives.size(), 2u);
    // The second element of the array form is the zone type. Fields are set by name here, so the
    // ones the text leaves out stay at their defaults.
    DirectiveDef zone;
    zone.kind = "ensure_zone";
    zone.zone_type = "Stockpile";
    EXPECT_EQ(goal->directives[0], zone);
    DirectiveDef build;
    build.kind = "ensure_build";
    EXPECT_EQ(goal->directives[1], build);

    // Between them the two directives set the 16 keys of the record, 11 in the first and 5 more in
    // the second. A [[directives.sensors]] header adds to the directive opened last, so the final
    // sensor belongs to `ensure_craft` and not to `ensure_crop`.
    goal = read_goal_def_text(
        "id = \"G\"\n"
        "[[directives]]\n"
        "kind = \"ensure_crop\"\n"
        "placement = \"farm_plot\"\n"
        "plant = \"Carrot\"\n"
        "plot_size = [3, 3]\n"
        "max_plants = 4\n"
        "gate = \"until_satisfied\"\n"
        "radius = -1\n"
        "max_targets = 2\n"
        "gate_mode = \"any\"\n"
        "size = [6, 3]\n"
        "sensors = [[\"built_count\"], { kind = \"stockpile_count\", item = \"Berry\", target = 9, other = 1 }]\n"
        "[[directives]]\n"
        "kind = \"ensure_craft\"\n"
        "recipe = \"planks\"\n"
        "workshop = \"carpentry\"\n"
        "designation = \"Chop\"\n"
        "building = \"Wall\"\n"
        "zone_type = \"Haul\"\n"
        "[[directives.sensors]]\n"
        "kind = \"built_count\"\n"
        "building = \"Wall\"\n"
        "target = 1\n");
    ASSERT_TRUE(goal.ok()) << goal.error();
    ASSERT_EQ(goal->directives.size(), 2u);
    const DirectiveDef& crop = goal->directives[0];
    EXPECT_EQ(crop.kind, "ensure_crop");
    EXPECT_EQ(crop.placement, "farm_plot");
    EXPECT_EQ(crop.plant, "Carrot");
    EXPECT_EQ(crop.plot_size, (U32Pair{3, 3}));
    EXPECT_EQ(crop.max_plants, 4u);
    EXPECT_EQ(crop.gate, "until_satisfied");
    // The radius is signed, so -1 reads; the same number for `max_targets` is an error below.
    EXPECT_EQ(crop.radius, -1);
    EXPECT_EQ(crop.max_targets, 2u);
    EXPECT_EQ(crop.gate_mode, "any");
    EXPECT_EQ(crop.size, (U32Pair{6, 3}));
    // A sensor given by its kind alone has no item or building and a target of 0. The unknown key
    // `other` in the second one is dropped.
    EXPECT_EQ(crop.sensors,
              (std::vector<SensorDef>{{"built_count", std::nullopt, std::nullopt, 0},
                                      {"stockpile_count", "Berry", std::nullopt, 9}}));
    const DirectiveDef& craft = goal->directives[1];
    EXPECT_EQ(craft.recipe, "planks");
    EXPECT_EQ(craft.workshop, "carpentry");
    EXPECT_EQ(craft.designation, "Chop");
    EXPECT_EQ(craft.building, "Wall");
    EXPECT_EQ(craft.zone_type, "Haul");
    EXPECT_EQ(craft.sensors, (std::vector<SensorDef>{{"built_count", std::nullopt, "Wall", 1}}));

    // The kind is the one thing a directive must have: an empty array and a table without `kind`
    // both fail, though the first message speaks of 16 elements. Paths grow with the nesting, as
    // in `directives[0].sensors[0]`. The radius 2147483648 is one more than an i32 can hold.
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"id = \"G\"\ndirectives = [[]]\n",
         "invalid length for key `directives[0]` at line 2, column 15: expected struct DirectiveDef with 16 "
         "elements, found 0"},
        {"id = \"G\"\ndirectives = [{ kind = \"ensure_designation\", max_targets = -1 }]\n",
         "invalid value for key `directives[0].max_targets` at line 2, column 60: expected u32, found -1"},
        {"id = \"G\"\ndirectives = [{ gate = \"always\" }]\n",
         "missing field `kind` in `directives[0]` at line 2, column 15"},
        {"id = \"G\"\ndirectives = [\"ensure_zone\"]\n",
         "invalid type for key `directives[0]` at line 2, column 15: expected struct DirectiveDef, found string"},
        {"id = \"G\"\ndirectives = [{ kind = \"ensure_zone\", sensors = [[]] }]\n",
         "invalid length for key `directives[0].sensors[0]` at line 2, column 50: expected struct SensorDef with 4 "
         "elements, found 0"},
        {"id = \"G\"\ndirectives = [{ kind = \"ensure_zone\", radius = 2147483648 }]\n",
         "invalid value for key `directives[0].radius` at line 2, column 48: expected i32, found 2147483648"},
        {"directives = \"x\"\n",
         "invalid type for key `directives` at line 1, column 14: expected array, found string"},
    };
    for (const auto& [text, error] : errors) {
        auto result = read_goal_def_text(text);
        ASSERT_FALSE(result.ok()) << text;
        EXPECT_EQ(result.error(), error) << text;
    }
}

// The keys stand in mixed order, since `id` and `extends` may come anywhere among the patch keys.
// The misspelt key holds a string where a bool would belong, which shows that the value of an
// unknown key is not checked.
TEST(ExtendsFileReader, ReadsIdBaseAndPatch) {
    auto file = read_entity_extends_file_text(
        "display_name = \"Pine\"\n"
        "extends = \"Tree\"\n"
        "id = \"Pine\"\n"
        "haulable = false\n"
        "hauleable = \"misspelt and ignored\"\n"
        "harvest_yields = []\n"
        "size = [2, 2]\n"
        "edible = { nutrition = 3 }\n");
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->id, "Pine");
    EXPECT_EQ(file->extends, "Tree");
    const EntityDefPatch& patch = file->patch;
    EXPECT_EQ(patch.get<&EntityDef::display_name>(), "Pine");
    // An empty optional is not equal to `false`, nor to an empty list on the next line, so these
    // checks prove that the key was recorded. Without that difference a child could not switch off
    // a flag or clear a list of its base.
    EXPECT_EQ(patch.get<&EntityDef::haulable>(), false);
    EXPECT_EQ(patch.get<&EntityDef::harvest_yields>(), std::vector<ItemCount>{});
    EXPECT_EQ(patch.get<&EntityDef::size>(), (U32Pair{2, 2}));
    EXPECT_EQ(patch.get<&EntityDef::edible>(), (EdibleDef{3.0, std::nullopt}));
    // Keys absent from the text hold no value, and applying the patch leaves those fields alone.
    EXPECT_FALSE(patch.get<&EntityDef::sprite>().has_value());
    EXPECT_FALSE(patch.get<&EntityDef::blocking>().has_value());
    EXPECT_FALSE(patch.get<&EntityDef::chop_yields>().has_value());

    // The base gets values opposite to the patch, so that a key which was not applied would be
    // seen.
    EntityDef base = minimal_def();
    base.haulable = true;
    base.harvest_yields = {{"Berry", 1, std::nullopt}};
    base.edible = EdibleDef{9.0, 4u};
    patch.apply_to(base);
    EXPECT_EQ(base.display_name, "Pine");
    EXPECT_FALSE(base.haulable);
    EXPECT_TRUE(base.harvest_yields.empty());
    // The record is replaced and not merged: the base's 4 perishable hours are gone because the
    // patch gave just the nutrition.
    EXPECT_EQ(base.edible, (EdibleDef{3.0, std::nullopt}));
    EXPECT_EQ(base.sprite, (SpriteRef{4, 2}));
    EXPECT_EQ(base.id, "Tree");  // the id is the resolver's to set
}

TEST(ExtendsFileReader, ArraysAreStrict) {
    const std::string head = "id = \"Pine\"\nextends = \"Tree\"\n";
    // Surplus elements fail here at each depth, from a plain pair down to a pair inside
    // `growth_sprites`. A nested record must also be complete, since a patch replaces it whole and
    // does not fill gaps from the base. The order of errors differs from the entity reader: a
    // missing `id` is reported ahead of a wrongly typed patch key, even when that key stands on an
    // earlier line.
    const std::vector<ErrorCase> cases = {
        {"longer pair", head + "size = [2, 2, 1]\n",
         "invalid length for key `size` at line 3, column 8: expected 2 elements, found 3"},
        {"longer record", head + "sprite = [3, 4, 5]\n",
         "invalid length for key `sprite` at line 3, column 10: expected struct SpriteRef with 2 elements, found 3"},
        {"longer list entry", head + "chop_yields = [[\"Log\", 1, 0.5, 7]]\n",
         "invalid length for key `chop_yields[0]` at line 3, column 16: expected struct ItemCount with 3 elements, "
         "found 4"},
        {"longer nested pair", head + "growable = { max = 1, growth_sprites = [[1, 2, 3]] }\n",
         "invalid length for key `growable.growth_sprites[0]` at line 3, column 41: expected 2 elements, found 3"},
        {"shorter pair", head + "size = [2]\n",
         "invalid length for key `size` at line 3, column 8: expected 2 elements, found 1"},
        {"partial nested record", head + "buildable = { drag_to_build = true }\n",
         "missing field `work_required` in `buildable` at line 3, column 13"},
        {"id of the wrong type", "id = 3\nextends = \"Tree\"\n",
         "invalid type for key `id` at line 1, column 6: expected string, found integer"},
        {"no id", "extends = \"Tree\"\nhaulable = true\n", "missing field `id`"},
        // The patch is read only once `id` and `extends` stand, whatever the order in the file.
        {"no id and a bad patch key before it", "haulable = 3\nextends = \"Tree\"\n", "missing field `id`"},
        {"bad id after a bad patch key", "haulable = 3\nextends = \"Tree\"\nid = false\n",
         "invalid type for key `id` at line 3, column 6: expected string, found boolean"},
        {"bad patch value", head + "blocking = \"yes\"\n",
         "invalid type for key `blocking` at line 3, column 12: expected bool, found string"},
    };
    for (const auto& c : cases) {
        auto result = read_entity_extends_file_text(c.text);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
    // The same arrays at their exact length read.
    auto ok = read_entity_extends_file_text(head + "size = [2, 2]\nsprite = [3, 4]\nchop_yields = [[\"Log\", 1, 0.5]]\n");
    ASSERT_TRUE(ok.ok()) << ok.error();
    // The pair reads at its exact length, so the errors above come from the surplus and not from
    // the array form as such.
    EXPECT_EQ(ok->patch.get<&EntityDef::sprite>(), (SpriteRef{3, 4}));
}

}  // namespace
