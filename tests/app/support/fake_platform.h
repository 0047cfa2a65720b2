#pragma once

#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>

#include "platform/key_store.h"
#include "platform/method_channel.h"
#include "platform/platform_bridge.h"
#include "state/app_context.h"
#include "state/connectivity.h"

namespace brimsel {
class AppState;
}  // namespace brimsel

namespace brimsel::testing {

// A key store in memory; `failReads` makes that many reads fail first.
class MemoryKeyStore : public KeyStore {
 public:
  std::map<QString, QString> entries;
  int failReads = 0;
  bool dropWrites = false;  // writes succeed but keep nothing
  int reads = 0;

  QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
  QCoro::Task<Result<void>> write(QString key, QString value) override;
  QCoro::Task<Result<void>> remove(QString key) override;
};

// The launcher's method channel as a test scripts it: answers by method
// (none when unscripted) and a log of every call.
class RecordingChannel : public MethodChannel {
 public:
  struct Call {
    QString method;
    QVariant arguments;
  };
  QList<Call> calls;
  std::map<QString, QVariant> answers;

  QCoro::Task<Result<std::optional<QVariant>>> invoke(QString method, QVariant arguments) override;
  QList<Call> callsOf(const QString& method) const;
};

// Connection kinds set by the test; `emitChange` plays a platform change.
class FakeConnectivity : public Connectivity {
  Q_OBJECT
 public:
  QList<ConnectionKind> kinds;
  Result<QList<ConnectionKind>> activeKinds() override { return kinds; }
  void emitChange(QList<ConnectionKind> now) {
    kinds = now;
    emit changed(now);
  }
};

// One test's platform: a fresh data root, downloads and documents folder, the memory key
// store, the recording channel and the fake connectivity, wired into an
// AppContext whose channels load the fake core.
struct TestPlatform {
  QTemporaryDir dir;
  std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
  std::shared_ptr<RecordingChannel> launcher = std::make_shared<RecordingChannel>();
  std::shared_ptr<FakeConnectivity> connectivity = std::make_shared<FakeConnectivity>();
  std::shared_ptr<PlatformBridge> platform;
  std::shared_ptr<AppContext> context;
  // Added to the context's monotonic clock: a test steps over the lock's waits.
  std::shared_ptr<MonoTime> clockShift = std::make_shared<MonoTime>(0);

  TestPlatform();
  // A live app state of instance `id` on this platform's context.
  std::unique_ptr<AppState> appState(const QString& id = "default") const;
  QString dataRoot() const { return dir.path() + "/data"; }
  QString downloads() const { return dir.path() + "/downloads"; }
  // The application documents folder (not created).
  QString documents() const { return dir.path() + "/documents"; }
  // The application's temporary folder (not created).
  QString temp() const { return dir.path() + "/tmp"; }
  // The application's config folder (not created).
  QString config() const { return dir.path() + "/config"; }
};

}  // namespace brimsel::testing
