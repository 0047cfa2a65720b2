// The web-view child program: the web engine starts its child processes
// through it, and it hands its command line on unchanged.
#include "platform/aurorawebview.h"

int main(int argc, char** argv) {
  return Aurora::WebView::WebEngineContext::StartSubprocess(argc, argv);
}
