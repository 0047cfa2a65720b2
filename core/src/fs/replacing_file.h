#pragma once

// A file that replaces its target only once it is complete. The bytes go to a
// temporary file of its own beside the target: a hidden name with a random
// part, created exclusively, so no existing file (a user's "<target>.part"
// among them) is ever opened, truncated or removed. commit() syncs the
// temporary to disk, renames it over the target and syncs the folder; until
// then the target is untouched. An object dropped without a successful commit
// removes its temporary. Every call blocks on disk work: run it on the
// blocking pool. Move-only; one writer at a time. Every Io error names the
// target ("{target}: {system's text} (os error N)").

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "error/result.h"

namespace bm::client {

class ReplacingFile {
 public:
  // Creates the temporary beside `target` (permission bits 0666 before the
  // process's umask, as any new file). The target's folder must exist; a
  // failure is an Io error.
  static Result<ReplacingFile> create_beside(const std::filesystem::path& target);

  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Appends all `size` bytes; a failure is an Io error.
  Status write(const uint8_t* data, size_t size);
  // Syncs, closes and renames the temporary over the target, then syncs the
  // folder (a failure of that last step is ignored: the file is in place).
  // A failure before the rename is an Io error and removes the temporary.
  Status commit();
  // Closes and removes the temporary now; the target stays as it was.
  void discard();

  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  ReplacingFile(int fd, std::filesystem::path target, std::filesystem::path temp)
      : fd_(fd), target_(std::move(target)), temp_(std::move(temp)) {}

  int fd_ = -1;
  bool done_ = false;
  std::filesystem::path target_;
  std::filesystem::path temp_;
};

}  // namespace bm::client
