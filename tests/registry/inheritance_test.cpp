/*
 * Parsed entity texts go through registry::resolve_entity here, and the flattened definitions, the
 * cache and the error texts are compared. A test builds a ParsedTable and passes it with a
 * ResolvedTable, which keeps finished definitions between calls, and a chain of ids that starts
 * empty. A resolved child is its base with the child's own keys laid over it, under the child's
 * id. The last test takes the same rules through Registry::try_load with files on disk.
 */
#include "registry/registry.hpp"
#include "registry/inheritance.hpp"
#include "temp_data_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using registry::ParsedTable;
using registry::ResolvedTable;

// The table is keyed by id, so a later text with the same id replaces the earlier one. A text that
// does not parse fails the test but is skipped, and the rest are still read.
ParsedTable parse_all(const std::vector<std::string>& texts) {
    ParsedTable parsed;
    for (const auto& text : texts) {
        auto entity = registry::parse_entity_toml("test.toml", text);
        EXPECT_TRUE(entity.ok()) << entity.error();
        if (entity.ok()) parsed.insert_or_assign(entity->id(), *entity);
    }
    return parsed;
}

// Both flags are true, so a child's `false` can be told apart from a key it leaves unset. The
// optional part of `edible` is there to be lost when a child replaces the record.
const std::string kBase =
    "id = \"a\"\ndisplay_name = \"Apple tree\"\nsprite = [1, 2]\nrender = [3, 4, 5]\nhaulable = true\n"
    "blocking = true\nharvestable = [9]\nharvest_yields = [[\"a\", 1]]\nedible = { nutrition = 4, "
    "perishable_hours = 2 }\n";

TEST(ResolveEntity, ChildOfOnlyIdExtendsAndNameCopiesItsBase) {
    ParsedTable parsed = parse_all({kBase, "id = \"b\"\nextends = \"a\"\ndisplay_name = \"Pear tree\"\n"});
    ResolvedTable resolved;
    std::vector<std::string> chain;
    auto b = registry::resolve_entity("b", parsed, resolved, chain);
    ASSERT_TRUE(b.ok()) << b.error();
    // std::get throws if "a" was parsed as an extends form, so this needs kBase to be a full
    // definition. Starting from the parsed base makes a field lost on the way show up as a
    // difference.
    EntityDef want = std::get<EntityDef>(parsed.at("a").form);
    want.id = "b";
    want.display_name = "Pear tree";
    EXPECT_EQ(*b, want);
    EXPECT_TRUE(chain.empty());
    // Both the child and its base are cached, each under its own id.
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved.at("a").id, "a");
    EXPECT_EQ(resolved.at("b"), want);
}

TEST(ResolveEntity, PatchesReplaceWholeValuesAlongAChain) {
    ParsedTable parsed = parse_all({
        // c comes first in the map but extends the later ones.
        "id = \"c\"\nextends = \"b\"\nhaulable = false\nharvest_yields = []\nsprite = [7, 7]\n",
        "id = \"b\"\nextends = \"a\"\nsprite = [6, 6]\nblocking = false\nedible = [1]\nsize = [2, 3]\n",
        kBase,
    });
    ResolvedTable resolved;
    std::vector<std::string> chain;
    // `sprite` goes from [1, 2] in a to [6, 6] in b to [7, 7] in c, while `display_name` is set in
    // a alone and has to come through both steps.
    auto c = registry::resolve_entity("c", parsed, resolved, chain);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->id, "c");
    EXPECT_EQ(c->display_name, "Apple tree");
    EXPECT_EQ(c->sprite, (SpriteRef{7, 7}));          // c over b
    EXPECT_FALSE(c->blocking);                        // from b
    EXPECT_FALSE(c->haulable);                        // false replaces an inherited true
    EXPECT_TRUE(c->harvest_yields.empty());           // an empty list empties the base's
    EXPECT_EQ(c->harvestable, (HarvestableDef{9}));  // untouched keys stay the base's
    EXPECT_EQ(c->size, (U32Pair{2, 3}));
    // A patched record replaces the base's whole: perishable_hours falls back to none.
    EXPECT_EQ(c->edible, (EdibleDef{1.0, std::nullopt}));
    // The cached bases must still hold their own values after c was laid over them.
    EXPECT_EQ(resolved.at("b").id, "b");
    EXPECT_EQ(resolved.at("b").sprite, (SpriteRef{6, 6}));
    EXPECT_TRUE(resolved.at("b").haulable);
    EXPECT_EQ(resolved.at("a").id, "a");
    EXPECT_EQ(resolved.at("a").edible, (EdibleDef{4.0, 2u}));
}

TEST(ResolveEntity, SharedBaseAndCachedBase) {
    ParsedTable parsed = parse_all({kBase, "id = \"x\"\nextends = \"a\"\nblocking = false\n",
                                    "id = \"y\"\nextends = \"a\"\nhaulable = false\n"});
    ResolvedTable resolved;
    for (const auto& [id, entity] : parsed) {
        // Each id gets a new chain but the cache is shared, so a base finished for one child is
        // met again by the next. If x's `blocking = false` leaked into the cached a, y would
        // inherit it.
        std::vector<std::string> chain;
        ASSERT_TRUE(registry::resolve_entity(id, parsed, resolved, chain).ok());
    }
    EXPECT_FALSE(resolved.at("x").blocking);
    EXPECT_TRUE(resolved.at("x").haulable);
    EXPECT_TRUE(resolved.at("y").blocking);
    EXPECT_FALSE(resolved.at("y").haulable);
    EXPECT_TRUE(resolved.at("a").blocking && resolved.at("a").haulable);
}

