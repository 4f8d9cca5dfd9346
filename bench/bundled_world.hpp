#pragma once
// What the benchmarks that build real islands share: the bundled data directory (the "data" link
// beside the binary), loaded once, every handler as start-up registers them, the three colonists a
// new player brings, and the world kept from one benchmark to the next.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "events/events.hpp"
#include "registry/registry.hpp"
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

// One world of a kind at a time, kept for the next benchmark that asks for the same size (a large
// one takes a while to build). `World` is built from the size.
template <class World>
World& kept_world(int size) {
    static std::unique_ptr<World> kept;
    static int kept_size = -1;
    if (kept_size != size) {
        kept.reset();
        kept = std::make_unique<World>(size);
        kept_size = size;
    }
    return *kept;
}
