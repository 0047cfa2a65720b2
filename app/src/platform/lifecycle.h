#pragma once

#include <QObject>

namespace brimsel {

// The application's life-cycle state as the platform reports it; `kUnknown`
// until the first report.
enum class LifecycleState { kUnknown, kResumed, kInactive, kHidden, kPaused };

// The app's life-cycle state with a change notification. The program feeds it
// from the application object (`followApplication`); tests set it. UI thread.
class AppLifecycle : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  LifecycleState state() const { return state_; }
  // Unknown or resumed: the app is not known to be in the background.
  bool foregroundOrUnknown() const {
    return state_ == LifecycleState::kUnknown || state_ == LifecycleState::kResumed;
  }
  void set(LifecycleState state);
  // Follows the application state of the running QGuiApplication.
  void followApplication();

 signals:
  void changed(brimsel::LifecycleState state);
  // The state became resumed after another one.
  void resumed();

 private:
  LifecycleState state_ = LifecycleState::kUnknown;
};

// The process-wide flag that tells whether the app is usable or covered by the
// PIN lock; true until the app lock says otherwise.
class AppLockFlag : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY changed)
 public:
  using QObject::QObject;
  bool open() const { return open_; }
  void setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    emit changed();
  }
  // The user unlocked the app in this process; kept across the lock's
  // re-creation on a server switch, never stored.
  bool processUnlocked = false;

 signals:
  void changed();

 private:
  bool open_ = true;
};

}  // namespace brimsel
