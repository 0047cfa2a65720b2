#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>
#include <optional>

#include "base/result.h"

namespace brimsel {

class PlatformBridge;

// The app code's record in the platform's secure storage: reading gives the
// stored text or none; writing none deletes it. A copy shares the store.
class PinVault {
 public:
  explicit PinVault(std::shared_ptr<PlatformBridge> platform) : platform_(std::move(platform)) {}

  QCoro::Task<Result<std::optional<QString>>> read() const;
  QCoro::Task<Result<void>> write(std::optional<QString> text) const;

 private:
  std::shared_ptr<PlatformBridge> platform_;
};

}  // namespace brimsel
