#include <QGuiApplication>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QtWebEngine/QtWebEngine>
#include <cstdio>
#include <cstdlib>

#include "platform/method_channel.h"
#include "platform/platform_bridge.h"
#include "shell/app_start.h"
#include "shell/register_types.h"
#include "webauth/callback_scheme.h"
#include "webauth/web_sheet_source.h"

int main(int argc, char** argv) {
  QGuiApplication::setOrganizationName(QStringLiteral("ru.hesparo"));
  QGuiApplication::setApplicationName(QStringLiteral("brimsel"));
  // The sign-in sheet's callback scheme and web engine come before the
  // application object.
  brimsel::registerCallbackScheme();
  QtWebEngine::initialize();
  QGuiApplication application(argc, argv);
  brimsel::setCallbackSource(brimsel::installCallbackScheme(&application));
  QQuickStyle::setStyle(QStringLiteral("Material"));
  brimsel::registerAppTypes();

  auto context = std::make_shared<brimsel::AppContext>();
  context->platform = std::make_shared<brimsel::PlatformBridge>(
      brimsel::PlatformBridge::systemFolders(),
      brimsel::systemKeyStore(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)),
      std::make_shared<brimsel::UnansweredChannel>());
  context->connectivity = std::make_shared<brimsel::SystemConnectivity>();
  context->lifecycle->followApplication();

  brimsel::AppStart app;
  app.context = context;
  brimsel::startApp(app, 1.0);
  const int code = QGuiApplication::exec();
  // Core calls may still be blocked in their workers; the process ends
  // without waiting for them.
  std::fflush(nullptr);
  std::_Exit(code);
}
