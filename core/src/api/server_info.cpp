/*
 * Turns sign-in methods into generic JSON through LoginMethod's field table.
 */
#include "api/server_info.h"

namespace bm::api {

nlohmann::json login_methods_to_value(const std::vector<LoginMethod>& methods) {
  return json::to_value(methods);
}

}  // namespace bm::api
