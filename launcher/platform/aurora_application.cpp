#include "platform/aurora_application.h"

#include <QGuiApplication>

namespace Aurora::Application {

QGuiApplication* application(int& argc, char** argv) {
  if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    return existing;
  }
  // Never destroyed: the application ends with the process.
  return new QGuiApplication(argc, argv);
}

}  // namespace Aurora::Application
