#pragma once

// The local side of a pair as it is on the disk now, and the split of its
// files for a remote wipe.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "error/result.h"
#include "sync/ignore.h"
#include "sync/local_seams.h"
#include "sync/tree.h"

namespace bm::sync {

class PairEngine;

struct ScanResult {
  // Every folder and regular file below the root that the rules let through.
  LocalTree entries;
  // Folders whose contents could not be listed (their own entry stays in
  // `entries`), in path order: what lies below them is unknown, not deleted.
  std::vector<std::string> unlisted;
  // Entries whose metadata could not be read, in path order: absent from
  // `entries`, and unknown rather than deleted.
  std::vector<std::string> unexamined;
  // Why each folder of `unlisted` and entry of `unexamined` could not be
  // read ("{path}: не удалось прочитать: {reason}"), in path order.
  std::vector<std::string> unreadable;
  // False when the root itself could not be listed: `entries` is then empty
  // and says nothing about the pair.
  bool root_listed = true;
  // Relative paths (invalid bytes shown as U+FFFD) of names that are not
  // UTF-8: left out of `entries`, not descended, never synced.
  std::vector<std::string> skipped_names;
  // Relative paths of the download temporaries met ("{file}.{token}.part",
  // leftovers.h), which the rules leave out of `entries`.
  std::vector<std::string> temporaries;
  // The device the root lies on.
  uint64_t root_device = 0;
  // The wall clock when the walk began: no entry's metadata was read before.
  int64_t scanned_ns = 0;

  // True when `rel_path` is at or below a folder that could not be listed or
  // an entry that could not be examined, or the root could not be listed.
  bool unknown_at(std::string_view rel_path) const;
  // True when something strictly below `rel_path` is unknown: removing the
  // folder there would remove what nobody looked at.
  bool unknown_below(std::string_view rel_path) const;
};

// Walks `root` (followed when it is a link to a folder) depth first; links
// below it are not followed and appear nowhere; ignored names are left out
// and ignored folders not descended. A folder that cannot be opened or read
// keeps its entry, is listed in `unlisted` and logs the warning "обход
// локальной папки: {}"; an entry whose metadata cannot be read (other than
// vanished) is listed in `unexamined`. Both are named in `unreadable`. A
// root that is not a folder is the message error "папки {} нет". The
// metadata of entries is read through `seams` when given. A blocking call.
Result<ScanResult> scan_tree(const std::filesystem::path& root, const IgnoreSet& rules,
                             const LocalSeams* seams = nullptr);

// scan_tree over the pair's local root with its current rules and seams.
Result<ScanResult> scan_local(const PairEngine& engine);

// Steps `it` to the first entry at or after it whose path the pair does not
// ignore, or to `end`.
RemoteTree::const_iterator next_not_ignored(const PairEngine& engine, RemoteTree::const_iterator it,
                                            RemoteTree::const_iterator end);

// The local files of a pair for a remote wipe.
struct UnsentFiles {
  // Absolute paths of tracked files whose size and time equal their row, in
  // row order: the server holds them unchanged.
  std::vector<std::filesystem::path> synced;
  // Files without a row, tracked files that changed, and names that are not
  // UTF-8 (the pair never sends them).
  uint64_t unsent = 0;
  // Absolute paths of the download temporaries in the pair's folder, in
  // path order: parts of server files the pair was fetching.
  std::vector<std::filesystem::path> temporaries;
};

// Never fails: unreadable rows count as none (every file unsent), a failed
// scan gives nothing synced and nothing unsent.
UnsentFiles unsent_local_files(PairEngine& engine);

}  // namespace bm::sync
