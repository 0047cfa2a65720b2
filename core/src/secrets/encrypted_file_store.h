#pragma once

#include <filesystem>
#include <optional>

#include "runtime/async_lock.h"
#include "secrets/secret_store.h"
#include "secrets/secrets_file.h"

namespace bm {

// The secrets store of an instance: the file "secrets.bin" in its data
// directory, sealed with the instance's master key (secrets_file.h gives the
// format). The decrypted map is kept in memory and read again whenever the
// file's stamp shows that it changed on disk, so a change by another process
// is seen by the next operation.
//
// Within a process the operations of one store run one after another under an
// async mutex, and their file work runs on the runtime's blocking pool.
// Between processes every change takes an exclusive advisory lock on
// "secrets.bin.lock", reads the file afresh, applies only its own change and
// replaces the file, so two processes changing different secrets at the same
// time both keep their change.
//
// Construction does no input or output; the file is first read by the first
// operation.
class EncryptedFileSecretStore final : public SecretStore {
 public:
  EncryptedFileSecretStore(std::filesystem::path file, const secrets::Key& key);
  ~EncryptedFileSecretStore() override;

  boost::asio::awaitable<Result<std::optional<std::string>>> get(std::string name) override;
  boost::asio::awaitable<Status> set(std::string name, std::string value) override;
  boost::asio::awaitable<Status> remove(std::string name) override;

  const std::filesystem::path& file() const { return file_; }
  std::vector<uint8_t> sealing_key() const override { return {key_.begin(), key_.end()}; }

 private:
  // Makes the cache match the file (reads it when not loaded yet or when the
  // stamp moved). The mutex must be held.
  boost::asio::awaitable<Status> load_locked();
  // Applies one change under the cross-process lock. The mutex must be held.
  boost::asio::awaitable<Status> change_locked(std::string name, std::optional<std::string> value);

  const std::filesystem::path file_;
  secrets::Key key_;

  runtime::AsyncMutex mutex_;
  // Guarded by mutex_.
  bool loaded_ = false;
  secrets::SecretMap map_;
  secrets::FileStamp stamp_;
};

}  // namespace bm
