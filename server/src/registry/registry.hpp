#pragma once
// The one store of data definitions: entity kinds, crafting recipes and faction goals, read once
// at start-up from the "entities", "recipes" and "faction_goals" folders of the data directory,
// with inheritance between entity definitions resolved and every definition validated. It never
// changes afterwards; everything else reads it by string id.

#include "enum_names.hpp"
#include "entity_types.hpp"
#include "registry/definitions.hpp"
#include "result.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/describe/enum.hpp>

struct Registry {
    // One entry per recipe file, in file-name order; equal ids all stay.
    std::vector<RecipeDef> recipes;
    // Resolved definitions by id. Ordered maps, so that validation and the catalogues walk them
    // in the same order on every run.
    std::map<std::string, EntityDef, std::less<>> entities;
    std::map<std::string, GoalDef, std::less<>> faction_goals;

    // Reads, resolves and validates the data directory. The error is the exact start-up message.
    static Result<Registry> try_load(const std::string& data_dir);
    // As try_load; on failure writes the message on standard error and ends the process (status 1).
    static Registry load(const std::string& data_dir);

    // Look-ups by exact id (case-sensitive); null when there is none.
    const EntityDef* get(std::string_view id) const;
    const GoalDef* faction_goal(std::string_view id) const;
    // Copies of the sprite cell and render size of a definition.
    std::optional<std::pair<SpriteRef, RenderDef>> sprite_render(std::string_view id) const;
    // Every definition with a `buildable` (or `plantable`) section, in the order of `entities`.
    std::vector<const EntityDef*> buildables() const;
    std::vector<const EntityDef*> plantables() const;
};

// A definition's item list (requirements, inputs) as components and catalogue rows carry it: each
// entry's type and count, in order; chances are dropped.
std::vector<ItemCountPair> requirement_pairs(const std::vector<ItemCount>& items);

// The definitions island generation cannot do without: its trees, its scattered objects and its
// colonists. Each enumerator's name is the id of its definition, and the enumerators stand in the
// order start-up checks them. Other definitions the server names by itself (the debug goblin, the
// camps' goals, interior walls, forestry saplings) may be missing: what needs one then does without.
BOOST_DEFINE_ENUM_CLASS(RequiredEntity, Tree, TreeAlt2, Rocks, Flowers, Apple, Log, Stone, Berry, BerrySeed,
                        CarrotSeed, CornSeed, AppleSeed, FlowerSeed, Colonist)

// The definition id ("Tree", "Colonist", ...).
constexpr std::string_view required_id(RequiredEntity e) { return enum_name(e); }

// Every required id, in enumerator order.
const std::vector<std::string_view>& required_entity_ids();

// The first required id, in the order above, that the registry lacks. Start-up refuses such a data
// directory with "data directory is missing required definition '{}'".
std::optional<std::string> first_missing_required_definition(const Registry& registry);
