#include "platform/aurorawebview.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef BM_WEBENGINE_PROCESS
#define BM_WEBENGINE_PROCESS "/usr/lib/x86_64-linux-gnu/qt5/libexec/QtWebEngineProcess"
#endif

namespace Aurora::WebView {

int WebEngineContext::StartSubprocess(int argc, char** argv) {
  if (argc < 1 || !argv) return 1;
  // BM_WEBENGINE_PROCESS names another child program in tests.
  const char* program = std::getenv("BM_WEBENGINE_PROCESS");
  if (!program || !*program) program = BM_WEBENGINE_PROCESS;
  // The engine's sandbox refuses to start as root.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  ::execv(program, argv);
  std::fprintf(stderr, "webview: %s: %s\n", program, std::strerror(errno));
  return 127;
}

}  // namespace Aurora::WebView
