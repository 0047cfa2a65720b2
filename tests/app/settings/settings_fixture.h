#pragma once

#include <QFile>
#include <memory>
#include <nlohmann/json.hpp>

#include "await.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "state/app_state.h"

namespace brimsel::testing {

// The status of the Settings scenario, which a test changes before it is
// answered.
inline nlohmann::json settingsStatus() {
  QFile file(FakeCore::scenarioPath("settings"));
  file.open(QIODevice::ReadOnly);
  return nlohmann::json::parse(file.readAll().toStdString())["replies"]["status"]["result"];
}

inline nlohmann::json okReply(nlohmann::json result) {
  return {{"ok", true}, {"result", std::move(result)}};
}

// The last request of `command` without its instance, as compact JSON.
inline std::string lastRequest(FakeCore& fake, const std::string& command) {
  const auto all = fake.requests(command);
  if (all.empty()) return {};
  auto request = nlohmann::ordered_json::parse(all.back());
  request.erase("instance");
  return request.dump();
}

// A live state of `t` after one poll answered with `status`.
inline std::unique_ptr<AppState> polledState(FakeCore& fake, TestPlatform& t,
                                             const nlohmann::json& status) {
  fake.set("status", okReply(status));
  auto state = t.appState();
  await(state->refresh());
  return state;
}

}  // namespace brimsel::testing
