#include "drive/fs/changes.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fstream>

#include "cache/content_cache.h"
#include "client/ops/nodes.h"
#include "client/ops/versions.h"
#include "crypto/random.h"
#include "drive/fs/drive_errors.h"
#include "drive/fs/names.h"
#include "drive/fs/pending_writes.h"
#include "drive/fs/put_spool.h"
#include "drive/fs/replacing.h"
#include "drive/fs/resolve.h"
#include "log/log.h"
#include "policy/policy_store.h"
#include "runtime/runtime.h"
#include "upload/upload_file.h"

namespace bm::drive {
namespace {

namespace asio = boost::asio;
using Kind = DriveTarget::Kind;
using Parts = std::vector<std::string>;

constexpr std::string_view kTarget = "bm_core::webdav::fs";

// A writable place for a new entry: the parent folder's id.
struct Place {
  std::string parent_id;
  std::string name;
};

// Whether `lead` names one of the folders above `path`, component by
// component by the name rule.
bool names_lead(const Parts& lead, const Parts& path) {
  if (lead.size() >= path.size()) return false;
  for (size_t i = 0; i < lead.size(); ++i) {
    if (!same_name(lead[i], path[i])) return false;
  }
  return true;
}

bool is_virtual(const Parts& c) {
  return c.size() >= 2 && (c[1] == ".search" || c[1] == ".versions");
}

// The refusals every change shares, then the parent folder of the last
// component.
asio::awaitable<FsResult<Place>> writable_place(const BmFs& fs, const Parts& c, bool check_name) {
  if (!fs.policy()->write_allowed()) co_return FsError::Forbidden;
  if (c.size() < 2) co_return FsError::Forbidden;
  if (is_virtual(c)) co_return FsError::Forbidden;
  if (check_name && fs.policy()->name_blocked(c.back())) {
    log::info(kTarget, "запись отклонена: расширение или имя запрещены политикой",
              {{"name", c.back()}});
    co_return FsError::Forbidden;
  }
  Parts parent(c.begin(), c.end() - 1);
  auto target = co_await resolve_dav_path(fs, std::move(parent));
  if (!target) co_return fs_error(std::move(target).error());
  if (target->kind == Kind::StorageRoot) co_return Place{target->storage->root_id, c.back()};
  if (target->kind == Kind::Item && target->node->is_folder()) {
    co_return Place{target->node->id, c.back()};
  }
  co_return FsError::NotFound;
}

// The first child of the parent that is a file of that name.
asio::awaitable<FsResult<std::optional<api::Node>>> existing_file(const BmFs& fs,
                                                                  const Place& place) {
  auto child = co_await fs.find_child(place.parent_id, place.name);
  if (!child) co_return fs_error(std::move(child).error());
  if (!*child || !(*child)->is_folder()) co_return std::move(child).value();
  // A folder of that name comes first: a file of it may still follow.
  auto listing = co_await fs.list_folder(place.parent_id);
  if (!listing) co_return fs_error(std::move(listing).error());
  for (const auto& n : (*listing)->nodes()) {
    if (!n.is_folder() && same_name(n.name, place.name)) co_return std::optional<api::Node>(n);
  }
  co_return std::optional<api::Node>();
}

// What a write sends: its bytes in memory, or the spool they arrived into.
struct WriteBody {
  std::string bytes;
  std::shared_ptr<PutSpool> spool;

