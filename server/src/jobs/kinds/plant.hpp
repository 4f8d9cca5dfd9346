#pragma once
// Planting jobs, and the steps they share with construction jobs (jobs/kinds/construct.hpp).
//
// A blueprint and a planting site both wait for the materials their definition asks for and for a
// number of ticks of work. Their job fetches one load per trip: it finds the nearest item of the
// first material still needed, walks to it and picks it up, carries it to the site and delivers it,
// then takes stock of what the site still lacks. Once nothing is missing it walks to the site and
// works on it once. A material that cannot be found blocks the job with "Missing {type}", and the
// site is set aside until the faction planner resumes it.
//
//   state 0  plan the next fetch: walk to an item (-> 1), to the site when the pawn already carries
//            the material (-> 2), or to work when nothing is missing (-> 10)
//   state 1  pick up the nearest item found now (-> 2), or walk to the site when it carries some
//   state 2  walk to the site (-> 3)
//   state 3  deliver (-> 4)
//   state 4  take stock from the site's progress, then plan as in state 0, in the same call
//   state 10 work on the site (-> 11, after which the job is done)

#include <optional>
#include <string_view>

#include "jobs/job.hpp"
#include "world/core/entity_store.hpp"
#include "world/core/fwd.hpp"

namespace jobs {

namespace plant {

// Whether the pawn carries at least one unit of the item type: an item the delivery would hand over
// to a site that needs the type (jobs::tasks::deliverable_item). A job that walks to its site because
// it carries the material thus has that material delivered there, and cannot go round without
// progress while the delivery hands over some other carried item or none.
bool pawn_carries_material_for(const GameWorld& world, EntityHandle pawn, std::string_view type);

// The walk that takes carried material to the site: sets `job.state` to 2 and returns a MoveTo to
// the tile next to the site's footprint nearest to the pawn (the site's own tile when there is none),
// in the site's area. None, and the job untouched, when the site has no Position.
std::optional<Task> start_move_toward_blueprint_for_deliver(const GameWorld& world, EntityHandle pawn,
                                                            EntityHandle site, Job& job);

// The step function shared by construction (Data = job_data::Construction) and planting
// (job_data::Planting) jobs; a job whose data is another variant ends with Done.
template <class Data>
NextAction site_step(GameWorld& world, EntityHandle pawn, Job& job);

extern template NextAction site_step<job_data::Construction>(GameWorld&, EntityHandle, Job&);
extern template NextAction site_step<job_data::Planting>(GameWorld&, EntityHandle, Job&);

// The item a construction or planting job is on its way to pick up (its state is 1, set by the step
// that planned the walk): what the material search finds for the first row of `needs` now. None for
// a job in another state or with other data.
std::optional<EntityHandle> material_walked_to(GameWorld& world, EntityHandle pawn, const Job& job);

}  // namespace plant

namespace kinds {
// The step function of Plant jobs: the shared site steps, with BeingPlanted progress, Plantable work,
// the Plant task and the "Growing" skill.
NextAction plant(GameWorld& world, EntityHandle pawn, Job& job);
}  // namespace kinds

}  // namespace jobs
