#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/result.h"
#include "core/envelope.h"
#include "notify/seen_notifications.h"

namespace brimsel {

class AppState;

// The server notifications of one app state: the items and unread count of
// the last successful fetch (none before the first). After each poll it
// fetches at most once a minute while signed in. New items (unread and not
// met before) go to the sink: with a store, as the store decides; without
// one, none on the first fetch and then by the ids met in memory. A child of
// its state, following `AppState::statusChanged`; UI thread.
class ServerNotifications : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant items READ itemsVariant NOTIFY changed)
  Q_PROPERTY(qint64 unread READ unread NOTIFY changed)

 public:
  using Sink = std::function<void(Json items)>;

  explicit ServerNotifications(AppState& state);

  // Fails only for failures other than a failed core call, which leave the
  // list and the count as they were.
  QCoro::Task<Result<void>> refresh();
  // Sends `notifications_read` with both keys, then fetches again.
  QCoro::Task<Result<void>> markRead(QStringList ids = {}, bool all = false);

  const std::optional<Json>& items() const { return items_; }
  qint64 unread() const { return unread_; }
  const std::optional<TimePoint>& fetchedAt() const { return fetchedAt_; }
  void setSeen(SeenNotifications store) { seen_ = std::move(store); }
  const std::optional<SeenNotifications>& seen() const { return seen_; }
  void setSink(Sink sink) { sink_ = std::move(sink); }

 signals:
  void changed();

 private:
  void afterPoll();
  QVariant itemsVariant() const;

  AppState& state_;
  std::optional<Json> items_;
  qint64 unread_ = 0;
  std::optional<TimePoint> fetchedAt_;
  std::optional<SeenNotifications> seen_;
  Sink sink_;
  QSet<QString> seenIds_;
};

}  // namespace brimsel
