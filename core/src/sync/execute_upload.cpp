#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "client/ops/versions.h"
#include "download/verified_download.h"
#include "log/log.h"
#include "sync/conflict_copy.h"
#include "sync/execute.h"
#include "sync/executor.h"

namespace bm::sync {

namespace asio = boost::asio;

Result<LocalMeta> Executor::regular_file_meta(const std::string& path) const {
  const int64_t read = now_ns();
  auto st = fs_.stat(path);
  if (!st) return std::move(st).error();
  if (!*st || !S_ISREG((*st)->st_mode)) return CoreError::io(path + ": не файл");
  return local_meta(**st, read);
}

// Examines, opens and (when small) reads the file at `path`; blocks. It is
// read through a descriptor opened without following a link anywhere on
// its way: a folder swapped for a link meanwhile sends nothing from
// outside the pair.
Result<Executor::OpenedFile> Executor::open_for_upload(const std::string& path) const {
  const int64_t read = now_ns();
  // The file is opened in the folder it was examined in: the folders on
  // the way are walked once.
  UniqueFd folder;
  auto st = fs_.stat(path, &folder);
  if (!st) return std::move(st).error();
  if (!*st || !S_ISREG((*st)->st_mode)) return CoreError::io(path + ": не файл");
  auto file = open_file_at(folder.get(), last_component(path), path);
  if (!file) return std::move(file).error();
  return OpenedFile{local_meta(**st, read),
                    upload::prepare_upload(file->release(), fs_.path_of(path))};
}

asio::awaitable<Status> Executor::upload(const std::string& path,
                                         std::optional<api::Node> existing) {
  upload::UploadTarget target;
  target.cancel = cancel_;
  std::optional<CoreError> no_target;
  if (existing) {
    target.node_id = existing->id;
    target.if_match = existing->etag;
  } else if (auto parent = engine_->remote_folder(path, tree_); parent) {
    target.parent_id = *parent;
    target.name = last_component(path);
    target.on_conflict = api::OnConflict::Fail;
  } else {
    no_target = std::move(parent).error();
  }
  // The file is examined, opened and (when small) read in one blocking
  // step: the one that wrote the previous upload's row when this upload
  // came next in the plan, else one of its own.
  std::optional<Result<OpenedFile>> taken;
  if (ahead_ && ahead_->path == path) {
    taken.emplace(std::move(ahead_->opened));
    ahead_.reset();
  } else {
    auto open = [this, &path] { return open_for_upload(path); };
    taken.emplace(co_await blocking(std::move(open)));
  }
  Result<OpenedFile>& opened = *taken;
  if (!opened) co_return std::move(opened).error();
  if (no_target) co_return std::move(*no_target);
  if (!opened->file) co_return std::move(opened->file).error();
  const LocalMeta before = opened->meta;
  // With the change time in the key, a file rewritten in place (its time
  // put back or not) never resumes an upload that holds its old blocks.
  std::string key =
      client_upload_key(engine_->config().id, path, static_cast<uint64_t>(before.size),
                        before.mtime_ns, before.identity.ctime_ns);
  auto sent =
      co_await upload::upload_prepared(engine_->client(), std::move(opened->file).value(),
                                       fs_.path_of(path), std::move(key), std::move(target));
  if (!sent) co_return std::move(sent).error();
  api::Node node = std::move(sent->node);
  // The version below ours should be the one the plan sent a new version
  // of; another device may have completed one of its own in between.
  std::optional<std::string> other_version;
  if (existing) {
    auto skipped = co_await skipped_version(*existing, node);
    if (skipped) {
      other_version = std::move(skipped).value();
    } else {
      stats_.errors.push_back(
          path + ": версии файла на сервере не проверены: " + skipped.error().user_message());
    }
  }
  // The file is examined again and its row held in one step, which also
  // opens the next upload's file and commits the held rows when they are
  // due. The row always records what was read before the upload: when the
  // file changed while it went, the next pass sees a change and sends it
  // again.
  struct Recorded {
    Result<LocalMeta> after;
    std::optional<Status> committed;
    std::optional<OpenedAhead> ahead;
  };
  std::optional<std::string> next = next_upload_;
  if (next == path) next.reset();
  const auto kind = existing ? SyncAction::Kind::UploadNewVersion : SyncAction::Kind::Upload;
  const std::string action = SyncAction{kind, path, {}}.debug();
  auto record = [this, &path, &node, &before, &next, &action]() -> Recorded {
    Recorded out{regular_file_meta(path), std::nullopt, std::nullopt};
    if (held_rows_.empty()) held_since_ = std::chrono::steady_clock::now();
    held_rows_.push_back(make_sync_entry(path, node, before));
    held_uploads_.push_back(HeldUpload{action, false});
    if (next) out.ahead.emplace(OpenedAhead{*next, open_for_upload(*next)});
    if (commit_due(out.ahead)) out.committed = commit_held_blocking();
    return out;
  };
  Recorded recorded = co_await blocking(std::move(record));
  if (recorded.ahead) ahead_ = std::move(recorded.ahead);
  if (recorded.committed) {
    held_committed(*recorded.committed, true);
    if (!*recorded.committed) co_return std::move(*recorded.committed);
  }
  const Result<LocalMeta> after = std::move(recorded.after);
  const std::string node_id = node.id;
  tree_[path] = std::move(node);
  if (other_version) {
    if (Status kept = co_await keep_version_as_copy(path, node_id, *other_version); !kept) {
      co_return kept;
    }
  }
  if (!after || after->size != before.size || after->mtime_ns != before.mtime_ns ||
      after->identity.ctime_ns != before.identity.ctime_ns) {
    stats_.errors.push_back(path + ": файл изменился во время загрузки, повтор в следующем цикле");
    co_return Status{};
  }
  ++stats_.uploaded;
  for (size_t i = held_rows_.size(); i-- > 0;) {
    if (held_rows_[i].rel_path != path) continue;
    held_uploads_[i].counted = true;
    break;
  }
  co_return Status{};
}

bool Executor::commit_due(const std::optional<OpenedAhead>& next) const {
  if (held_rows_.size() >= kHeldRowsMax) return true;
  if (std::chrono::steady_clock::now() - held_since_ >= kHeldRowsWindow) return true;
  if (!next || !next->opened || !next->opened->file) return true;
  return static_cast<uint64_t>(next->opened->meta.size) >= kHeldRowsLargeFile;
}

void Executor::held_committed(const Status& st, bool last_reports_itself) {
  if (!st) {
    const size_t reported = held_rows_.size() - (last_reports_itself ? 1 : 0);
    for (size_t i = 0; i < reported; ++i) {
      std::string text = held_uploads_[i].action + ": " + st.error().user_message();
      log::warn(kSyncTarget, text, {{"pair", engine_->config().id}});
      stats_.errors.push_back(std::move(text));
      failed_.push_back(held_rows_[i].rel_path);
      if (held_uploads_[i].counted) --stats_.uploaded;
    }
  }
  held_rows_.clear();
  held_uploads_.clear();
}

asio::awaitable<void> Executor::commit_held() {
  if (held_rows_.empty()) co_return;
  auto commit = [this] { return commit_held_blocking(); };
  const Status st = co_await blocking(std::move(commit));
  held_committed(st, false);
}

// The version another device completed between `base` (the node the plan
// sent a new version of) and `ours` (what our completion returned): the
// newest one below ours when it is not the base's; none when ours came
// right after the base, or when the server does not tell.
asio::awaitable<Result<std::optional<std::string>>> Executor::skipped_version(
    const api::Node& base, const api::Node& ours) {
  using None = std::optional<std::string>;
  if (base.versions_count && ours.versions_count &&
      *ours.versions_count <= *base.versions_count + 1) {
    co_return None{};
  }
  if (!base.version_id || !ours.version_id) co_return None{};
  auto page = co_await client::versions(*engine_->client(), ours.id);
  if (!page) co_return std::move(page).error();
  std::vector<api::Version> list = std::move(page->items);
  // Newest first; by their numbers when the server gives every one.
  if (std::all_of(list.begin(), list.end(), [](const auto& v) { return v.number.has_value(); })) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return *a.number > *b.number; });
  }
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    if (list[i].version_id != ours.version_id) continue;
    const auto& below = list[i + 1].version_id;
    if (below && *below != *base.version_id) co_return below;
    break;
  }
  co_return None{};
}

