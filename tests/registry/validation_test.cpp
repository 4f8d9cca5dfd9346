/*
 * Checks which data folders Registry::try_load accepts and which error it gives for the rest. The
 * cases are tables: small builders turn snippets of TOML into file contents, and a shared runner
 * writes them next to a set of valid definitions, loads the folder and compares the outcome.
 * Several cases break two rules at once, so the expected message also fixes which rule is tested
 * first. Reordering the checks in the loader can therefore fail these tests even though the same
 * data is still rejected.
 */
#include "registry/registry.hpp"
#include "temp_data_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Builds an entity file whose id doubles as its display name. The extra text lands after the last
// key with no table header opened before it, so it must be complete TOML lines, each ending in a
// newline, and its keys stay at the top level. The id is pasted in unescaped, so it must not
// contain a quote or a backslash.
std::string entity(const std::string& id, const std::string& extra = "") {
    return "id = \"" + id + "\"\ndisplay_name = \"" + id + "\"\nsprite = [1, 2]\nrender = [1, 1, 0]\n" + extra;
}

// Known definitions every case can refer to: a plain item, a building and a crop, and a recipe
// crafted at the "bench".
const Files kKnown = {
    {"entities/log.toml", entity("Log")},
    {"entities/wall.toml", entity("Wall", "buildable = { work_required = 5 }\n")},
    {"entities/carrot.toml", entity("Carrot", "plantable = { work_required = 2 }\n")},
    {"recipes/planks.toml", "id = \"planks\"\nname = \"Planks\"\ninputs = [[\"Log\", 1]]\noutputs = [[\"Log\", 2]]\n"
                            "work_required = 3\nworkshops = [\"bench\"]\n"},
};

// The id has to come before the [[directives]] header, because TOML assigns every key after a
// header to that table. The text passed in thus becomes the fields of a single directive, and it
// is also unescaped.
std::string goal(const std::string& directive) { return "id = \"G\"\n[[directives]]\n" + directive; }

// One row of a table: the files to add to the known set and the outcome to expect from loading
// both together.
struct Case {
    // Used only to label failures, since all rows of a test run inside one TEST body and would
    // otherwise be hard to tell apart.
    const char* name;
    // Paths are relative to the data folder. The rows here use file names that differ from those
    // in the known set, so they add definitions and do not replace any.
    Files files;
    // Otherwise the complete message, prefix and quoted names included, because it is compared for
    // equality.
    std::string error;  // empty: loads
};

// Takes the base definitions as a parameter so that a test can swap them, as the case with no
// entities does. Only non-fatal checks are used, so a failing row is reported and the rows after
// it still run.
void run(const std::vector<Case>& cases, const Files& known) {
    for (const auto& c : cases) {
        // Constructed inside the loop so that each row has its own folder object. It must stay
        // alive until the load below has finished reading from its path.
        TempDataDir dir;
        dir.write_all(known);
        dir.write_all(c.files);
        auto result = Registry::try_load(dir.path());
        // An empty error means success is expected, so this splits three ways: should load, loaded
        // although it should fail, and failed as expected with a message to compare.
        if (c.error.empty()) {
            // GoogleTest evaluates the streamed text only when the check fails, and the
            // conditional keeps error() from being read on a result that is ok.
            EXPECT_TRUE(result.ok()) << c.name << ": " << (result.ok() ? "" : result.error());
        } else if (result.ok()) {
            // Handled before the comparison because a result that loaded has no error to compare.
            ADD_FAILURE() << c.name << ": loaded, expected " << c.error;
        } else {
            EXPECT_EQ(result.error(), c.error) << c.name;
        }
    }
}

