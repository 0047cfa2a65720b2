#pragma once
// The server registry of the end to end tests: the real core library on the
// test platform, polled every 300 ms.
#include <memory>

#include "await.h"
#include "fake_platform.h"
#include "servers/servers.h"
#include "shell/app_start.h"
#include "state/app_state.h"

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

// Signs `state` in to the devserver at `address` as its user; false when a
// step failed.
inline bool signInToDevserver(AppState* state, const QString& address) {
  Params storage = Params::object();
  storage["server"] = address.toStdString();
  const auto added = await(state->call("add_storage", storage), 30000);
  if (!added || !added->ok()) return false;
  Params login = Params::object();
  login["login"] = "user";
  login["password"] = "password";
  const auto in = await(state->call("login_password", login), 30000);
  return in && in->ok();
}

// A fresh registry signed in to the devserver at `address` as "user"; its
// app state, or null (with `servers` holding whatever was made).
inline AppState* signedInServers(TestPlatform& t, const QString& library, const QString& address,
                                 std::unique_ptr<Servers>& servers) {
  servers = realCoreServers(t, library);
  if (!servers) return nullptr;
  AppState* state = servers->appState();
  return signInToDevserver(state, address) ? state : nullptr;
}

}  // namespace brimsel::testing
