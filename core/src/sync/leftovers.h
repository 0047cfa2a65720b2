#pragma once

// What a pair leaves on the disk that nothing will use any more: the
// temporaries of its downloads in the local folder, and state databases in
// the sync folder that no configured pair names. Everything here is
// blocking file work; run it on the blocking pool.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sync/ignore.h"
#include "sync/tree.h"

namespace bm::sync {

class PairEngine;

// The stem of a download temporary, when `name` has the form a download of
// any process writes ("{stem}.{16 hex digits}.part"); none for any other
// name. The stem is the name of the file it is for, or that name cut to fit
// the folder (part_stem in local_fs.h). Pure.
std::optional<std::string> temporary_target(std::string_view name);

// After a pass: removes the temporaries at `temporaries` (relative paths the
// scan found) of files the pair no longer needs. A temporary is still needed
// while the server tree holds a file at its target whose row does not record
// that file's content: its download is still due and resumes from it. A
// temporary of a file gone from the server, or of one in place, goes.
// Removed through folders opened without following links; errors ignored.
void drop_unneeded_temporaries(PairEngine& engine, const RemoteTree& tree,
                               const std::vector<std::string>& temporaries);

// Removes every download temporary below `root`, as the scan with `rules`
// finds them (links not followed, ignored folders not descended). For a pair
// that is let go: none of them will ever be resumed. Errors ignored.
void remove_download_temporaries(const std::filesystem::path& root, const IgnoreSet& rules);

// Removes from `sync_folder` the state databases of pairs whose id is not in
// `ids`: "{id}.sqlite" with its "-wal" and "-shm" files and the pair's lock
// file "{id}.lock"; nothing of another naming is touched. Gives the ids
// whose files went, in name order.
std::vector<std::string> remove_orphan_databases(const std::filesystem::path& sync_folder,
                                                 const std::set<std::string>& ids);

}  // namespace bm::sync
