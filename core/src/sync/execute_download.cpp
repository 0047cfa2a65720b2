#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "crypto/checksum.h"
#include "download/verified_download.h"
#include "encoding/ascii_case.h"
#include "log/log.h"
#include "sync/conflict_copy.h"
#include "sync/executor.h"

namespace bm::sync {

namespace asio = boost::asio;

// Fetches the server's file at `path` over the local one. A local file that
// is no longer what the plan saw, and whose content is not the server's,
// is first kept as a conflict copy. The temporary, the checks and the
// rename all go through the folder descriptor opened without following a
// link, so a folder swapped for a link meanwhile receives nothing, and the
// file the checks look at is the one the rename replaces even when the
// folder was moved or its path now leads elsewhere.
asio::awaitable<Status> Executor::download(const std::string& path) {
  const api::Node* node = node_at(path);
  if (node == nullptr) co_return CoreError::message("узла нет в снимке сервера");
  const std::string name = last_component(path);
  std::string part;  // named once the folder's name limit is known
  auto prepare = [this, &path, &name, &part]() -> Result<UniqueFd> {
    auto parent = fs_.parent_of(path, true);
    if (!parent) return std::move(parent).error();
    part = own_part_name(name, name_max_of(parent->dir.get()));
    take_over_leftover_part(parent->dir.get(), parent_of(path), name, part);
    return std::move(parent->dir);
  };
  auto dir = co_await blocking(std::move(prepare));
  if (!dir) co_return std::move(dir).error();

  std::optional<LocalEntry> expected;
  if (const auto* s = seen(path)) expected = *s;
  auto kept_copy = std::make_shared<std::optional<std::string>>();
  auto complete = std::make_shared<bool>(false);
  std::function<Status()> before_replace = [folder = dir->get(), path, name, expected, kept_copy,
                                            complete, server_sha = node->sha256,
                                            label = engine_->device_label()]() -> Status {
    *complete = true;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return {};
      return CoreError::io_from_errno(errno, path);
    }
    const LocalEntry* e = expected ? &*expected : nullptr;
    if (same_as_seen(st, e)) return {};
    // A file that already holds the server's content (another writer put
    // it there) is the same file, not the user's work.
    if (server_sha && S_ISREG(st.st_mode)) {
      auto file = open_file_at(folder, name, path);
      auto sha = file ? sha256_of_fd(file->get(), path) : Result<std::string>(file.error());
      if (sha && ascii_iequals(*sha, *server_sha)) return {};
    }
    auto copy = keep_as_conflict_copy_in(folder, name, path, label);
    if (!copy) return std::move(copy).error();
    *kept_copy = join_rel(parent_of(path), *copy);
    return {};
  };
  download::FolderTarget target{dir->get(), name, part, fs_.path_of(path)};
  download::Expected want{node->size, node->mime};
  auto got = co_await download::download_into_folder(engine_->client(), node->id, std::nullopt,
                                                     std::move(target), std::move(want),
                                                     std::move(before_replace), cancel_);
  if (!got) {
    // The whole content arrived and passed its checks, and only putting it
    // in place failed: a resume would ask for bytes past its end and start
    // over, so the temporary holds nothing worth keeping and goes now
    // rather than linger beside the file. The folder is the one it was
    // written in, whatever its path leads to meanwhile.
    if (*complete) {
      auto drop = [&dir, &part] { (void)::unlinkat(dir->get(), part.c_str(), 0); };
      co_await blocking(std::move(drop));
    }
    co_return std::move(got).error();
  }
  if (*kept_copy) {
    ++stats_.conflicts;
    log::warn(
        kSyncTarget,
        path + ": файл изменился на устройстве, локальная версия сохранена как " + **kept_copy,
        {{"pair", engine_->config().id}});
  }
  std::optional<Timestamp> modified = node_at(path)->modified_at;
  auto finish = [this, &path, modified]() -> Status {
    if (modified) fs_.set_mtime(path, *modified);
    const int64_t read = now_ns();
    auto st = fs_.stat(path);
    if (!st) return std::move(st).error();
    if (!*st) return CoreError::io(path + ": файл пропал после скачивания");
    return write_row(path, *node_at(path), meta_of(*st, read));
  };
  Status st = co_await blocking(std::move(finish));
  if (!st) co_return st;
  ++stats_.downloaded;
  co_return Status{};
}

// Resumes from a temporary an earlier process of this pair left for
// `name` (killed mid-download): the first regular one is renamed to this
// process's own name, the others removed. Only the pass holding the
// pair's lock writes these names, so none of them is being written now.
// Each folder is read once per pass.
void Executor::take_over_leftover_part(int dir, const std::string& folder, const std::string& name,
                                       const std::string& own) {
  auto [it, fresh] = leftover_parts_.try_emplace(folder);
  if (fresh) {
    DIR* d = ::fdopendir(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (d == nullptr) return;
    while (dirent* e = ::readdir(d)) {
      std::string_view n(e->d_name);
      if (n.ends_with(".part") && n.size() > 22) it->second.emplace_back(n);
    }
    ::closedir(d);
  }
  auto& names = it->second;
  if (names.empty()) return;
  struct stat mine {};
  const bool have_own = ::fstatat(dir, own.c_str(), &mine, AT_SYMLINK_NOFOLLOW) == 0;
  // The longest one holds the most; any other goes.
  std::string best;
  off_t best_size = -1;
  for (auto n = names.begin(); n != names.end();) {
    if (*n == own || !is_part_name_of(*n, name)) {
      ++n;
      continue;
    }
    struct stat st {};
    if (::fstatat(dir, n->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
      if (!have_own && S_ISREG(st.st_mode) && st.st_size > best_size) {
        if (!best.empty()) ::unlinkat(dir, best.c_str(), 0);
        best = *n;
        best_size = st.st_size;
      } else {
        ::unlinkat(dir, n->c_str(), 0);
      }
    }
    n = names.erase(n);
  }
  if (!best.empty() && !rename_noreplace(dir, best, dir, own)) ::unlinkat(dir, best.c_str(), 0);
}

}  // namespace bm::sync
