/*
 * Sends a pawn to sleep either in two steps, walking to a bed and then sleeping, or in one step on
 * the ground. Both ways return the same sleep task and differ only in its target, the bed or the
 * pawn itself. The bed search is a separate function that takes the position and owner from its
 * caller, so the job step checks that both exist before calling it.
 */
#include "jobs/kinds/sleep.hpp"

#include <variant>

#include "components/place.hpp"
#include "components/things.hpp"
#include "jobs/pawn_lines.hpp"
#include "jobs/step_rules.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"

namespace jobs::kinds {

namespace {

// The job's steps, as saved in Job::state.
enum State : std::uint32_t {
    kFindBed = 0,
    kSleep = 1,
    kSlept = 2,
};

constexpr std::uint32_t kSleepTicks = 500;

}  // namespace

std::optional<NearestTarget> find_nearest_bed(const GameWorld& world, EntityHandle pawn, const Position& pos,
                                              std::string_view owner, const ExcludeSet& exclude) {
    // Keeps the best candidate seen so far, measured from the pawn's position, so one pass over
    // the store is enough and no list of beds is built.
    NearestKeeper best(pos);
    world.store.each<Position, Sleepable, Owner>(
        [&](EntityHandle bed, const Position& bp, const Sleepable&, const Owner& bed_owner) {
            // The pawn is compared too, since a pawn that itself had Sleepable and a matching
            // owner would otherwise be its own nearest bed.
            if (bed == pawn || exclude.contains(bed) || world.store.has<Reserved>(bed) || bed_owner.id != owner) return;
            best.offer(bed, bp);
        });
    return best.result();
}

NextAction sleep(GameWorld& world, EntityHandle pawn, Job& job) {
    switch (job.state) {
        case kFindBed: {
            const auto owner = world::faction::owner_id_of(world, pawn);
            const Position* pos = world.store.get<Position>(pawn);
            if (owner && pos) {
                if (const auto bed = find_nearest_bed(world, pawn, *pos, *owner, job.exclude)) {
                    job.data = job_data::TargetEntity{bed->entity};
                    job.state = kSleep;
                    log_line(world, pawn, "[jobs] Sleep: found bed at ({},{})", bed->x, bed->y);
                    // A bed is walked onto, not approached: the pawn sleeps on its tile.
                    return next_action::Task{task::MoveTo{bed->x, bed->y, bed->area}};
                }
            }
            // Sleeping on the ground: the pawn is its own target.
            job.data = job_data::TargetEntity{pawn};
            // Skips kSleep because the sleep task is returned right here; passing through that
            // state would add a second sleep, 1000 ticks in place of 500.
            job.state = kSlept;
            log_line(world, pawn, "[jobs] Sleep: no bed found, sleeping on ground");
            return next_action::Task{task::SleepAt{pawn, kSleepTicks}};
        }
        case kSleep: {
            const auto* bed = std::get_if<job_data::TargetEntity>(&job.data);
            if (!bed) return next_action::Done{};
            job.state = kSlept;
            return next_action::Task{task::SleepAt{bed->entity, kSleepTicks}};
        }
        default:
            return next_action::Done{};
    }
}

}  // namespace jobs::kinds
