#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariant>
#include <optional>

#include "base/result.h"

namespace brimsel {

// A method channel from the app to the launcher (standard method-call
// encoding). An answer of none means either no answer or no handler on the
// other side; any other failure of the channel is a failed Result.
class MethodChannel {
 public:
  virtual ~MethodChannel() = default;
  virtual QCoro::Task<Result<std::optional<QVariant>>> invoke(QString method,
                                                              QVariant arguments) = 0;
};

// The channel "ru.hesparo.brimsel/core" as it stands on this platform: no
// program answers it, so every call has no handler.
class UnansweredChannel : public MethodChannel {
 public:
  QCoro::Task<Result<std::optional<QVariant>>> invoke(QString method, QVariant arguments) override;
};

}  // namespace brimsel
