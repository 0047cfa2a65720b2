// The control calls that report to GoogleTest, apart from the rest of the
// devserver fixture, which the benchmarks build in without linking it.

#include <gtest/gtest.h>

#include "core/support/devserver_fixture.h"

namespace bm::test {

nlohmann::json Control::call(const std::string& method, const std::string& path,
                             const nlohmann::json& body) const {
  auto answer = send(method, path, body);
  if (answer.status == 0) {
    ADD_FAILURE() << "control " << method << " " << path << ": no answer";
    return nullptr;
  }
  if (answer.status < 200 || answer.status > 299) {
    ADD_FAILURE() << "control " << method << " " << path << ": HTTP " << answer.status << " "
                  << answer.body;
  }
  auto value = answer.json();
  return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

void Control::script(const std::string& method, const std::string& path,
                     nlohmann::json answer) const {
  answer["method"] = method;
  answer["path"] = path;
  (void)call("POST", "/script", answer);
}

}  // namespace bm::test
