/*
 * Turns a version list into generic JSON through Version's field table.
 */
#include "api/file_version.h"

namespace bm::api {

nlohmann::json versions_to_value(const std::vector<Version>& versions) {
  return json::to_value(versions);
}

}  // namespace bm::api
