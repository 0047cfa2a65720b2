#pragma once

#include <QString>
#include <QTimer>
#include <memory>

#include "base/clock.h"
#include "base/result.h"

namespace brimsel {

// The lock file that admits one photo upload run per instance, also across
// processes: its existence means a run works, its modification time is that
// run's last sign of life. A holder touches it every `heartbeatMs`; a file
// untouched for 120 seconds belongs to a run that died and is taken over. UI
// thread (the heartbeat is a timer).
class PassLock {
 public:
  explicit PassLock(QString path, Clock clock = systemNow, int heartbeatMs = 30000);
  ~PassLock();

  // True when this holder took the file, false when a live run holds it. A
  // failure that is not about the file (the folder cannot be made) is passed on.
  Result<bool> acquire();
  // Gives the file back; a file already gone is no failure.
  void release();
  bool held() const { return heartbeat_ != nullptr; }

 private:
  QString path_;
  Clock clock_;
  int heartbeatMs_;
  std::unique_ptr<QTimer> heartbeat_;
};

}  // namespace brimsel