// The conflict between buildable and plantable is reported ahead of the unknown requirement 'Nope'
// in the same entity. Growth rules come before yields, and the empty sprite list is reported
// before the stage 7 that could not fit it. Stages count from zero: with max = 3 and three
// sprites, stage 3 fails and stage 2 loads. An entity may require itself, so its own id must
// already count as known when its requirements are checked.
TEST(Validation, EntityRulesInTheirOrder) {
    // Every row here tests an entity called X, which is why the expected messages all start with
    // that id.
    auto e = [](const std::string& extra) { return Files{{"entities/x.toml", entity("X", extra)}}; };
    // Harvest yields differ from the other two. Their entries are looked up first, so 'Nope' is
    // reported even though harvestable is missing. For chop and mine, both presence checks run
    // before any entry is looked up: chop_yields with 'Nope' and a valid choppable still yields
    // the mineable message. Chop goes before mine whatever the order in the file. Lookups are
    // case-sensitive, so 'log' does not match Log.
    run({
            {"stack of 0", e("item_stack = [0]\n"), "entity 'X': item_stack.max must be >= 1"},
            {"stack of 1", e("item_stack = [1]\n"), ""},
            {"buildable and plantable, unknown requirement too",
             e("buildable = { work_required = 1, requirements = [[\"Nope\", 1]] }\nplantable = [[], 1]\n"),
             "entity 'X': cannot have both buildable and plantable"},
            {"buildable requirement", e("buildable = { work_required = 1, requirements = [[\"Log\", 1], [\"log\", 1]] }\n"),
             "entity 'X': buildable requirement 'log' is not a known entity"},
            {"plantable requirement", e("plantable = { work_required = 1, requirements = [[\"Seed\", 1]] }\n"),
             "entity 'X': plantable requirement 'Seed' is not a known entity"},
            {"requirement naming itself", e("plantable = { work_required = 1, requirements = [[\"X\", 1]] }\n"), ""},
            {"no growth sprites", e("growable = { max = 3, growth_sprites = [], post_harvest_stage = 7 }\n"),
             "entity 'X': growable.growth_sprites must not be empty"},
            {"stage at the count", e("growable = { max = 3, growth_sprites = [[1, 1], [2, 2], [3, 3]], post_harvest_stage = 3 }\n"),
             "entity 'X': growable.post_harvest_stage (3) must be < stage_count (3)"},
            {"last stage", e("growable = { max = 3, growth_sprites = [[1, 1], [2, 2], [3, 3]], post_harvest_stage = 2 }\n"), ""},
            {"growth before yields",
             e("growable = { max = 3, growth_sprites = [] }\nharvest_yields = [[\"Nope\", 1]]\n"),
             "entity 'X': growable.growth_sprites must not be empty"},
            {"unknown harvest yield without harvestable", e("harvest_yields = [[\"Log\", 1], [\"Nope\", 1]]\n"),
             "entity 'X': harvest_yield 'Nope' is not a known entity"},
            {"harvest yields without harvestable", e("harvest_yields = [[\"Log\", 1]]\n"),
             "entity 'X': harvest_yields require [harvestable] with work_required"},
            {"unknown chop yield without choppable", e("chop_yields = [[\"Nope\", 1]]\n"),
             "entity 'X': chop_yields require [choppable] with work_required"},
            {"chop and mine yields with neither", e("mine_yields = [[\"Log\", 1]]\nchop_yields = [[\"Log\", 1]]\n"),
             "entity 'X': chop_yields require [choppable] with work_required"},
            {"mine presence before chop entries", e("chop_yields = [[\"Nope\", 1]]\nchoppable = [1]\nmine_yields = [[\"Log\", 1]]\n"),
             "entity 'X': mine_yields require [mineable] with work_required"},
            {"unknown chop yield", e("chop_yields = [[\"Nope\", 1]]\nchoppable = [1]\nmine_yields = [[\"Nope2\", 1]]\nmineable = [1]\n"),
             "entity 'X': chop_yield 'Nope' is not a known entity"},
            {"unknown mine yield", e("mine_yields = [[\"Log\", 1], [\"Nope\", 1]]\nmineable = [1]\n"),
             "entity 'X': mine_yield 'Nope' is not a known entity"},
            {"every yield known", e("harvestable = [1]\nharvest_yields = [[\"Log\", 0, 0.0]]\nchoppable = [1]\n"
                                    "chop_yields = [[\"Wall\", 1]]\nmineable = [1]\nmine_yields = [[\"Carrot\", 1]]\n"), ""},
        },
        kKnown);
}

