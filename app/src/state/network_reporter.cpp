#include "state/network_reporter.h"

namespace brimsel {

bool NetworkReporter::currentMetered() const {
  Result<QList<ConnectionKind>> kinds = connectivity_->activeKinds();
  return kinds && meteredOf(kinds.value());
}

QCoro::Task<> NetworkReporter::report(FfiChannel channel, bool metered) {
  Params params = Params::object();
  params["metered"] = metered;
  const QString cmdNetworkSet = QStringLiteral("network_set");
  Result<Json> ignored = co_await channel.call(cmdNetworkSet, std::move(params));
  (void)ignored;
}

QCoro::Task<> NetworkReporter::start(FfiChannel channel) {
  auto self = shared_from_this();  // the frame keeps the reporter while it reports
  const bool metered = currentMetered();
  co_await report(channel, metered);
  if (subscription_) co_return;
  // The connection holds the reporter for the rest of the process.
  subscription_ = QObject::connect(
      connectivity_.get(), &Connectivity::changed, connectivity_.get(),
      [self, channel](QList<ConnectionKind> kinds) { report(channel, meteredOf(kinds)); });
}

}  // namespace brimsel