TEST(ResolveEntity, CycleMessagesNameTheChain) {
    ParsedTable parsed = parse_all({"id = \"a\"\nextends = \"b\"\n", "id = \"b\"\nextends = \"a\"\n",
                                    "id = \"c\"\nextends = \"a\"\n"});
    struct Case {
        const char* start;
        const char* error;
    };
    // The message starts at the id asked for, not where the loop begins, and ends at the first id
    // met twice: from c, which is outside the loop, it reads c, a, b, a. Each start has an empty
    // cache, and a failure must leave it empty.
    for (const Case& c : {Case{"a", "entity extends cycle: a -> b -> a"}, Case{"b", "entity extends cycle: b -> a -> b"},
                          Case{"c", "entity extends cycle: c -> a -> b -> a"}}) {
        ResolvedTable resolved;
        std::vector<std::string> chain;
        auto result = registry::resolve_entity(c.start, parsed, resolved, chain);
        ASSERT_FALSE(result.ok()) << c.start;
        EXPECT_EQ(result.error(), c.error);
        EXPECT_TRUE(resolved.empty());
    }
}

TEST(ResolveEntity, UnknownIds) {
    // Ids are case-sensitive: the table has "a", not "A". The message names the id that was not
    // found, not the child that asked for it.
    ParsedTable parsed = parse_all({kBase, "id = \"b\"\nextends = \"A\"\n"});
    ResolvedTable resolved;
    std::vector<std::string> chain;
    auto result = registry::resolve_entity("b", parsed, resolved, chain);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "unknown entity id 'A' (missing entity file or broken extends chain)");
    std::vector<std::string> fresh;
    result = registry::resolve_entity("nothing", parsed, resolved, fresh);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "unknown entity id 'nothing' (missing entity file or broken extends chain)");
}

TEST(ResolveEntity, VeryLongChainNeedsNoDeepRecursion) {
    ParsedTable parsed = parse_all({kBase});
    const int length = 20000;
    for (int i = 1; i <= length; ++i) {
        EntityExtendsFile file;
        file.id = "n" + std::to_string(i);
        // n1 extends a, n2 extends n1, and so on up to n20000, so resolving the last id passes
        // through 20000 patches before it reaches the full definition.
        file.extends = i == 1 ? "a" : "n" + std::to_string(i - 1);
        // The patch sits at n10000, so n9999 must still be haulable and n20000 must not.
        if (i == length / 2) file.patch.get<&EntityDef::haulable>() = false;
        parsed.insert_or_assign(file.id, registry::ParsedEntity{file});
    }
    ResolvedTable resolved;
    std::vector<std::string> chain;
    auto last = registry::resolve_entity("n" + std::to_string(length), parsed, resolved, chain);
    ASSERT_TRUE(last.ok()) << last.error();
    EXPECT_EQ(last->id, "n" + std::to_string(length));
    EXPECT_FALSE(last->haulable);
    EXPECT_TRUE(resolved.at("n" + std::to_string(length / 2 - 1)).haulable);
    EXPECT_EQ(resolved.size(), static_cast<std::size_t>(length + 1));
    EXPECT_TRUE(chain.empty());
}

TEST(RegistryInheritance, ThroughTheLoader) {
    TempDataDir dir;
    dir.write_all({
        // The child's base is in a later file; the base is itself an extends file.
        {"entities/1.toml", "id = \"Pine\"\nextends = \"Conifer\"\ndisplay_name = \"Pine\"\nhauleable = true\n"},
        {"entities/2.toml", "id = \"Conifer\"\nextends = \"Tree\"\nchop_yields = [[\"Tree\", 2]]\n"
                            "choppable = [5]\n"},
        {"entities/3.toml", "id = \"Tree\"\ndisplay_name = \"Tree\"\nsprite = [1, 1]\nrender = [1, 1, 0]\n"
                            "blocking = true\n"},
    });
    auto reg = Registry::try_load(dir.path());
    ASSERT_TRUE(reg.ok()) << reg.error();
    ASSERT_EQ(reg->entities.size(), 3u);
    const EntityDef* pine = reg->get("Pine");
    ASSERT_NE(pine, nullptr);
    EXPECT_EQ(pine->display_name, "Pine");
    EXPECT_TRUE(pine->blocking);
    EXPECT_FALSE(pine->haulable);  // the misspelt key is ignored
    EXPECT_EQ(pine->chop_yields, (std::vector<ItemCount>{{"Tree", 2, std::nullopt}}));
    // Conifer sets no display_name, so it shows the one of its base, while its chop_yields must
    // not reach back into Tree.
    EXPECT_EQ(reg->get("Conifer")->display_name, "Tree");
    EXPECT_TRUE(reg->get("Tree")->chop_yields.empty());
}

}  // namespace
