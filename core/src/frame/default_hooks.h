#pragma once

#include "instance/service_hooks.h"

namespace bm {

// The hooks of this build: every slot whose module is built, filled. The
// frame hands them to each instance it starts; the modules they call stand
// above the instance, so only this top layer can name them all.
ServiceHooks default_service_hooks();

}  // namespace bm
