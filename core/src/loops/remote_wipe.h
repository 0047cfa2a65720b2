#pragma once

// The remote wipe: the organisation's data removed from the device. Sync
// stopped, the drive taken down, the synced copies that are safe on the
// server deleted, the working folders emptied, every sign-in forgotten and
// each server told what was removed.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "error/result.h"

namespace bm {

class Service;

namespace loops {

// How long the wipe waits for one pair's worker to stop.
inline constexpr std::chrono::seconds kWipePairStopLimit{30};

// Once per run of the instance (until a sign-in completes): a later or
// concurrent call answers exactly {"already": true} and does nothing. The
// first, in order: a warning and the journal entry "wipe"; the drive
// unmounted (a failure ignored) and both drive slots emptied; every pair taken
// out of the pairs map, its files examined only after its worker stopped
// (one that does not stop within 30 s keeps all its files, counted as
// unsent, since a pass still running would see them vanish and delete them
// on the server), its synced files to the delete list and the others
// counted as kept; the content cache emptied through its index (what it
// removed counted); the files and the folders "sync", "tmp", "favorites" and
// "recent" swept; the pairs cleared from the settings, whose failed save
// ends the wipe with that error; then for every live storage its stop
// raised and, when signed in, POST devices/self/wiped with the report and
// the sign-in forgotten (both succeeded: one more "reported"), then its
// sign-in forgotten once more. Answers {"errors", "removed_bytes",
// "removed_files", "reported"}. `pair_stop_limit` is each worker's time to
// stop (tests shorten it).
boost::asio::awaitable<Result<nlohmann::json>> remote_wipe(
    std::shared_ptr<Service> service, std::chrono::seconds pair_stop_limit = kWipePairStopLimit);

}  // namespace loops
}  // namespace bm
