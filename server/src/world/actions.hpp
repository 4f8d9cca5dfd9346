#pragma once
// What a player (or a faction acting like one) does to the world: embarking on a first island,
// laying out zones, placing planting sites, pursuing faction goals and setting work preferences.
// The operations are GameWorld methods (declared in world/game_world.hpp); every one that acts for a
// player first finds or creates that player's faction, under the player id.

#include <cstdint>
#include <string_view>

namespace actions {

// Work preferences above this are stored as this.
inline constexpr std::uint32_t kMaxWorkPriority = 5;

inline constexpr std::string_view kAlreadyInitialized = "Player already initialized";
inline constexpr std::string_view kTooManyColonists = "Too many colonists (at most 18)";

}  // namespace actions
