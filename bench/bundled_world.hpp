#pragma once
// What the benchmarks that build real islands share: the bundled data directory (the "data" link
// beside the binary), loaded once, every handler as start-up registers them, and the three
// colonists a new player brings.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "events/events.hpp"
#include "registry.hpp"
#include "world/init.hpp"

inline const Registry& bundled_registry() {
    static const Registry registry = [] {
        const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data";
        auto loaded = Registry::try_load(dir.string());
        if (!loaded.ok()) {
            std::fprintf(stderr, "%s\n", loaded.error().c_str());
            std::exit(1);
        }
        return std::move(loaded.value());
    }();
    return registry;
}

inline Events all_events() {
    Events events;
    events::register_all(events);
    return events;
}

inline IslandColonists three_colonists() {
    return IslandColonists{IslandColonists::Chosen{
        {{"Ash", "Beaucart", 10, 1}, {"Rowan", "Larivoix", 11, 2}, {"Sage", "Trenoux", 12, 3}}}};
}
