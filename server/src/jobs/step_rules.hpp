#pragma once
// The rules every job step shares: how long work takes, how near a candidate is, where a pawn stands
// to reach a target, and what it can see.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "components/jobs.hpp"
#include "components/place.hpp"
#include "jobs/job.hpp"
#include "world/cartographer.hpp"
#include "world/core/entity_store.hpp"
#include "world/event_payloads.hpp"
#include "world/core/fwd.hpp"

namespace jobs {

// Ticks added to the score of a candidate that lies in another area than the searcher.
inline constexpr std::int32_t kOtherAreaScore = 10000;

// The hauling a job that fetches material for a site or workshop does: picking an item up and handing
// it over take this many ticks of work with the "Haul" skill.
inline constexpr std::string_view kHaulSkill = "Haul";
inline constexpr std::uint32_t kHaulPickUpTicks = 6;
inline constexpr std::uint32_t kHaulDeliverTicks = 8;

// A number of ticks or units from a 64-bit float, cut toward zero: not-a-number and values below 1
// give 0, values of 4294967295 or more give 4294967295. Round first (std::round, std::ceil) where
// the rule asks for rounding.
std::uint32_t saturating_u32(double value);

// base x modifier, rounded to the nearest whole number with halves away from zero, saturated as
// above, and at least 1: a modifier of 0, a negative one or not-a-number gives 1 tick.
std::uint32_t work_ticks(std::uint32_t base, double modifier);

// The duration of work of `base` ticks for the pawn: emits "get_skill_work_modifier" with the skill and
// a modifier of 1.0, then applies work_ticks to whatever the handlers left.
std::uint32_t work_duration(GameWorld& world, EntityHandle pawn, std::string_view skill, std::uint32_t base);

// What the pawn can see: emits "gather_sense_caps" with radius 0 and no eyes and returns what the
// handlers filled in. A pawn without eyes cannot search the map.
SenseCaps sense_caps(GameWorld& world, EntityHandle pawn);

// The score of a candidate at (x, y) in `area` for a searcher at (px, py) in `pawn_area`: the squared
// tile distance, plus kOtherAreaScore in another area, all in wrapping 32-bit signed arithmetic.
// Lower is nearer; a search keeps the first candidate among equal scores.
std::int32_t nearest_score(std::int32_t px, std::int32_t py, std::string_view pawn_area, std::int32_t x,
                           std::int32_t y, std::string_view area);

// Keeps the nearest of the candidates it is offered to a searcher standing at `from`: the lowest
// nearest_score, the first offered among equal scores. The Positions offered must outlive the keeper;
// only the winner's area is copied, by result().
class NearestKeeper {
public:
    explicit NearestKeeper(const Position& from) : from_(from) {}

    void offer(EntityHandle entity, const Position& at) {
        const std::int32_t score = nearest_score(from_.x, from_.y, from_.area, at.x, at.y, at.area);
        if (at_ && score >= score_) return;
        entity_ = entity;
        score_ = score;
        at_ = &at;
    }

    std::optional<NearestTarget> result() const {
        if (!at_) return std::nullopt;
        return NearestTarget{at_->area, at_->x, at_->y, entity_, score_};
    }

private:
    const Position& from_;
    const Position* at_ = nullptr;
    EntityHandle entity_;
    std::int32_t score_ = 0;
};

// The tile from which the pawn works on a target standing at `target` with the given footprint: the
// walkable tile next to the footprint nearest to the pawn's tile (nearest to the target's own tile
// when the pawn has no Position), or the target's own tile when there is none.
TilePos approach_tile(const GameWorld& world, EntityHandle pawn, const Position& target,
                      std::pair<std::uint32_t, std::uint32_t> footprint);

// The walk to the tile from which the pawn works on `target`: approach_tile with the target's
// footprint as stored, in the target's area. None when the target has no Position.
std::optional<Task> walk_beside(const GameWorld& world, EntityHandle pawn, EntityHandle target);

}  // namespace jobs
