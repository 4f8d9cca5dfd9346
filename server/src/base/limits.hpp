#pragma once
// How much of the server one client can make it read, hold, write or keep. Every bound on client
// input lives here, so that the README's table and the code cannot drift apart. A command that
// would go past a bound is refused with one of the texts below and changes nothing.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "log.hpp"

namespace base::limits {

// ---- Reading ----

// Largest WebSocket message, and so also largest frame, read from a client; a larger one is a read
// error and ends the connection.
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
// Characters of a received message's text form in its log line; the rest is only counted.
inline constexpr std::size_t kLoggedMessageChars = 1000;

// Memory that client messages may take together while they are decoded and wait for the game loop,
// and what one byte of a message is reckoned to become once decoded (a list of empty rows, the
// worst form, comes to about 100 with the growth of the list). A message takes its share before it
// is decoded, so a flood of large messages waits instead of exhausting the server.
inline constexpr std::size_t kDecodeBudgetBytes = 320u * 1024 * 1024;
inline constexpr std::size_t kDecodedBytesPerByte = 128;
// Blocks from this size up are mapped from the system on their own and given back when freed.
inline constexpr std::size_t kMmapThresholdBytes = 256 * 1024;

// Within the decoding budget: a reserve that only messages of at most kSmallMessageBytes may use,
// so that small messages never wait behind large ones; beyond it a connection holds at most
// 1/kDecodeShareDivisor of the budget (a single message's decoding excepted). Bytes of a message are
// charged as they arrive; the first kFirstReadBytes of a message are read before its size is known.
inline constexpr std::size_t kDecodeReserveBytes = 32u * 1024 * 1024;
inline constexpr std::size_t kSmallMessageBytes = 64 * 1024;
inline constexpr std::size_t kDecodeShareDivisor = 16;
inline constexpr std::size_t kFirstReadBytes = 4 * 1024;
// Bytes of a message read at most between two charges.
inline constexpr std::size_t kReadChunkBytes = 64 * 1024;

// ---- Writing ----

// The memory (as allocated) that the messages queued for one connection may hold, an item being sent
// included; a single larger message still goes into an empty queue.
inline constexpr std::size_t kOutboundBytesPerConnection = 16u * 1024 * 1024;
// The same for all connections together: past it the connection holding the most is closed.
inline constexpr std::size_t kOutboundBytesServer = 256u * 1024 * 1024;
// Room kept in a connection's queue for the reply of each of its commands in flight.
inline constexpr std::size_t kReplyReserveBytes = 1024 * 1024;

// ---- Texts the world keeps (counted in characters, that is Unicode scalar values) ----

inline constexpr std::size_t kMaxPlayerNameChars = 64;   // Connect
inline constexpr std::size_t kMaxFactionIdChars = 64;    // DebugSpawnFaction
// Island and colonist names, area ids (rooms), recipe ids of a workshop queue, work-preference names,
// and the ids a refusal repeats (designation kind, plant type, building type, goal id).
inline constexpr std::size_t kMaxNameChars = 256;

// ---- Lists and maps the world keeps ----

inline constexpr std::size_t kMaxWorkshopQueue = 64;     // recipes queued at one workshop
inline constexpr std::size_t kMaxWorkPreferences = 64;   // entries of one SetWorkPreferences

// ---- Entities placed in one area, by everybody together ----

// Whoever placed them: any connection that joined an area may build there, and a name costs one
// Connect, so a bound per player would bound nothing.
inline constexpr std::size_t kMaxZonesPerArea = 1024;
inline constexpr std::size_t kMaxPlantingSitesPerArea = 4096;
inline constexpr std::size_t kMaxBlueprintsPerArea = 1024;

// ---- The world as a whole ----

// The protocol knows a player only by the name it chooses, so nothing bounds what one client founds
// under ever new names except a bound on the whole world. Islands (players' and camps') are counted
// by their map; camps by their faction.
inline constexpr std::size_t kMaxIslands = 2000;
inline constexpr std::size_t kMaxCamps = 64;
// Every player name that connects founds a faction that stays for good, so new names are bounded by
// the factions in the world (camps' included); a name that has its faction always connects.
inline constexpr std::size_t kMaxPlayers = 100'000;
// Goblins (the hostile creatures DebugSpawnGoblin makes) standing in one area, and in the world.
inline constexpr std::size_t kMaxGoblinsPerArea = 32;
inline constexpr std::size_t kMaxGoblins = 1000;
// Placed things of the whole world: zones, blueprints, planting sites and the plants grown from them
// (sown by a forestry zone or planted by a player or camp). Each takes about 1 KB of the server's
// memory with its share of the area index, the views and the tick's walks (2,000 islands grow by some
// 250 MiB when these are spent), so the world's placed things stay within that however many islands
// fill their areas' bounds; past it nothing more is placed and forestry zones sow nothing.
inline constexpr std::size_t kMaxPlacedThings = 250000;

// ---- Saves (SaveGame) ----

// Saves being written at once, and the time between the starts of two saves: a SaveGame that comes
// while a save is written, or sooner than this after the last one started, is answered by the next
// save, which starts once both allow it.
inline constexpr std::size_t kMaxSavesInFlight = 1;
inline constexpr std::chrono::seconds kSaveSpacing{30};
// Free room a save needs on the save folder's file system before it starts: this many times the last
// document's size (the new document, which may have grown, with as much again to spare), plus the
// margin, so that saving never fills the disk.
inline constexpr std::size_t kSaveFreeSpaceFactor = 2;
inline constexpr std::size_t kSaveFreeSpaceMarginBytes = 256u * 1024 * 1024;

// ---- Log lines ----

// Lines a second of one source that a client or a colonist can repeat at will: a connection's
// received messages and decode errors, the state updates dropped for a connection's full queue, a
// colonist's walks that find no path. The rest are counted, and the count is written once a second
// while it lasts.
inline constexpr std::size_t kLogLinesPerSecond = logging::kLinesPerSecond;
// The dropped-update lines of all connections together, a second: many connections that do not read
// would otherwise write kLogLinesPerSecond lines each. The lines held back by this bound are counted
// in their connection's "more state updates dropped" line.
inline constexpr std::size_t kDroppedUpdateLinesPerSecond = 200;

// ---- Connections ----

// Connections open at once from one client address (an IPv4 address, an IPv6 /64). A further one is
// closed as soon as it is accepted, before its handshake, with kTooManyFromAddress (at most one line
// a second per address).
inline constexpr std::size_t kMaxConnectionsPerAddress = 64;

// ---- Rooms ----

inline constexpr std::size_t kMaxRoomsPerConnection = 256;

// ---- Refusal texts ----

inline constexpr std::string_view kOutsideTheMap = "Outside the map";
inline constexpr std::string_view kTooManyRooms = "Too many subscribed areas (at most 256)";
inline constexpr std::string_view kWorkshopQueueFull = "Workshop queue is full (at most 64)";
inline constexpr std::string_view kTooManyWorkPreferences = "Too many work preferences (at most 64)";
inline constexpr std::string_view kTooManyZones = "Too many zones in this area (at most 1024)";
inline constexpr std::string_view kTooManyPlantingSites = "Too many planting sites in this area (at most 4096)";
inline constexpr std::string_view kTooManyBlueprints = "Too many blueprints in this area (at most 1024)";
inline constexpr std::string_view kTooManyCamps = "Too many factions (at most 64)";
inline constexpr std::string_view kTooManyPlayers = "The world has too many players (at most 100000)";
inline constexpr std::string_view kTooManyGoblinsInArea = "Too many goblins in this area (at most 32)";
inline constexpr std::string_view kTooManyGoblins = "Too many goblins (at most 1000)";
inline constexpr std::string_view kTooManyPlacedThings = "The world holds too many placed things (at most 250000)";

// True when `text` has more than `max_chars` characters (unicode::char_count).
bool too_long(std::string_view text, std::size_t max_chars);

// "{what} is too long (at most {max_chars} characters)".
std::string too_long_text(std::string_view what, std::size_t max_chars);

}  // namespace base::limits
