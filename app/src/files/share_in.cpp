#include "files/share_in.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>

#include "platform/method_channel.h"

namespace brimsel {
namespace {

const QString kDone = QStringLiteral(".done");
const QString kTaken = QStringLiteral(".taken");

QStringList sortedSubfolders(const QString& inbox) {
  QStringList paths;
  const QDir dir(inbox);
  for (const QFileInfo& entry :
       dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (!entry.isSymLink()) paths.append(entry.absoluteFilePath());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The shared files of a batch: regular files (not links) whose name does not
// begin with "." and does not end with ".part", sorted by path.
QStringList sharedFilesOf(const QString& batch) {
  QStringList paths;
  const QDir dir(batch);
  for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
    const QString name = entry.fileName();
    if (entry.isSymLink() || name.startsWith('.') || name.endsWith(".part")) continue;
    paths.append(entry.absoluteFilePath());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

int failedCountOf(const QString& marker) {
  QFile file(marker);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  bool ok = false;
  const int count = QString::fromUtf8(file.readAll()).trimmed().toInt(&ok, 10);
  return ok ? count : 0;
}

}  // namespace

ShareIn::ShareIn(std::optional<QString> inbox, std::shared_ptr<MethodChannel> core, QObject* parent)
    : QObject(parent), inbox_(std::move(inbox)), core_(std::move(core)) {}

ShareIn::~ShareIn() = default;

std::optional<QString> ShareIn::auroraInbox() {
  const QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) return std::nullopt;
  return home + "/.cache/ru.hesparo/brimsel/share-in";
}

void ShareIn::raise() {
  ++arrived_;
  emit arrivedChanged();
}

void ShareIn::onShareCall(const QString& method) {
  if (method == QStringLiteral("arrived")) raise();
}

void ShareIn::listen() {
  if (!inbox_ || watcher_) return;
  if (!QDir().mkpath(*inbox_)) return;
  auto* watcher = new QFileSystemWatcher(this);
  if (!watcher->addPath(*inbox_)) {
    delete watcher;
    return;
  }
  watcher_ = watcher;
  // The watch is not recursive: each batch folder is watched as it appears,
  // and a missed event is caught by the next poll's take.
  for (const QString& batch : sortedSubfolders(*inbox_)) watcher_->addPath(batch);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &ShareIn::onDirectoryChanged);
  restoreTaken(*inbox_);
}

void ShareIn::onDirectoryChanged(const QString& path) {
  if (!inbox_) return;
  if (QDir::cleanPath(path) == QDir::cleanPath(*inbox_)) {
    const QStringList watched = watcher_->directories();
    for (const QString& batch : sortedSubfolders(*inbox_)) {
      if (watched.contains(batch)) continue;
      watcher_->addPath(batch);
      if (QFileInfo::exists(batch + "/" + kDone)) raise();
    }
    return;
  }
  if (QFileInfo::exists(path + "/" + kDone)) raise();
}

void ShareIn::restoreTaken(const QString& inbox) {
  if (!QFileInfo(inbox).isDir()) return;
  for (const QString& batch : sortedSubfolders(inbox)) {
    const QString taken = batch + "/" + kTaken;
    const QString done = batch + "/" + kDone;
    if (QFileInfo::exists(taken) && !QFileInfo::exists(done)) QFile::rename(taken, done);
  }
}

SharedTake ShareIn::takeFromInbox(const QString& inbox) {
  SharedTake take;
  if (!QFileInfo(inbox).isDir()) return take;
  for (const QString& batch : sortedSubfolders(inbox)) {
    const QString done = batch + "/" + kDone;
    if (!QFileInfo::exists(done)) continue;  // still being written
    const int failed = failedCountOf(done);
    // A batch that cannot be marked is left for a later take rather than
    // taken twice.
    if (!QFile::rename(done, batch + "/" + kTaken)) continue;
    // Listed only now: ".done" comes after the last file, so a listing made
    // before it was seen could miss a file that was still a ".part".
    const QStringList files = sharedFilesOf(batch);
    for (const QString& path : files) take.files.append({path, path.section('/', -1)});
    if (files.isEmpty()) QDir(batch).removeRecursively();
    take.failed += failed;
  }
  return take;
}

QCoro::Task<Result<SharedTake>> ShareIn::take() {
  if (inbox_) co_return takeFromInbox(*inbox_);
  const QString cmdTakeShared = QStringLiteral("takeShared");
  Result<std::optional<QVariant>> answer = co_await core_->invoke(cmdTakeShared, QVariant());
  if (!answer) co_return answer.error();
  SharedTake take;
  if (!answer.value()) co_return take;
  for (const QVariant& element : answer.value()->toList()) {
    if (element.userType() != QMetaType::QVariantMap) continue;
    const QVariantMap item = element.toMap();
    bool ok = false;
    const int failed = item.value("failed").toString().toInt(&ok, 10);
    if (ok) take.failed += failed;
    const QVariant path = item.value("path");
    if (!path.isValid() || path.isNull()) continue;
    take.files.append({path.toString(), item.value("name").toString()});
  }
  co_return take;
}

}  // namespace brimsel
