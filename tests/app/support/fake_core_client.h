#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bm_core_ffi.h"

namespace brimsel::testing {

// Talks to libbm_fake_core.so directly (the same library the channel under
// test loads), through its "_fake" command: scenarios, replies and the log of
// requests as the fake received them.
class FakeCore {
 public:
  FakeCore();  // loads the library at BM_FAKE_CORE_LIB and resets it

  static QString libraryPath();
  static QString scenarioPath(const QString& name);  // tests/app/fake_core/scenarios/<name>.json

  void reset();
  void load(const QString& scenarioName);
  void load(const nlohmann::json& scenario);
  // `key` is a command, "command|arg=value" or "start".
  void set(const std::string& key, const nlohmann::json& reply);
  void clear();
  void release();
  std::vector<std::string> requests();
  // Requests of one command only.
  std::vector<std::string> requests(const std::string& command);
  nlohmann::json starts();

 private:
  nlohmann::json fake(nlohmann::json request);
  bm_call_fn call_ = nullptr;
  bm_free_fn free_ = nullptr;
};

}  // namespace brimsel::testing
