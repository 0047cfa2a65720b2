#pragma once

// The locally kept list of recently opened files of one storage: the file
// "recent/{key}.json" in the data folder, a compact JSON array of
// {"node": node map, "opened_at": Unix seconds}, newest first. At most 100
// entries, none older than 30 days, one per node id.
//
// Every change of one list file (read, change, write) runs under that file's
// own lock, so changes that arrive together are applied one after the other
// and none is lost; the new text goes to a temporary sibling of its own and
// is renamed over the list, so a reader sees the old list or the new one.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace bm::recent {

inline constexpr int64_t kMaxAgeS = 2592000;  // 30 days
inline constexpr size_t kMaxEntries = 100;

struct Entry {
  nlohmann::json node;
  int64_t opened_at = 0;
};

// "{data}/recent/{key}.json", every character of the key other than A-Z,
// a-z, 0-9 and "-" replaced by one "_" (one per character, also outside
// ASCII).
std::filesystem::path recent_path(const std::filesystem::path& data_dir, std::string_view key);

// The list in the file; a missing, unreadable or damaged file is empty.
// Blocking.
std::vector<Entry> read_recent(const std::filesystem::path& path);
// The list as the file text.
std::string recent_text(const std::vector<Entry>& entries);
// Writes the list through a temporary sibling of its own, renamed over the
// file; the folder is made when missing. Blocking.
Status write_recent(const std::filesystem::path& path, const std::vector<Entry>& entries);
// Entries opened at most 30 days before `now` (later ones too), newest first
// (equal times keep their order), the first 100.
std::vector<Entry> prune_recent(std::vector<Entry> entries, int64_t now);

// Stores a file's node map (an object with a non-empty text "id" and "type"
// "file"; anything else is accepted and nothing is stored) without
// "local_path" and "offline_path", replacing the entry of the same id.
boost::asio::awaitable<Status> recent_add(std::filesystem::path path, nlohmann::json node,
                                          int64_t now);
// Removes the entries of the node id; the file is written only when one was.
boost::asio::awaitable<Status> recent_forget(std::filesystem::path path, std::string id);
// The local list (pruned, not written) merged with the server's node maps:
// the local files first, each replaced by the server's copy when it has one,
// then the server's other items. Never fails.
boost::asio::awaitable<nlohmann::json> recent_entries(std::filesystem::path path,
                                                      std::vector<nlohmann::json> server,
                                                      int64_t now);

}  // namespace bm::recent
