// The launcher: prepares the web view, loads the UI embedder from the
// bundle, creates the Qt application, starts the share receiver, registers
// the plug-ins and runs the app layer inside the engine until it ends.
#include <cstdio>

#include "engine_app.h"
#include "platform/webview_plugin.h"
#include "share_receiver.h"

namespace {

constexpr const char kWebViewSubprocess[] =
    "/usr/libexec/ru.hesparo.brimsel/ru.hesparo.brimsel.webview-subprocess";

class BrimselApp : public aurora::EngineApp {
 public:
  using EngineApp::EngineApp;

  void OnQtInit(int& argc, char** argv, const char* organization,
                const char* application) override {
    EngineApp::OnQtInit(argc, argv, organization, application);
    BmShareReceiverStart();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!WebViewPluginSetupProcess(argc, argv, kWebViewSubprocess)) {
    std::fflush(nullptr);
    return 1;
  }
  WebViewPluginSetupCrypto();
  int result = 0;
  {
    BrimselApp app(argc, argv);
    result = app.exec("", 0, 0);
  }
  std::fflush(nullptr);
  return result;
}
