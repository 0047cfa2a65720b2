#pragma once

// The metadata of one drive entry and one entry of a listing, as the WebDAV
// handler asks for them. Plain values; every holder has its own copy.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "api/file_version.h"
#include "api/node.h"
#include "json/time.h"

namespace bm::drive {

struct BmMeta {
  uint64_t len = 0;    // bytes; 0 for folders and virtual entries
  Timestamp modified;  // the Unix epoch when not known
  bool is_dir = false;
  std::optional<std::string> etag;  // without quotes and weak prefix

  bool operator==(const BmMeta&) const = default;

  // The entity tag: `etag` when present, else "{len}-{ms}" in lowercase
  // hexadecimal with `ms` the whole milliseconds from the epoch to
  // `modified` (0 before the epoch). Always gives a tag.
  std::string tag() const;

  static BmMeta folder() { return {0, {}, true, std::nullopt}; }
  static BmMeta file(uint64_t len, Timestamp modified) {
    return {len, modified, false, std::nullopt};
  }
};

// "BmMeta { len: 3, modified: 1970-01-01T00:00:00+00:00, is_dir: false, etag: None }"
std::ostream& operator<<(std::ostream& out, const BmMeta& meta);

struct BmDirEntry {
  std::string name;  // exactly as the listing shows it
  BmMeta meta;

  bool operator==(const BmDirEntry&) const = default;
};

// A node's etag with its quotes and every leading "W/" taken off: quotes
// stripped from both ends, "W/" removed while it leads, quotes stripped again.
std::string bare_etag(std::string_view etag);

// The metadata of a server node: size (0 when absent), modified_at (epoch
// when absent), folder exactly for folders, and its bare etag, always present.
BmMeta node_meta(const api::Node& node);

// The metadata of a version entry: a file of the version's size (0 when
// absent), its creation time (epoch when absent), tagged by its version id.
BmMeta version_meta(const api::Version& version);

}  // namespace bm::drive
