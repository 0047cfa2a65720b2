#pragma once

#include <QSet>
#include <QString>
#include <memory>

#include "base/clock.h"
#include "base/monotonic.h"
#include "platform/lifecycle.h"
#include "platform/platform_bridge.h"
#include "state/connectivity.h"

namespace brimsel {

// The instance ids whose network reporter has started in this process.
using NetworkInstances = QSet<QString>;

// What every app state of one process shares: the platform, the core
// library's path (empty: the path rule), the connectivity source and the set of
// instances whose network reporter runs. Made once by the start-up (or a test).
struct AppContext {
  std::shared_ptr<PlatformBridge> platform;
  QString libraryPath;
  std::shared_ptr<Connectivity> connectivity;
  std::shared_ptr<NetworkInstances> networkInstances = std::make_shared<NetworkInstances>();
  int pollIntervalMs = 3000;
  // The clock of the app's spacing rules, the life-cycle state and the app
  // lock flag, one each per process.
  Clock clock = systemNow;
  std::shared_ptr<AppLifecycle> lifecycle = std::make_shared<AppLifecycle>();
  std::shared_ptr<AppLockFlag> appLock = std::make_shared<AppLockFlag>();
  // The clock of the lock's, the PIN page's and the sign-in gate's waits.
  MonoClock monotonic = monotonicNow;
};

// The instance an app state serves ("default", "s2", ...).
struct Instance {
  QString id;
};

}  // namespace brimsel
