#pragma once

#include "embedder_api.h"

namespace aurora {

// Registers the twelve platform plug-ins with the engine's context, in their
// fixed order.
void RegisterGeneratedPlugins(EmbedderPluginContext context);

}  // namespace aurora
