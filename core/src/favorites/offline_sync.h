#pragma once

// Keeping the server's favourites on the device: one run brings a storage's
// favourites folder up to date with the listed favourite nodes (copies that
// are current stay, new or changed files are downloaded and verified, copies
// of files that are no longer favourites go), and the listing of the copies
// that exist.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "api/node.h"
#include "error/result.h"
#include "favorites/manifest.h"

namespace bm::client {
class ApiClient;
}

namespace bm::favorites {

// The most favourites one run looks at.
inline constexpr size_t kMaxFavorites = 2000;

struct FavoritesSyncReport {
  uint64_t files = 0;       // entries of the manifest written at the end
  uint64_t bytes = 0;       // sizes of the copies kept or downloaded in this run
  uint64_t downloaded = 0;  // copies downloaded in this run
  uint64_t removed = 0;     // old copies deleted (no entry of the new manifest has their file)
  uint64_t folders = 0;     // favourites that are folders (never copied)
  uint64_t denied = 0;      // files that may not be kept on the device
  std::vector<std::string> errors;  // "{name}: {error}" per failed download

  bool operator==(const FavoritesSyncReport&) const = default;
  // The members as a JSON object (its keys sorted).
  nlohmann::json serialize() const;
};

// One run over `folder` (made with its parents; an input/output error when
// it cannot be) with the nodes in list order, the downloads one at a time.
// A file without both the `offline` and `download` capabilities, a shortcut,
// or one whose content came transformed counts as denied and gets no entry;
// a failed download keeps the old copy's entry when that copy exists.
// Stale copies (listed only in the old manifest) are deleted, then the new
// manifest is written (its failure ends the run). The caller holds the
// favourites lock.
boost::asio::awaitable<Result<FavoritesSyncReport>> sync_offline_favorites(
    std::filesystem::path folder, std::vector<api::Node> nodes,
    std::shared_ptr<client::ApiClient> client);

// The manifest's entries whose copy is a regular file (links followed),
// each with that path, in manifest order. Never fails. Blocking.
std::vector<std::pair<Entry, std::filesystem::path>> list_offline_favorites(
    const std::filesystem::path& folder);

// One item of the offline favourites list: the entry's keys and "path".
nlohmann::json offline_favorite_json(const Entry& entry, const std::filesystem::path& path);

}  // namespace bm::favorites