// Keeps the version `version_id` of the node at `path` as a conflict copy
// beside it, and sends the copy as a new file (the rule for edits on both
// sides, with our version the one under the file's own name).
asio::awaitable<Status> Executor::keep_version_as_copy(const std::string& path,
                                                       const std::string& node_id,
                                                       const std::string& version_id) {
  struct Free {
    UniqueFd dir;
    std::string name;
  };
  auto find_free = [this, &path]() -> Result<Free> {
    auto parent = fs_.parent_of(path, true);
    if (!parent) return std::move(parent).error();
    const Timestamp now = Timestamp::now();
    for (unsigned n = 1; n <= kMaxConflictSuffix; ++n) {
      std::string copy = conflict_name(parent->name, engine_->device_label(), now, n);
      struct stat st {};
      if (::fstatat(parent->dir.get(), copy.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
          errno == ENOENT) {
        return Free{std::move(parent->dir), std::move(copy)};
      }
    }
    return CoreError::io("нет свободного имени для копии " + path);
  };
  auto free = co_await blocking(std::move(find_free));
  if (!free) co_return std::move(free).error();
  const std::string copy = join_rel(parent_of(path), free->name);
  // Nothing that appeared under the copy's name meanwhile is replaced.
  std::function<Status()> still_free = [folder = free->dir.get(), name = free->name,
                                        copy]() -> Status {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      return CoreError::io(copy + ": имя копии занято");
    }
    return {};
  };
  download::FolderTarget target{free->dir.get(), free->name,
                                own_part_name(free->name, name_max_of(free->dir.get())),
                                fs_.path_of(copy)};
  download::Expected any;
  auto got = co_await download::download_into_folder(engine_->client(), node_id, version_id,
                                                     std::move(target), std::move(any),
                                                     std::move(still_free));
  if (!got) co_return std::move(got).error();
  ++stats_.conflicts;
  log::warn(kSyncTarget,
            path +
                ": другое устройство отправило свою версию во время отправки, она сохранена как " +
                copy,
            {{"pair", engine_->config().id}});
  if (engine_->effective_direction() != SyncDirection::DownloadOnly) {
    if (Status st = co_await upload(copy, std::nullopt); !st) co_return st;
  }
  co_return Status{};
}

}  // namespace bm::sync
