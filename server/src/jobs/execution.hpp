#pragma once
// The job system: the tick step that carries every colonist's work forward, in three phases.
//
//   1. Running tasks advance one tick: a walking pawn steps one tile of its path when its energy
//      allows, timed tasks count, build, planting and craft progress is shown on the worked entity, and
//      every task that has run its course is completed.
//   2. Every pawn with a job and no running task asks the step planner for its next step and starts it
//      (a move becomes a path first, across maps through portals), ends the job, or suspends a target
//      that lacks material.
//   3. Every pawn without a job collects the offers of the "get_job_offers" handlers and takes the best
//      one after its work preferences.
//
// The lines of planning go through the pawn's line limiter (jobs/pawn_lines.hpp); before the phases,
// each pawn whose lines were held back in a second that has ended gets one line with their count.
//
// Each phase collects its pawns only after the previous phase is done, so one pawn can finish a task,
// plan its next one and even take a new job within one tick. The job target is reserved for the pawn
// after each plan and released (only by that pawn) after each completed task, a task that cannot start,
// and the end of the job. A walk that cannot start excludes the job target from the job, which starts
// over; a walk to an item the job fetches for its target excludes that item instead, and the job plans
// its next fetch for the same target; a walk to a construction, planting or craft site sets the site
// aside as unreachable.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "entity_handle.hpp"
#include "world/cartographer.hpp"
#include "world/event_payloads.hpp"
#include "world/core/fwd.hpp"

namespace jobs {

// A walking pawn whose energy is below this does not step.
inline constexpr double kMinStepEnergy = 0.0;
// "consume_energy" for every step taken.
inline constexpr double kStepEnergy = 100.0;
// "recharge_energy" for every tick a walking pawn stands still for want of energy.
inline constexpr double kRestEnergy = 20.0;
// A failed move re-plans the job at once while its exclude set holds fewer targets than this...
inline constexpr std::size_t kMaxExcluded = 8;
// ...and while the pawn has been re-planned fewer times than this in the current call: a job without a
// target (Wander, Flee) excludes nothing, so only this bound stops a run of unreachable choices.
inline constexpr std::uint32_t kMaxReplans = 8;
// The state every kind of job starts in, and plans again from.
inline constexpr std::uint32_t kPlanState = 0;
// The reason a work site is set aside with when no walk reaches it.
inline constexpr std::string_view kUnreachable = "Unreachable";
// A skilled offer's priority is multiplied by this for a pawn without work preferences.
inline constexpr std::uint32_t kNoPreferenceMultiplier = 3;

// The step "job" of the tick pipeline: the three phases above, once.
void job_system(GameWorld& world);

// The ticks a timed task lasts; none for Consume (done on its first pass) and the moves (done on
// arrival).
std::optional<std::uint32_t> task_duration(const Task& task);

// A pawn's WorkPreferences.preferences: a multiplier per skill name.
using Preferences = decltype(WorkPreferences::preferences);

// The score of an offer for a pawn with the given preferences (null: no WorkPreferences); none when
// the pawn's preferences drop it. Products wrap as unsigned 32-bit numbers.
std::optional<std::uint32_t> offer_score(const IdleOffer& offer, const Preferences* preferences);

// The index of the offer to take: the highest score, the later offer among equal ones; none when every
// offer is dropped (or there are none).
std::optional<std::size_t> choose_offer(const std::vector<IdleOffer>& offers, const Preferences* preferences);

}  // namespace jobs
