#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "platform/key_store.h"

namespace brimsel {

// The app's key store over two stores: the secret service, used whenever it
// answers, and the file beside it, used otherwise. A key is looked for in
// both, and the store that holds it keeps being used, so a key never seems
// lost because the secret service answers in one session and not in another:
//   1. The secret service answers and holds the key: it is used.
//   2. Only the file holds it: it is used; while the secret service answers it
//      is copied there, and removed from the file only after the service read
//      the same text back (a copy that fails leaves the file as it was).
//   3. The key lives in the secret service (the file keeps a mark of that) and
//      the service does not answer: reading fails, so no caller mints a new
//      key over the one it cannot reach.
//   4. The service answers but fails to read: the file's copy, when there is
//      one, is used; without one the service's failure is passed on.
// A write goes to the secret service when it answers and takes it (marking
// that in the file), else to the file. `answers` asks without blocking
// whether the secret service answers now. UI thread.
class MigratingKeyStore : public KeyStore {
 public:
  using Probe = std::function<QCoro::Task<bool>()>;

  MigratingKeyStore(std::shared_ptr<KeyStore> service, std::shared_ptr<KeyStore> file,
                    Probe answers);

  QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
  QCoro::Task<Result<void>> write(QString key, QString value) override;
  QCoro::Task<Result<void>> remove(QString key) override;

  // The file's entry that marks `key` as kept in the secret service.
  static QString serviceMark(const QString& key);

 private:
  QCoro::Task<> moveToService(QString key, QString value);

  std::shared_ptr<KeyStore> service_;
  std::shared_ptr<KeyStore> file_;
  Probe answers_;
};

}  // namespace brimsel
