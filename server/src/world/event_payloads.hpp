#pragma once
// The payload records of the events (world/core/event_table.hpp), one per PayloadKind: what a handler reads
// and writes through `payload.get<T>()`.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "components/jobs.hpp"
#include "entity_handle.hpp"
#include "interior_layout.hpp"
#include "world/core/event_table.hpp"
#include "world/nearest_target.hpp"

struct NoData {
    static constexpr PayloadKind kind = PayloadKind::NoData;
};

// One job a handler offers an idle pawn. `skill` names the kind of work whose preference scales the
// priority ("Harvest", "Chop", "Mine", "Haul", "Construction", "Growing", "Craft").
struct IdleOffer {
    JobData job_data;
    std::optional<std::string_view> skill;
    std::uint32_t priority = 0;
    JobType job_type = JobType::Wander;

    friend bool operator==(const IdleOffer&, const IdleOffer&) = default;
};

struct GetJobOffersData {
    static constexpr PayloadKind kind = PayloadKind::GetJobOffersData;
    std::vector<IdleOffer> offers;
    // Worked out by the first designation offer and read by the others of the same round: which
    // designation kinds the pawn could serve (jobs::designated_kinds_present). Offer handlers change
    // nothing, so it holds for the whole round.
    std::optional<std::uint8_t> designated_kinds;
};

struct SenseCaps {
    static constexpr PayloadKind kind = PayloadKind::SenseCaps;
    std::uint32_t radius_tiles = 0;
    bool has_eyes = false;
};

struct GetSkillWorkModifierData {
    static constexpr PayloadKind kind = PayloadKind::GetSkillWorkModifierData;
    std::string_view skill;
    double modifier = 1.0;
};

struct FindAttackableResult {
    static constexpr PayloadKind kind = PayloadKind::FindAttackableResult;
    std::optional<NearestTarget> target;  // the pawn chosen as attack target
    std::unordered_set<EntityHandle> exclude;
    // The asker only wants to know whether there is a target: the first one found serves, nearest or not.
    bool any_will_do = false;
};

struct WorkTaskCompletedData {
    static constexpr PayloadKind kind = PayloadKind::WorkTaskCompletedData;
    Task task;
};

struct ActiveTaskStartedData {
    static constexpr PayloadKind kind = PayloadKind::ActiveTaskStartedData;
    Task task;
};

struct ActiveTaskEndedData {
    static constexpr PayloadKind kind = PayloadKind::ActiveTaskEndedData;
    Task task;
};

struct DamageData {
    static constexpr PayloadKind kind = PayloadKind::DamageData;
    double amount = 0.0;
    EntityHandle attacker;
    bool interrupt = false;
};

struct DeathData {
    static constexpr PayloadKind kind = PayloadKind::DeathData;
};

struct ConsumeEnergyData {
    static constexpr PayloadKind kind = PayloadKind::ConsumeEnergyData;
    double amount = 0.0;
};

struct RechargeEnergyData {
    static constexpr PayloadKind kind = PayloadKind::RechargeEnergyData;
    double amount = 0.0;
};

struct ValidateInteriorLayoutData {
    static constexpr PayloadKind kind = PayloadKind::ValidateInteriorLayoutData;
    InteriorLayout layout;
    std::uint32_t interior_w = 0;
    std::uint32_t interior_h = 0;
    bool rejected = false;
};
