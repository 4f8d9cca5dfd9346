#pragma once
// What a player (or a faction acting like one) does to the world: embarking on a first island,
// laying out zones, placing planting sites, pursuing faction goals and setting work preferences.
// Most operations are GameWorld methods (declared in world/game_world.hpp), the faction goals are
// below; every one that acts for a player first finds or creates that player's faction, under the
// player id.

#include <cstdint>
#include <string_view>
#include <vector>

#include "components.hpp"
#include "result.hpp"
#include "world/fwd.hpp"

namespace actions {

// Work preferences above this are stored as this.
inline constexpr std::uint32_t kMaxWorkPriority = 5;

inline constexpr std::string_view kAlreadyInitialized = "Player already initialized";
inline constexpr std::string_view kTooManyColonists = "Too many colonists (at most 18)";

// Adds the goal for the owner's faction in the area; refuses a goal the registry does not know and one
// already active in that area.
Status<> add_faction_goal(GameWorld& world, std::string_view owner, std::string_view goal, std::string_view area);
// Removes the goal of the area; refuses one that is not active there.
Status<> remove_faction_goal(GameWorld& world, std::string_view owner, std::string_view goal, std::string_view area);
// A copy of the owner's faction goals, in order (the faction is created when missing).
std::vector<FactionGoal> list_faction_goals(GameWorld& world, std::string_view owner);

}  // namespace actions
