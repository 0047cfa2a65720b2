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
  // The engine starts its children through the app's web-view child program,
  // which hands each command line to a script that notes it in
  // BM_TEST_STARTED and goes on to the engine's own program.
  qputenv("QTWEBENGINEPROCESS_PATH", BM_WEBVIEW_CHILD);
  QTemporaryDir helper;
  const QString noting = helper.filePath("noting-engine");
  QFile script(noting);
  if (script.open(QIODevice::WriteOnly)) {
    script.write("#!/bin/sh\necho \"$@\" >>\"$BM_TEST_STARTED\"\nexec " BM_WEBENGINE_PROCESS
                 " \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  qputenv("BM_WEBENGINE_PROCESS", noting.toUtf8());
  qputenv("BM_TEST_STARTED", helper.filePath("started").toUtf8());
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
