#include "web_engine_app.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QtWebEngine/QtWebEngine>
#include <memory>

#include "shell/register_types.h"
#include "webauth/callback_scheme.h"
#include "webauth/web_sheet_source.h"

namespace brimsel::testing {

int runWithWebEngine(int argc, char** argv, QObject* (*makeTest)()) {
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QTemporaryDir helper;
  const QString wrapper = helper.filePath("QtWebEngineProcess");
  QFile script(wrapper);
  if (script.open(QIODevice::WriteOnly)) {
    script.write("#!/bin/sh\nexec " BM_WEBENGINE_PROCESS " --no-sandbox \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("QTWEBENGINE_PROCESS_PATH", wrapper.toUtf8());
  }
  registerCallbackScheme();
  QtWebEngine::initialize();
  QGuiApplication app(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  registerAppTypes();
  setCallbackSource(installCallbackScheme(&app));
  std::unique_ptr<QObject> test(makeTest());
  return QTest::qExec(test.get(), argc, argv);
}

}  // namespace brimsel::testing
