#pragma once
// What a player (or a faction acting like one) does to the world: embarking on a first island,
// laying out zones, placing planting sites, pursuing faction goals and setting work preferences.
// Every one that acts for a player first finds or creates that player's faction, under the player
// id. A refusal changes nothing and says why; the texts a client reads for it are the commands'.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/enum.hpp>

#include "components/zone.hpp"
#include "entity_handle.hpp"
#include "registry/registry.hpp"
#include "result.hpp"
#include "world/core/fwd.hpp"

struct ColonistSetup;
struct FactionGoal;

namespace world::actions {

// Work preferences above this are stored as this.
inline constexpr std::uint32_t kMaxWorkPriority = 5;

// The player's home area: the area of the first positioned entity (in query order) whose Owner is
// the player; none when the player owns no such entity.
std::optional<std::string> find_player_area(const GameWorld& world, std::string_view player);

// Why a player was not embarked, in the order the checks are made.
enum class EmbarkRefusal : std::uint8_t {
    AlreadyInitialized,   // the player owns something positioned
    TooManyColonists,     // more than world::init::kMaxColonists
    IslandNameTooLong,    // longer than base::limits::kMaxNameChars
    ColonistNameTooLong,  // a first or last name longer than base::limits::kMaxNameChars
    WorldFull,            // a new island in a world with no room for one (world::init::room_for_island)
};
BOOST_DESCRIBE_ENUM(EmbarkRefusal, AlreadyInitialized, TooManyColonists, IslandNameTooLong, ColonistNameTooLong,
                    WorldFull)

// Embarks a player who owns nothing positioned with the chosen colonists; the area id. A fresh
// island is made, or, when "map_{player}" still stands, the colonists land on it (world::init::
// land_colonists) and it keeps everything on it; only a new island needs room in the world.
Result<std::string, EmbarkRefusal> initialize_player(GameWorld& world, const std::string& player,
                                                     const std::string& island_name,
                                                     const std::vector<ColonistSetup>& colonists);

// Spawns a zone for the owner's faction. No checks: any size, anywhere.
void create_zone(GameWorld& world, std::string_view owner, std::string_view area, std::int32_t x, std::int32_t y,
                 std::uint32_t width, std::uint32_t height, ZoneType zone_type, bool replant_trees);

// Why a definition cannot be planted.
enum class PlantRefusal : std::uint8_t {
    Unknown,     // no such definition, or one that is neither planted nor built
    BuiltOnly,   // a buildable definition: it is placed by construction
};
BOOST_DESCRIBE_ENUM(PlantRefusal, Unknown, BuiltOnly)

// The definition a planting site of `plant` is made from.
Result<const EntityDef*, PlantRefusal> plantable_def(const GameWorld& world, std::string_view plant);
// Places a planting site of a plantable definition for the faction.
Status<PlantRefusal> create_planting(GameWorld& world, EntityHandle faction, std::string_view area,
                                     std::string_view plant, std::int32_t x, std::int32_t y);

// Replaces the colonist's work preferences, each priority held at most kMaxWorkPriority.
void set_work_preferences(GameWorld& world, EntityHandle entity, std::string_view entity_id,
                          std::map<std::string, std::uint32_t> preferences);

// Why a faction goal was not added or removed.
enum class GoalRefusal : std::uint8_t {
    Unknown,        // the registry has no such goal
    NoGoalList,     // the faction keeps no goals
    AlreadyActive,  // added twice in the same area
    NotActive,      // removed where it is not active
};
BOOST_DESCRIBE_ENUM(GoalRefusal, Unknown, NoGoalList, AlreadyActive, NotActive)

// Adds the goal for the owner's faction in the area; refuses a goal the registry does not know and one
// already active in that area.
Status<GoalRefusal> add_faction_goal(GameWorld& world, std::string_view owner, std::string_view goal,
                                     std::string_view area);
// Removes the goal of the area; refuses one that is not active there.
Status<GoalRefusal> remove_faction_goal(GameWorld& world, std::string_view owner, std::string_view goal,
                                        std::string_view area);
// A copy of the owner's faction goals, in order (the faction is created when missing).
std::vector<FactionGoal> list_faction_goals(GameWorld& world, std::string_view owner);

}  // namespace world::actions
