#pragma once
// The process entries of the web-view plug-in, called first by the launcher.

extern "C" {
// Keeps the command line and the path of the web-view child program for the
// web views made later, and points the web engine at that program
// (QTWEBENGINEPROCESS_PATH). When nothing exists at the path it writes
// "Invalid subprocess path" to standard error and returns false. In a build
// tree BM_DEVICE_ROOT names the folder that stands for the device's root.
bool WebViewPluginSetupProcess(int argc, char** argv, const char* subprocessPath);
// Prepares the plug-in's crypto library once for the process; the web
// engine here needs nothing.
void WebViewPluginSetupCrypto();
}
