// The web sign-in sheet in a real web view (under xvfb-run): a local page
// server whose pages end at the callback scheme by a 302 and by a script, and
// a page that cannot be loaded.
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtWebEngine/QtWebEngine>

#include "await.h"
#include "shell/language.h"
#include "shell/register_types.h"
#include "ui/prompt.h"
#include "webauth/callback_scheme.h"
#include "webauth/web_sheet_source.h"

using brimsel::Prompt;
using brimsel::testing::waitUntil;

namespace {

// Answers "/redirect" with a 302 to the callback, "/script" with a page that
// moves there by script, anything else with a sign-in page.
class PageServer : public QTcpServer {
 public:
  PageServer() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          const QByteArray request = socket->readAll();
          const QByteArray path = request.split(' ').value(1);
          QByteArray answer;
          if (path.startsWith("/redirect")) {
            answer =
                "HTTP/1.1 302 Found\r\nLocation: BRIMSEL://auth?code=R%2F1&state=s\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n";
          } else {
            const QByteArray body =
                path.startsWith("/script")
                    ? "<html><body><script>setTimeout(function(){location.href="
                      "'brimsel://auth?code=S2&state=s'},50)</script></body></html>"
                    : "<html><head><title>Sign in</title></head><body>Sign in</body></html>";
            answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
          }
          socket->write(answer);
          socket->disconnectFromHost();
        });
      }
    });
    listen(QHostAddress::LocalHost, 0);
  }
  QString url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
  }
};

}  // namespace

class SheetViewTest : public QObject {
  Q_OBJECT

  PageServer pages_;
  QQmlEngine* engine_ = nullptr;
  brimsel::Language* language_ = nullptr;

  // Opens the sheet for `url` and gives what the prompt was answered with,
  // or none when it was dismissed or nothing came in time.
  std::optional<QVariant> run(const QString& url, int answers = 1) {
    Prompt prompt;
    QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/qml/login/WebSignInSheet.qml")));
    QQuickWindow window;
    window.resize(400, 700);
    std::optional<QVariant> answer;
    int count = 0;
    connect(&prompt, &Prompt::activeChanged, &prompt, [&] {
      if (!prompt.active()) ++count;
    });
    auto task = prompt.ask(QVariantMap{{"url", url}, {"scheme", "brimsel"}});
    auto* sheet = qobject_cast<QQuickItem*>(component.create());
    [&] { QVERIFY2(sheet, qPrintable(component.errorString())); }();
    if (!sheet) return std::nullopt;
    sheet->setParentItem(window.contentItem());
    sheet->setSize(QSizeF(400, 700));
    sheet->setProperty("prompt", QVariant::fromValue<QObject*>(&prompt));
    window.show();
    auto result = brimsel::testing::await(std::move(task), 20000);
    QTest::qWait(300);  // later reports of the same callback change nothing
    delete sheet;
    if (!result || count != answers) return std::nullopt;
    return *result;
  }

 private slots:
  void initTestCase() {
    QVERIFY(pages_.isListening());
    engine_ = new QQmlEngine(this);
    language_ = new brimsel::Language(engine_, QStringList{"en"}, engine_);
    engine_->rootContext()->setContextProperty("appLanguage", language_);
  }

  void aRedirectByTheServerIsTakenOnceAndUnchanged() {
    const auto answer = run(pages_.url("/redirect"));
    QVERIFY(answer && answer->isValid());
    // The scheme's case is the web engine's; the rest is as the server sent it.
    QCOMPARE(answer->toString().toLower(), QString("brimsel://auth?code=r%2f1&state=s"));
    QVERIFY(answer->toString().endsWith("code=R%2F1&state=s"));
  }

  void theWebEnginesChildrenRunThroughTheChildProgram() {
    QVERIFY(run(pages_.url("/redirect")));
    // The child program handed each command line to the engine's own
    // program, here a script that notes it first.
    QFile started(qEnvironmentVariable("BM_TEST_STARTED"));
    QVERIFY(started.open(QIODevice::ReadOnly));
    QVERIFY(started.readAll().contains("--type=zygote"));
  }

  void aRedirectByScriptIsTaken() {
    const auto answer = run(pages_.url("/script"));
    QVERIFY(answer && answer->isValid());
    QVERIFY(answer->toString().endsWith("auth?code=S2&state=s"));
  }
};

int main(int argc, char** argv) {
  // The sandbox needs a user namespace; the web engine's children run without it.
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // The web engine starts its children through the app's web-view child
  // program, which runs a script that notes each command line and goes on
  // to the engine's own program.
  qputenv("QTWEBENGINEPROCESS_PATH", BM_WEBVIEW_CHILD);
  QTemporaryDir helper;
  const QString noting = helper.filePath("noting-engine");
  QFile script(noting);
  if (script.open(QIODevice::WriteOnly)) {
    script.write("#!/bin/sh\necho \"$@\" >>\"$BM_TEST_STARTED\"\nexec " QT_LIBEXEC_WEBENGINE
                 " \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  qputenv("BM_WEBENGINE_PROCESS", noting.toUtf8());
  qputenv("BM_TEST_STARTED", helper.filePath("started").toUtf8());
  brimsel::registerCallbackScheme();
  QtWebEngine::initialize();
  QGuiApplication app(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  brimsel::registerAppTypes();
  brimsel::setCallbackSource(brimsel::installCallbackScheme(&app));
  SheetViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "sheet_view_screens_test.moc"
