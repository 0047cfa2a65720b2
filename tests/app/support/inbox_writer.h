#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace brimsel::testing {

// Writes a share batch into an inbox the way the launcher does: each file as
// "<name>.part" renamed to "<name>" when whole, then ".done" holding the
// count of unreadable items through ".done.part" and a rename, last.
struct InboxBatch {
  QString name;                                 // the batch folder, milliseconds
  QList<std::pair<QString, QByteArray>> files;  // names and contents
  QStringList leftovers;  // extra files written as they are (".part", dot files)
  std::optional<QByteArray> done = QByteArray("0");  // none: still being written
};

// Returns the batch folder's path.
QString writeBatch(const QString& inbox, const InboxBatch& batch);

}  // namespace brimsel::testing
