/*
 * Routes arriving app links to the app state the registry holds at that moment, where a pairing
 * link is kept as pending.
 */
#include "servers/pair_links.h"

#include "servers/servers.h"
#include "state/app_state.h"
#include "state/pending_pair_link.h"

namespace brimsel {

void PairLinks::listen(Servers* servers) {
  if (listening_ || !source_) return;
  listening_ = true;
  QPointer<Servers> registry(servers);
  // The registry is also the connection's context, so Qt disconnects the lambda when it is
  // destroyed.
  QObject::connect(source_, &AppLinkSource::linkArrived, servers, [registry](const QUrl& link) {
    if (registry) handle(registry->appState(), link);
  });
}

void PairLinks::handle(AppState* state, const QUrl& link) {
  if (!state) return;
  if (link.scheme() != QLatin1String("brimsel") || link.host() != QLatin1String("pair")) return;
  state->pairLink()->set(link);
}

}  // namespace brimsel
