/*
 * Joins an entry's fields into one text, strings in quotes and copied as they are, size and flag
 * bare.
 */
#include "cache/cache_entry.h"

namespace bm::cache {

std::string debug_text(const CacheEntry& e) {
  return "CacheEntry { id: \"" + e.id + "\", node_id: \"" + e.node_id + "\", version_id: \"" +
         e.version_id + "\", etag: \"" + e.etag + "\", size: " + std::to_string(e.size) +
         ", transformed: " + (e.transformed ? "true" : "false") + ", path: \"" + e.path.string() +
         "\" }";
}

}  // namespace bm::cache
