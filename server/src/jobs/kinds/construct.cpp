/*
 * Forwards construction jobs to the shared site-step template, instantiated for Construction job
 * data.
 */
#include "jobs/kinds/construct.hpp"

#include "jobs/kinds/plant.hpp"

namespace jobs::kinds {

NextAction construct(GameWorld& world, EntityHandle pawn, Job& job) {
    return jobs::plant::site_step<job_data::Construction>(world, pawn, job);
}

}  // namespace jobs::kinds
