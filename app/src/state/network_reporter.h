#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "core/ffi_channel.h"
#include "state/connectivity.h"

namespace brimsel {

// Tells the core whether the device's network is metered: once at start and
// after every change of the active connections. Reports go out as
// `network_set` without a poll; their failures are ignored. The subscription
// is never cancelled, so a started reporter outlives its app state.
class NetworkReporter : public std::enable_shared_from_this<NetworkReporter> {
 public:
  explicit NetworkReporter(std::shared_ptr<Connectivity> connectivity)
      : connectivity_(std::move(connectivity)) {}

  QCoro::Task<> start(FfiChannel channel);
  // True when the current connection is metered; false when the platform cannot tell.
  bool currentMetered() const;
  bool subscribed() const { return subscription_.has_value(); }

 private:
  static QCoro::Task<> report(FfiChannel channel, bool metered);

  std::shared_ptr<Connectivity> connectivity_;
  std::optional<QMetaObject::Connection> subscription_;
};

}  // namespace brimsel
