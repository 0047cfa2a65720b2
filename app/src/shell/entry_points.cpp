#include "shell/entry_points.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <QtWebEngine/QtWebEngine>

#include "shell/app_start.h"
#include "shell/register_types.h"
#include "webauth/callback_scheme.h"
#include "webauth/web_sheet_source.h"

namespace brimsel {
namespace {

bool typesRegistered = false;

void registerOnce() {
  if (typesRegistered) return;
  typesRegistered = true;
  QQuickStyle::setStyle(QStringLiteral("Material"));
  registerAppTypes();
}

}  // namespace

void prepareProcess() {
  // The sign-in sheet's callback scheme and web engine come before the
  // application object.
  registerCallbackScheme();
  QtWebEngine::initialize();
}

void runMainEntry() {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!application) return;
  setCallbackSource(installCallbackScheme(application));
  registerOnce();
  auto context = systemContext();
  context->lifecycle->followApplication();
  // Never destroyed: core calls may still be blocked in their workers when
  // the process ends.
  auto* app = new AppStart;
  app->context = context;
  startApp(*app, 1.0);
}

bool runCoverEntry(const QString& name, const QString& library) {
  if (name != QLatin1String("auroraCover") ||
      !library.startsWith(QLatin1String("package:brimsel/aurora_cover"))) {
    return false;
  }
  registerOnce();
  auto* view = new QQuickView;
  view->setObjectName(QStringLiteral("auroraCoverView"));
  view->setResizeMode(QQuickView::SizeViewToRootObject);
  view->setSource(QUrl(QStringLiteral("qrc:/qml/cover/AuroraCover.qml")));
  view->show();
  return true;
}

}  // namespace brimsel
