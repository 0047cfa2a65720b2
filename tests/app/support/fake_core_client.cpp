/*
 * Steers the fake core from the tests by sending it JSON commands through its C interface. The
 * public operations go through fake(), which marks the request, calls the library and unpacks the
 * reply. The replies and the request log live in the library, not in this class, so they are
 * shared by its users in the process.
 */
#include "fake_core_client.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace brimsel::testing {

QString FakeCore::libraryPath() { return QStringLiteral(BM_FAKE_CORE_LIB); }

QString FakeCore::scenarioPath(const QString& name) {
  return QStringLiteral(BM_APP_TEST_DIR) + "/fake_core/scenarios/" + name + ".json";
}

FakeCore::FakeCore() {
  // Loading a library that is already loaded gives the same copy, so replies set here are the ones
  // the channel meets.
  void* handle = dlopen(BM_FAKE_CORE_LIB, RTLD_NOW | RTLD_LOCAL);
  if (!handle) std::abort();
  call_ = reinterpret_cast<bm_call_fn>(dlsym(handle, "bm_call"));
  free_ = reinterpret_cast<bm_free_fn>(dlsym(handle, "bm_free"));
  reset();
}

nlohmann::json FakeCore::fake(nlohmann::json request) {
  request["cmd"] = "_fake";
  char* reply = call_(request.dump().c_str());
  nlohmann::json parsed = nlohmann::json::parse(reply);
  // The reply belongs to the library and goes back through its own free function, after parsing
  // has copied what is needed.
  free_(reply);
  // A refused operation throws, so a scenario that fails to load stops the test at once.
  if (!parsed.value("ok", false)) throw std::runtime_error(parsed.dump());
  return parsed.value("result", nlohmann::json::object());
}

void FakeCore::reset() { fake({{"op", "reset"}}); }

void FakeCore::load(const QString& scenarioName) {
  fake({{"op", "load"}, {"path", scenarioPath(scenarioName).toStdString()}});
}

void FakeCore::load(const nlohmann::json& scenario) {
  fake({{"op", "load"}, {"scenario", scenario}});
}

void FakeCore::set(const std::string& key, const nlohmann::json& reply) {
  fake({{"op", "set"}, {"key", key}, {"reply", reply}});
}

void FakeCore::clear() { fake({{"op", "clear"}}); }
void FakeCore::release() { fake({{"op", "release"}}); }

std::vector<std::string> FakeCore::requests() {
  return fake({{"op", "log"}})["requests"].get<std::vector<std::string>>();
}

std::vector<std::string> FakeCore::requests(const std::string& command) {
  std::vector<std::string> matching;
  for (const std::string& text : requests()) {
    // Compares the parsed command, so the same name elsewhere in a request does not match.
    if (nlohmann::json::parse(text).value("cmd", "") == command) matching.push_back(text);
  }
  return matching;
}

nlohmann::json FakeCore::starts() { return fake({{"op", "log"}})["starts"]; }

}  // namespace brimsel::testing
