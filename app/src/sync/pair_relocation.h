#pragma once

#include <QObject>

namespace brimsel {

class AppState;

// Moves the offline pairs whose local folder has moved (`relocateOfflinePairs`)
// once per app state, after its first status. Its failures are only logged: a
// pair keeps its old path and the next app state tries again. A child of its
// state, following `AppState::statusChanged`.
class PairRelocation : public QObject {
  Q_OBJECT

 public:
  explicit PairRelocation(AppState& state);

  bool ran() const { return ran_; }

 private:
  void afterPoll();

  AppState& state_;
  bool ran_ = false;
};

}  // namespace brimsel
