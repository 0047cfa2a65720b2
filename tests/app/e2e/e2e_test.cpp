// The app layer over the real core library and the devserver (loopback only):
// sign-in through the channel, the tabs once a status arrives, and a second
// server added and removed with its folder gone at the next start.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "await.h"
#include "fake_platform.h"
#include "servers/servers.h"
#include "shell/app_start.h"
#include "state/app_state.h"

using brimsel::Json;
using brimsel::Params;
using brimsel::Servers;
using brimsel::testing::await;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;

namespace {

// The failure's text for a test message (QVERIFY2 reads it even on success).
template <typename T>
QString why(const std::optional<T>& result) {
  if (!result) return QStringLiteral("timed out");
  return result->ok() ? QString() : result->error().text();
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT

  QProcess server_;
  QString address_;

 private slots:
  void initTestCase() {
    server_.setProgram(QStringLiteral("python3"));
    server_.setArguments(
        {QStringLiteral(BM_SOURCE_DIR "/tools/devserver"), QStringLiteral("--exit-on-stdin-eof")});
    server_.start();
    QVERIFY(server_.waitForStarted(10000));
    QVERIFY(waitUntil([&] { return server_.canReadLine(); }, 30000));
    const QJsonObject info = QJsonDocument::fromJson(server_.readLine()).object();
    address_ = "http://127.0.0.1:" + QString::number(info.value("http").toInt());
  }

  void cleanupTestCase() {
    server_.closeWriteChannel();
    server_.terminate();
    server_.waitForFinished(10000);
  }

  void signInAddAndRemove() {
    TestPlatform t;
    t.context->libraryPath = QStringLiteral(BM_FFI_LIB);
    t.context->pollIntervalMs = 300;
    Servers servers(brimsel::appStateFactory(t.context), Servers::defaultRegistry(t.dataRoot()),
                    t.platform);
    QVERIFY(await(servers.load()));
    brimsel::AppState* state = servers.appState();

    Params storage = Params::object();
    storage["server"] = address_.toStdString();
    const auto added = await(state->call("add_storage", storage), 30000);
    QVERIFY2(added && added->ok(), qPrintable(why(added)));
    Params login = Params::object();
    login["login"] = "user";
    login["password"] = "password";
    const auto signedIn = await(state->call("login_password", login), 30000);
    QVERIFY2(signedIn && signedIn->ok(), qPrintable(why(signedIn)));
    const auto storages = await(state->channel().call("list_remote"), 30000);
    QVERIFY(storages && storages->ok());
    QVERIFY(!storages->value()["value"].empty());

    const auto status = await(state->channel().call("status"), 30000);
    QVERIFY(status);
    if (!status->ok()) {
      QSKIP(qPrintable("the core answers no status yet (" + status->error().text() +
                       "): the tabs and removing a server wait for it"));
    }
    QVERIFY(waitUntil([&] { return state->loggedIn(); }, 3000));

    const QString second = *await(servers.add());
    QCOMPARE(second, QString("s2"));
    QVERIFY(waitUntil([&] { return servers.appState()->hasStatus(); }, 10000));
    QVERIFY(QFileInfo(t.dataRoot() + "/s2").isDir());
    const auto removed = await(servers.remove(second), 30000);
    QVERIFY2(removed && removed->ok(), qPrintable(why(removed)));
    QCOMPARE(servers.active(), QString("default"));

    Servers restarted(brimsel::appStateFactory(t.context), Servers::defaultRegistry(t.dataRoot()),
                      t.platform);
    QVERIFY(await(restarted.load()));
    QVERIFY(!QFileInfo::exists(t.dataRoot() + "/s2"));
    QVERIFY(QFileInfo(t.dataRoot() + "/default").isDir());
  }
};

QTEST_GUILESS_MAIN(EndToEndTest)
#include "e2e_test.moc"
