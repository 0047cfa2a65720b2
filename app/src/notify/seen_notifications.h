#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/envelope.h"

namespace brimsel {

// The ids of one instance's server notifications that were already met, in
// "notifications_seen.json" of the app's support folder (named per instance):
// a compact JSON array of id texts, oldest first. A missing file means nothing
// was met yet, which differs from an empty list. Failures of the file are
// never reported: an unreadable file counts as missing, a failed write leaves
// the old file.
class SeenNotifications {
 public:
  // At most this many ids are kept.
  static constexpr int kLimit = 300;

  // The store of `instance` under `supportFolder`; the file is not touched yet.
  static SeenNotifications open(const QString& supportFolder, const QString& instance);
  explicit SeenNotifications(QString path) : path_(std::move(path)) {}

  const QString& path() const { return path_; }

  // The new items of `items` (unread, not met before; none the first time,
  // when nothing is stored), in item order; every current id is recorded.
  Json fresh(const Json& items) const;

  std::optional<QStringList> load() const;
  // Writes `ids` as they are (`fresh` bounds them).
  void save(const QStringList& ids) const;

  // What is kept of the stored ids that left the server's list (`departed`,
  // oldest first) and the current ids: every current id, and as many of the
  // newest departed ones as fit in kLimit.
  static QStringList kept(const QStringList& departed, const QStringList& current);

 private:
  QString path_;
};

}  // namespace brimsel
