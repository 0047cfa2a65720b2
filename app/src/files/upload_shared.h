#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "base/result.h"
#include "core/envelope.h"
#include "files/share_in.h"

namespace brimsel {

class AppState;
class L;

// A server folder chosen in the folder picker.
struct PickedFolder {
  QString id;
  QString name;
};

// How a pick ended: the folder chosen, or none when the user backed out.
// `dismissed`: the app lock took the picker away before the user answered,
// which is no answer at all.
struct FolderPick {
  std::optional<PickedFolder> folder;
  bool dismissed = false;

  FolderPick() = default;
  FolderPick(std::optional<PickedFolder> chosen)  // NOLINT(google-explicit-constructor)
      : folder(std::move(chosen)) {}
  FolderPick(PickedFolder chosen)  // NOLINT(google-explicit-constructor)
      : folder(std::move(chosen)) {}
  static FolderPick byTheLock() {
    FolderPick pick;
    pick.dismissed = true;
    return pick;
  }
};

// Opens the folder picker for an upload of `placing` (a node map with "id"
// "" and the title as "name").
using FolderPicker = std::function<QCoro::Task<FolderPick>(Json placing)>;

// What an upload of shared files came to: the text to show, none for
// nothing to say. `waiting`: the app lock took the picker away, and the
// files were left as they were, for the host to offer again once the app is
// unlocked.
struct SharedUpload {
  std::optional<QString> text;
  bool waiting = false;
};

// Asks for a server folder, uploads `files` into it one by one with
// `upload_file` on the state's channel, deleting each local copy as soon as
// it is uploaded and the rest at the end (and each batch folder of the inbox
// that only its marker keeps), whatever the outcome once a folder was asked
// for, unless the app lock dismissed the pick: then nothing is touched. The
// text to show: the first failure's text when nothing was uploaded, else
// what reached which folder; none for an empty list or a backed-out pick.
// `inbox` names the inbox whose emptied batch folders go. `refused` counts
// the files of the same shares that the launcher could not read: they count
// among the files given, and the text ends saying why they are missing.
QCoro::Task<Result<SharedUpload>> uploadShared(FolderPicker picker, AppState& state,
                                               QList<SharedFile> files, const L& l,
                                               std::optional<QString> inbox, int refused = 0);

}  // namespace brimsel
