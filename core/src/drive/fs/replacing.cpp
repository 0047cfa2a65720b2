/*
 * Keeps a note on disk for each node that a replacing move has renamed aside, and settles the
 * notes an interrupted move left behind. note_aside() claims the key and writes the note; the move
 * then ends with forget_aside(), which removes the note, or release_aside(), which leaves it for a
 * later settling. settle_asides() goes through the notes of this server, claims each in turn and
 * either deletes the node set aside or gives it its name back. The claims live in process memory,
 * so after a restart the notes left on disk are free to be settled.
 */
#include "drive/fs/replacing.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <filesystem>
#include <mutex>
#include <set>

#include "cache/content_cache.h"
#include "client/api_client.h"
#include "client/ops/nodes.h"
#include "fs/atomic_file.h"
#include "json/codec.h"
#include "json/record.h"
#include "log/log.h"
#include "runtime/runtime.h"

// The JSON form of a note. The fields are required, so a note that lacks one does not read and
// read_notes() passes it over.
template <>
struct bm::json::Record<bm::drive::AsideNote> {
  using T = bm::drive::AsideNote;
  static constexpr std::string_view type_name = "AsideNote";
  static constexpr auto fields =
      std::make_tuple(required("key", &T::key), required("node_id", &T::node_id),
                      required("parent_id", &T::parent_id), required("name", &T::name),
                      required("server", &T::server));
};

namespace bm::drive {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kTarget = "bm_core::webdav::fs";
// Both note_path() and read_notes() rely on this prefix and suffix; changing either would leave
// notes already on disk unfound.
constexpr std::string_view kNotePrefix = "replacing-";
constexpr std::string_view kNoteSuffix = ".json";

// The notes a move of this process holds, or a settling works on: no one
// else touches them meanwhile.
std::mutex g_busy_mutex;
std::set<std::string> g_busy;

// True when the key was free and now belongs to the caller, false when someone holds it already.
// Test and insertion happen under one lock, so two tasks cannot both win the same key.
bool claim(const std::string& key) {
  std::lock_guard lock(g_busy_mutex);
  return g_busy.insert(key).second;
}

void unclaim(const std::string& key) {
  std::lock_guard lock(g_busy_mutex);
  g_busy.erase(key);
}

std::filesystem::path note_path(const BmFs& fs, const std::string& key) {
  return fs.tmp_dir() / (std::string(kNotePrefix) + key + std::string(kNoteSuffix));
}

std::string server_of(const BmFs& fs) { return std::string(fs.client().base().buffer()); }

// Every readable note in the tmp folder; one that does not read is left.
std::vector<AsideNote> read_notes(const std::filesystem::path& dir) {
  std::vector<AsideNote> out;
  std::error_code ec;
  // A folder that is missing or cannot be read sets `ec` and ends the loop, giving the notes found
  // so far, or none.
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(kNotePrefix) || !name.ends_with(kNoteSuffix)) continue;
    auto text = read_file_if_exists(it->path());
    // Two checks: the read may fail, or the file may have gone since the folder was listed.
    if (!text || !*text) continue;
    AsideNote note;
    json::Error error;
    if (!json::from_text(**text, note, error)) continue;
    // A note is only taken under its own name.
    if (name == std::string(kNotePrefix) + note.key + std::string(kNoteSuffix)) {
      out.push_back(std::move(note));
    }
  }
  return out;
}

// Only a 404 from the API counts as gone. A network failure or another status says nothing about
// the node, so callers keep the note and a later settling can try again.
bool is_gone(const CoreError& e) {
  return e.kind() == CoreError::Kind::Api && e.http_status() == 404;
}

asio::awaitable<void> drop_note(const BmFs& fs, const AsideNote& note) {
  auto path = note_path(fs, note.key);
  auto remove = [path] {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  };
  co_await runtime::spawn_blocking(std::move(remove));
}

