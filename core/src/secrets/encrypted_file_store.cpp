/*
 * Answers reads from a decrypted map in memory and sends file work to the blocking pool. Each
 * public operation takes the mutex first and holds it across its co_awaits, so the helpers use the
 * map, stamp and loaded flag without locking. get() and remove() refresh the map first; set() goes
 * straight to change_locked(), whose outcome can replace the whole map.
 */
#include "secrets/encrypted_file_store.h"

#include <openssl/crypto.h>

#include "runtime/runtime.h"

namespace bm {

namespace fs = std::filesystem;

namespace {

struct Loaded {
  secrets::FileStamp stamp;
  std::optional<Result<secrets::SecretMap>> read;  // empty: the stamp did not move
};

Loaded load_if_changed(const fs::path& file, const secrets::Key& key, bool loaded,
                       const secrets::FileStamp& cached) {
  Loaded out;
  // Taken before the read: if the file changes in between, newer content is kept under the older
  // stamp, and the next check sees a difference and reads again.
  out.stamp = secrets::secrets_file_stamp(file);
  if (loaded && out.stamp == cached) return out;
  out.read = secrets::read_secrets_file(file, key);
  return out;
}

}  // namespace

EncryptedFileSecretStore::EncryptedFileSecretStore(fs::path file, const secrets::Key& key)
    : file_(std::move(file)), key_(key) {}

// A plain memset on a dying object may be optimised away; OPENSSL_cleanse is not.
EncryptedFileSecretStore::~EncryptedFileSecretStore() { OPENSSL_cleanse(key_.data(), key_.size()); }

boost::asio::awaitable<Status> EncryptedFileSecretStore::load_locked() {
  auto work = [file = file_, key = key_, loaded = loaded_, cached = stamp_] {
    return load_if_changed(file, key, loaded, cached);
  };
  Loaded got = co_await runtime::spawn_blocking(std::move(work));
  if (!got.read) co_return Status{};
  // Map, stamp and flag stay as they were, so the next load reads again while the file still
  // differs from the old stamp.
  if (!*got.read) co_return std::move(*got.read).error();
  map_ = std::move(*got.read).value();
  stamp_ = got.stamp;
  loaded_ = true;
  co_return Status{};
}

boost::asio::awaitable<Status> EncryptedFileSecretStore::change_locked(
    std::string name, std::optional<std::string> value) {
  auto work = [file = file_, key = key_, name = std::move(name), value = std::move(value)] {
    return secrets::change_secrets_file(file, key, name, value);
  };
  secrets::ChangeOutcome got = co_await runtime::spawn_blocking(std::move(work));
  if (got.map) {
    // Also after a failed write: the change then lives on in this process's
    // map, with the stamp of the file as it still is.
    map_ = std::move(*got.map);
    stamp_ = got.stamp;
    loaded_ = true;
  }
  co_return std::move(got.status);
}

boost::asio::awaitable<Result<std::optional<std::string>>> EncryptedFileSecretStore::get(
    std::string name) {
  auto guard = co_await mutex_.lock();
  Status loaded = co_await load_locked();
  if (!loaded) co_return std::move(loaded).error();
  auto it = map_.find(name);
  // An absent name is a success holding an empty optional, distinct from a failed load.
  if (it == map_.end()) co_return std::optional<std::string>();
  co_return std::optional<std::string>(it->second);
}

boost::asio::awaitable<Status> EncryptedFileSecretStore::set(std::string name, std::string value) {
  auto guard = co_await mutex_.lock();
  std::optional<std::string> v(std::move(value));
  co_return co_await change_locked(std::move(name), std::move(v));
}

boost::asio::awaitable<Status> EncryptedFileSecretStore::remove(std::string name) {
  auto guard = co_await mutex_.lock();
  Status loaded = co_await load_locked();
  if (!loaded) co_return loaded;
  // Absent from the file as it is now: nothing to write, and no lock to take.
  if (map_.find(name) == map_.end()) co_return Status{};
  // An empty optional asks for removal; set() passes a filled one even for an empty string.
  std::optional<std::string> none;
  co_return co_await change_locked(std::move(name), std::move(none));
}

}  // namespace bm
