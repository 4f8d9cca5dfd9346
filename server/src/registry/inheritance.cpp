#include "registry/inheritance.hpp"

#include "registry/toml_record_reader.hpp"

#include <fmt/format.h>

#include <set>
#include <utility>

namespace registry {

const std::string& ParsedEntity::id() const {
    if (const auto* full = std::get_if<EntityDef>(&form)) return full->id;
    return std::get<EntityExtendsFile>(form).id;
}

Result<ParsedEntity> parse_entity_toml(std::string_view path, std::string_view text) {
    auto document = parse_toml_document(text);
    if (!document) return Err{fmt::format("bad entity TOML {}: {}", path, document.error())};
    // The root of a TOML document is always a table, so the "expected table at root" case of
    // other readers cannot arise here.
    const toml::table& root = *document;

    // The form of "extends" is judged on the plain document, before any record is read.
    const toml::node* extends = root.get("extends");
    if (extends == nullptr) {
        auto def = read_entity_def(root);
        if (!def) return Err{fmt::format("bad entity TOML {}: {}", path, def.error())};
        return ParsedEntity{std::move(*def)};
    }
    const auto* base = extends->as_string();
    if (base == nullptr) return Err{fmt::format("entity TOML {}: extends must be a string", path)};
    if (base->get().empty()) return Err{fmt::format("entity TOML {}: extends must not be empty", path)};

    auto file = read_entity_extends_file(root);
    if (!file) return Err{fmt::format("bad entity TOML (extends) {}: {}", path, file.error())};
    if (file->extends == file->id) {
        return Err{fmt::format("entity TOML {}: extends cannot equal id ('{}')", path, file->id)};
    }
    return ParsedEntity{std::move(*file)};
}

Result<EntityDef> resolve_entity(std::string_view id, const ParsedTable& parsed, ResolvedTable& resolved,
                                 std::vector<std::string>& chain) {
    const std::size_t outer_depth = chain.size();
    std::set<std::string, std::less<>> in_chain(chain.begin(), chain.end());

    // Walk down the chain of bases until a resolved or a full definition.
    std::string current(id);
    EntityDef result;
    bool from_cache = false;
    for (;;) {
        if (auto cached = resolved.find(current); cached != resolved.end()) {
            result = cached->second.clone();
            from_cache = true;
            break;
        }
        if (in_chain.count(current) != 0) {
            return Err{fmt::format("entity extends cycle: {} -> {}", fmt::join(chain, " -> "), current)};
        }
        chain.push_back(current);
        in_chain.insert(current);
        auto entry = parsed.find(current);
        if (entry == parsed.end()) {
            return Err{fmt::format("unknown entity id '{}' (missing entity file or broken extends chain)", current)};
        }
        if (const auto* full = std::get_if<EntityDef>(&entry->second.form)) {
            result = full->clone();
            break;
        }
        current = std::get<EntityExtendsFile>(entry->second.form).extends;
    }

    // Back up the chain: each child's patch goes over its completed base.
    if (!from_cache) {
        resolved.insert_or_assign(chain.back(), result.clone());
        chain.pop_back();
    }
    while (chain.size() > outer_depth) {
        const auto& file = std::get<EntityExtendsFile>(parsed.find(chain.back())->second.form);
        file.patch.apply_to(result);
        result.id = file.id;
        resolved.insert_or_assign(chain.back(), result.clone());
        chain.pop_back();
    }
    return result;
}

}  // namespace registry
