#pragma once
// The server registry of the end to end tests: the real core library on the
// test platform, polled every 300 ms.
#include <memory>

#include "await.h"
#include "fake_platform.h"
#include "servers/servers.h"
#include "shell/app_start.h"

namespace brimsel::testing {

// A fresh registry over the core library at `library`, loaded; null when it
// did not load.
inline std::unique_ptr<Servers> realCoreServers(TestPlatform& t, const QString& library) {
  t.context->libraryPath = library;
  t.context->pollIntervalMs = 300;
  auto servers = std::make_unique<Servers>(appStateFactory(t.context),
                                           Servers::defaultRegistry(t.dataRoot()), t.platform);
  if (!await(servers->load())) return nullptr;
  return servers;
}

}  // namespace brimsel::testing
