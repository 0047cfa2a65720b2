#pragma once

// The body of one write on its way to the server: a temporary file
// "put-{uuid}.part" in the drive's tmp folder that takes the bytes as they
// arrive, so that a write of any size holds one piece in memory at a time.
// The bytes rest there sealed with a key kept in memory only (the content
// cache keeps nothing in the clear either): readers open them through
// cipher(). The file is synced to the disk before it is handed to the
// upload. Dropping the spool removes its file, whatever happened to it.
//
// Every operation works on the disk and blocks: run it on the blocking pool.
// One spool is used by one request at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "crypto/stream_cipher.h"
#include "drive/fs/fs_result.h"

namespace bm::drive {

class PutSpool {
 public:
  // A new empty file in `dir` (made when missing) that takes at most
  // `max_bytes` when given. A `length` past that is refused as TooLarge, one
  // that the folder's free space cannot hold as InsufficientStorage, both
  // before anything is written; other failures are GeneralFailure.
  static FsResult<std::unique_ptr<PutSpool>> create(const std::filesystem::path& dir,
                                                    std::optional<uint64_t> length,
                                                    std::optional<uint64_t> max_bytes = {});
  ~PutSpool();
  PutSpool(const PutSpool&) = delete;
  PutSpool& operator=(const PutSpool&) = delete;

  // Appends all bytes. Bytes past the spool's maximum are TooLarge (none of
  // them written), a full disk (or quota) is InsufficientStorage, any other
  // failure GeneralFailure; the file is then no use.
  FsResult<uint64_t> append(std::string_view bytes);
  // Syncs the data to the disk and closes the file; the same failures.
  FsResult<uint64_t> finish();

  const std::filesystem::path& path() const { return path_; }
  uint64_t size() const { return size_; }
  // What the file's bytes are sealed with, at their offsets in the file.
  std::shared_ptr<const crypto::StreamCipher> cipher() const { return cipher_; }

 private:
  PutSpool(std::filesystem::path path, int fd, std::optional<uint64_t> max_bytes,
           std::shared_ptr<const crypto::StreamCipher> cipher)
      : path_(std::move(path)), fd_(fd), max_bytes_(max_bytes), cipher_(std::move(cipher)) {}

  std::filesystem::path path_;
  int fd_ = -1;
  std::optional<uint64_t> max_bytes_;
  std::shared_ptr<const crypto::StreamCipher> cipher_;
  std::vector<uint8_t> sealed_;  // the piece being written, sealed
  uint64_t size_ = 0;
};

}  // namespace bm::drive
