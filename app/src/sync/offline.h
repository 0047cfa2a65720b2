#pragma once

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "base/result.h"
#include "core/envelope.h"
#include "core/ffi_channel.h"

namespace brimsel {

class AppState;

// Server folders kept on the device: each is a two-way sync pair whose local
// folder lies directly in the application documents folder. Everything here
// runs on the UI thread; core calls run off it through the channel.

// The device's changes have not reached the server yet; reads as `message`.
struct OfflineNotSynced {
  QString message;
  QString text() const { return message; }
};

// The organisation's rules kept these files from the server; reads as the
// texts joined by line breaks.
struct OfflineSkipped {
  QStringList files;
  QString text() const { return files.join('\n'); }
};

using StopKeepingFailure = std::variant<AppError, OfflineNotSynced, OfflineSkipped>;
QString failureText(const StopKeepingFailure& failure);

// The local folder name for a server folder called `name`: the nine
// characters / \ : * ? " < > | become "_", white space is trimmed at both
// ends, an empty, "." or ".." name becomes "Папка", and a name in `taken`
// gets " (2)", " (3)", ... (exact comparison).
QString offlineFolderName(const QString& name, const QSet<QString>& taken);

// The first pair of the state's pairs whose "remote_root_id" equals `nodeId`
// as text; none without one.
std::optional<Json> offlinePairOf(const AppState& state, const QString& nodeId);

// Keeps the server folder `node` ({"id", "name"}) on the device: creates the
// documents folder when missing, chooses a local name that no entry of the
// documents folder and no other pair's folder there has (the core accepts an
// existing folder as the pair's folder, and stopping to keep the pair deletes
// it), and adds the pair through `AppState::call`. Result the reply of
// `pair_add`; a refusal of the core is its kIpc failure.
QCoro::Task<Result<Json>> keepOnDevice(AppState& state, Json node);

struct StopKeepingOptions {
  bool force = false;  // no sync pass: remove at once
  QString notSynced = QStringLiteral("Правки с телефона ещё не на сервере");
};

// Stops keeping `pair` on the device. Unless forced, brings the device's
// changes to the server first with up to two waited passes; without a clean
// pass fails with OfflineNotSynced, with skipped files after the last one
// with OfflineSkipped, and a failed pass call with its AppError, all leaving
// the pair and its folder as they were. Then removes the pair and deletes its
// local folder when that folder, with every link on its path resolved, lies
// strictly inside the (resolved) documents folder and is not itself a
// symbolic link; links inside it are removed, never followed. None on success.
QCoro::Task<std::optional<StopKeepingFailure>> stopKeeping(AppState& state, Json pair,
                                                           StopKeepingOptions options = {});

// Moves the pairs whose local folder is gone and whose path holds
// "/Documents/" to the same place under `documents` (the documents folder now),
// when a folder exists there, with `pair_relocate`. A refused relocation is
// skipped. Result how many moved; a path whose existence the system cannot
// tell fails the whole call ("Exists failed"), pairs moved before it stay moved.
QCoro::Task<Result<int>> relocatePairs(FfiChannel channel, Json pairs, QString documents);

// `relocatePairs` over the state's channel and pairs, then one poll when a
// pair moved.
QCoro::Task<Result<int>> relocateOfflinePairs(AppState& state);

namespace offline_detail {
// The folder at `localPath` when it may be deleted with the pair: its resolved
// path, strictly inside the resolved `documents` and not itself a link; none
// otherwise (also when either is missing).
std::optional<QString> deletableFolder(const QString& localPath, const QString& documents);
}  // namespace offline_detail

}  // namespace brimsel
