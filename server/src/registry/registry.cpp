/*
 * Builds the Registry from three folders of TOML files and answers lookups on it. Loading has a
 * fixed order: all entity files are parsed, their extends chains are resolved, recipes and goals
 * are read, and validation runs last. The first error ends the load and travels up as text, which
 * load turns into a log line and the end of the process. Most lookups hand out pointers into the
 * registry's own tables, so the registry must outlive them.
 */
#include "registry/registry.hpp"

#include "log.hpp"
#include "registry/inheritance.hpp"
#include "registry/toml_record_reader.hpp"
#include "registry/validation.hpp"
#include "base/text_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Paths in messages are the data directory as given, joined by "/".
std::string join_path(std::string_view base, std::string_view name) {
    // Both "data" and "data/" joined with "recipes" give "data/recipes"; an empty base leaves the
    // name relative.
    if (base.empty()) return std::string(name);
    if (base.back() == '/') return fmt::format("{}{}", base, name);
    return fmt::format("{}/{}", base, name);
}

// The extension is what follows the last "."; a name starting with its only "." has none.
bool has_toml_extension(std::string_view name) {
    // "a.b.toml" passes, while ".toml" and "toml" do not. The comparison is case-sensitive, so
    // "a.TOML" is skipped.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "toml";
}

// Reading fails in two ways that need different texts: the content was not UTF-8, or the system
// gave an error number, which is translated to its message.
Result<std::string> read_definition_file(const std::string& path) {
    auto text = read_text_file(path);
    if (text.ok()) return std::move(text).value();
    if (text.error().not_utf8()) return Err{fmt::format("cannot read {}: content is not valid UTF-8", path)};
    return Err{fmt::format("cannot read {}: {}", path, std::system_category().message(text.error().error_number))};
}

// The paths of the "toml" files of one folder, in byte-wise file-name order. A missing folder,
// or a path that is not a directory, holds no files. The files are read one by one as they are
// processed, so that the first failing file in name order is the one reported, whether it
// cannot be read or does not parse.
Result<std::vector<std::string>> scan_folder(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::vector<std::string>{};
    fs::directory_iterator it(folder, ec);
    if (ec) return Err{fmt::format("cannot read {}: {}", folder, ec.message())};
    // Directory iteration has no specified order, so the names are collected and sorted before a
    // file is opened.
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (has_toml_extension(name)) names.push_back(std::move(name));
    }
    // std::string compares as unsigned bytes, a prefix first.
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& name : names) paths.push_back(join_path(folder, name));
    return paths;
}

}  // namespace

Result<Registry> Registry::try_load(const std::string& data_dir) {
    const std::string entities_dir = join_path(data_dir, "entities");
    const std::string recipes_dir = join_path(data_dir, "recipes");
    const std::string goals_dir = join_path(data_dir, "faction_goals");

    // Filled step by step as a local, so an early error return discards it and no caller sees a
    // half-loaded registry.
    Registry registry;

    auto entity_files = scan_folder(entities_dir);
    if (!entity_files) return Err{entity_files.error()};
    // Every entity file is parsed before any is resolved, because a base may lie in a file that
    // sorts after its child's.
    registry::ParsedTable parsed;
    for (const auto& path : *entity_files) {
        auto text = read_definition_file(path);
        if (!text) return Err{text.error()};
        auto entity = registry::parse_entity_toml(path, *text);
        if (!entity) return Err{entity.error()};
        // id() returns a reference into the entity, which is moved into the table next, so the key
        // is copied out first.
        std::string id = entity->id();
        // Of several files with one id, the last in file-name order wins.
        parsed.insert_or_assign(std::move(id), std::move(*entity));
    }

    // Shared by all iterations: a base with many children is resolved once, and an id already
    // reached through a child is answered from here.
    registry::ResolvedTable resolved;
    for (const auto& [id, entity] : parsed) {
        // Each id starts with an empty chain, as the cycle check treats every id in it as already
        // visited. The returned definition is only checked for an error, since resolve_entity has
        // stored it in the resolved table.
        std::vector<std::string> chain;
        auto def = registry::resolve_entity(id, parsed, resolved, chain);
        if (!def) return Err{def.error()};
    }
    // By now the table holds each parsed id, whether it was reached directly or as a base.
    registry.entities = std::move(resolved);

    auto recipe_files = scan_folder(recipes_dir);
    if (!recipe_files) return Err{recipe_files.error()};
    for (const auto& path : *recipe_files) {
        auto text = read_definition_file(path);
        if (!text) return Err{text.error()};
        auto document = registry::parse_toml_document(*text);
        if (!document) return Err{fmt::format("bad recipe TOML {}: {}", path, document.error())};
        auto recipe = registry::read_recipe_def(*document);
        if (!recipe) return Err{fmt::format("bad recipe TOML {}: {}", path, recipe.error())};
        // Recipes are appended in file-name order, and a repeated id is not merged here, unlike
        // with entities and goals.
        registry.recipes.push_back(std::move(*recipe));
    }

    auto goal_files = scan_folder(goals_dir);
    if (!goal_files) return Err{goal_files.error()};
    for (const auto& path : *goal_files) {
        auto text = read_definition_file(path);
        if (!text) return Err{text.error()};
        auto document = registry::parse_toml_document(*text);
        if (!document) return Err{fmt::format("bad faction goal TOML {}: {}", path, document.error())};
        auto goal = registry::read_goal_def(*document);
        if (!goal) return Err{fmt::format("bad faction goal TOML {}: {}", path, goal.error())};
        // The key is copied before the goal is moved. A later file with the same id replaces the
        // earlier goal.
        std::string id = goal->id;
        registry.faction_goals.insert_or_assign(std::move(id), std::move(*goal));
    }

    // Runs once all three collections are filled, and its error fails the load like any other.
    if (auto status = registry::validate(registry); !status) return Err{status.error()};
    return registry;
}

