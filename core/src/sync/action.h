#pragma once

// One planned step of a pass and the result of a pass.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bm::sync {

struct SyncAction {
  // In this order; `rank` sorts the plan.
  enum class Kind {
    MkdirLocal,
    MkdirRemote,
    Download,
    Upload,
    UploadNewVersion,
    DeleteLocal,
    DeleteRemote,
    MoveLocal,   // path = from, to = to
    MoveRemote,  // path = from, to = to
    Conflict,
    AcceptSnapshot,
    Forget,
    // A local item of the other kind than the server's takes its path; the
    // server's item is renamed beside it under a conflict name.
    ReplaceRemote,
  };
  Kind kind;
  std::string path;
  std::string to;  // the moves only

  bool operator==(const SyncAction&) const = default;

  // Folders to create first, then moves, conflicts (ReplaceRemote among
  // them), transfers and snapshot
  // records, deletions, forgotten rows.
  int rank() const;
  // Every kind but AcceptSnapshot and Forget.
  bool is_work() const;
  bool is_deletion() const { return kind == Kind::DeleteLocal || kind == Kind::DeleteRemote; }
  // `MkdirLocal("a/b")`, `MoveLocal { from: "a", to: "b" }`: the form error
  // texts name an action by.
  std::string debug() const;
};

const char* kind_name(SyncAction::Kind kind);

// The result of one pass.
struct PassStats {
  std::vector<std::string> errors;   // failures that did not end the pass
  std::vector<std::string> skipped;  // paths left alone by rule
  std::optional<std::string> stopped;
  uint32_t uploaded = 0;
  uint32_t downloaded = 0;
  uint32_t deleted_local = 0;
  uint32_t deleted_remote = 0;
  uint32_t moved_local = 0;
  uint32_t moved_remote = 0;
  uint32_t conflicts = 0;
  uint32_t folders_created = 0;

  bool operator==(const PassStats&) const = default;
};

}  // namespace bm::sync