// In recipe z both 'Plank' and 'Nope' are unknown and the input is the one reported. Recipes
// follow file names, not the order of writing: b.toml is written first, yet the bad output in
// a.toml wins over the bad input in b.toml, so one recipe is checked completely before the next.
TEST(Validation, RecipeRulesRunAfterEveryEntity) {
    // The second call below picks the planks recipe out of kKnown by position, index 3. Adding an
    // entry ahead of it there would load a different file and break that case.
    run({
            {"unknown input", {{"recipes/z.toml", "id = \"z\"\nname = \"Z\"\ninputs = [[\"Log\", 1], [\"Plank\", 1]]\n"
                                                  "outputs = [[\"Nope\", 1]]\nwork_required = 1\nworkshops = []\n"}},
             "recipe 'z': input 'Plank' is not a known entity"},
            {"unknown output", {{"recipes/z.toml", "id = \"z\"\nname = \"Z\"\ninputs = []\noutputs = [[\"Nope\", 1]]\n"
                                                   "work_required = 1\nworkshops = []\n"}},
             "recipe 'z': output 'Nope' is not a known entity"},
            {"entities first", {{"recipes/a.toml", "id = \"a\"\nname = \"A\"\ninputs = [[\"Nope\", 1]]\noutputs = []\n"
                                                   "work_required = 1\nworkshops = []\n"},
                                {"entities/x.toml", entity("X", "item_stack = [0]\n")}},
             "entity 'X': item_stack.max must be >= 1"},
            {"recipes in file-name order", {{"recipes/b.toml", "id = \"b\"\nname = \"B\"\ninputs = [[\"Nope\", 1]]\n"
                                                               "outputs = []\nwork_required = 1\nworkshops = []\n"},
                                            {"recipes/a.toml", "id = \"a\"\nname = \"A\"\ninputs = []\n"
                                                               "outputs = [[\"Nope\", 1]]\nwork_required = 1\nworkshops = []\n"}},
             "recipe 'a': output 'Nope' is not a known entity"},
        },
        kKnown);
    // With no entity definitions at all, the first recipe with an input fails on it.
    run({{"no entities", {}, "recipe 'planks': input 'Log' is not a known entity"}},
        {{"recipes/planks.toml", kKnown[3].second}});
}

