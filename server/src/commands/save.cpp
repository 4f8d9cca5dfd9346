#include "commands/save.hpp"

#include "log.hpp"
#include "world/persistence/save.hpp"

namespace commands {

void handle(Frame& f, const ClientMessage::SaveGame&) {
    auto saved = persistence::save_world(f.world);
    if (!saved.ok()) {
        logging::log("[save] Save failed: {}", saved.error());
        f.error("Save failed: " + saved.error());
        return;
    }
    logging::log("[save] World saved to {} ({} bytes)", saved.value().path.string(), saved.value().bytes);
    f.reply(ServerMessage::SaveComplete{});
}

}  // namespace commands
