/*
 * Brings the labels of teleporters leading to one area up to date, gathering the handles first so
 * that nothing is patched during the store walk.
 */
#include "world/game_world.hpp"

#include <utility>
#include <vector>

void GameWorld::refresh_teleporter_labels_for_destination(std::string_view area) {
    std::vector<EntityHandle> leading_there;
    store.each<Position, Teleporter>([&](EntityHandle e, const Position&, const Teleporter& t) {
        if (t.to_area == area) leading_there.push_back(e);
    });
    for (EntityHandle e : leading_there) {
        patch<Teleporter>(e, [&](Teleporter& t) {
            std::string label = teleporter_label_for(t);
            // An equal label is not written, and false is returned.
            if (label == t.label) return false;
            t.label = std::move(label);
            return true;
        });
    }
}
