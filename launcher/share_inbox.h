#pragma once
// The share inbox writer: one batch folder per share, each item written as
// "<name>.part" and moved to its free name when whole, and the ".done"
// marker (the count of failed items) written last the same way. The app
// layer takes a batch once its marker exists. Qt Core and the file system
// only; safe to run on any one thread at a time per batch.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <optional>

namespace share {

// Free space that a copy leaves on the inbox's file system at the least.
inline constexpr std::int64_t kMinFreeBytes = 64ll * 1024 * 1024;

// What the inbox writer needs beyond the items.
struct InboxPlace {
  QString inbox;  // the share-in folder
  // The app's own data, cache and config folders: path items that resolve
  // inside one of them are refused.
  QStringList privateFolders;
  std::int64_t minFreeBytes = kMinFreeBytes;
};

// The name under which an item is stored in `folder`: the wished name's
// last component trimmed, or `fallback` when that is empty, begins with "."
// or ends with ".part"; then " (2)", " (3)", … before the suffix until free.
QString SafeName(const QString& wished, const QString& folder, const QString& fallback);

// Copies `fd` from its current position to `destination` + ".part" and moves
// that to `destination`, which must not exist yet. Fails when a write would
// leave less than `minFreeBytes` free. The descriptor is neither closed nor
// rewound; a failed copy leaves its ".part" file.
bool CopyFd(int fd, const QString& destination, std::int64_t minFreeBytes = kMinFreeBytes);

// Writes `bytes` to `destination` + ".part" and moves that to `destination`.
bool WriteData(const QByteArray& bytes, const QString& destination);

// Creates a batch folder named by `millis` inside `inbox` (made with its
// parents when missing). The batch folder itself is created exclusively:
// when the name is taken the next millisecond is tried. None on failure,
// with the path that could not be made in `failed`.
std::optional<QString> CreateBatchFolder(const QString& inbox, std::int64_t millis,
                                         QString* failed);

// The shared items of a configuration map: "resources" as a list, or the
// one "resource" value when that list is empty.
QVariantList ShareItems(const QVariantMap& configuration);

// The outcome of one share.
struct BatchResult {
  int items = 0;
  int failed = 0;
  bool written = false;  // the batch folder and its marker exist
  QString folder;
};

// Writes one share into a new batch of `place.inbox`, its items in order,
// writing "share: …" lines to standard error. Blocks on the file system:
// call it off the UI thread.
BatchResult WriteBatch(const QVariantMap& configuration, const InboxPlace& place);

}  // namespace share
