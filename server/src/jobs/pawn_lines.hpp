#pragma once
// The lines a colonist's work writes as it is planned: the walk chosen, the walk that finds no path. A
// colonist whose work lies out of reach plans again and again, several times a tick, so these lines go
// through the colonist's line limiter (GameWorld::line_limiter: base::limits::kLogLinesPerSecond lines a
// second on the game's clock), and the count of those held back is written once a second while it
// lasts, with the colonist's log label:
//
//   "[jobs] {count} more lines of {label} not logged"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "entity_handle.hpp"
#include "log.hpp"

struct GameWorld;

namespace jobs {

// The name a log line gives the entity: Name.full, else the id, else the handle's debug form.
std::string pawn_log_label(const GameWorld& world, EntityHandle entity);

// Counts one line of the pawn at the world's tick: true when it may be written.
bool admit_line(GameWorld& world, EntityHandle pawn);

// Writes the line when the pawn's limiter lets it; the line is formatted only then.
template <class... Args>
void log_line(GameWorld& world, EntityHandle pawn, fmt::format_string<Args...> format, Args&&... args) {
    if (admit_line(world, pawn)) logging::log(format, std::forward<Args>(args)...);
}

// For every pawn whose lines were held back in a second that has ended, one line with their count; a
// pawn that is gone (destroyed this tick, or no longer in the store) reports all it has held back. A
// limiter with nothing more to tell is forgotten.
void report_held_back_lines(GameWorld& world);

}  // namespace jobs
