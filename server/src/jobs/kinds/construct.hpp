#pragma once
// Construction jobs: the site steps of jobs/kinds/plant.hpp run on a blueprint, with UnderConstruction
// progress, Buildable work, the Build task and the "Construction" skill.

#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs::kinds {
NextAction construct(GameWorld& world, EntityHandle pawn, Job& job);
}  // namespace jobs::kinds
