#pragma once

// Looking through a local folder for what the pair does not hold as
// recorded, before the folder is removed. Blocks.

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sync/engine.h"
#include "sync/sync_db.h"

namespace bm::sync {

// The first entry at or below `rel` (the folder itself included) that the
// pair does not hold as recorded: no row and not ignored, a file whose size
// or time differs from its row, or a name that is not UTF-8. What cannot be
// listed or examined counts as found: nobody knows what it holds.
class ForeignFinder {
 public:
  ForeignFinder(const PairEngine& engine, const std::vector<SyncEntry>& rows);

  // Whether such an entry lies in the open folder `dir_fd`, whose relative
  // path is `rel`.
  bool found_in(int dir_fd, const std::string& rel);

 private:
  // A racy row, or one whose name now leads to another file (`st` is the
  // entry's), is taken as the file only when the content still hashes to
  // the row's checksum.
  bool same_content(int dir, const char* name, const std::string& path, const struct stat& st,
                    const SyncEntry& row);

  const PairEngine& engine_;
  std::unordered_map<std::string_view, const SyncEntry*> rows_;
};

}  // namespace bm::sync
