#include "service/service_hooks.h"

namespace bm {

ServiceHooks default_service_hooks() {
  // Every slot is still empty: the telemetry queue, the sync pairs, the local
  // drive, the branding refresh and the storage loops are not built yet, so
  // the start skips their steps. Each module sets its slot here when it lands.
  return ServiceHooks{};
}

}  // namespace bm
