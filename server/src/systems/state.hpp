#pragma once
// What the tick pipeline keeps from one tick to the next, owned by whoever runs the ticks (the game
// loop; a test or a benchmark its own) and handed to systems::run_systems. Nothing of it is shared
// with another world or another thread: one State goes with one world for that world's life.

#include "base/metrics.hpp"
#include "systems/broadcast.hpp"
#include "systems/timings.hpp"
#include "systems/zones.hpp"

namespace systems {

struct State {
    // The steps' totals of the statistics window under way, and the clock they are read with.
    TimingsState timings;
    // What the haul and forestry zone passes keep between their passes.
    zones::KeptWalks zone_walks;
    // The broadcast's scratch and the counters of its statistics window.
    BroadcastState broadcast;
    // The figures of the statistics windows (the ticks' lengths, the steps' and the broadcast's
    // averages, the process's samples) that the debug query reads.
    base::metrics::MetricsState metrics;
};

}  // namespace systems
