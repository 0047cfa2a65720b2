#include "frame/default_hooks.h"

#include "account/branding.h"
#include "loops/storage_loop.h"
#include "telemetry/telemetry_queue.h"

namespace bm {

ServiceHooks default_service_hooks() {
  // The sync pairs and the local drive are not built
  // yet, so the start skips their steps; each module sets its slot here when
  // it lands.
  ServiceHooks hooks;
  hooks.telemetry_queue = [](const std::filesystem::path& file) {
    return std::make_shared<telemetry::TelemetryQueue>(file);
  };
  hooks.refresh_branding = &branding_at_bring_up;
  hooks.spawn_storage_loops = &loops::spawn_storage_loops;
  return hooks;
}

}  // namespace bm
