#pragma once

// The destinations an overwriting move or copy puts aside. Such a
// destination is renamed to ".brimsel-replacing-{uuid}" in its own folder
// until the new entry stands in its place, then deleted (or given its name
// back when the move fails). A note of each one waits in the drive's tmp
// folder ("replacing-{uuid}.json": the node, its folder, its name and the
// server) from just before the rename until the destination is deleted or
// named again, so that one left by a process that ended in between is
// settled later: at the drive's next start, and whenever a listing of its
// folder meets it. Settling deletes the set-aside node when its name is
// taken again (the move had landed) and gives it its name back otherwise.
// Set-aside nodes are never shown: listings and searches leave them out.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/node.h"
#include "drive/fs/bm_fs.h"
#include "error/result.h"

namespace bm::drive {

inline constexpr std::string_view kAsidePrefix = ".brimsel-replacing-";

struct AsideNote {
  std::string key;        // the UUID of the set-aside name
  std::string node_id;    // the destination node
  std::string parent_id;  // its folder
  std::string name;       // its name before it was put aside
  std::string server;     // the API base the node lives on

  std::string aside_name() const { return std::string(kAsidePrefix) + key; }
};

// The note of `node` in folder `parent_id` put aside under the key.
AsideNote aside_note(const BmFs& fs, std::string key, const api::Node& node, std::string parent_id);

// Leaves out the set-aside nodes; whether there were any.
bool drop_aside_nodes(std::vector<api::Node>& nodes);

// The note of a destination about to be put aside, written whole and
// flushed before the rename; while the move runs no settling touches it.
// An input/output error when it cannot be written (nothing was renamed
// then). Runs the disk work on the blocking pool.
boost::asio::awaitable<Status> note_aside(const BmFs& fs, const AsideNote& note);
// The destination is deleted or named again: its note goes.
boost::asio::awaitable<void> forget_aside(const BmFs& fs, const AsideNote& note);
// The move ended without settling its destination (the server refused the
// deletion or the renaming back): the note stays for a later settling.
void release_aside(const AsideNote& note);

// Settles the destinations left aside in the drive's tmp folder by earlier
// runs: every one of this server, or those of one folder. Never fails;
// what cannot be settled now keeps its note.
boost::asio::awaitable<void> settle_asides(BmFs fs, std::optional<std::string> folder_id);
// The same as a task of its own on the runtime.
void settle_asides_later(const BmFs& fs, std::optional<std::string> folder_id);

}  // namespace bm::drive
