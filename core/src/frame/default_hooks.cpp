#include "frame/default_hooks.h"

#include "account/branding.h"
#include "instance/service.h"

namespace bm {

ServiceHooks default_service_hooks() {
  // The telemetry queue, the sync pairs and the storage loops are not built
  // yet, so the start skips their steps; each module sets its slot here when
  // it lands.
  ServiceHooks hooks;
  hooks.refresh_branding = &branding_at_bring_up;
  hooks.mount_disk = [](std::shared_ptr<Service> service) { return service->mount_disk(); };
  return hooks;
}

}  // namespace bm
