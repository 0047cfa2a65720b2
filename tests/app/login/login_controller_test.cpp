#include "login/login_controller.h"

#include <QSignalSpy>
#include <QTest>

#include "await.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "replies.h"
#include "state/app_state.h"

using brimsel::AppState;
using brimsel::Json;
using brimsel::LoginController;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::okReply;
using brimsel::testing::TestPlatform;

class LoginControllerTest : public QObject {
  Q_OBJECT

  FakeCore fake_;

 private slots:
  void init() {
    fake_.reset();
    fake_.set("status", okReply({{"storages", Json::array()}}));
  }

  void signIn_data() {
    QTest::addColumn<QString>("added");   // reply of add_storage
    QTest::addColumn<QString>("answer");  // reply of login_password
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("failure");
    const QString ok = "{\"ok\":true,\"result\":{}}";
    QTest::newRow("both steps") << ok << ok << QStringList{"add_storage", "login_password"} << "";
    QTest::newRow("server refused")
        << "{\"ok\":false,\"error\":\"сервер не отвечает\",\"code\":\"network\"}" << ok
        << QStringList{"add_storage"} << "сервер не отвечает";
    QTest::newRow("wrong password")
        << ok
        << "{\"ok\":false,\"error\":\"Неверный логин или пароль\",\"code\":\"invalid_credentials\"}"
        << QStringList{"add_storage", "login_password"} << "Неверный логин или пароль";
  }

  void signIn() {
    QFETCH(QString, added);
    QFETCH(QString, answer);
    QFETCH(QStringList, sent);
    QFETCH(QString, failure);
    TestPlatform t;
    fake_.set("add_storage", {{"raw", added.toStdString()}});
    fake_.set("login_password", {{"raw", answer.toStdString()}});
    AppState state(brimsel::Instance{"default"}, t.context);
    LoginController controller;
    controller.setAppState(&state);
    QSignalSpy done(&controller, &LoginController::done);
    QSignalSpy loading(&controller, &LoginController::loadingChanged);
    const auto outcome =
        await(controller.signInWith("  https://drive.acme.org \n", "anna", "p@ss word"));
    QVERIFY(outcome);
    QCOMPARE(outcome->ok(), failure.isEmpty());
    QCOMPARE(controller.failure(), failure);
    QCOMPARE(done.count(), failure.isEmpty() ? 1 : 0);
    QCOMPARE(loading.count(), 2);  // on, then off
    QVERIFY(!controller.loading());
    QStringList commands;
    for (const std::string& text : fake_.requests()) {
      const std::string cmd = Json::parse(text)["cmd"];
      if (cmd != "status") commands.append(QString::fromStdString(cmd));
    }
    QCOMPARE(commands, sent);
    QCOMPARE(QString::fromStdString(fake_.requests("add_storage").at(0)),
             QString("{\"cmd\":\"add_storage\",\"server\":\"https://"
                     "drive.acme.org\",\"instance\":\"default\"}"));
    if (sent.size() == 2)
      QCOMPARE(QString::fromStdString(fake_.requests("login_password").at(0)),
               QString("{\"cmd\":\"login_password\",\"login\":\"anna\",\"password\":\"p@ss "
                       "word\",\"instance\":\"default\"}"));
    // Each successful step is followed by a poll, so the page sees the new storage.
    QVERIFY(state.hasStatus() == (sent.size() == 2));
  }

  void aSecondSignInWaitsForTheFirst() {
    TestPlatform t;
    fake_.set("add_storage", {{"reply", okReply(Json::object())}, {"delay_ms", 150}});
    fake_.set("login_password", okReply(Json::object()));
    AppState state(brimsel::Instance{"default"}, t.context);
    LoginController controller;
    controller.setAppState(&state);
    auto first = controller.signInWith("h.org", "anna", "x");
    QVERIFY(controller.loading());
    const auto second = await(controller.signInWith("h.org", "anna", "x"));
    QVERIFY(second && !second->ok());
    QVERIFY(await(std::move(first))->ok());
    QCOMPARE(fake_.requests("add_storage").size(), std::size_t(1));
    QCOMPARE(controller.failure(), QString());
  }

  void withoutAStateNothingIsSent() {
    LoginController controller;
    const auto outcome = await(controller.signInWith("h.org", "anna", "x"));
    QVERIFY(outcome && !outcome->ok());
    QVERIFY(fake_.requests().empty());
  }
};

QTEST_GUILESS_MAIN(LoginControllerTest)
#include "login_controller_test.moc"
