#pragma once
// Reads definition records from TOML documents, generically over the records' field
// descriptions. toml++ parses the document; the reader then walks every table in source order,
// so the first bad key in the file is the one reported. Keys a record does not define are
// ignored at every level; required keys absent from a table are reported after the whole table
// has been read, the first in declaration order. A nested record may be written as a table or
// as an array of its values in declaration order.

#include "registry/definitions.hpp"
#include "result.hpp"

#include <toml++/toml.h>

#include <string>
#include <string_view>

namespace registry {

// Parses one TOML document. The error text carries toml++'s description and its position.
Result<toml::table> parse_toml_document(std::string_view text);

// Read the root table of a definition file as one record. The error text says what is wrong
// and where (the key's path, line and column).
Result<EntityDef> read_entity_def(const toml::table& root);
Result<RecipeDef> read_recipe_def(const toml::table& root);
Result<GoalDef> read_goal_def(const toml::table& root);
// The extends form: `id` and `extends` as strings, then the other keys as a patch. Unlike a
// full definition, an array holding more elements than the pair or record it stands for is an
// error here.
Result<EntityExtendsFile> read_entity_extends_file(const toml::table& root);

// Parse, then read: what a test or a tool needs for one file's text.
Result<EntityDef> read_entity_def_text(std::string_view text);
Result<RecipeDef> read_recipe_def_text(std::string_view text);
Result<GoalDef> read_goal_def_text(std::string_view text);
Result<EntityExtendsFile> read_entity_extends_file_text(std::string_view text);

}  // namespace registry
