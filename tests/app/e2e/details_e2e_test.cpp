// The detail pages' backends over the real core library and the devserver
// (loopback only): a comment added and edited, an older version made
// current, and a notification marked read from the notifications page.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>

#include "await.h"
#include "browser_rig.h"
#include "details/comments_page.h"
#include "details/file_info.h"
#include "details/notifications_page.h"
#include "fake_platform.h"
#include "l10n/l.h"
#include "notify/server_notifications.h"
#include "servers/servers.h"
#include "shell/app_start.h"
#include "state/app_state.h"

using brimsel::Json;
using brimsel::Params;
using brimsel::Servers;
using brimsel::testing::await;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;

class DetailsEndToEndTest : public QObject {
  Q_OBJECT

  QProcess server_;
  QString address_;
  std::unique_ptr<brimsel::L> en_ = brimsel::L::lookup("en");

  // POST to the devserver's control API; the answer's JSON (empty on failure).
  QJsonObject control(const QString& path, const QJsonObject& body) {
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(address_ + "/_control/" + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson());
    waitUntil([&] { return reply->isFinished(); }, 10000);
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
  }

  // Seeds the drive with one file of two versions; its id.
  QString seedReport() {
    const QJsonObject made = control(
        "seed",
        QJsonObject{
            {"files",
             QJsonObject{{"Отчёт.txt", QJsonObject{{"versions", QJsonArray{"первая версия",
                                                                           "вторая версия"}}}}}}});
    return made.value("nodes").toObject().value("Отчёт.txt").toString();
  }

  // Signs a fresh registry in to the devserver; its app state, or null.
  brimsel::AppState* signedIn(TestPlatform& t, std::unique_ptr<Servers>& servers) {
    t.context->libraryPath = QStringLiteral(BM_FFI_LIB);
    t.context->pollIntervalMs = 300;
    servers = std::make_unique<Servers>(brimsel::appStateFactory(t.context),
                                        Servers::defaultRegistry(t.dataRoot()), t.platform);
    if (!await(servers->load())) return nullptr;
    brimsel::AppState* state = servers->appState();
    Params storage = Params::object();
    storage["server"] = address_.toStdString();
    const auto added = await(state->call("add_storage", storage), 30000);
    if (!added || !added->ok()) return nullptr;
    Params login = Params::object();
    login["login"] = "user";
    login["password"] = "password";
    const auto in = await(state->call("login_password", login), 30000);
    return in && in->ok() ? state : nullptr;
  }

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

  void addAndEditAComment() {
    const QString id = seedReport();
    QVERIFY(!id.isEmpty());
    TestPlatform t;
    std::unique_ptr<Servers> servers;
    brimsel::AppState* state = signedIn(t, servers);
    QVERIFY(state);
    brimsel::CommentsController comments;
    comments.setCatalogue(en_.get());
    comments.setAppState(state);
    comments.setNodeJson({{"id", id.toStdString()}, {"name", "Отчёт.txt"}});
    QVERIFY(await(comments.loadTask(), 30000));
    QVERIFY2(!comments.hasError(), qPrintable(comments.errorText()));
    QCOMPARE(comments.body(), QString("empty"));
    comments.setText("  Посмотрите второй раздел  ");
    QVERIFY(await(comments.sendTask(), 30000));
    QCOMPARE(comments.rows()->count(), 1);
    QCOMPARE(comments.rows()->rows()[0].value("title").toString(),
             QString("Посмотрите второй раздел"));
    QVERIFY(comments.mine(0));
    QVERIFY(await(comments.editTask(0, "Посмотрите третий раздел"), 30000));
    QCOMPARE(comments.rows()->rows()[0].value("title").toString(),
             QString("Посмотрите третий раздел"));
    // The server keeps the edit: a fresh load reads it back, marked edited.
    QVERIFY(await(comments.loadTask(), 30000));
    QCOMPARE(comments.rows()->count(), 1);
    QCOMPARE(comments.rows()->rows()[0].value("title").toString(),
             QString("Посмотрите третий раздел"));
    QVERIFY(comments.rows()->rows()[0].value("subtitle").toString().endsWith("edited"));
  }

  void restoreAVersion() {
    const QString id = seedReport();
    QVERIFY(!id.isEmpty());
    TestPlatform t;
    std::unique_ptr<Servers> servers;
    brimsel::AppState* state = signedIn(t, servers);
    QVERIFY(state);
    auto opener = std::make_shared<brimsel::testing::RecordingOpener>();
    brimsel::FileInfoController info;
    info.setCatalogue(en_.get());
    info.setServices(state->channel(), t.temp(), opener);
    info.setNodeJson({{"id", id.toStdString()}, {"name", "Отчёт.txt"}});
    QVERIFY(await(info.loadTask(), 30000));
    QVERIFY2(!info.hasError(), qPrintable(info.errorText()));
    QCOMPARE(info.versionList()->size(), std::size_t(2));
    QCOMPARE(info.versions()->rows()[0].value("title").toString(), QString("Version 2 · current"));
    // The older version fetched into its own folder holds its own bytes.
    QVERIFY(await(info.actTask(1, "share"), 30000));
    QCOMPARE(opener->shared.size(), 1);
    QFile first(opener->shared[0]);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(first.readAll()), QString("первая версия"));
    QVERIFY(opener->shared[0].startsWith(t.temp() + "/open/"));

    QString said;
    connect(&info, &brimsel::FileInfoController::message, this,
            [&](const QString& text) { said = text; });
    QVERIFY(await(info.actTask(1, "restore"), 30000));
    QCOMPARE(said, QString("Version 1 is now current. Earlier versions are kept."));
    QCOMPARE(info.versionList()->size(), std::size_t(3));
    QVERIFY(await(info.actTask(0, "share"), 30000));
    QFile current(opener->shared.last());
    QVERIFY(current.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(current.readAll()), QString("первая версия"));
  }

  void markANotificationRead() {
    const QString id = seedReport();
    QVERIFY(!id.isEmpty());
    TestPlatform t;
    std::unique_ptr<Servers> servers;
    brimsel::AppState* state = signedIn(t, servers);
    QVERIFY(state);
    QVERIFY(waitUntil([&] { return state->loggedIn(); }, 10000));
    const QJsonObject note =
        control("notify",
                QJsonObject{{"user", "user"}, {"kind", "comment"}, {"text", "Новый комментарий"}});
    QVERIFY(!note.isEmpty());
    brimsel::ServerNotifications* notes = state->duty<brimsel::ServerNotifications>();
    QVERIFY(notes);
    brimsel::NotificationsController page;
    page.setCatalogue(en_.get());
    page.setAppState(state);
    QVERIFY(waitUntil([&] { return page.rows()->count() == 1; }, 30000));
    QCOMPARE(notes->unread(), qint64(1));
    QVERIFY(page.showReadAll());
    QVERIFY(await(page.openTask(0), 30000));
    QCOMPARE(notes->unread(), qint64(0));
    QCOMPARE(page.rows()->rows()[0].value("unread").toBool(), false);
    QVERIFY(!page.showReadAll());
  }
};

QTEST_GUILESS_MAIN(DetailsEndToEndTest)
#include "details_e2e_test.moc"
