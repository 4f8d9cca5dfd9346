#include "jobs/execution.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "components/buildings.hpp"
#include "components/place.hpp"
#include "jobs/clear_job.hpp"
#include "jobs/job.hpp"
#include "jobs/kinds/eat.hpp"
#include "jobs/pawn_lines.hpp"
#include "jobs/planner.hpp"
#include "jobs/spare_paths.hpp"
#include "jobs/tasks/carried.hpp"
#include "jobs/tasks/tasks.hpp"
#include "text_escape.hpp"
#include "utils/lent_vector.hpp"
#include "utils/prefetch.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "world/geometry.hpp"
#include "world/path_pool.hpp"
#include "world/pathfinding.hpp"

namespace jobs {

namespace {

// A task whose target must still exist for it to start (and whose target is the one it works on).
template <class T>
constexpr bool needs_live_target = std::is_same_v<T, task::PickUp> || std::is_same_v<T, task::Consume> ||
                                   std::is_same_v<T, task::Harvest> || std::is_same_v<T, task::Chop> ||
                                   std::is_same_v<T, task::Mine> || std::is_same_v<T, task::Deliver> ||
                                   std::is_same_v<T, task::Build> || std::is_same_v<T, task::Plant> ||
                                   std::is_same_v<T, task::CraftWork>;

template <class T>
constexpr bool is_move = std::is_same_v<T, task::MoveTo> || std::is_same_v<T, task::MoveToward>;

bool is_move_task(const Task& task) {
    return std::visit([](const auto& t) { return is_move<std::decay_t<decltype(t)>>; }, task);
}

// A pawn destroyed this tick (dead, or removed) waits for the broadcast to take it out of the store; it
// neither works, nor plans, nor takes work any more.
using ::jobs::tasks::is_gone;

// The job target named by the pawn's Job, if it has one.
std::optional<EntityHandle> current_job_target(const GameWorld& world, EntityHandle pawn) {
    const Job* job = world.store.get<Job>(pawn);
    return job ? job_target(job->data) : std::nullopt;
}

// ---- Phase 1: running tasks ----

// Shows the share of a work task done so far on the site: `ticks` of `duration` of the definition's
// work. A site without the definition component is neither written nor marked.
template <class Progress, class Work>
void show_site_progress(GameWorld& world, EntityHandle site, std::uint32_t ticks, std::uint32_t duration) {
    const Work* work = world.store.get<Work>(site);
    if (!work) return;
    const double share = static_cast<double>(ticks) / static_cast<double>(std::max<std::uint32_t>(duration, 1));
    const double done = share * work->work_required;
    if (!world.patch<Progress>(site, [&](Progress& progress) { progress.work_done = done; })) {
        world.resend(site);
    }
}

// One tick of a MoveTo or MoveToward; true when the move is over.
bool walk_one_tick(GameWorld& world, EntityHandle pawn) {
    const MovePath* path = world.store.get<MovePath>(pawn);
    const Position* pos = world.store.get<Position>(pawn);
    const Pawn* body = world.store.get<Pawn>(pawn);
    if (!path || !pos || !body) return true;
    const std::size_t count = path->segments.size();
    if (path->seg_idx >= count) return true;
    // Energy that is not a number does not hold the pawn back.
    if (body->energy < kMinStepEnergy) {
        RechargeEnergyData rest{kRestEnergy};
        world.emit(Event::RechargeEnergy, pawn, rest);
        return false;
    }

    // The tile to step on: the next step of the current segment, or the first of a later non-empty one.
    std::size_t seg = static_cast<std::size_t>(path->seg_idx);
    while (seg < count && path->segments[seg].steps.empty()) ++seg;
    if (seg == count) return true;
    const AreaStep& segment = path->segments[seg];
    std::size_t step = 0;
    if (seg == path->seg_idx) {
        if (path->step_idx >= segment.steps.size()) return true;
        step = static_cast<std::size_t>(path->step_idx);
    }
    const TilePos tile = segment.steps[step];

    // The step, onto another map too: the world moves the area index and tells the old area.
    const std::size_t steps_in_segment = segment.steps.size();
    world.move_to_area(pawn, Position{tile.first, tile.second, segment.area});

    // One step on in the segment stepped in, past the empty ones before it; the segments stay.
    std::size_t next_seg = seg;
    std::size_t next_step = step + 1;
    if (next_step >= steps_in_segment) {
        ++next_seg;
        next_step = 0;
    }
    const bool arrived = world.step_path(pawn, next_seg, next_step) && next_seg >= count;

    ConsumeEnergyData spent{kStepEnergy};
    world.emit(Event::ConsumeEnergy, pawn, spent);
    return arrived;
}

// Advances the running task by one tick; true when it is finished.
bool advance_task(GameWorld& world, EntityHandle pawn, ActiveTask& active) {
    const std::uint32_t ticks = ++active.ticks;
    const Task& running = active.task;
    const std::optional<std::uint32_t> duration = task_duration(running);
    return std::visit(
        [&](const auto& t) -> bool {
            using T = std::decay_t<decltype(t)>;
            if constexpr (is_move<T>) {
                return walk_one_tick(world, pawn);
            } else if constexpr (std::is_same_v<T, task::Consume>) {
                return true;
            } else {
                if constexpr (std::is_same_v<T, task::Build>) {
                    show_site_progress<UnderConstruction, Buildable>(world, t.target, ticks, *duration);
                } else if constexpr (std::is_same_v<T, task::Plant>) {
                    show_site_progress<BeingPlanted, Plantable>(world, t.target, ticks, *duration);
                } else if constexpr (std::is_same_v<T, task::CraftWork>) {
                    if (!world.patch<WorkshopState>(t.target, [&](WorkshopState& state) {
                            state.work_done = static_cast<double>(ticks);
                            state.work_required = static_cast<double>(*duration);
                        })) {
                        world.resend(t.target);
                    }
                }
                return ticks >= *duration;
            }
        },
        running);
}

// Applies a finished task and announces it; the pawn is then waiting for its next step.
void complete(GameWorld& world, EntityHandle pawn, Task finished) {
    if (is_gone(world, pawn)) return;
    ::jobs::tasks::complete_task(world, pawn, finished);
    if (const auto target = current_job_target(world, pawn)) ::jobs::release_reservation(world, *target, pawn);
    WorkTaskCompletedData completed{finished};
    world.emit(Event::WorkTaskCompleted, pawn, completed);
    ActiveTaskEndedData ended{std::move(finished)};
    world.emit(Event::ActiveTaskEnded, pawn, ended);
    world.remove<ActiveTask>(pawn);
}

// The tags of the lists the job step keeps from tick to tick.
struct WorkingPawns {};
struct FinishedTasks {};
struct WaitingPawns {};
struct IdlePawns {};

// Hints for the walk over the working pawns, for a pawn some way ahead. Each stage reads only what an
// earlier one asked for, and starts loading what the next one reads: the pawn's ActiveTask and
// MovePath (first and last bytes: ActiveTask's variant index and ticks lie at its end, in another
// cache line than its start more often than not), then the walk's current segment, then the step.
void prefetch_task_and_path(const GameWorld& world, EntityHandle pawn) {
    prefetch_object(world.store.get<ActiveTask>(pawn));
    prefetch_object(world.store.get<MovePath>(pawn));
}
// Nothing for a pawn that does not walk.
void prefetch_walk_segment(const GameWorld& world, EntityHandle pawn) {
    const MovePath* path = world.store.get<MovePath>(pawn);
    if (path && path->seg_idx < path->segments.size()) prefetch_object(&path->segments[path->seg_idx]);
}
void prefetch_walk_step(const GameWorld& world, EntityHandle pawn) {
    const MovePath* path = world.store.get<MovePath>(pawn);
    if (!path || path->seg_idx >= path->segments.size()) return;
    const AreaStep& segment = path->segments[path->seg_idx];
    if (path->step_idx < segment.steps.size()) __builtin_prefetch(&segment.steps[path->step_idx]);
}

void run_tasks(GameWorld& world) {
    LentVector<EntityHandle, WorkingPawns> working;
    world.store.each<ActiveTask>([&](EntityHandle pawn, const ActiveTask&) { working->push_back(pawn); });
    LentVector<std::pair<EntityHandle, Task>, FinishedTasks> lent_finished;
    auto& finished = *lent_finished;
    // The working pawns, their tasks and their paths lie far apart in memory: what a tick of each waits
    // for most is asked for some pawns ahead, in stages, each once the one it depends on has arrived
    // (the store's indexes and the change record, the task and the path, the segment, then the step).
    constexpr std::size_t kAhead = 4;
    utils::prefetch::walk(
        *working,
        [&](EntityHandle pawn) {
            ActiveTask* active = world.store.get<ActiveTask>(pawn);
            if (!active || world.is_pending_despawn(pawn)) return;
            if (advance_task(world, pawn, *active)) {
                // The walk's events may have replaced the component: read it again.
                if (const ActiveTask* now = world.store.get<ActiveTask>(pawn)) finished.emplace_back(pawn, now->task);
            }
        },
        utils::prefetch::Ahead{4 * kAhead,
                        [&](EntityHandle pawn) { utils::prefetch::index_and_record<ActiveTask, MovePath>(world, pawn); }},
        utils::prefetch::Ahead{3 * kAhead, [&](EntityHandle pawn) { prefetch_task_and_path(world, pawn); }},
        utils::prefetch::Ahead{2 * kAhead, [&](EntityHandle pawn) { prefetch_walk_segment(world, pawn); }},
        utils::prefetch::Ahead{kAhead, [&](EntityHandle pawn) { prefetch_walk_step(world, pawn); }});
    for (auto& [pawn, task] : finished) complete(world, pawn, std::move(task));
}

// ---- Phase 2: planning ----


// Gives the pawn the path of a MoveTo; false when there is none. Standing on the goal needs none.
bool prepare_move_to(GameWorld& world, EntityHandle pawn, const task::MoveTo& move) {
    const Position* pos = world.store.get<Position>(pawn);
    if (!pos) return false;
    const std::string area = pos->area;
    const std::string goal_area = move.area.empty() ? area : move.area;
    const TilePos from{pos->x, pos->y};
    const TilePos goal{move.x, move.y};
    if (goal_area == area) {
        if (from == goal) {
            spare_paths::take_off(world, pawn);
            return true;
        }
        MovePath path = world.path_pool().take_single(area);
        world::pathfinding::find_path_into(path.segments.front().steps, from, goal, area, world.cartographer());
        if (path.segments.front().steps.empty()) {
            world.path_pool().give(std::move(path));
            log_line(world, pawn, "[jobs] MoveTo failed: no path from ({},{}) to ({},{}) in '{}'", pos->x, pos->y,
                     move.x, move.y, escape_control(area));
            return false;
        }
        world.insert_quietly(pawn, std::move(path));
        return true;
    }
    std::optional<MovePath> path;
    if (const auto route = world::pathfinding::find_route(world.cartographer(), area, goal_area)) {
        path = world::pathfinding::route_path(world.cartographer(), from, *route, goal_area, goal);
    }
    if (!path) {
        // Area ids may come from a client's Move command: printed escaped.
        log_line(world, pawn, "[jobs] MoveTo failed: no multi-area path from '{}' ({},{}) to '{}' ({},{})",
                 escape_control(area), from.first, from.second, escape_control(goal_area), move.x, move.y);
        return false;
    }
    world.insert_quietly(pawn, std::move(*path));
    return true;
}

// Gives the pawn the first step toward the goal of a MoveToward; false (silently) when there is none.
bool prepare_move_toward(GameWorld& world, EntityHandle pawn, const task::MoveToward& move) {
    const Position* pos = world.store.get<Position>(pawn);
    if (!pos || pos->area != move.area) return false;
    const TilePos from{pos->x, pos->y};
    const TilePos goal{move.goal_x, move.goal_y};
    if (from == goal) {
        spare_paths::take_off(world, pawn);
        return true;
    }
    MovePath path = world.path_pool().take_single(move.area);
    std::vector<TilePos>& steps = path.segments.front().steps;
    world::pathfinding::find_path_into(steps, from, goal, move.area, world.cartographer());
    if (steps.empty()) {
        world.path_pool().give(std::move(path));
        return false;
    }
    steps.resize(1);
    world.insert_quietly(pawn, std::move(path));
    return true;
}

// Whether the task can start now, preparing the path of a move.
bool can_start(GameWorld& world, EntityHandle pawn, const Task& next) {
    return std::visit(
        [&](const auto& t) -> bool {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, task::MoveTo>) {
                return prepare_move_to(world, pawn, t);
            } else if constexpr (std::is_same_v<T, task::MoveToward>) {
                return prepare_move_toward(world, pawn, t);
            } else if constexpr (needs_live_target<T>) {
                return world.store.alive(t.target);
            } else if constexpr (std::is_same_v<T, task::SleepAt>) {
                return t.target == pawn || world.store.has<Sleepable>(t.target);
            } else if constexpr (std::is_same_v<T, task::Relax>) {
                return world.store.has<LeisureItem>(t.target);
            } else if constexpr (std::is_same_v<T, task::Melee>) {
                return world.store.alive(t.target) && world::geometry::is_melee_adjacent(world, pawn, t.target);
            } else {
                static_assert(std::is_same_v<T, task::Wait> || std::is_same_v<T, task::Drop>);
                return true;
            }
        },
        next);
}

void write_back(GameWorld& world, EntityHandle pawn, const Job& copy) {
    if (Job* job = world.store.get<Job>(pawn)) *job = copy;
}

void start_task(GameWorld& world, EntityHandle pawn, const Job& copy, Task next) {
    world.insert(pawn, ActiveTask{next, 0});
    write_back(world, pawn, copy);
    ActiveTaskStartedData started{std::move(next)};
    world.emit(Event::ActiveTaskStarted, pawn, started);
}

void end_job(GameWorld& world, EntityHandle pawn, const Job& copy) {
    ::jobs::release_job_target(world, pawn);
    if (copy.kind == JobType::Eat && copy.state != kinds::kEatConsumeIssuedState) {
        world.insert(pawn, EatNeedCooldown{kinds::kEatCooldownTicks});
    }
    world.remove<Job>(pawn);
}

// The blocked target is let go and paused; so is the job's own target when it is another one, since
// nobody but this pawn could release it.
void suspend_target(GameWorld& world, EntityHandle pawn, const next_action::Blocked& blocked) {
    ::jobs::release_reservation(world, blocked.target, pawn);
    ::jobs::release_job_target(world, pawn);
    world.insert(blocked.target, SuspendedWorkOrder{world.current_tick, blocked.reason});
    world.remove<Job>(pawn);
}

// The site a construction, planting or craft job works at: the target its walks lead to.
std::optional<EntityHandle> work_site_of(const Job& job) {
    switch (job.kind) {
        case JobType::Construct:
        case JobType::Plant:
        case JobType::Craft:
            return job_target(job.data);
        default:
            return std::nullopt;
    }
}

void reserve_job_target(GameWorld& world, EntityHandle pawn) {
    const auto target = current_job_target(world, pawn);
    if (target && world.store.alive(*target) && !world.store.has<Reserved>(*target)) jobs::reserve(world, *target, pawn);
}

void plan_pawn(GameWorld& world, EntityHandle pawn) {
    for (std::uint32_t replans = 0;; ++replans) {
        const Job* job = world.store.get<Job>(pawn);
        if (!job || world.is_pending_despawn(pawn)) return;
        Job copy = *job;
        NextAction answer = ::jobs::get_next_action(world, pawn, copy);
        write_back(world, pawn, copy);
        reserve_job_target(world, pawn);

        if (auto* blocked = std::get_if<next_action::Blocked>(&answer)) {
            suspend_target(world, pawn, *blocked);
            return;
        }
        auto* next = std::get_if<next_action::Task>(&answer);
        if (!next) {
            end_job(world, pawn, copy);
            return;
        }
        if (can_start(world, pawn, next->task)) {
            start_task(world, pawn, copy, std::move(next->task));
            return;
        }
        // The task cannot start. A walk to fetch an item tells that the item is out of reach, not the
        // site: the job keeps its site and plans again without the item, so the next nearest one is
        // tried (on the next tick once this tick's re-plans are used up), and with none left the job
        // is blocked as missing it. A walk to a site that cannot be reached sets the site aside as
        // unreachable, like a site that lacks material. Otherwise the target is let go and never
        // chosen again by this job.
        const bool move = is_move_task(next->task);
        if (const auto item = move ? ::jobs::fetched_item(world, pawn, copy) : std::nullopt) {
            copy.exclude.insert(*item);
            copy.state = kPlanState;
            write_back(world, pawn, copy);
            if (replans < kMaxReplans) continue;
            return;
        }
        if (const auto site = move ? work_site_of(copy) : std::nullopt) {
            suspend_target(world, pawn, next_action::Blocked{std::string(kUnreachable), *site});
            return;
        }
        if (const auto target = current_job_target(world, pawn)) {
            ::jobs::release_reservation(world, *target, pawn);
            copy.exclude.insert(*target);
        }
        if (move && copy.exclude.size() < kMaxExcluded && replans < kMaxReplans) {
            copy.state = kPlanState;
            copy.data = job_data::None{};
            write_back(world, pawn, copy);
            continue;
        }
        end_job(world, pawn, copy);
        return;
    }
}

void plan_jobs(GameWorld& world) {
    LentVector<EntityHandle, WaitingPawns> waiting;
    world.store.each<Job>([&](EntityHandle pawn, const Job&) {
        if (!world.store.has<ActiveTask>(pawn)) waiting->push_back(pawn);
    });
    for (const EntityHandle pawn : *waiting) plan_pawn(world, pawn);
}

// ---- Phase 3: offers ----

void offer_jobs(GameWorld& world) {
    LentVector<EntityHandle, IdlePawns> idle;
    world.store.each<Pawn>([&](EntityHandle pawn, const Pawn&) {
        if (!world.store.has<Job>(pawn)) idle->push_back(pawn);
    });
    for (const EntityHandle pawn : *idle) {
        if (is_gone(world, pawn) || world.store.has<Job>(pawn)) continue;
        GetJobOffersData offers;
        world.emit(Event::GetJobOffers, pawn, offers);
        // No offer handler changes preferences, so they are read as they stand after the offers.
        const WorkPreferences* prefs = world.store.get<WorkPreferences>(pawn);
        const std::optional<std::size_t> chosen = choose_offer(offers.offers, prefs ? &prefs->preferences : nullptr);
        if (!chosen) continue;
        IdleOffer& offer = offers.offers[*chosen];
        world.insert(pawn, Job{offer.job_type, 0, std::move(offer.job_data), {}});
        reserve_job_target(world, pawn);
    }
}

}  // namespace

