#pragma once
// The native halves of the platform plug-ins: one shared library each, with
// one registration function that names the plug-in to the engine's context.
#include "embedder_api.h"

extern "C" {
void AppLinksPluginRegister(EmbedderPluginContext context);
void WindowManagerPluginRegister(EmbedderPluginContext context);
void CameraPluginRegister(EmbedderPluginContext context);  // with QR-code search
void ConnectivityPluginRegister(EmbedderPluginContext context);
void FileSelectorPluginRegister(EmbedderPluginContext context);
void SecureStoragePluginRegister(EmbedderPluginContext context);
void FileOpenerPluginRegister(EmbedderPluginContext context);
void PackageInfoPluginRegister(EmbedderPluginContext context);
void AppDirectoriesPluginRegister(EmbedderPluginContext context);
void PdfRenderPluginRegister(EmbedderPluginContext context);
void UrlLauncherPluginRegister(EmbedderPluginContext context);
void WebViewPluginRegister(EmbedderPluginContext context);
}
