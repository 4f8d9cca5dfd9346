#include "events/threat.hpp"

#include <string_view>

#include "components/enums.hpp"
#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "jobs/pawn_lines.hpp"
#include "jobs/searches.hpp"
#include "log.hpp"
#include "text_escape.hpp"
#include "world/event_payloads.hpp"
#include "world/core/game_world.hpp"

namespace events::threat {

namespace {

constexpr std::uint32_t kFleePriority = 220;
constexpr std::uint32_t kBravePriority = 218;
constexpr std::uint32_t kHostileAttackPriority = 217;
constexpr std::uint32_t kHostileWanderPriority = 1;

// Whether anything the entity may attack is in reach, as the search answers it.
bool target_in_reach(GameWorld& world, EntityHandle entity) {
    FindAttackableResult result;
    result.any_will_do = true;
    world.emit(Event::GetNearestAttackablePawn, entity, result);
    return result.target.has_value();
}

void offer(GameWorld& world, EntityHandle entity, GetJobOffersData& data, std::string_view role, JobType type,
           std::uint32_t priority, std::string_view reason) {
    // A colonist's name is the client's choice: printed escaped, so it cannot break the line.
    logging::log("[idle_combat] {} pawn={} {} priority={} — {}", role,
                 escape_control(jobs::pawn_log_label(world, entity)), type, priority, reason);
    data.offers.push_back(IdleOffer{job_data::None{}, std::nullopt, priority, type});
}

}  // namespace

// Hostile creatures and colonists fight each other, and hostile creatures fight each other; colonists
// never fight colonists. A pawn already dying is nobody's target.
bool attackable(const GameWorld& world, EntityHandle searcher, EntityHandle candidate) {
    if (!world.store.has<Pawn>(candidate) || !world.store.has<Vitality>(candidate)) return false;
    if (!world.store.has<Hostile>(searcher) && !world.store.has<Hostile>(candidate)) return false;
    return !world.is_pending_despawn(candidate);
}

void on_get_nearest_attackable_pawn(GameWorld& world, EntityHandle entity, Payload payload) {
    FindAttackableResult* result = payload.get<FindAttackableResult>();
    if (!result) return;
    // Every pair that may fight has a hostile side: in a world without hostiles there is nothing to walk.
    if (world.store.count<Hostile>() == 0) {
        result->target = std::nullopt;
        return;
    }
    result->target = result->any_will_do ? jobs::find_any(world, entity, result->exclude, &attackable)
                                          : jobs::find_nearest(world, entity, result->exclude, &attackable);
}

void on_get_job_offers_disposition(GameWorld& world, EntityHandle entity, Payload payload) {
    GetJobOffersData* data = payload.get<GetJobOffersData>();
    if (!data) return;
    const CombatDisposition* disposition = world.store.get<CombatDisposition>(entity);
    if (!disposition || !world.store.has<Vitality>(entity)) return;
    const CombatDisposition kind = *disposition;
    if (!target_in_reach(world, entity)) return;
    if (kind == CombatDisposition::Timid) {
        offer(world, entity, *data, "CombatDisposition", JobType::Flee, kFleePriority,
              "Timid: flee from nearest Hostile pawn");
    } else {
        offer(world, entity, *data, "CombatDisposition", JobType::Attack, kBravePriority,
              "Brave: fight nearest Hostile pawn");
    }
}

void on_get_job_offers_hostile(GameWorld& world, EntityHandle entity, Payload payload) {
    GetJobOffersData* data = payload.get<GetJobOffersData>();
    if (!data || !world.store.has<Hostile>(entity)) return;
    if (target_in_reach(world, entity)) {
        offer(world, entity, *data, "Hostile", JobType::Attack, kHostileAttackPriority,
              "Hostile: vital pawn in range (any faction)");
    } else {
        offer(world, entity, *data, "Hostile", JobType::Wander, kHostileWanderPriority,
              "Hostile: no vital pawn in range, wander");
    }
}

void register_handlers(Events& events) {
    events.add_handler(Event::GetNearestAttackablePawn, "Global", &on_get_nearest_attackable_pawn);
    events.add_handler(Event::GetJobOffers, "CombatDisposition", &on_get_job_offers_disposition);
    events.add_handler(Event::GetJobOffers, "Hostile", &on_get_job_offers_hostile);
}

}  // namespace events::threat
