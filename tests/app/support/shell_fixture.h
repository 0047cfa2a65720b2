#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>
#include <vector>

#include "fake_core_client.h"
#include "fake_platform.h"

namespace brimsel {
class Language;
class Servers;
}  // namespace brimsel

namespace brimsel::testing {

// What QML tests and screenshot checks use to drive the app over the fake
// core: a fresh registry per scene (its own data root), replies and the log.
class ShellFixture : public QObject {
  Q_OBJECT
 public:
  explicit ShellFixture(QObject* parent = nullptr);
  ~ShellFixture() override;

  // Loads the scenario with `replies` laid over it (key to JSON text), makes
  // a registry on a fresh data root and starts loading it; the registry's app
  // state appears once loaded.
  Q_INVOKABLE QObject* newRegistry(const QString& scenario, const QVariantMap& replies = {});
  // `reply` is JSON text (an envelope or a reply description of the fake).
  Q_INVOKABLE void setReply(const QString& key, const QString& reply);
  // Adds the replies of another scenario file to the loaded one.
  Q_INVOKABLE void addScenario(const QString& scenario);
  Q_INVOKABLE int requestCount(const QString& command);
  // The requests of one command, as JSON texts.
  Q_INVOKABLE QStringList requests(const QString& command);
  Q_INVOKABLE void release();
  // Stores a secret in the last registry's key store, and the text of an app
  // code record (few iterations, so a test unlocks quickly).
  Q_INVOKABLE void setSecret(const QString& key, const QString& value);
  Q_INVOKABLE QString pinRecord(const QString& code, int fails) const;
  // A path in the fixture's own folder, and a square PNG of one colour
  // written there (true when written).
  Q_INVOKABLE QString filePath(const QString& name) const;
  Q_INVOKABLE bool writeImage(const QString& path, const QString& color) const;
  // The temporary folder of the last registry's platform (its thumbnails
  // and opened files).
  Q_INVOKABLE QString tempFolder() const;
  // The last registry's app life cycle ("resumed", "inactive", "hidden",
  // "paused") and a step of its monotonic clock.
  Q_INVOKABLE void setLifecycle(const QString& state);
  Q_INVOKABLE void advanceClock(int ms);
  // The status reply of `scenario` with the organisation's app lock asked
  // for or not, as JSON text.
  Q_INVOKABLE QString lockStatus(const QString& scenario, bool on) const;
  // The app's QML files (paths under app/qml, sorted) and one's text.
  Q_INVOKABLE QStringList qmlFiles() const;
  Q_INVOKABLE QString qmlSource(const QString& path) const;

 private:
  FakeCore fake_;
  QTemporaryDir files_;
  std::vector<std::unique_ptr<TestPlatform>> platforms_;
  std::vector<std::unique_ptr<Servers>> registries_;
};

}  // namespace brimsel::testing
