#pragma once

// One sync pass of a pair: the gates, the server tree (listed or cached),
// the local scan and the rows, the plan (reconcile.h), the mass-delete stop,
// then the plan carried out (execute.h) and the pair's status brought up to
// date. Passes of one pair never overlap: the pass holds the engine's run
// lock from start to end.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "sync/action.h"
#include "sync/engine.h"

namespace bm::sync {

// Keys of the database's `state` table that passes keep.
inline constexpr std::string_view kStateRootDevice = "root_device";
// Set while a relocated pair has not finished a pass in its new folder.
inline constexpr std::string_view kStateRelocated = "relocated";

// `full` lists the server afresh; otherwise a cached tree is used when the
// engine holds one. Gives PassStats for every pass that got to its plan and
// for the early stops (`stopped` set, nothing changed); a failing listing,
// scan or row load ends the pass with that error and changes nothing.
boost::asio::awaitable<Result<PassStats>> sync_pass(std::shared_ptr<PairEngine> engine, bool full);

// The server tree below the pair's root, depth first, unsafe names (with "/"
// or NUL, "." or "..") skipped with a warning and ignored entries left out.
// With `partial`, the paths of folders whose listing holds another number of
// items than their node's children_count are added to it.
boost::asio::awaitable<Result<RemoteTree>> list_remote_tree(
    std::shared_ptr<PairEngine> engine, std::vector<std::string>* partial = nullptr);

}  // namespace bm::sync
