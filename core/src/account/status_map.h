#pragma once

// The status map: one JSON object of 23 keys that tells the app everything
// its shell shows about a running instance (storages and who is signed in,
// pairs and their progress, the drive, the cache, the network switches, the
// policy and its notices, the background sign-in, the wipe flag, the update
// settings and the versions). Every object's keys come out in ascending byte
// order (nlohmann::json keeps them so).
//
// Building it sends nothing to a server and never fails: whatever is missing
// shows as null, false, 0 or an empty list. It takes each lock for reading,
// one at a time, never two at once, and never the drive slot: the drive's
// address and mount state come from the Service's DriveView, so a mount that
// holds the drive slot while gio runs never holds up a status.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>

#include "instance/service.h"
#include "sync/engine.h"

namespace bm {

// The status map of the instance, as the command `status` answers it.
boost::asio::awaitable<nlohmann::json> status_map(Service& service);

// The live status of one running pair from its entry in the pairs map; none
// when the entry holds no engine.
std::optional<sync::PairStatus> pair_snapshot_of(const std::shared_ptr<sync::PairHandle>& running);

// The pair status object of the status map (11 keys); all zero, null and
// empty for none.
nlohmann::json pair_status_value(const std::optional<sync::PairStatus>& status);

}  // namespace bm
