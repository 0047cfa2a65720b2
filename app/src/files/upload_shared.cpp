#include "files/upload_shared.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

#include "l10n/l.h"
#include "state/app_state.h"

namespace brimsel {
namespace {

// Deletes the shared files and every batch folder of the inbox in which only
// ".taken" is left; a failure skips that one entry.
void removeShared(const QList<SharedFile>& files, const std::optional<QString>& inbox) {
  const QString root = inbox ? QDir::cleanPath(*inbox) : QString();
  for (const SharedFile& file : files) {
    const QFileInfo info(file.path);
    if (info.exists() || info.isSymLink()) {
      if (!QFile::remove(file.path)) continue;
    }
    if (root.isEmpty()) continue;
    const QString folder = QDir::cleanPath(info.absolutePath());
    if (QFileInfo(folder).path() != root || folder == root) continue;
    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot);
    const bool onlyMarker =
        std::all_of(left.begin(), left.end(), [](const QString& name) { return name == ".taken"; });
    if (onlyMarker) QDir(folder).removeRecursively();
  }
}

}  // namespace

QCoro::Task<Result<SharedUpload>> uploadShared(FolderPicker picker, AppState& state,
                                               QList<SharedFile> files, const L& l,
                                               std::optional<QString> inbox, int refused) {
  if (files.isEmpty()) co_return SharedUpload{};
  QPointer<AppState> self(&state);
  const FfiChannel channel = state.channel();
  const QString title = files.size() == 1 ? files.front().name : l.shareInFiles(files.size());
  const QString catalogueError = l.translate("ShareIn", "Error: %1");
  Json placing = {{"id", ""}, {"name", title.toStdString()}};
  FolderPick pick = co_await picker(std::move(placing));
  // A relock is not the user backing out: the files wait for the unlock.
  if (pick.dismissed) co_return SharedUpload{std::nullopt, true};
  const std::optional<PickedFolder>& folder = pick.folder;
  if (!folder) {
    removeShared(files, inbox);
    co_return SharedUpload{};
  }
  int uploaded = 0;
  std::optional<QString> firstFailure;
  for (const SharedFile& file : files) {
    Params params = Params::object();
    params["path"] = file.path.toStdString();
    params["parent_id"] = folder->id.toStdString();
    const QString cmdUploadFile = QStringLiteral("upload_file");
    Result<Json> reply = co_await channel.call(cmdUploadFile, std::move(params));
    if (reply) {
      ++uploaded;
      // Out of the batch at once: an app closed mid-batch offers only the
      // files not yet uploaded after its restart.
      removeShared({file}, inbox);
    } else if (!firstFailure) {
      firstFailure = reply.error().text();
    }
  }
  removeShared(files, inbox);
  const int given = static_cast<int>(files.size()) + std::max(refused, 0);
  QString text;
  if (uploaded == 0 && firstFailure) {
    text = catalogueError.arg(*firstFailure);
  } else if (given == 1) {
    text = l.shareInUploadedOne(files.front().name, folder->name);
  } else {
    text = l.shareInUploaded(uploaded, given, folder->name);
  }
  // The files the launcher could not read were shared too: the count above
  // holds them, and the message says why they did not come.
  if (refused > 0) {
    text += text.endsWith('.') ? QStringLiteral(" ") : QStringLiteral(". ");
    text += l.shareInUnreadable(refused);
  }
  co_return SharedUpload{text};
}

}  // namespace brimsel
