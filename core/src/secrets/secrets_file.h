#pragma once

// The file behind EncryptedFileSecretStore. Its whole content is
//   12-byte nonce | AES-256-GCM ciphertext | 16-byte tag
// under the instance's 32-byte master key with empty associated data; the
// plaintext is a compact JSON object of string members, one per secret. There
// is no header or version: files of earlier builds must keep reading.
//
// Every function here blocks on the disk; callers run them on the runtime's
// pool for blocking work.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "error/result.h"

namespace bm::secrets {

using Key = std::array<uint8_t, 32>;
using SecretMap = std::map<std::string, std::string>;

inline constexpr size_t kNonceBytes = 12;
inline constexpr size_t kTagBytes = 16;

// The file as last seen. Absent when its metadata cannot be read (no file).
// The inode is part of the stamp because every write is a new file put in
// place by a rename: two writes within one tick of the file-system clock can
// leave the time and the size alike, but not the inode of the live file.
struct Stamp {
  int64_t secs = 0;
  int64_t nanos = 0;
  uint64_t size = 0;
  uint64_t inode = 0;
  bool operator==(const Stamp&) const = default;
};
using FileStamp = std::optional<Stamp>;

FileStamp secrets_file_stamp(const std::filesystem::path& file);

// The decrypted map; a missing file is the empty map. Failures:
//   other read errors            input/output error
//   11 bytes or fewer            "файл секретов повреждён"
//   the tag does not verify      "файл секретов не расшифровался: ключ не тот или файл повреждён"
//   not an object of strings     "файл секретов: <reader's description>"
Result<SecretMap> read_secrets_file(const std::filesystem::path& file, const Key& key);

// Writes the whole map as a new file with a fresh nonce: the parent folder is
// made when missing, the content goes to the sibling "secrets.bin.tmp" (0600,
// flushed) and is renamed over the file, and the folder is flushed.
// Failures: "шифрование секретов не удалось", or an input/output error; the
// previous file then stays as it was.
Status write_secrets_file(const std::filesystem::path& file, const Key& key, const SecretMap& map);

// The temporary sibling of a write: the extension replaced by "bin.tmp".
std::filesystem::path secrets_temp_path(const std::filesystem::path& file);
// The lock file that serialises changes across processes: "secrets.bin.lock".
std::filesystem::path secrets_lock_path(const std::filesystem::path& file);

// One change of one secret, made under an exclusive advisory lock on the lock
// file: the file is read afresh under the lock, the one change is applied to
// what it holds and the result is written back, so that concurrent changes of
// other processes (each under the same lock) are kept, never overwritten by
// an older copy of the map.
struct ChangeOutcome {
  // The failure of reading, locking or writing; success otherwise.
  Status status;
  // The map after the change: set when the file was read, also when the
  // write then failed (the change is then only in this map).
  std::optional<SecretMap> map;
  // The stamp of the file that `map` matches: after a successful write the
  // new file's, else the one read.
  FileStamp stamp;
};

// `value` set: store it under `name` (always written, even when unchanged).
// `value` empty: remove `name`; nothing is written when it was absent.
ChangeOutcome change_secrets_file(const std::filesystem::path& file, const Key& key,
                                  const std::string& name, const std::optional<std::string>& value);

}  // namespace bm::secrets