// One destination left aside by an earlier run, claimed by the caller.
asio::awaitable<void> settle_one(const BmFs& fs, const AsideNote& note) {
  auto node = co_await client::node(fs.client(), note.node_id);
  if (!node) {
    if (is_gone(node.error())) co_await drop_note(fs, note);
    co_return;
  }
  // Named again by someone else, or put back by the move itself.
  if (node->name != note.aside_name()) {
    co_await drop_note(fs, note);
    co_return;
  }
  auto listing = co_await fs.list_folder(note.parent_id);
  if (!listing) {
    // Its folder was deleted, and the node with it.
    if (is_gone(listing.error())) co_await drop_note(fs, note);
    co_return;
  }
  // Whether the original name is taken in the parent folder decides the outcome: taken, the node
  // set aside is surplus and is deleted; free, the node is renamed back to it.
  if ((*listing)->find(note.name) != nullptr) {
    // The move had landed: what stands under the name replaced this one.
    auto gone = co_await client::delete_node(fs.client(), note.node_id, std::nullopt);
    // A 404 here means the node is already deleted, which is the result wanted, so the cleanup
    // goes on. Other failures keep the note.
    if (!gone && !is_gone(gone.error())) {
      log::warn(kTarget, "заменённый файл не удалось удалить: " + gone.error().display(),
                {{"name", note.name}, {"aside", note.aside_name()}});
      co_return;
    }
    if (auto cache = fs.content_cache()) {
      std::string id = note.node_id;
      // The job owns copies of the cache pointer and the id; removing the cached content runs on
      // the blocking pool.
      auto drop = [cache, id] { cache->remove_node(id); };
      co_await runtime::spawn_blocking(std::move(drop));
    }
    log::info(kTarget, "заменённый файл удалён после прерванной замены",
              {{"name", note.name}, {"aside", note.aside_name()}});
  } else {
    client::NodePatch patch;
    patch.name = note.name;
    std::optional<std::string> etag;
    // An empty tag is passed as none rather than as a tag of no characters.
    if (!node->etag.empty()) etag = node->etag;
    auto back = co_await client::update_node(fs.client(), note.node_id, patch, etag);
    if (!back) {
      log::warn(kTarget, "заменяемый файл не удалось вернуть на место: " + back.error().display(),
                {{"name", note.name}, {"aside", note.aside_name()}});
      co_return;
    }
    log::info(kTarget, "файл возвращён на место после прерванной замены",
              {{"name", note.name}, {"aside", note.aside_name()}});
  }
  // Reached after a deletion or a rename, both of which change the folder on the server, so what
  // is held of its listing is dropped. The note goes last: if the work breaks off earlier, it is
  // still there to be settled.
  fs.forget_folder(note.parent_id);
  co_await drop_note(fs, note);
}

}  // namespace

AsideNote aside_note(const BmFs& fs, std::string key, const api::Node& node,
                     std::string parent_id) {
  return AsideNote{std::move(key), node.id, std::move(parent_id), node.name, server_of(fs)};
}

// Filters nodes set aside out of a list, keeping the order of the others, and tells whether any
// were removed.
bool drop_aside_nodes(std::vector<api::Node>& nodes) {
  auto aside = [](const api::Node& n) { return n.name.starts_with(kAsidePrefix); };
  auto first = std::remove_if(nodes.begin(), nodes.end(), aside);
  if (first == nodes.end()) return false;
  nodes.erase(first, nodes.end());
  return true;
}

asio::awaitable<Status> note_aside(const BmFs& fs, const AsideNote& note) {
  // The claim precedes the write, so a settling that finds the new note on disk cannot take it
  // while the move is running. If the write fails the claim is given back, as there is no note to
  // protect.
  claim(note.key);
  auto path = note_path(fs, note.key);
  std::string text = json::to_text(note);
  auto write = [path, text] { return replace_file(path, text); };
  Status written = co_await runtime::spawn_blocking(std::move(write));
  if (!written) unclaim(note.key);
  co_return written;
}

asio::awaitable<void> forget_aside(const BmFs& fs, const AsideNote& note) {
  // The file is removed before the claim is dropped; the other way round, a settling could claim
  // the note of a finished move.
  co_await drop_note(fs, note);
  unclaim(note.key);
}

// Leaves the note on disk, so the next settling that covers its folder can take it up.
void release_aside(const AsideNote& note) { unclaim(note.key); }

// Takes the file system by value because the task may outlive its starter's object; the
// coroutine's frame holds the copy. Without a folder id, notes of every folder of this server are
// settled.
asio::awaitable<void> settle_asides(BmFs fs, std::optional<std::string> folder_id) {
  std::filesystem::path dir = fs.tmp_dir();
  auto read = [dir] { return read_notes(dir); };
  std::vector<AsideNote> notes = co_await runtime::spawn_blocking(std::move(read));
  const std::string server = server_of(fs);
  for (const auto& note : notes) {
    if (note.server != server) continue;
    if (folder_id && note.parent_id != *folder_id) continue;
    // A key already held belongs to a running move or another settling, so the note is skipped,
    // not waited for.
    if (!claim(note.key)) continue;
    co_await settle_one(fs, note);
    unclaim(note.key);
  }
}

void settle_asides_later(const BmFs& fs, std::optional<std::string> folder_id) {
  // Creating the coroutine copies its arguments at once, so `fs` need not live until the task
  // runs. It is detached, and nobody learns its result.
  auto task = settle_asides(fs, std::move(folder_id));
  asio::co_spawn(runtime::Runtime::instance().executor(), std::move(task), asio::detached);
}

}  // namespace bm::drive
