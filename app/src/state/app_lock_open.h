#pragma once

#include <QObject>

namespace brimsel {

// The process-wide flag `appLockOpen`: true at start and whenever the app is
// usable, false while the PIN lock covers it. The app lock sets it; parts
// that must wait for the user in front of the app read it and follow its
// change. UI thread only.
class AppLockOpen : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool open READ open NOTIFY changed)
 public:
  static AppLockOpen& instance();

  bool open() const { return open_; }
  void set(bool open);

 signals:
  void changed();

 private:
  AppLockOpen() = default;
  bool open_ = true;
};

}  // namespace brimsel
