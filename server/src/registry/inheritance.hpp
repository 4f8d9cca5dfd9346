#pragma once
// Entity files before inheritance, and the resolution of "extends" chains into complete
// definitions.

#include "registry/definitions.hpp"
#include "result.hpp"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace registry {

// One entity file as read: a full definition, or a patch over a base (the file has "extends").
struct ParsedEntity {
    std::variant<EntityDef, EntityExtendsFile> form;

    const std::string& id() const;
    bool is_full() const { return form.index() == 0; }
};

using ParsedTable = std::map<std::string, ParsedEntity, std::less<>>;
using ResolvedTable = std::map<std::string, EntityDef, std::less<>>;

// Classifies and reads one entity file's text; `path` only appears in the messages.
Result<ParsedEntity> parse_entity_toml(std::string_view path, std::string_view text);

// The complete definition of `id`, following its chain of bases to a full definition and
// applying the patches outermost last. Every id resolved on the way is cached in `resolved`.
// `chain` lists the ids under resolution (pass an empty list; it is left as found on success).
// Works by a loop, so a chain's length is limited by the cycle check alone.
Result<EntityDef> resolve_entity(std::string_view id, const ParsedTable& parsed, ResolvedTable& resolved,
                                 std::vector<std::string>& chain);

}  // namespace registry
