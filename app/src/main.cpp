#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "shell/entry_points.h"

// The app as a plain desktop program; on the device the launcher's UI engine
// runs the same entry points.
int main(int argc, char** argv) {
  QGuiApplication::setOrganizationName(QStringLiteral("ru.hesparo"));
  QGuiApplication::setApplicationName(QStringLiteral("brimsel"));
  brimsel::prepareProcess();
  QGuiApplication application(argc, argv);
  brimsel::runMainEntry();
  const int code = QGuiApplication::exec();
  // Core calls may still be blocked in their workers; the process ends
  // without waiting for them.
  std::fflush(nullptr);
  std::_Exit(code);
}
