#pragma once

#include "platform/key_store.h"

namespace brimsel {

// Keys in the desktop's secret service, under the service name
// "ru.hesparo.brimsel".
class SecretServiceKeyStore : public KeyStore {
 public:
  QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
  QCoro::Task<Result<void>> write(QString key, QString value) override;
  QCoro::Task<Result<void>> remove(QString key) override;
};

}  // namespace brimsel
