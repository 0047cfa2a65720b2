// One platform plug-in's native half, built once per plug-in with its
// registration function's name and the plug-in's name.
#include "platform/plugins.h"

extern "C" void BM_PLUGIN_FUNCTION(EmbedderPluginContext context) {
  if (context && context->add_plugin) context->add_plugin(context, BM_PLUGIN_NAME);
}
