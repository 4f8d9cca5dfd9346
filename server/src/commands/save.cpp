#include "commands/save.hpp"

#include "log.hpp"
#include "world/persistence/save.hpp"

#include <cstdint>
#include <string>

namespace commands {

namespace {

void report_failure(ConnectionManager& connections, std::uint64_t requester, const std::string& reason) {
    logging::log("[save] Save failed: {}", reason);
    connections.reply_to(requester, ServerMessage::Error{"Save failed: " + reason});
}

}  // namespace

void handle(Frame& f, const ClientMessage::SaveGame&) {
    auto save = persistence::prepare_save(f.world);
    if (!save.ok()) {
        report_failure(f.connections, f.conn_id, save.error());
        return;
    }
    persistence::save_writer().start(f.conn_id, std::move(save).value());
}

void deliver_finished_saves(ConnectionManager& connections) {
    // The answer comes a tick or more after the command, but it is the command's reply all the same:
    // it takes a reply's place, so that a requester that is slow to read still gets it.
    for (persistence::SaveWriter::Finished& done : persistence::save_writer().take_finished()) {
        if (!done.result.ok()) {
            report_failure(connections, done.requester, done.result.error());
            continue;
        }
        const persistence::SavedFile& file = done.result.value();
        logging::log("[save] World saved to {} ({} bytes)", file.path.string(), file.bytes);
        connections.reply_to(done.requester, ServerMessage::SaveComplete{});
    }
}

}  // namespace commands
