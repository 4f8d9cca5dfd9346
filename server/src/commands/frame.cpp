// The command frame and the helpers the command families share: the guards that look up what a
// command names, the area a placing command works in, the texts of names, and the replies several
// families send.

#include "commands/commands.hpp"

#include "base/limits.hpp"
#include "components/pawn.hpp"
#include "components/things.hpp"
#include "unicode.hpp"
#include "world/actions.hpp"
#include "world/cartographer.hpp"
#include "world/faction.hpp"
#include "world/core/game_world.hpp"
#include "world/serialize.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace commands {

namespace {

// Anyone passes before any lookup is made. Otherwise the owner decides: an entity without one
// passes only under OwnerOrUnowned, and an entity with one passes only when its owner id equals
// the frame's player id. So under OwnerOrUnowned another player's entity is still turned away.
bool owner_passes(const Frame& f, EntityHandle e, OwnerTest test) {
    if (test == OwnerTest::Anyone) return true;
    auto owner = world::faction::owner_id_of(f.world, e);
    if (!owner) return test == OwnerTest::OwnerOrUnowned;
    return *owner == f.player_id;
}

}  // namespace

// Runs the guard's checks in a fixed order, existence, kind, then owner, and stops at the first
// that fails. That check's text is the one error sent, so a caller that gets nullopt returns
// without sending another.
std::optional<EntityHandle> Frame::entity(std::string_view entity_id, const EntityGuard& guard) {
    auto found = world.entity_by_id(entity_id);
    if (!found) {
        error(std::string(guard.not_found));
        return std::nullopt;
    }
    // The kind test is optional: a guard that leaves is_kind unset accepts an entity of any kind.
    if (guard.is_kind && !guard.is_kind(world, *found)) {
        error(std::string(guard.not_kind));
        return std::nullopt;
    }
    if (!owner_passes(*this, *found, guard.owner)) {
        error(std::string(guard.not_owned));
        return std::nullopt;
    }
    return found;
}

// Either returns an area id or has already sent the error, from area_id_fits or from the
// resolver's result. An empty area_id is valid here and stands for the player's home area.
std::optional<std::string> Frame::build_area(const std::string& area_id) {
    if (!area_id_fits(area_id)) return std::nullopt;
    auto area = resolve_build_area(world, connections, conn_id, player_id, area_id);
    if (!area.ok()) {
        error(area.take_error());
        return std::nullopt;
    }
    return std::move(area).value();
}

bool Frame::text_fits(std::string_view text, std::string_view what, std::size_t most) {
    if (!base::limits::too_long(text, most)) return true;
    error(base::limits::too_long_text(what, most));
    return false;
}

bool Frame::area_id_fits(std::string_view area_id) { return text_fits(area_id, "Area id", base::limits::kMaxNameChars); }

bool Frame::join_room(const std::string& area_id) {
    if (connections.join_room(conn_id, area_id)) return true;
    error(std::string(base::limits::kTooManyRooms));
    return false;
}

const Carte* Frame::known_map(std::string_view area_id) {
    const Carte* map = world.cartographer().get_map(area_id);
    if (!map) error("Area '" + std::string(area_id) + "' not found");
    return map;
}

// Sends nothing itself; the refusal travels in the result and the caller reports it.
Result<std::string> resolve_build_area(const GameWorld& world, const ConnectionManager& connections,
                                       std::uint64_t conn_id, const std::string& player_id,
                                       const std::string& area_id) {
    if (!area_id.empty()) {
        // The map is looked up before the room because SubscribeToArea joins a room without
        // checking that its area exists. Membership alone therefore does not prove that there is a
        // map to build on.
        if (!world.cartographer().get_map(area_id)) return make_err("Unknown area '" + area_id + "'");
        auto room = connections.rooms.find(area_id);
        if (room == connections.rooms.end() || !room->second.contains(conn_id)) {
            return make_err("Subscribe to that area before building (use GoToArea / SubscribeToArea)");
        }
        return area_id;
    }
    // Reached only with an empty id. The home area needs no room membership, unlike an area the
    // client names.
    if (auto home = world::actions::find_player_area(world, player_id)) return std::move(*home);
    return make_err("No home area for player");
}

std::string strip_control_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    unicode::for_each_char(text, [&out](char32_t c, std::string_view bytes) {
        // Drops 0x00 to 0x1F and 0x7F to 0x9F, and copies the bytes of other characters unchanged.
        // Tab and newline fall in the first range, so "a\tb" becomes "ab".
        if (!(c <= 0x1F || (c >= 0x7F && c <= 0x9F))) out.append(bytes);
    });
    return out;
}

std::string clean_map_name(std::string_view requested) {
    constexpr std::size_t kMaxChars = 30;
    std::string joined;
    bool pending_space = false;
    unicode::for_each_char(strip_control_chars(requested), [&](char32_t c, std::string_view bytes) {
        if (unicode::is_white_space(c)) {
            // A run of white space is only remembered here and written as one space when another
            // character follows. Leading white space leaves joined empty and so sets nothing: "
            // My   Isle " becomes "My Isle".
            pending_space = !joined.empty();
            return;
        }
        if (pending_space) joined.push_back(' ');
        pending_space = false;
        joined.append(bytes);
    });
    // The limit counts characters while resize counts bytes, so the byte length of the first 30
    // characters is taken and a multi-byte character is not cut in half.
    joined.resize(unicode::first_chars(joined, kMaxChars).size());
    return joined;
}

ServerMessage area_state_reply(const GameWorld& world, std::string_view area_id, const Carte& map,
                               std::vector<SerializedEntity> entities) {
    ServerMessage::AreaState state;
    state.area_id = std::string(area_id);
    state.entities = std::move(entities);
    state.grid = map.grid;
    state.map_width = map.width;
    state.map_height = map.height;
    state.map_display_name = map.display_name;
    state.map_owner_id = map.owner_id;
    state.world_tick = world.current_tick;
    return state;
}

std::vector<SerializedEntity> collect_my_colonists(const GameWorld& world, std::string_view player_id) {
    std::vector<EntityHandle> mine;
    world.store.each<Owner, Pawn>([&](EntityHandle e, const Owner& owner, const Pawn&) {
        if (owner.id == player_id) mine.push_back(e);
    });
    // Serialising starts once the walk over the store has ended, when the number of colonists is
    // known and the result can be reserved in one step.
    std::vector<SerializedEntity> out;
    out.reserve(mine.size());
    for (EntityHandle e : mine) out.push_back(world::serialize::serialize_entity(world, e));
    return out;
}

}  // namespace commands
