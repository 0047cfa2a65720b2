#pragma once

// The file sweep of a remote wipe: the synced copies of the pairs and the
// instance's working folders removed, each removal counted or its failure
// noted.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace bm::loops {

// What a wipe removed and kept; the body of its report to each server.
struct WipeReport {
  std::vector<std::string> errors;  // "{path}: {system error}", files first, then folders
  uint64_t removed_files = 0;
  uint64_t removed_bytes = 0;
  uint64_t kept_unsent_files = 0;  // pair files the server does not have as they are

  // {"errors", "kept_unsent_files" (only above 0), "removed_bytes",
  // "removed_files"}.
  nlohmann::json to_json() const;
};

struct WipeScope {
  std::vector<std::filesystem::path> files;    // single files to delete
  std::vector<std::filesystem::path> folders;  // folders to remove whole
  uint64_t kept_unsent_files = 0;
};

// Each file: skipped silently when its metadata cannot be read or it is not
// a regular file; else removed and counted with its size, or one error line.
// Each folder: skipped silently when missing; else its regular files counted
// (symbolic links not followed, unreadable entries left out), then removed
// whole: counted on success, one error line and nothing counted on failure.
// Never fails as a whole. Blocks on file work.
WipeReport wipe_dir(const WipeScope& scope);

}  // namespace bm::loops
