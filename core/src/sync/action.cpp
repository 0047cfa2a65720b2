/*
 * Gives an action its printed name, its place in the order of a plan, its share in the work count
 * and its text for errors. Both switches list the kinds by hand, so a new kind needs a case in
 * each.
 */
#include "sync/action.h"

#include "encoding/debug_quote.h"

namespace bm::sync {

const char* kind_name(SyncAction::Kind kind) {
  using K = SyncAction::Kind;
  switch (kind) {
    case K::MkdirLocal:
      return "MkdirLocal";
    case K::MkdirRemote:
      return "MkdirRemote";
    case K::Download:
      return "Download";
    case K::Upload:
      return "Upload";
    case K::UploadNewVersion:
      return "UploadNewVersion";
    case K::DeleteLocal:
      return "DeleteLocal";
    case K::DeleteRemote:
      return "DeleteRemote";
    case K::MoveLocal:
      return "MoveLocal";
    case K::MoveRemote:
      return "MoveRemote";
    case K::Conflict:
      return "Conflict";
    case K::AcceptSnapshot:
      return "AcceptSnapshot";
    case K::Forget:
      return "Forget";
    case K::ReplaceRemote:
      return "ReplaceRemote";
  }
  return "?";
}

// The numbers matter by comparison alone: a MkdirRemote of "a" (0) sorts before an Upload of "a/b"
// (3), which needs that folder. Equal ranks say nothing about the order between two actions.
int SyncAction::rank() const {
  switch (kind) {
    case Kind::MkdirLocal:
    case Kind::MkdirRemote:
      return 0;
    case Kind::MoveLocal:
    case Kind::MoveRemote:
      return 1;
    case Kind::Conflict:
    case Kind::ReplaceRemote:
      return 2;
    case Kind::Download:
    case Kind::Upload:
    case Kind::UploadNewVersion:
    case Kind::AcceptSnapshot:
      return 3;
    case Kind::DeleteLocal:
    case Kind::DeleteRemote:
      return 4;
    case Kind::Forget:
      return 5;
  }
  // A value outside the listed kinds sorts last, beside Forget.
  return 5;
}

bool SyncAction::is_work() const { return kind != Kind::AcceptSnapshot && kind != Kind::Forget; }

std::string SyncAction::debug() const {
  std::string out = kind_name(kind);
  if (kind == Kind::MoveLocal || kind == Kind::MoveRemote) {
    return out + " { from: " + debug_quoted(path) + ", to: " + debug_quoted(to) + " }";
  }
  return out + "(" + debug_quoted(path) + ")";
}

}  // namespace bm::sync