// The expected order is kind, then gate without sensors, then sensors, placement, the rules of the
// kind, and the gate value last. So gate = "never" gives the missing-sensors message when there
// are none, the zone_type message when sensors exist but the type does not, and 'unknown gate'
// only once both are present. A gate_mode is checked even when no gate is set.
TEST(Validation, DirectiveRulesInTheirOrder) {
    // Wraps a single directive in goal G. Rows that need a second directive, none at all, or an
    // extra recipe file spell out their files instead.
    auto g = [](const std::string& directive) { return Files{{"faction_goals/g.toml", goal(directive)}}; };
    // Fields that belong to another kind are ignored: ensure_build loads with zone_type
    // "nonsense". Recipes are found by id and not by name, so 'Planks' is unknown although planks
    // has that name. Two recipes may share an id, and a workshop listed only by the second is
    // accepted. For ensure_crop the plant is settled before the placement, and map_wide passes the
    // general placement check but fails the narrower one for crops. A designation needs a radius
    // to be present, but -1 loads.
    run({
            {"unknown kind", g("kind = \"ensure_everything\"\ngate = \"always\"\n"),
             "faction goal 'G': unknown directive kind 'ensure_everything'"},
            {"gate without sensors", g("kind = \"ensure_zone\"\nzone_type = \"Haul\"\ngate = \"always\"\n"),
             "faction goal 'G': directive 'ensure_zone' has gate but no sensors"},
            {"bad gate without sensors", g("kind = \"ensure_zone\"\nzone_type = \"Haul\"\ngate = \"never\"\n"),
             "faction goal 'G': directive 'ensure_zone' has gate but no sensors"},
            {"gate mode in capitals without gate", g("kind = \"ensure_zone\"\nzone_type = \"Haul\"\ngate_mode = \"ALL\"\n"),
             "faction goal 'G': unknown gate_mode 'ALL'"},
            {"unknown sensor kind", g("kind = \"ensure_zone\"\nzone_type = \"Haul\"\nsensors = [[\"built_count\", \"x\", \"Wall\"], [\"count\"]]\n"),
             "faction goal 'G': unknown sensor kind 'count'"},
            {"built_count without building", g("kind = \"ensure_zone\"\nzone_type = \"Haul\"\nsensors = [[\"built_count\"]]\n"),
             "faction goal 'G': built_count requires building"},
            {"built_count unknown building", g("kind = \"ensure_zone\"\nzone_type = \"Haul\"\nsensors = [{ kind = \"built_count\", building = \"wall\" }]\n"),
             "faction goal 'G': built_count building 'wall' is not a known entity"},
            {"built_count of a non-building", g("kind = \"ensure_zone\"\nzone_type = \"Haul\"\nsensors = [{ kind = \"built_count\", building = \"Log\" }]\n"),
             "faction goal 'G': built_count building 'Log' is not buildable"},
            {"stockpile of an unknown item", g("kind = \"ensure_zone\"\nzone_type = \"Haul\"\nsensors = [[\"stockpile_count\", \"Plank\"]]\n"),
             "faction goal 'G': sensor item 'Plank' is neither the 'Edible' tag nor a known entity"},
            {"stockpile without item", g("kind = \"ensure_zone\"\nzone_type = \"Haul\"\nsensors = [[\"stockpile_count\"]]\n"), ""},
            {"stockpile of the tag", g("kind = \"ensure_zone\"\nzone_type = \"Haul\"\nsensors = [[\"stockpile_count\", \"Edible\"]]\n"), ""},
            {"stockpile of a known item", g("kind = \"ensure_zone\"\nzone_type = \"Haul\"\nsensors = [[\"stockpile_count\", \"Log\"]]\n"), ""},
            {"sensors before placement", g("kind = \"ensure_zone\"\nplacement = \"x\"\nsensors = [[\"count\"]]\n"),
             "faction goal 'G': unknown sensor kind 'count'"},
            {"unknown placement", g("kind = \"ensure_zone\"\nplacement = \"everywhere\"\n"),
             "faction goal 'G': unknown placement 'everywhere'"},
            {"zone on a farm plot", g("kind = \"ensure_zone\"\nzone_type = \"Stockpile\"\nplacement = \"farm_plot\"\n"), ""},
            {"zone without type", g("kind = \"ensure_zone\"\n"), "faction goal 'G': ensure_zone requires zone_type"},
            {"zone type in lower case", g("kind = \"ensure_zone\"\nzone_type = \"stockpile\"\n"),
             "faction goal 'G': unknown zone_type 'stockpile'"},
            {"kind rules before the gate value",
             g("kind = \"ensure_zone\"\ngate = \"never\"\nsensors = [[\"stockpile_count\"]]\n"),
             "faction goal 'G': ensure_zone requires zone_type"},
            {"unknown gate", g("kind = \"ensure_zone\"\nzone_type = \"Haul\"\ngate = \"never\"\nsensors = [[\"stockpile_count\"]]\n"),
             "faction goal 'G': unknown gate 'never'"},
            {"crop without plant", g("kind = \"ensure_crop\"\nplacement = \"farm_plot\"\n"),
             "faction goal 'G': ensure_crop requires plant"},
            {"crop of an unknown plant", g("kind = \"ensure_crop\"\nplant = \"carrot\"\n"),
             "faction goal 'G': ensure_crop plant 'carrot' is not a known entity"},
            {"crop of a non-plant", g("kind = \"ensure_crop\"\nplant = \"Wall\"\n"),
             "faction goal 'G': ensure_crop plant 'Wall' is not plantable"},
            {"crop without placement", g("kind = \"ensure_crop\"\nplant = \"Carrot\"\n"),
             "faction goal 'G': ensure_crop requires placement"},
            {"crop map-wide", g("kind = \"ensure_crop\"\nplant = \"Carrot\"\nplacement = \"map_wide\"\n"),
             "faction goal 'G': ensure_crop placement 'map_wide' must be farm_plot, in_harvest_zone, or in_forestry_zone"},
            {"crop in a forestry zone", g("kind = \"ensure_crop\"\nplant = \"Carrot\"\nplacement = \"in_forestry_zone\"\n"), ""},
            {"build without building", g("kind = \"ensure_build\"\n"), "faction goal 'G': ensure_build requires building"},
            {"build of an unknown", g("kind = \"ensure_build\"\nbuilding = \"Tower\"\n"),
             "faction goal 'G': ensure_build building 'Tower' is not a known entity"},
            {"build of a non-building", g("kind = \"ensure_build\"\nbuilding = \"Carrot\"\n"),
             "faction goal 'G': ensure_build building 'Carrot' is not buildable"},
            {"build", g("kind = \"ensure_build\"\nbuilding = \"Wall\"\nzone_type = \"nonsense\"\n"), ""},
            {"craft without recipe", g("kind = \"ensure_craft\"\nworkshop = \"bench\"\n"),
             "faction goal 'G': ensure_craft requires recipe"},
            {"craft of an unknown recipe", g("kind = \"ensure_craft\"\nrecipe = \"Planks\"\n"),
             "faction goal 'G': ensure_craft recipe 'Planks' is not known"},
            {"craft without workshop", g("kind = \"ensure_craft\"\nrecipe = \"planks\"\n"),
             "faction goal 'G': ensure_craft requires workshop"},
            {"craft at an unlisted workshop", g("kind = \"ensure_craft\"\nrecipe = \"planks\"\nworkshop = \"forge\"\n"),
             "faction goal 'G': recipe 'planks' does not list workshop 'forge'"},
            {"craft at a workshop of the second recipe of that id",
             {{"faction_goals/g.toml", goal("kind = \"ensure_craft\"\nrecipe = \"planks\"\nworkshop = \"forge\"\n")},
              {"recipes/zz.toml", "id = \"planks\"\nname = \"P\"\ninputs = []\noutputs = []\nwork_required = 1\n"
                                  "workshops = [\"forge\"]\n"}},
             ""},
            {"designation missing", g("kind = \"ensure_designation\"\nradius = 3\n"),
             "faction goal 'G': ensure_designation requires designation"},
            {"designation in lower case", g("kind = \"ensure_designation\"\ndesignation = \"chop\"\nradius = 3\n"),
             "faction goal 'G': unknown designation 'chop'"},
            {"designation without radius", g("kind = \"ensure_designation\"\ndesignation = \"Chop\"\n"),
             "faction goal 'G': ensure_designation requires radius"},
            {"designation", g("kind = \"ensure_designation\"\ndesignation = \"Mine\"\nradius = -1\n"), ""},
            {"goal without directives", {{"faction_goals/g.toml", "id = \"G\"\ndirectives = []\n"}}, ""},
            {"second directive checked", {{"faction_goals/g.toml", "id = \"G\"\ndirectives = [[\"ensure_zone\", \"Haul\"], [\"ensure_build\"]]\n"}},
             "faction goal 'G': ensure_build requires building"},
        },
        kKnown);
}

}  // namespace
