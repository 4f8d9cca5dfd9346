/*
 * Small data folders are written to disk and loaded through Registry::try_load, to fix which files
 * are read, in what order, and which message a bad one gives. The text builders make minimal valid
 * files, TempDataDir holds them for the length of a test, and load_error turns a failed load into
 * text that does not depend on the temporary path. Two death tests run in a child process, one
 * because it lowers a process limit and one because Registry::load exits on failure. The last
 * tests need no files and check the required ids and requirement_pairs directly.
 */
#include "registry/registry.hpp"
#include "registry/inheritance.hpp"
#include "temp_data_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

std::string entity(const std::string& id, const std::string& extra = "") {
    return "id = \"" + id + "\"\ndisplay_name = \"" + id + " name\"\nsprite = [1, 2]\nrender = [1, 1, 0]\n" + extra;
}
std::string child(const std::string& id, const std::string& base, const std::string& extra = "") {
    return "id = \"" + id + "\"\nextends = \"" + base + "\"\n" + extra;
}
// The workshop name is the one part that can differ between two recipes with the same id, which
// lets a test tell them apart.
std::string recipe(const std::string& id, const std::string& workshop = "bench") {
    return "id = \"" + id + "\"\nname = \"R\"\ninputs = []\noutputs = []\nwork_required = 1\nworkshops = [\"" +
           workshop + "\"]\n";
}

Result<Registry> load(const TempDataDir& dir) { return Registry::try_load(dir.path()); }

// Each call has its own directory, removed on return. A load that succeeds gives "<loaded>", which
// matches none of the expected messages, so the caller's comparison fails.
std::string load_error(const Files& files) {
    TempDataDir dir;
    dir.write_all(files);
    auto result = load(dir);
    if (result.ok()) return "<loaded>";
    // Paths are shown relative to the data directory, so that the table can name them.
    const std::string& error = result.error();
    std::string shown;
    std::size_t from = 0;
    // Each round copies the text before the next path, puts D in its place and moves `from` past
    // it. For "cannot read <path>/entities/a.toml: ..." the path is found at 12, `shown` becomes
    // "cannot read D", and the rest is added after the loop.
    for (std::size_t at; (at = error.find(dir.path(), from)) != std::string::npos; from = at + dir.path().size()) {
        shown += error.substr(from, at - from) + "D";
    }
    return shown + error.substr(from);
}

// An `error` that ends in a space is a prefix to match; otherwise the whole message must be equal.
// It must not be empty, since its last character is looked at.
struct LoadErrorCase {
    const char* name;
    Files files;
    std::string error;
};