std::optional<std::uint32_t> task_duration(const Task& task) {
    return std::visit(
        [](const auto& t) -> std::optional<std::uint32_t> {
            using T = std::decay_t<decltype(t)>;
            if constexpr (is_move<T> || std::is_same_v<T, task::Consume>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, task::PickUp> || std::is_same_v<T, task::Drop> ||
                                 std::is_same_v<T, task::Deliver>) {
                return t.work_ticks;
            } else {
                return t.ticks;
            }
        },
        task);
}

std::optional<std::uint32_t> offer_score(const IdleOffer& offer, const Preferences* preferences) {
    if (!offer.skill) return offer.priority;
    if (!preferences) return offer.priority * kNoPreferenceMultiplier;
    const auto it = preferences->find(std::string(*offer.skill));
    if (it == preferences->end() || it->second == 0) return std::nullopt;
    return offer.priority * it->second;
}

std::optional<std::size_t> choose_offer(const std::vector<IdleOffer>& offers, const Preferences* preferences) {
    std::optional<std::size_t> best;
    std::uint32_t best_score = 0;
    for (std::size_t i = 0; i < offers.size(); ++i) {
        const auto score = offer_score(offers[i], preferences);
        if (!score) continue;
        if (!best || *score >= best_score) {
            best = i;
            best_score = *score;
        }
    }
    return best;
}

void job_system(GameWorld& world) {
    report_held_back_lines(world);
    run_tasks(world);
    plan_jobs(world);
    offer_jobs(world);
}

}  // namespace jobs