  uint64_t size() const { return spool ? spool->size() : bytes.size(); }
};

// The content of a write as the upload reads it: bytes in memory are taken
// as they are (their time is now, as a spool's file would have it), a
// spool's file is opened and examined on the blocking pool.
asio::awaitable<Result<upload::PreparedFile>> prepare(WriteBody& body) {
  if (!body.spool) {
    transport::Bytes bytes(body.bytes.begin(), body.bytes.end());
    co_return upload::prepare_bytes(std::move(bytes), Timestamp::now());
  }
  std::filesystem::path path = body.spool->path();
  auto sealed = body.spool->cipher();
  auto look = [path, sealed] { return upload::prepare_upload(-1, path, sealed); };
  co_return co_await runtime::spawn_blocking(std::move(look));
}

// The whole content of a spooled write, read on the blocking pool.
asio::awaitable<FsResult<std::string>> spooled_content(const WriteBody& body) {
  auto read = [&body]() -> FsResult<std::string> {
    std::ifstream in(body.spool->path(), std::ios::binary);
    std::string data(body.spool->size(), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    if (!in) return FsError::GeneralFailure;
    body.spool->cipher()->apply(
        0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(data.data()), data.size()));
    return data;
  };
  co_return co_await runtime::spawn_blocking(std::move(read));
}

// The whole content of a write, for the shadow store (small files only).
asio::awaitable<FsResult<std::string>> whole_content(WriteBody& body) {
  if (!body.spool) co_return std::move(body.bytes);
  co_return co_await spooled_content(body);
}

// A new file through a write takes the place of one that appeared under
// its name meanwhile as a new version of it; the delayed empty upload sends
// no conflict rule at all.
enum class NameTaken { NewVersion, ServerDefault };

asio::awaitable<Status> upload(const BmFs& fs, const Place& place,
                               const std::optional<api::Node>& existing, WriteBody& body,
                               NameTaken taken, bool guarded = false) {
  upload::UploadTarget target;
  if (existing) {
    target.node_id = existing->id;
    // A write the client made conditional on the file's tag: the server
    // refuses it too when the file changed there since.
    if (guarded && !existing->etag.empty()) target.if_match = existing->etag;
  } else {
    target.parent_id = place.parent_id;
    target.name = place.name;
    if (taken == NameTaken::NewVersion) target.on_conflict = api::OnConflict::NewVersion;
  }
  auto key = crypto::uuid_v4();
  if (!key) co_return std::move(key).error();
  auto file = co_await prepare(body);
  if (!file) co_return std::move(file).error();
  std::filesystem::path named = body.spool ? body.spool->path() : std::filesystem::path(place.name);
  auto sent = co_await upload::upload_prepared(fs.shared_client(), std::move(file).value(),
                                               std::move(named), *key, std::move(target));
  if (!sent) co_return std::move(sent).error();
  // The node the server stored the content in is the one whose older
  // contents go: a new file of a name taken meanwhile became a new version
  // of that file.
  std::string stored_id = sent->node.id;
  fs.forget_listing(place.parent_id, std::move(sent->node));
  if (fs.content_cache()) {
    auto cache = fs.content_cache();
    std::string id = std::move(stored_id);
    auto drop = [cache, id] { cache->remove_node(id); };
    co_await runtime::spawn_blocking(std::move(drop));
  }
  co_return Status{};
}

// The delayed upload of a new empty file: after the drive's quiet time (5 s),
// only when its placeholder is still there and still empty.
asio::awaitable<void> upload_empty_later(BmFs fs, Parts c, Place place) {
  asio::steady_timer timer(co_await asio::this_coro::executor, fs.empty_file_wait());
  co_await timer.async_wait(asio::use_awaitable);
  auto entry = fs.shadow().get(c);
  if (!entry || entry->is_dir || !entry->data.empty()) co_return;
  WriteBody empty;
  Status sent = co_await upload(fs, place, std::nullopt, empty, NameTaken::ServerDefault);
  auto still = fs.shadow().get(c);
  if (still && !still->is_dir && still->data.empty()) fs.shadow().remove(c);
  if (sent) {
    log::info(kTarget, "пустой файл отправлен на сервер", {{"name", place.name}});
  } else {
    log::warn(kTarget, "пустой файл не удалось отправить: " + sent.error().display(),
              {{"name", place.name}});
  }
}

}  // namespace

asio::awaitable<FsResult<Change>> make_folder(const BmFs& fs, std::string_view path) {
  Parts c = path_components(path);
  if (is_os_junk_name(c)) {
    // A junk folder that is there already stays as it is: the system that
    // makes it again each time is answered that it stands.
    fs.shadow().mkdir(c);
    co_return Change::Created;
  }
  auto place = co_await writable_place(fs, c, false);
  if (!place) co_return place.error();
  client::NewFolder folder{place->parent_id, place->name, std::nullopt};
  auto made = co_await client::create_folder(fs.client(), folder);
  if (!made) co_return fs_error(std::move(made).error());
  fs.forget_folder(place->parent_id);
  co_return Change::Created;
}

namespace {

asio::awaitable<FsResult<Change>> write_body(const BmFs& fs, std::string_view path, WriteBody body,
                                             bool guarded, std::unique_ptr<WriteClaim> claim) {
  Parts c = path_components(path);
  if (!c.empty() && c.back() == ".localized") co_return FsError::NotFound;
  if (is_root_hint_file(c)) co_return FsError::Forbidden;
  if (is_os_junk_name(c)) {
    // The shadow store keeps small files only: a larger one is refused, so
    // that the client does not take it for kept.
    if (body.size() > ShadowStore::kMaxEntryBytes) co_return FsError::InsufficientStorage;
    auto got = co_await whole_content(body);
    if (!got) co_return got.error();
    bool existed = fs.shadow().get(c).has_value();
    fs.shadow().put(c, std::move(got).value());
    co_return existed ? Change::Replaced : Change::Created;
  }
  // The write answers for its path until it ends (when the claim goes).
  if (!claim) {
    claim = std::make_unique<WriteClaim>(fs.pending_writes(), fs.pending_writes()->begin(c));
  }
  claim->write().received();
  auto place = co_await writable_place(fs, c, true);
  if (!place) co_return place.error();
  auto existing = co_await existing_file(fs, *place);
  if (!existing) co_return existing.error();
  if (*existing && !(*existing)->can.write) co_return FsError::Forbidden;
  // A real write claims the placeholder of an earlier empty one, so the
  // delayed empty upload cannot leave an empty newest version behind it.
  auto placeholder = fs.shadow().get(c);
  bool had_placeholder = placeholder && !placeholder->is_dir;
  if (had_placeholder) fs.shadow().remove(c);
  if (body.size() == 0 && !*existing) {
    fs.shadow().put(c, std::string());
    log::info(kTarget, "пустой файл создан в памяти, ждём содержимое", {{"name", place->name}});
    auto later = upload_empty_later(fs, c, *place);
    asio::co_spawn(runtime::Runtime::instance().executor(), std::move(later), asio::detached);
    co_return Change::Created;
  }
  bool replaced = existing->has_value();
  const uint64_t size = body.size();
  // A new file can be opened as soon as its bytes are here: reads serve them
  // while the upload runs, so that a program that closed the file and opens
  // it again at once finds it, whatever its size.
  if (replaced) {
    claim->write().replacing();
  } else {
    PendingBody pending;
    pending.spool = body.spool;
    if (!body.spool) pending.bytes = std::make_shared<const std::string>(body.bytes);
    pending.size = size;
    pending.modified = Timestamp::now();
    claim->write().new_file_uploading(std::move(pending));
  }
  auto sent = co_await upload(fs, *place, *existing, body, NameTaken::NewVersion, guarded);
  if (!sent) {
    log::warn(kTarget, "запись через диск отклонена: " + sent.error().display(),
              {{"name", place->name}});
    fs.shadow().remove(c);
    co_return fs_error(std::move(sent).error());
  }
  log::info(kTarget, "файл записан через диск",
            {{"name", place->name}, {"bytes", std::to_string(size)}});
  co_return replaced ? Change::Replaced : Change::Created;
}

}  // namespace

asio::awaitable<FsResult<Change>> write_file(const BmFs& fs, std::string_view path,
                                             std::string body, bool guarded,
                                             std::unique_ptr<WriteClaim> claim) {
  WriteBody content{std::move(body), nullptr};
  co_return co_await write_body(fs, path, std::move(content), guarded, std::move(claim));
}

asio::awaitable<FsResult<Change>> write_spooled(const BmFs& fs, std::string_view path,
                                                std::unique_ptr<PutSpool> spool, bool guarded,
                                                std::unique_ptr<WriteClaim> claim) {
  WriteBody content{std::string(), std::move(spool)};
  co_return co_await write_body(fs, path, std::move(content), guarded, std::move(claim));
}

asio::awaitable<FsResult<Change>> remove_path(const BmFs& fs, std::string_view path, bool guarded) {
  Parts c = path_components(path);
  if (is_os_junk_name(c)) {
    if (!fs.shadow().get(c)) co_return FsError::NotFound;
    fs.shadow().remove(c);
    co_return Change::Done;
  }
  // The root's hint files always stand: deleting one changes nothing.
  if (is_root_hint_file(c)) co_return Change::Done;
  // A file still being written is deleted once its upload ended: before,
  // the server has nothing to delete and the upload would bring it back.
  if (!co_await wait_for_writes(fs, c)) co_return FsError::GeneralFailure;
  if (!fs.policy()->write_allowed()) co_return FsError::Forbidden;
  if (c.size() < 2) co_return FsError::Forbidden;
  if (is_virtual(c)) co_return fs_error(drive_read_only());
  auto placeholder = fs.shadow().get(c);
  if (placeholder && !placeholder->is_dir) {
    fs.shadow().remove(c);
    co_return Change::Done;
  }
  auto target = co_await resolve_dav_path(fs, c);
  if (!target) co_return fs_error(std::move(target).error());
  if (target->kind != Kind::Item) co_return FsError::Forbidden;
  std::optional<std::string> etag;
  if (guarded && !target->node->etag.empty()) etag = target->node->etag;
  auto gone = co_await client::delete_node(fs.client(), target->node->id, etag);
  if (!gone) co_return fs_error(std::move(gone).error());
  if (target->node->parent_id) fs.forget_folder(*target->node->parent_id);
  if (target->node->is_folder()) fs.forget_folder(target->node->id);
  fs.shadow().remove(c);
  // The encrypted copy of a deleted file goes at once, not when the change
  // feed reports the deletion.
  if (auto cache = fs.content_cache()) {
    std::string id = target->node->id;
    auto drop = [cache, id] { cache->remove_node(id); };
    co_await runtime::spawn_blocking(std::move(drop));
  }
  co_return Change::Done;
}

namespace {

// A destination about to be replaced is renamed to kAsidePrefix and a
// fresh UUID in its own folder, not to a junk name, so the server keeps it;
// its note (replacing.h) lets a later run settle it when this one ends in
// between.

// The node placed at `place`: copied there, or moved (a move that changes
// nothing sends nothing).
asio::awaitable<FsResult<Change>> place_node(const BmFs& fs, const api::Node& node,
                                             const Place& place, bool copy, bool folder_alone);
// The destination renamed aside (If-Match its tag); the renamed node.
asio::awaitable<FsResult<api::Node>> move_aside(const BmFs& fs, const api::Node& node,
                                                const std::string& aside_name);
// After a failed move or copy, the destination gets its name back; whether
// it did.
asio::awaitable<bool> put_back(const BmFs& fs, const api::Node& aside, const api::Node& original);
// After a successful one, the replaced destination goes; whether it did.
asio::awaitable<bool> drop_aside(const BmFs& fs, const api::Node& aside);
// A shadow file (or folder, with everything below it) written to an
// ordinary drive path through the ordinary writes.
asio::awaitable<FsResult<Change>> write_shadow_out(const BmFs& fs, const Parts& from,
                                                   const ShadowEntry& entry, std::string to,
                                                   bool folder_alone);

}  // namespace

asio::awaitable<FsResult<Change>> move_or_copy(const BmFs& fs, std::string_view from,
                                               std::string_view to, bool overwrite, bool copy,
                                               bool folder_alone) {
  Parts src = path_components(from);
  Parts dst = path_components(to);
  if (src == dst) co_return FsError::Forbidden;
  bool src_junk = is_os_junk_name(src), dst_junk = is_os_junk_name(dst);
  if (src_junk || dst_junk) {
    // An ordinary file never moves into the shadow store.
    if (!copy && !src_junk) co_return FsError::Forbidden;
    if (!overwrite) {
      auto there = co_await fs.metadata(to);
      if (there) co_return FsError::Exists;
    }
    auto entry = fs.shadow().get(src);
    // Between junk names a move of what is gone already has nothing to do.
    if (!entry && !copy && dst_junk) co_return Change::Done;
    if (!entry) co_return FsError::NotFound;
    if (!dst_junk) {
      // A file saved under a junk name and then given its ordinary name (or
      // copied to one): the saved bytes go to the server through the
      // ordinary write, and a moved shadow entry stays until they are there.
      if (entry->is_dir && !copy) co_return FsError::Forbidden;
      auto written = co_await write_shadow_out(fs, src, *entry, std::string(to), folder_alone);
      if (!written) co_return written.error();
      if (!copy) fs.shadow().remove(src);
      co_return *written;
    }
    bool existed = fs.shadow().get(dst).has_value();
    if (copy) {
      if (entry->is_dir) {
        fs.shadow().mkdir(dst);
      } else {
        fs.shadow().put(dst, entry->data);
      }
    } else {
      fs.shadow().rename(src, dst);
    }
    co_return existed ? Change::Replaced : Change::Created;
  }
  if (!fs.policy()->write_allowed()) co_return FsError::Forbidden;
  if (src.size() < 2 || (!copy && is_virtual(src))) co_return FsError::Forbidden;
  // A file still being written (or one about to be replaced) moves once its
  // upload landed.
  if (!co_await wait_for_writes(fs, src) || !co_await wait_for_writes(fs, dst)) {
    co_return FsError::GeneralFailure;
  }
  // A node moves only within its storage; a copy may go to another one.
  if (!copy && dst.size() >= 2 && src[0] != dst[0]) co_return FsError::Forbidden;
  // A destination inside the source, or one of the folders above it: an
  // overwrite would delete the source with the destination.
  if (names_lead(src, dst) || names_lead(dst, src)) co_return FsError::Forbidden;
  auto place = co_await writable_place(fs, dst, true);
  if (!place) co_return place.error();
  auto source = co_await resolve_dav_path(fs, src);
  if (!source) co_return fs_error(std::move(source).error());
  bool copyable = source->kind == Kind::Item || (copy && source->kind == Kind::SearchHit);
  if (!copyable) co_return FsError::Forbidden;
  const api::Node node = *source->node;

  // An existing destination: refused, or moved aside until the new entry
  // stands in its place. A destination that names the source itself (its
  // name spelt another way) is never touched.
  Change result = Change::Created;
  std::optional<api::Node> aside;
  std::optional<AsideNote> note;
  auto there = co_await resolve_dav_path(fs, dst);
  if (there && there->kind == Kind::Item && there->node->id != node.id) {
    if (!overwrite) co_return FsError::Exists;
    auto key = crypto::uuid_v4();
    if (!key) co_return fs_error(std::move(key).error());
    note = aside_note(fs, std::move(key).value(), *there->node, place->parent_id);
    // Nothing is renamed unless a later run can find it again.
    Status noted = co_await note_aside(fs, *note);
    if (!noted) {
      log::warn(kTarget, "замена отклонена: " + noted.error().display(), {{"name", place->name}});
      co_return FsError::InsufficientStorage;
    }
    auto moved = co_await move_aside(fs, *there->node, note->aside_name());
    if (!moved) {
      // The server may have renamed it all the same: the note settles it.
      release_aside(*note);
      settle_asides_later(fs, note->parent_id);
      co_return moved.error();
    }
    aside = std::move(moved).value();
    result = Change::Replaced;
  }
  FsResult<Change> placed = co_await place_node(fs, node, *place, copy, folder_alone);
  if (!placed) {
    if (aside) {
      bool back = co_await put_back(fs, *aside, *there->node);
      if (back) {
        co_await forget_aside(fs, *note);
      } else {
        release_aside(*note);
      }
    }
    co_return placed.error();
  }
  if (aside) {
    bool dropped = co_await drop_aside(fs, *aside);
    if (dropped) {
      co_await forget_aside(fs, *note);
    } else {
      release_aside(*note);
    }
  }
  if (!copy && node.parent_id) fs.forget_folder(*node.parent_id);
  fs.forget_folder(place->parent_id);
  co_return result;
}

namespace {

asio::awaitable<FsResult<Change>> place_node(const BmFs& fs, const api::Node& node,
                                             const Place& place, bool copy, bool folder_alone) {
  if (copy && folder_alone && node.is_folder()) {
    client::NewFolder folder{place.parent_id, place.name, std::nullopt};
    auto made = co_await client::create_folder(fs.client(), folder);
    if (!made) co_return fs_error(std::move(made).error());
  } else if (copy) {
    auto made =
        co_await client::copy_node(fs.client(), node.id, place.parent_id, place.name, std::nullopt);
    if (!made) co_return fs_error(std::move(made).error());
  } else {
    client::NodePatch patch;
    if (!node.parent_id || *node.parent_id != place.parent_id) patch.parent_id = place.parent_id;
    if (node.name != place.name) patch.name = place.name;
    if (!patch.parent_id && !patch.name) co_return Change::Done;
    // The etag as the server gave it: a node changed since it was listed
    // fails the move with the server's 412.
    std::optional<std::string> etag;
    if (!node.etag.empty()) etag = node.etag;
    auto moved = co_await client::update_node(fs.client(), node.id, patch, etag);
    if (!moved) co_return fs_error(std::move(moved).error());
  }
  co_return Change::Done;
}

asio::awaitable<FsResult<api::Node>> move_aside(const BmFs& fs, const api::Node& node,
                                                const std::string& aside_name) {
  client::NodePatch patch;
  patch.name = aside_name;
  std::optional<std::string> etag;
  if (!node.etag.empty()) etag = node.etag;
  auto moved = co_await client::update_node(fs.client(), node.id, patch, etag);
  if (!moved) co_return fs_error(std::move(moved).error());
  if (node.parent_id) fs.forget_folder(*node.parent_id);
  co_return std::move(moved).value();
}

asio::awaitable<bool> put_back(const BmFs& fs, const api::Node& aside, const api::Node& original) {
  client::NodePatch patch;
  patch.name = original.name;
  std::optional<std::string> etag;
  if (!aside.etag.empty()) etag = aside.etag;
  auto back = co_await client::update_node(fs.client(), aside.id, patch, etag);
  if (original.parent_id) fs.forget_folder(*original.parent_id);
  if (!back) {
    log::warn(kTarget, "заменяемый файл не удалось вернуть на место: " + back.error().display(),
              {{"name", original.name}, {"aside", aside.name}});
    co_return false;
  }
  co_return true;
}

asio::awaitable<bool> drop_aside(const BmFs& fs, const api::Node& aside) {
  auto gone = co_await client::delete_node(fs.client(), aside.id, std::nullopt);
  if (!gone) {
    log::warn(kTarget, "заменённый файл не удалось удалить: " + gone.error().display(),
              {{"name", aside.name}});
    co_return false;
  }
  if (auto cache = fs.content_cache()) {
    std::string id = aside.id;
    auto drop = [cache, id] { cache->remove_node(id); };
    co_await runtime::spawn_blocking(std::move(drop));
  }
  co_return true;
}

asio::awaitable<FsResult<Change>> write_shadow_out(const BmFs& fs, const Parts& from,
                                                   const ShadowEntry& entry, std::string to,
                                                   bool folder_alone) {
  if (!entry.is_dir) co_return co_await write_file(fs, to, entry.data);
  auto made = co_await make_folder(fs, to);
  if (!made && made.error() != FsError::Exists) co_return made.error();
  if (folder_alone) co_return Change::Created;
  for (auto& [name, child] : fs.shadow().list(from)) {
    Parts below = from;
    below.push_back(name);
    auto written = co_await write_shadow_out(fs, below, child, to + "/" + name, false);
    if (!written) co_return written.error();
  }
  co_return Change::Created;
}

}  // namespace

size_t sweep_put_leftovers(const BmFs& fs) {
  size_t removed = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(fs.tmp_dir(), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with("put-") && name.ends_with(".part")) {
      std::error_code ignored;
      if (std::filesystem::remove(it->path(), ignored)) ++removed;
    }
  }
  return removed;
}

}  // namespace bm::drive