TEST(RegistryLoad, FailureRowsWithTheirExactMessages) {
    // The rows also fix which of two faults is reported. An `item_stack` of [0] parses and is
    // refused only by validation, so a malformed recipe is named first. The byte \xff cannot occur
    // in UTF-8, and \xc0\xaf is a two-byte spelling of '/', which UTF-8 forbids.
    const std::vector<LoadErrorCase> cases = {
        {"invalid UTF-8", {{"entities/a.toml", "id = \"\xff\"\n"}},
         "cannot read D/entities/a.toml: content is not valid UTF-8"},
        {"overlong UTF-8", {{"entities/a.toml", "id = \"\xc0\xaf\"\n"}},
         "cannot read D/entities/a.toml: content is not valid UTF-8"},
        {"not a TOML document", {{"entities/a.toml", "id = \"A\"\nid = \"B\"\n"}}, "bad entity TOML D/entities/a.toml: "},
        {"extends is a number", {{"entities/a.toml", entity("A", "extends = 7\n")}},
         "entity TOML D/entities/a.toml: extends must be a string"},
        {"extends is a table", {{"entities/a.toml", "id = \"A\"\n[extends]\nx = 1\n"}},
         "entity TOML D/entities/a.toml: extends must be a string"},
        {"extends is empty", {{"entities/a.toml", child("A", "")}},
         "entity TOML D/entities/a.toml: extends must not be empty"},
        {"extends form unreadable", {{"entities/a.toml", entity("A")}, {"entities/b.toml", child("B", "A", "size = [2, 2, 1]\n")}},
         "bad entity TOML (extends) D/entities/b.toml: invalid length for key `size` at line 3, column 8: expected 2 "
         "elements, found 3"},
        {"extends form without id", {{"entities/b.toml", "extends = \"A\"\n"}},
         "bad entity TOML (extends) D/entities/b.toml: missing field `id`"},
        {"extends names its own id", {{"entities/a.toml", child("Self", "Self")}},
         "entity TOML D/entities/a.toml: extends cannot equal id ('Self')"},
        {"empty entity file", {{"entities/a.toml", ""}}, "bad entity TOML D/entities/a.toml: missing field `id`"},
        {"full form unreadable", {{"entities/a.toml", entity("A", "haulable = 1\n")}},
         "bad entity TOML D/entities/a.toml: invalid type for key `haulable` at line 5, column 12: expected bool, "
         "found integer"},
        {"cycle", {{"entities/1.toml", child("a", "b")}, {"entities/2.toml", child("b", "a")}},
         "entity extends cycle: a -> b -> a"},
        {"unknown base", {{"entities/1.toml", child("a", "Missing")}},
         "unknown entity id 'Missing' (missing entity file or broken extends chain)"},
        {"empty recipe file", {{"recipes/r.toml", ""}}, "bad recipe TOML D/recipes/r.toml: missing field `id`"},
        {"recipe not TOML", {{"recipes/r.toml", "id = \n"}}, "bad recipe TOML D/recipes/r.toml: "},
        {"empty goal file", {{"faction_goals/g.toml", ""}}, "bad faction goal TOML D/faction_goals/g.toml: missing field `id`"},
        {"goal not TOML", {{"faction_goals/g.toml", "[[directives]\n"}}, "bad faction goal TOML D/faction_goals/g.toml: "},
        {"malformed recipe beats a validation failure",
         {{"entities/a.toml", entity("A", "item_stack = [0]\n")}, {"recipes/r.toml", "id = 1\n"}},
         "bad recipe TOML D/recipes/r.toml: invalid type for key `id` at line 1, column 6: expected string, found "
         "integer"},
        {"first failing file in file-name order", {{"recipes/b.toml", ""}, {"recipes/a.toml", "name = 1\n"}},
         "bad recipe TOML D/recipes/a.toml: invalid type for key `name` at line 1, column 8: expected string, found "
         "integer"},
        // Each file is read just before it is parsed: a bad file comes before an unreadable one.
        {"malformed entity file before an unreadable one",
         {{"entities/a.toml", "id = \n"}, {"entities/b.toml", "id = \"\xff\"\n"}}, "bad entity TOML D/entities/a.toml: "},
        {"malformed recipe file before an unreadable one",
         {{"recipes/a.toml", ""}, {"recipes/b.toml", "id = \"\xff\"\n"}},
         "bad recipe TOML D/recipes/a.toml: missing field `id`"},
        {"malformed goal file before an unreadable one",
         {{"faction_goals/a.toml", "id = 1\n"}, {"faction_goals/b.toml", "id = \"\xc0\xaf\"\n"}},
         "bad faction goal TOML D/faction_goals/a.toml: invalid type for key `id` at line 1, column 6: expected "
         "string, found integer"},
        {"unreadable entity file before a malformed one",
         {{"entities/a.toml", "id = \"\xff\"\n"}, {"entities/b.toml", "id = \n"}},
         "cannot read D/entities/a.toml: content is not valid UTF-8"},
        {"validation failure", {{"entities/a.toml", entity("A", "item_stack = [0]\n")}},
         "entity 'A': item_stack.max must be >= 1"},
    };
    for (const auto& c : cases) {
        std::string error = load_error(c.files);
        if (c.error.back() == ' ') {
            // The TOML parser's own words follow; only the loader's part is fixed.
            EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name;
            // The prefix alone would also match a message that had lost the parser's explanation.
            EXPECT_GT(error.size(), c.error.size()) << c.name;
        } else {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
}

// The scan goes by name, so a directory called x.toml is picked up like a file. It must give an
// error when read, with the system's own text, and not be passed over in silence.
TEST(RegistryLoad, DirectoryNamedLikeATomlFileFailsWhenRead) {
    TempDataDir dir;
    dir.make_dir("entities/x.toml");
    auto result = load(dir);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "cannot read " + dir.path() + "/entities/x.toml: Is a directory");
}

TEST(RegistryLoadDeathTest, UnlistableFolderFails) {
    // A folder that exists but cannot be opened for listing. Permissions do not bind the
    // superuser, so the child process takes away its own right to open any new descriptor.
    TempDataDir dir;
    // The folder has to exist, since a missing one counts as empty and would load without error.
    dir.make_dir("recipes");
    const std::string path = dir.path();
    // The block runs in a child process, so the lowered limit does not reach the other tests. Its
    // exit code is 0 when the load fails as wanted, and the message is looked for in what it wrote
    // to stderr.
    EXPECT_EXIT(
        {
            // Format once first: without a free descriptor the sanitizer runtime cannot set up
            // its first dynamic type check of the formatting buffer and reports it spuriously.
            std::fprintf(stderr, "%s", fmt::format("{}: {}", path, std::string("warm-up\n")).c_str());
            const int lowest_free = ::dup(0);
            ::close(lowest_free);
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(lowest_free);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            auto result = Registry::try_load(path);
            std::fprintf(stderr, "%s\n", result.ok() ? "<loaded>" : result.error().c_str());
            std::_Exit(result.ok() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "cannot read " + path + "/recipes: Too many open files");
}

TEST(RegistryLoad, FolderScanSelectsAndOrdersFiles) {
    TempDataDir dir;
    dir.write_all({
        {"recipes/b.toml", recipe("b")},
        {"recipes/A.toml", recipe("A")},
        {"recipes/a.toml", recipe("a")},
        {"recipes/Z.toml", recipe("Z")},
        {"recipes/..toml", recipe("dotdot")},
        {"recipes/a.toml.toml", recipe("a2")},
        // None of these is read, whatever it holds.
        {"recipes/readme.txt", "not toml ["},
        {"recipes/x.TOML", "not toml ["},
        {"recipes/.toml", "not toml ["},
        {"recipes/x.toml~", "not toml ["},
        {"recipes/x.toml.bak", "not toml ["},
        {"recipes/toml", "not toml ["},
        // A plain file where a folder should be counts as a missing folder.
        {"faction_goals", "not a folder"},
    });
    auto registry = load(dir);
    ASSERT_TRUE(registry.ok()) << registry.error();
    std::vector<std::string> ids;
    for (const auto& r : registry->recipes) ids.push_back(r.id);
    // Files come in byte order of their names, not in order of id: '.' is before 'A', capitals are
    // before small letters, and "a.toml" is before the longer "a.toml.toml". By id, "dotdot" would
    // be last. The name "..toml" counts because something stands before its extension, while
    // ".toml" has nothing there.
    EXPECT_EQ(ids, (std::vector<std::string>{"dotdot", "A", "Z", "a", "a2", "b"}));
    EXPECT_TRUE(registry->entities.empty());
    EXPECT_TRUE(registry->faction_goals.empty());
}

TEST(RegistryLoad, MissingFoldersAreEmpty) {
    TempDataDir dir;
    dir.write("entities/a.toml", entity("A"));
    auto registry = load(dir);
    ASSERT_TRUE(registry.ok()) << registry.error();
    EXPECT_EQ(registry->entities.size(), 1u);
    EXPECT_TRUE(registry->recipes.empty());
    EXPECT_TRUE(registry->faction_goals.empty());

    // A data directory with no folders loads too, so the loader does not ask for the required
    // definitions; that is a separate check.
    TempDataDir nothing;
    auto empty = load(nothing);
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_TRUE(empty->entities.empty());
}

TEST(RegistryLoad, DuplicateIds) {
    TempDataDir dir;
    dir.write_all({
        {"entities/a.toml", entity("Same", "haulable = true\n")},
        {"entities/b.toml", entity("Same", "blocking = true\n")},
        {"recipes/1.toml", recipe("r", "first")},
        {"recipes/2.toml", recipe("r", "second")},
        {"faction_goals/1.toml", "id = \"G\"\ndirectives = [[\"ensure_zone\", \"Haul\"]]\n"},
        {"faction_goals/2.toml", "id = \"G\"\n"},
    });
    auto registry = load(dir);
    ASSERT_TRUE(registry.ok()) << registry.error();
    ASSERT_EQ(registry->entities.size(), 1u);
    // The later file replaces the earlier one whole. A merge of the two would leave `haulable`
    // true.
    EXPECT_FALSE(registry->get("Same")->haulable);
    EXPECT_TRUE(registry->get("Same")->blocking);
    // Recipes are a list and not keyed by id, so both stay, in file order.
    ASSERT_EQ(registry->recipes.size(), 2u);
    EXPECT_EQ(registry->recipes[0].workshops, std::vector<std::string>{"first"});
    EXPECT_EQ(registry->recipes[1].workshops, std::vector<std::string>{"second"});
    ASSERT_EQ(registry->faction_goals.size(), 1u);
    EXPECT_TRUE(registry->faction_goal("G")->directives.empty());
}

TEST(RegistryLoad, DuplicateIdLastFileWinsWhateverTheForms) {
    TempDataDir dir;
    dir.write_all({
        {"entities/a.toml", entity("Base", "haulable = true\n")},
        {"entities/b.toml", child("Same", "Base", "blocking = true\n")},
        {"entities/c.toml", entity("Same")},
    });
    auto registry = load(dir);
    ASSERT_TRUE(registry.ok()) << registry.error();
    // b.toml would inherit `haulable` and add `blocking`; the later full definition replaces it.
    const EntityDef* same = registry->get("Same");
    ASSERT_NE(same, nullptr);
    EXPECT_FALSE(same->haulable);
    EXPECT_FALSE(same->blocking);
    // The child form would have inherited "Base name".
    EXPECT_EQ(same->display_name, "Same name");
    EXPECT_EQ(registry->entities.size(), 2u);
}

TEST(RegistryLoad, LookUps) {
    TempDataDir dir;
    dir.write_all({
        {"entities/log.toml", entity("Log", "haulable = true\n")},
        {"entities/wall.toml", "id = \"Wall\"\ndisplay_name = \"Wall\"\nsprite = [5, 6]\nrender = [1, 2, 3]\n"
                               "buildable = { work_required = 10, requirements = [[\"Log\", 2]] }\n"},
        {"entities/seed.toml", entity("Seed", "plantable = { work_required = 2 }\n")},
        {"faction_goals/g.toml", "id = \"G\"\n"},
    });
    auto registry = load(dir);
    ASSERT_TRUE(registry.ok()) << registry.error();
    ASSERT_NE(registry->get("Log"), nullptr);
    EXPECT_TRUE(registry->get("Log")->haulable);
    // Look-ups match the id exactly, with no folding of case and no trimming of spaces.
    EXPECT_EQ(registry->get("log"), nullptr);
    EXPECT_EQ(registry->get("Log "), nullptr);
    EXPECT_EQ(registry->faction_goal("g"), nullptr);
    ASSERT_NE(registry->faction_goal("G"), nullptr);
    auto sprite_render = registry->sprite_render("Wall");
    ASSERT_TRUE(sprite_render);
    EXPECT_EQ(sprite_render->first, (SpriteRef{5, 6}));
    EXPECT_EQ(sprite_render->second, (RenderDef{1, 2, 3}));
    EXPECT_FALSE(registry->sprite_render("Nope"));
    // An entity is listed when it has the matching record, so Log appears in neither list.
    auto buildables = registry->buildables();
    ASSERT_EQ(buildables.size(), 1u);
    EXPECT_EQ(buildables[0]->id, "Wall");
    auto plantables = registry->plantables();
    ASSERT_EQ(plantables.size(), 1u);
    EXPECT_EQ(plantables[0]->id, "Seed");

    Registry none;
    EXPECT_EQ(none.get("Log"), nullptr);
    EXPECT_TRUE(none.buildables().empty());
    EXPECT_TRUE(none.plantables().empty());
}

TEST(RegistryLoad, TrailingSlashInTheDataDirectoryIsNotDoubled) {
    TempDataDir dir;
    // An empty file is enough here, because its error message carries the path as the loader
    // joined it.
    dir.write("entities/a.toml", "");
    auto result = Registry::try_load(dir.path() + "/");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "bad entity TOML " + dir.path() + "/entities/a.toml: missing field `id`");
}

TEST(RegistryLoadDeathTest, LoadEndsTheProcessWithTheMessage) {
    TempDataDir dir;
    dir.write("entities/a.toml", child("a", "a"));
    const std::string path = dir.path();
    // The expected text is a regular expression, so the brackets around the id are escaped.
    EXPECT_EXIT(Registry::load(path), testing::ExitedWithCode(1),
                "entity TOML " + path + "/entities/a.toml: extends cannot equal id \\('a'\\)");
}

TEST(RequiredDefinitions, FirstMissingInListOrder) {
    Registry registry;
    EXPECT_EQ(first_missing_required_definition(registry), "Tree");
    for (std::string_view id : required_entity_ids()) {
        // A bare definition with an id satisfies the check, which looks for presence and not for
        // content.
        EntityDef def;
        def.id = std::string(id);
        registry.entities.emplace(def.id, def);
    }
    // Island generation's own definitions are all there is to it: no goblin, interior wall, sapling
    // or faction goal is asked for.
    EXPECT_EQ(first_missing_required_definition(registry), std::nullopt);
    EXPECT_TRUE(registry.faction_goals.empty());
    for (const char* id : {"Goblin", "InteriorWall", "PlantedTree"}) EXPECT_EQ(registry.get(id), nullptr) << id;
    registry.entities.erase("Colonist");
    EXPECT_EQ(first_missing_required_definition(registry), "Colonist");
    // Colonist is still missing at this point, but Rocks stands earlier in the list and so is the
    // one reported.
    registry.entities.erase("Rocks");
    EXPECT_EQ(first_missing_required_definition(registry), "Rocks");
}

TEST(RequiredDefinitions, EveryNameIsItsDefinitionsId) {
    EXPECT_EQ(required_id(RequiredEntity::Tree), "Tree");
    EXPECT_EQ(required_id(RequiredEntity::Colonist), "Colonist");
    // The order matters as well as the names, because the first missing id is reported in this
    // order.
    EXPECT_EQ(required_entity_ids(),
              (std::vector<std::string_view>{"Tree", "TreeAlt2", "Rocks", "Flowers", "Apple", "Log", "Stone", "Berry",
                                             "BerrySeed", "CarrotSeed", "CornSeed", "AppleSeed", "FlowerSeed",
                                             "Colonist"}));
}

TEST(RequirementPairs, TypeAndCountInOrderWithoutChance) {
    // Entries are neither merged nor filtered: Plank stays twice, with 4 and 1, and the count of 0
    // is kept.
    const std::vector<ItemCount> items = {{"Plank", 4, std::nullopt}, {"Stone", 0, 0.5f}, {"Plank", 1, 1.0f}};
    EXPECT_EQ(requirement_pairs(items), (std::vector<ItemCountPair>{{EntityType("Plank"), 4},
                                                                   {EntityType("Stone"), 0},
                                                                   {EntityType("Plank"), 1}}));
    EXPECT_TRUE(requirement_pairs({}).empty());
}

}  // namespace
