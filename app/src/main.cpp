#include <QGuiApplication>
#include <QQuickStyle>
#include <cstdio>
#include <cstdlib>

#include "shell/app_start.h"
#include "shell/register_types.h"

int main(int argc, char** argv) {
  QGuiApplication::setOrganizationName(QStringLiteral("ru.hesparo"));
  QGuiApplication::setApplicationName(QStringLiteral("brimsel"));
  QGuiApplication application(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  brimsel::registerAppTypes();

  auto context = brimsel::systemContext();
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
