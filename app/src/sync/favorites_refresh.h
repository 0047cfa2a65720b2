#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/result.h"
#include "core/envelope.h"
#include "core/single_flight.h"

namespace brimsel {

class AppState;

// Keeps the core's offline copies of the favourites fresh for one app state:
// after a poll, while signed in with the feature on, at most every 900
// seconds counted from the start of the previous refresh. A child of its
// state, following `AppState::statusChanged`; UI thread.
class FavoritesRefresh : public QObject {
  Q_OBJECT

 public:
  explicit FavoritesRefresh(AppState& state);

  // One refresh: nothing while no storage is signed in or the feature is off
  // (an empty map), one `offline_favorites_sync` at a time (a call while one
  // runs shares its reply), and an empty map when the core refuses.
  QCoro::Task<Result<Json>> sync();
  // When the last refresh started; none before the first.
  std::optional<TimePoint> syncedAt() const { return syncedAt_; }

 private:
  void afterPoll();

  AppState& state_;
  std::optional<TimePoint> syncedAt_;
  std::shared_ptr<Flight<Result<Json>>> running_;
};

}  // namespace brimsel
