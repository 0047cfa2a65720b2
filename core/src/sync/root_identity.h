#pragma once

// Which folder a pair's local root is: its device and inode, taken when the
// pair is added or moved to another folder and kept in the pair's database.
// A pass holds the root against it, so a root replaced by another folder (an
// empty one, a freshly formatted card, a link) is never taken as the user
// having deleted every file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"
#include "sync/sync_db.h"

namespace bm::sync {

// The key of the database's `state` table holding "{device}:{inode}".
inline constexpr std::string_view kStateRootIdentity = "root_identity";

struct RootIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool is_link = false;  // the root's own name is a link (never stored)

  std::string text() const;
  static std::optional<RootIdentity> parse(std::string_view text);
};

// The identity of the folder at `root` (a link there followed for the device
// and inode, and noted); an input/output error when it cannot be examined.
// Blocking.
Result<RootIdentity> root_identity(const std::filesystem::path& root);

// Stores the identity of `root` in the database as the pair's own. Blocking.
Status record_root_identity(SyncDb& db, const std::filesystem::path& root);

// The stop text naming `shown` when the folder at `root` (a link there
// followed) is not the one recorded; none when it is, when it cannot be
// examined (the pass's gates stop for that), or when nothing was recorded
// yet (a pair of an older build), in which case it is recorded now.
// Blocking.
std::optional<std::string> check_root_identity(SyncDb& db, const std::filesystem::path& root,
                                               std::string_view shown);

}  // namespace bm::sync
