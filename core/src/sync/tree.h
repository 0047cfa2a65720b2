#pragma once

// The two trees one pass compares: the server side as listed (or cached) and
// the local side as scanned. Both are ordered by the bytes of their relative
// paths ("B" before "a", "a/b" before "a0").

#include <cstdint>
#include <map>
#include <string>

#include "api/node.h"
#include "sync/file_stamp.h"

namespace bm::sync {

// The server side of a pair: relative path (components joined by "/", no
// leading or trailing "/", the root itself absent) to the node there.
using RemoteTree = std::map<std::string, api::Node>;

// One scanned local item.
struct LocalEntry {
  uint64_t size = 0;     // 0 for folders
  int64_t mtime_ns = 0;  // 0 for folders and when unreadable; negative before 1970
  bool is_dir = false;
  FileIdentity identity;  // of a file; unknown for folders

  bool operator==(const LocalEntry&) const = default;
};

using LocalTree = std::map<std::string, LocalEntry>;

// "parent/name", or the name alone at the top.
std::string join_rel(std::string_view parent, std::string_view name);

}  // namespace bm::sync
