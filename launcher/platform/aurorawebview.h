#pragma once
// The platform's WebView library: the side of the web engine that runs its
// child processes.

namespace Aurora::WebView {

class WebEngineContext {
 public:
  // Runs one child process of the web engine from the command line the
  // engine made; returns its exit status. The command line goes to the
  // engine's own child program unchanged, which replaces this process.
  static int StartSubprocess(int argc, char** argv);
};

}  // namespace Aurora::WebView