// For callers that cannot go on without definitions: a failure exits with status 1 and never
// returns. Use try_load to handle the error instead.
Registry Registry::load(const std::string& data_dir) {
    auto registry = try_load(data_dir);
    if (!registry) {
        logging::log("{}", registry.error());
        std::exit(1);
    }
    return std::move(*registry);
}

// Null for an unknown id. The pointer refers to the stored definition, so it must not be used
// after that entry is gone.
const EntityDef* Registry::get(std::string_view id) const {
    auto it = entities.find(id);
    return it == entities.end() ? nullptr : &it->second;
}

const GoalDef* Registry::faction_goal(std::string_view id) const {
    auto it = faction_goals.find(id);
    return it == faction_goals.end() ? nullptr : &it->second;
}

// Returns copies, so unlike get the result does not depend on the registry's lifetime.
std::optional<std::pair<SpriteRef, RenderDef>> Registry::sprite_render(std::string_view id) const {
    const EntityDef* def = get(id);
    if (def == nullptr) return std::nullopt;
    return std::pair{def->sprite, def->render};
}

// The table is ordered by id, so the list is too. A definition with both sections appears here and
// in plantables.
std::vector<const EntityDef*> Registry::buildables() const {
    std::vector<const EntityDef*> out;
    for (const auto& [id, def] : entities) {
        if (def.buildable) out.push_back(&def);
    }
    return out;
}

std::vector<const EntityDef*> Registry::plantables() const {
    std::vector<const EntityDef*> out;
    for (const auto& [id, def] : entities) {
        if (def.plantable) out.push_back(&def);
    }
    return out;
}

// Keeps the order and any repeated types, and drops each item's chance.
std::vector<ItemCountPair> requirement_pairs(const std::vector<ItemCount>& items) {
    std::vector<ItemCountPair> out;
    out.reserve(items.size());
    for (const auto& item : items) out.emplace_back(EntityType(item.type), item.count);
    return out;
}

namespace {

// The enumerator names themselves are the ids, so adding an enumerator to E extends the list. E
// must be described to Boost.Describe for this to compile.
template <class E>
std::vector<std::string_view> ids_of() {
    std::vector<std::string_view> ids;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) { ids.push_back(d.name); });
    return ids;
}

}  // namespace

// Built on the first call and then reused; the returned reference stays valid until the program's
// static objects are destroyed.
const std::vector<std::string_view>& required_entity_ids() {
    static const std::vector<std::string_view> ids = ids_of<RequiredEntity>();
    return ids;
}

// Checks in enumerator order and stops at the first gap, so further missing ids only show once
// that one is defined.
std::optional<std::string> first_missing_required_definition(const Registry& registry) {
    for (std::string_view id : required_entity_ids()) {
        if (registry.get(id) == nullptr) return std::string(id);
    }
    return std::nullopt;
}
