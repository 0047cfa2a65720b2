#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bm::cache {

// One cached content version: the index row plus the path of its file.
struct CacheEntry {
  std::string id;            // random UUID v4 text; names the file
  std::string node_id;       // the server's node id
  std::string version_id;    // the server's version id; the associated data of every block
  std::string etag;          // the node's ETag when the content was cached
  uint64_t size = 0;         // plaintext length of the content
  bool transformed = false;  // the server marked the content transformed; only such entries expire
  std::filesystem::path path;  // cache folder / id + ".bmc"; never stored, always derived

  bool operator==(const CacheEntry&) const = default;
};

// "CacheEntry { id: …, node_id: …, version_id: …, etag: …, size: …, transformed: …, path: … }"
std::string debug_text(const CacheEntry& e);

}  // namespace bm::cache
