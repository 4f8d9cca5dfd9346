#include "jobs/pawn_lines.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "components/pawn.hpp"
#include "text_escape.hpp"
#include "world/core/game_world.hpp"
#include "world/line_limiters.hpp"

namespace jobs {

namespace {

using LineClock = logging::LineLimiter::Clock;

// The tick on the limiter's clock, 20 ticks a second. A save may hold any tick: the time wraps after
// some 200 years of ticks, well within the clock's range, and the limiter starts a new second then.
LineClock::time_point game_time(std::uint64_t tick) {
    constexpr std::uint64_t kWrap = std::uint64_t{1} << 37;
    return LineClock::time_point{} + std::chrono::milliseconds(50) * static_cast<std::int64_t>(tick % kWrap);
}

}  // namespace

std::string pawn_log_label(const GameWorld& world, EntityHandle entity) {
    if (const Name* name = world.store.get<Name>(entity)) return name->full;
    if (const std::string* id = world.id_of(entity)) return *id;
    return fmt::format("{}", entity);
}

namespace {

void report(const GameWorld& world, EntityHandle pawn, std::size_t held_back) {
    if (held_back == 0) return;
    // A colonist's name is the client's choice: printed escaped.
    logging::log("[jobs] {} more lines of {} not logged", held_back, escape_control(pawn_log_label(world, pawn)));
}

}  // namespace

bool admit_line(GameWorld& world, EntityHandle pawn) {
    return world.line_limiters().of(pawn).admit(game_time(world.current_tick));
}

void report_held_back_lines(GameWorld& world) {
    const LineClock::time_point now = game_time(world.current_tick);
    world.sweep_due_line_limiters(now, [&](EntityHandle pawn, std::size_t held_back) { report(world, pawn, held_back); });
}

}  // namespace jobs
