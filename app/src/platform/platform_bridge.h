#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "platform/key_store.h"
#include "platform/method_channel.h"

namespace brimsel {

// Where the platform keeps the app's folders; an empty text means the
// platform gives none.
struct AppFolders {
  QString dataRoot;   // the application support folder; servers.json and the core's data
  QString downloads;  // the device's Downloads folder
  QString documents;  // the application documents folder; folders kept on the device
  QString temp;       // the application's temporary folder; files opened and thumbnails
  QString config;     // the application's config folder; the key file and the lock's memory
};

// The app's calls to the platform: the data root, the master key, the
// launcher's file-provider and device-name methods, and saving into Downloads.
// Every seam (key store, method channel, folders) is given at construction so
// that tests can replace it. Used from the UI thread.
class PlatformBridge {
 public:
  PlatformBridge(AppFolders folders, std::shared_ptr<KeyStore> keys,
                 std::shared_ptr<MethodChannel> core);

  // The folders of a process started on this device (Qt's standard locations
  // for organisation "ru.hesparo" and application "brimsel").
  static AppFolders systemFolders();

  Result<QString> dataRoot() const;
  // The application documents folder, where folders kept on the device live.
  Result<QString> documents() const;
  // The device's Downloads folder.
  Result<QString> downloads() const;
  // The application's temporary folder, where downloaded files to open and
  // thumbnails are kept.
  Result<QString> temp() const;
  // The application's config folder, where the key file lies when no secret
  // service answers and the app lock keeps what the last policy asked.
  Result<QString> config() const;
  QCoro::Task<Result<QString>> masterKey();
  KeyStore& keys() { return *keys_; }

  // The device's name from the launcher, or none.
  QCoro::Task<Result<std::optional<QString>>> deviceName();
  // Registers (logged in) or unregisters the instance as a file provider; the
  // launcher's text answer is passed back only when unregistering.
  QCoro::Task<Result<std::optional<QString>>> fileProviderRegister(QString instance, bool loggedIn,
                                                                   std::optional<QString> title);
  QCoro::Task<Result<void>> fileProviderSignal(QString instance);
  // Copies a local file into "<Downloads>/Brimsel" under `name` taken as one
  // path part (`safePathPart`), replacing a file of that name only once the
  // whole copy is written (a failed copy leaves it as it was); answers
  // "downloads".
  Result<QString> saveToAuroraDownloads(const QString& path, const QString& name) const;

 private:
  AppFolders folders_;
  std::shared_ptr<KeyStore> keys_;
  std::shared_ptr<MethodChannel> core_;
};

}  // namespace brimsel
