#pragma once
// The start-up checks on loaded definitions: numeric limits, sections that must or must not
// appear together, references between definitions, and the closed vocabularies of directives.

#include "result.hpp"

struct Registry;

namespace registry {

// Checks every entity, then every recipe, then every goal; the first broken rule's message.
Status<> validate(const Registry& registry);

}  // namespace registry
