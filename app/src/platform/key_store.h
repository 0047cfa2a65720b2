#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>
#include <optional>

#include "base/result.h"

namespace brimsel {

// The platform's secure storage of small texts by key. Used from the UI thread
// only; every operation completes later.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The text under `key`, or none when no entry exists.
  virtual QCoro::Task<Result<std::optional<QString>>> read(QString key) = 0;
  virtual QCoro::Task<Result<void>> write(QString key, QString value) = 0;
  // Removing an absent entry succeeds.
  virtual QCoro::Task<Result<void>> remove(QString key) = 0;
};

// The secret service when one answers on the session bus, otherwise a file
// readable by the user alone in `configFolder` (the app's config folder, never
// the data root of the core), each key kept in the store that holds it
// (MigratingKeyStore). Asking the bus whether the service answers never blocks.
std::shared_ptr<KeyStore> systemKeyStore(const QString& configFolder);

}  // namespace brimsel
