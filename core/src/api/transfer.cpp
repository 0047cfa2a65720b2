#include "api/transfer.h"

namespace bm::api {

bool range_holds(const ByteRange& range, uint64_t offset, uint64_t length) {
  // Written without offset + length, which may not fit.
  return range.start <= offset && offset <= range.end && length <= range.end - offset;
}

void add_on_conflict(nlohmann::json& body, OnConflict choice) {
  body["on_conflict"] = json::to_value(choice);
}

}  // namespace bm::api
