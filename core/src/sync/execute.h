#pragma once

// Carrying out a sorted plan: each action changes the local folder or the
// server, then brings the rows and the pass's tree up to date and counts
// itself. A failing action is recorded in `errors` and the next one runs; a
// row is written only after the effects it records succeeded.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/action.h"
#include "sync/engine.h"
#include "sync/scan.h"

namespace bm::sync {

// The key a sync upload names its block upload by: the first 16 bytes of
// SHA-256("{pair}:{path}:{size}:{mtime_ns}") as 32 lowercase hex digits, so
// an unchanged file always resumes its own upload; with a change time,
// ":{ctime_ns}" is added to the text, so a file rewritten in place gets a
// new key even when its size and time were put back.
std::string client_upload_key(std::string_view pair_id, std::string_view rel_path, uint64_t size,
                              int64_t mtime_ns, std::optional<int64_t> ctime_ns = std::nullopt);

// Runs the plan in order; `tree` follows the server's changes. `rows` are
// the rows the plan was made from. Gives how many of its actions were taken
// up (all of them unless a pause or a stop ended the pass before the rest).
boost::asio::awaitable<size_t> execute_plan(std::shared_ptr<PairEngine> engine,
                                            const std::vector<SyncAction>& plan, RemoteTree& tree,
                                            const ScanResult& scan,
                                            const std::vector<SyncEntry>& rows, PassStats& stats);

}  // namespace bm::sync
