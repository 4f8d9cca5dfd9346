/*
 * Gathers save requests into batches and answers each batch with the outcome of one save. A
 * request is held and put in waiting_; start moves that list to writing_ and hands a prepared job
 * to the writer, and tick later collects the result and answers writing_. Both request and tick
 * ask may_start before starting, because start itself does not check.
 */
#include "commands/save.hpp"

#include "base/limits.hpp"
#include "log.hpp"
#include "world/persistence/snapshot.hpp"

#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace commands {

// The service has one writer_ and one writing_ list, so a higher limit would need more than a
// changed constant.
static_assert(base::limits::kMaxSavesInFlight == 1, "one writer writes one save at a time");

namespace {

using Cause = world::persistence::SaveFailure::Cause;

// "{0}" is the system's text of the failed call's errno, "{1}" and "{2}" the free and the needed MiB,
// "{3}" the failure's detail.
constexpr auto kFailures = std::to_array<OutcomeText<Cause>>({
    {Cause::System, "{0}"},
    {Cause::NothingWritten, "failed to write whole buffer"},
    {Cause::NoRoom, "not enough free disk space ({1} MiB free, {2} MiB needed)"},
    {Cause::ClockBeforeEpoch, "system clock before Unix epoch"},
    {Cause::NoExecutable, "could not resolve path to server executable (needed for save/): {3}"},
    {Cause::NoParentFolder, "server executable has no parent directory: {3}"},
});
static_assert(covers_every_outcome(kFailures), "a save failure without its text");

void answer_all(ConnectionManager& connections, std::vector<std::uint64_t>& requesters, const ServerMessage& answer) {
    for (std::uint64_t requester : requesters) connections.answer_held(requester, answer);
    // Emptying the list keeps these requesters from being answered again with the next save.
    requesters.clear();
}

void answer_failure(ConnectionManager& connections, std::vector<std::uint64_t>& requesters,
                    const world::persistence::SaveFailure& failure) {
    const std::string reason = save_failure_text(failure);
    logging::log("[save] Save failed: {}", reason);
    answer_all(connections, requesters, ServerMessage::Error{"Save failed: " + reason});
}

}  // namespace

std::string save_failure_text(const world::persistence::SaveFailure& failure) {
    // strerror is asked only for System, the one cause whose text uses {0}; other causes pass an
    // empty text.
    const char* system_text = failure.cause == Cause::System ? std::strerror(failure.error_number) : "";
    // The argument order fixes the placeholder numbers. With 12 MiB free and 40 needed, NoRoom
    // reads "not enough free disk space (12 MiB free, 40 MiB needed)".
    return text_with(kFailures, failure.cause, system_text, failure.free_mib, failure.needed_mib, failure.detail);
}

Result<std::filesystem::path, world::persistence::SaveFailure> no_save_folder() {
    return Err{world::persistence::SaveFailure{.cause = Cause::NoExecutable, .detail = "no save folder here"}};
}

SaveService::SaveService(Result<std::filesystem::path, world::persistence::SaveFailure> folder, Clock now, world::persistence::WallClock wall,
                         const world::persistence::FileCalls& calls)
    : folder_(std::move(folder)), now_(now), wall_(wall), calls_(calls), writer_(calls) {}

// An empty last_start_ means no save has started yet, so the first one need not wait for the
// spacing.
bool SaveService::may_start() const {
    return !writer_.busy() && (!last_start_ || now_() - *last_start_ >= base::limits::kSaveSpacing);
}

// The reply is held before start is tried, since a failing start answers the request within this
// same call. A connection that asks twice is listed twice and gets two answers.
void SaveService::request(std::uint64_t requester, const GameWorld& world, ConnectionManager& connections) {
    connections.hold_reply(requester);
    waiting_.push_back(requester);
    if (may_start()) start(world, connections);
}

void SaveService::start(const GameWorld& world, ConnectionManager& connections) {
    writing_ = std::move(waiting_);
    // A moved-from vector has no guaranteed content, so it is cleared before new requests are
    // added.
    waiting_.clear();
    auto job = world::persistence::prepare_save(world, folder_, last_document_bytes_, wall_, calls_);
    if (!job.ok()) {
        answer_failure(connections, writing_, job.error());
        // Returning before last_start_ is set leaves the spacing untouched, so the next request
        // may try again at once.
        return;
    }
    last_start_ = now_();
    writer_.start(std::move(job).value());
}

void SaveService::tick(const GameWorld& world, ConnectionManager& connections) {
    // The answers come a tick or more after the commands, but they are the commands' replies all
    // the same: each takes the place its request kept, so that a requester slow to read still gets it.
    if (auto done = writer_.take_finished()) {
        // Kept even when the write failed, as the next prepare_save takes this size.
        last_document_bytes_ = done->document_bytes;
        if (!done->result.ok()) {
            answer_failure(connections, writing_, done->result.error());
        } else {
            const world::persistence::SavedFile& file = done->result.value();
            // A failed folder flush is only logged; the requesters still get SaveComplete.
            if (file.folder_flush_error) {
                logging::log("[save] Warning: the save folder {} could not be flushed after the rename: {}",
                             file.path.parent_path().string(), *file.folder_flush_error);
            }
            logging::log("[save] World saved to {} ({} bytes)", file.path.string(), file.bytes);
            answer_all(connections, writing_, ServerMessage::SaveComplete{});
        }
    }
    // Comes after the finished save is answered, because start overwrites writing_. If A's save
    // was running when B and C asked, A is answered above and one new save then serves both B and
    // C.
    if (!waiting_.empty() && may_start()) start(world, connections);
}

void handle(Frame& f, const ClientMessage::SaveGame&) { f.saves.request(f.conn_id, f.world, f.connections); }

}  // namespace commands
