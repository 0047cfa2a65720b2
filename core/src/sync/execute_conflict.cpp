#include "crypto/checksum.h"
#include "encoding/ascii_case.h"
#include "log/log.h"
#include "sync/conflict_copy.h"
#include "sync/executor.h"

namespace bm::sync {

namespace asio = boost::asio;

asio::awaitable<Status> Executor::conflict(const std::string& path) {
  const api::Node* node = node_at(path);
  if (node != nullptr) {
    auto look = [this, &path] { return fs_.stat(path); };
    auto there = co_await blocking(std::move(look));
    if (!there) co_return std::move(there).error();
    if (*there && S_ISDIR((*there)->st_mode) != node->is_folder()) {
      co_return co_await keep_server_kind(path);
    }
  }
  if (node != nullptr && node->sha256) {
    std::string want = *node->sha256;
    auto same = [this, &path, want]() -> Result<bool> {
      auto sha = fs_.sha256_of(path);
      if (!sha) return std::move(sha).error();
      if (!ascii_iequals(*sha, want)) return false;
      const int64_t read = now_ns();
      auto st = fs_.stat(path);
      if (!st) return std::move(st).error();
      if (!*st) return CoreError::io(path + ": файл пропал");
      if (auto w = write_row(path, *node_at(path), meta_of(*st, read)); !w) {
        return std::move(w).error();
      }
      // The file is in place without a download: a temporary this process
      // kept from an earlier attempt at it is of no more use. Removed
      // through the folders opened without following links; a folder that
      // is a link now keeps it for a later pass.
      (void)fs_.remove_file(join_rel(parent_of(path), own_part_name(last_component(path))));
      return true;
    };
    auto agreed = co_await blocking(std::move(same));
    if (!agreed) co_return std::move(agreed).error();
    if (*agreed) co_return Status{};
  }
  auto aside = [this, &path] { return keep_as_conflict_copy(fs_, path, engine_->device_label()); };
  auto copy = co_await blocking(std::move(aside));
  if (!copy) co_return std::move(copy).error();
  ++stats_.conflicts;
  log::warn(kSyncTarget, path + ": правка с обеих сторон, локальная сохранена как " + *copy,
            {{"pair", engine_->config().id}});
  if (engine_->effective_direction() != SyncDirection::UploadOnly && node != nullptr) {
    if (Status st = co_await download(path); !st) co_return st;
  }
  if (engine_->effective_direction() != SyncDirection::DownloadOnly) {
    if (Status st = co_await upload(*copy, std::nullopt); !st) co_return st;
  }
  co_return Status{};
}

}  // namespace bm::sync
