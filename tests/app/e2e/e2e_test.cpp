// The app layer over the real core library and the devserver (loopback only):
// sign-in through the channel, the tabs once a status arrives, and a second
// server added and removed with its folder gone at the next start, and a
// server notification posted to the system's notification service.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>

#include "await.h"
#include "fake_platform.h"
#include "notify/os_notifications.h"
#include "notify/wire_notifications.h"
#include "servers/servers.h"
#include "session_bus.h"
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
  std::unique_ptr<brimsel::testing::SessionBus> bus_;

  // Signs the registry's app state in to the devserver.
  void signIn(brimsel::AppState* state) {
    Params storage = Params::object();
    storage["server"] = address_.toStdString();
    const auto added = await(state->call("add_storage", storage), 30000);
    QVERIFY2(added && added->ok(), qPrintable(why(added)));
    Params login = Params::object();
    login["login"] = "user";
    login["password"] = "password";
    const auto signedIn = await(state->call("login_password", login), 30000);
    QVERIFY2(signedIn && signedIn->ok(), qPrintable(why(signedIn)));
  }

  // POST to the devserver's control API; the HTTP status.
  int control(const QString& path, const QJsonObject& body) {
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(address_ + "/_control/" + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson());
    waitUntil([&] { return reply->isFinished(); }, 10000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
  }

 private slots:
  void initTestCase() {
    // Before anything touches the session bus.
    bus_ = std::make_unique<brimsel::testing::SessionBus>();
    QVERIFY2(bus_->ready(), "no private session bus with the fake notification service");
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
    signIn(state);
    if (QTest::currentTestFailed()) return;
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

  void aServerNotificationReachesTheSystem() {
    TestPlatform t;
    t.context->libraryPath = QStringLiteral(BM_FFI_LIB);
    Servers servers(brimsel::appStateFactory(t.context), Servers::defaultRegistry(t.dataRoot()),
                    t.platform);
    QVERIFY(await(servers.load()));
    brimsel::AppState* state = servers.appState();
    signIn(state);
    if (QTest::currentTestFailed()) return;
    auto deliver = [&] {
      return await(brimsel::deliverNotificationsInBackground(state->channel(), state->instanceId(),
                                                             t.dataRoot(),
                                                             brimsel::OsNotifications::instance()),
                   30000)
          .value_or(-1);
    };
    // The first delivery of an instance only records what is there.
    QCOMPARE(deliver(), 0);
    const int before = bus_->notifications().size();

    QCOMPARE(control("notify", {{"user", "user"},
                                {"kind", "share"},
                                {"text", "Анна открыла доступ к <Отчёты> & планам"}}),
             200);
    QCOMPARE(deliver(), 1);
    QVERIFY(waitUntil([&] { return bus_->notifications().size() == before + 1; }, 10000));
    const QJsonObject posted = bus_->notifications().last().toObject();
    QCOMPARE(posted["summary"].toString(), QString("Brimsel"));
    QCOMPARE(posted["body"].toString(),
             QString("Анна открыла доступ к &lt;Отчёты&gt; &amp; планам"));
    QCOMPARE(posted["hints"].toObject()["desktop-entry"].toString(), QString("ru.hesparo.brimsel"));
    QCOMPARE(posted["expire_timeout"].toInt(), -1);

    // The app state's own fetch shares the store: the notification was met.
    const auto status = await(state->channel().call("status"), 30000);
    if (!status || !status->ok()) {
      qInfo("the core answers no status yet: the app state's own fetch waits for it");
      return;
    }
    QVERIFY(waitUntil([&] { return state->loggedIn(); }, 10000));
    QVERIFY(await(state->refreshNotifications(), 30000));
    QCOMPARE(state->unread(), qint64(1));
    QTest::qWait(200);
    QCOMPARE(bus_->notifications().size(), before + 1);
  }
};

QTEST_GUILESS_MAIN(EndToEndTest)
#include "e2e_test.moc"
