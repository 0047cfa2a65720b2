#include "state/app_state.h"

#include <QSignalSpy>
#include <QTest>

#include "await.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "servers/servers.h"
#include "shell/app_start.h"
#include "state/connectivity.h"
#include "state/pair_links.h"
#include "state/poll_rules.h"

using brimsel::AppState;
using brimsel::ConnectionKind;
using brimsel::Instance;
using brimsel::Json;
using brimsel::Params;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;

namespace {

Json statusReply(Json status) { return {{"ok", true}, {"result", std::move(status)}}; }

Json storage(const std::string& key, bool loggedIn, Json extra = Json::object()) {
  Json s = {{"key", key}, {"logged_in", loggedIn}};
  s.update(extra);
  return s;
}

}  // namespace

Q_DECLARE_METATYPE(QList<brimsel::ConnectionKind>)

class AppStateTest : public QObject {
  Q_OBJECT

  FakeCore fake_;

  std::unique_ptr<AppState> state(TestPlatform& t, const QString& id = "default") {
    return std::make_unique<AppState>(Instance{id}, t.context);
  }

 private slots:
  void init() { fake_.reset(); }

  void defaultsBeforeTheFirstReply() {
    TestPlatform t;
    auto s = state(t);
    QVERIFY(s->starting());
    QVERIFY(!s->hasStatus());
    QVERIFY(!s->statusError());
    QVERIFY(!s->loggedIn());
    QVERIFY(s->storages().value().empty());
    QVERIFY(s->pairs().value().empty());
    QVERIFY(s->login().value().empty());
    QVERIFY(!s->locale());
    QVERIFY(!s->offlineFavoritesOn() && !s->networkPaused() && !s->syncWifiOnly());
  }

  void malformedStatusFailsTheGetter() {
    TestPlatform t;
    fake_.set("status",
              statusReply({{"storages", 5}, {"login", Json::array()}, {"pairs", nullptr}}));
    auto s = state(t);
    QVERIFY(await(s->refresh())->ok());
    QVERIFY(!s->storages().ok());
    QVERIFY(!s->login().ok());
    QVERIFY(s->pairs().ok());  // null counts as absent
    QVERIFY(!s->loggedIn());
  }

  void anySignedInStorageCountsAndTheFirstGivesTheTitle() {
    TestPlatform t;
    fake_.set("status",
              statusReply({{"storages", Json::array({storage("a", false, {{"title", "Первый"}}),
                                                     storage("b", true, {{"title", "Second"}})})},
                           {"ui_language", "en"}}));
    auto s = state(t);
    QVERIFY(await(s->refresh())->ok());
    QVERIFY(s->loggedIn());
    QCOMPARE(*s->locale(), QString("en"));
    const auto registered = t.launcher->callsOf("fileProviderRegister");
    QCOMPARE(registered.size(), 1);
    QCOMPARE(registered[0].arguments.toMap().value("title").toString(), QString("Первый"));
    QCOMPARE(registered[0].arguments.toMap().value("logged_in").toBool(), true);
  }

  void providerTitle_data() {
    QTest::addColumn<QString>("storage");  // JSON
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<QString>("title");
    QTest::newRow("no storage") << "null" << QStringList{} << "Brimsel";
    QTest::newRow("disk title trimmed")
        << "{\"disk_title\":\" Диск \",\"title\":\"T\"}" << QStringList{} << "Диск";
    QTest::newRow("blank disk title")
        << "{\"disk_title\":\"  \",\"title\":\"T\"}" << QStringList{} << "T";
    QTest::newRow("no title") << "{\"server\":\"https://a.org\"}" << QStringList{} << "Brimsel";
    QTest::newRow("alike elsewhere")
        << "{\"title\":\"Acme\",\"server\":\"https://drive.acme.org/\"}" << QStringList{"Acme"}
        << "Acme (drive.acme.org)";
    QTest::newRow("alone") << "{\"title\":\"Acme\",\"server\":\"https://drive.acme.org/\"}"
                           << QStringList{"Other"} << "Acme";
    QTest::newRow("alike without a server")
        << "{\"title\":\"Acme\"}" << QStringList{"Acme"} << "Acme";
  }

  void providerTitle() {
    QFETCH(QString, storage);
    QFETCH(QStringList, others);
    QFETCH(QString, title);
    QCOMPARE(brimsel::providerTitle(Json::parse(storage.toStdString()), others), title);
  }

  void titleOfARegistryTwin() {
    TestPlatform t;
    QDir().mkpath(t.dataRoot());
    QFile file(t.dataRoot() + "/servers.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "{\"active\":\"s2\",\"servers\":[{\"instance\":\"default\",\"title\":\"Acme\"},"
        "{\"instance\":\"s2\"}]}");
    file.close();
    fake_.set(
        "status",
        statusReply({{"storages",
                      Json::array({storage(
                          "k", true, {{"title", "Acme"}, {"server", "https://b.acme.org/"}})})}}));
    brimsel::Servers servers(brimsel::appStateFactory(t.context), file.fileName(), t.platform);
    QVERIFY(await(servers.load()));
    QVERIFY(waitUntil([&] { return !t.launcher->callsOf("fileProviderRegister").isEmpty(); }));
    QCOMPARE(
        t.launcher->callsOf("fileProviderRegister")[0].arguments.toMap().value("title").toString(),
        QString("Acme (b.acme.org)"));
    QVERIFY(await(servers.save()));
  }

  void fileProviderIsToldOnlyOfChanges() {
    TestPlatform t;
    const Json in = storage("k", true, {{"title", "A"}});
    fake_.set(
        "status",
        Json::array(
            {statusReply({{"storages", Json::array({in})}}),
             statusReply({{"storages", Json::array({in})}}),
             statusReply({{"storages", Json::array({storage("k", true, {{"title", "B"}})})}}),
             statusReply({{"storages", Json::array({storage("k", false, {{"title", "B"}})})}}),
             statusReply({{"storages", Json::array({storage("k", false, {{"title", "C"}})})}})}));
    t.launcher->answers["fileProviderRegister"] = "provider-gone";
    auto s = state(t);
    for (int i = 0; i < 5; ++i) QVERIFY(await(s->refresh())->ok());
    const auto calls = t.launcher->callsOf("fileProviderRegister");
    QCOMPARE(calls.size(), 3);  // in as A, renamed B, out (a new title while out is not news)
    QCOMPARE(calls[1].arguments.toMap().value("title").toString(), QString("B"));
    QCOMPARE(calls[2].arguments.toMap().value("logged_in").toBool(), false);
    QCOMPARE(*s->fileProviderAnswer(), QString("provider-gone"));
  }

  void changeSignal_data() {
    QTest::addColumn<QList<int>>("sums");
    QTest::addColumn<QList<bool>>("signedIn");
    QTest::addColumn<int>("signalCount");
    QTest::newRow("first rise while out")
        << QList<int>{0, 0, 3} << QList<bool>{false, false, false} << 0;
    QTest::newRow("then rising while out")
        << QList<int>{0, 3, 5} << QList<bool>{false, false, false} << 1;
    QTest::newRow("falling") << QList<int>{3, 5, 0} << QList<bool>{false, false, false} << 2;
    QTest::newRow("first rise while in") << QList<int>{0, 3} << QList<bool>{true, true} << 1;
    QTest::newRow("unchanged") << QList<int>{2, 2, 2} << QList<bool>{true, true, true} << 1;
  }

  void changeSignal() {
    QFETCH(QList<int>, sums);
    QFETCH(QList<bool>, signedIn);
    QFETCH(int, signalCount);
    TestPlatform t;
    Json replies = Json::array();
    for (int i = 0; i < sums.size(); ++i) {
      // The sum is spread over two storages, one without a counter.
      replies.push_back(statusReply(
          {{"storages", Json::array({storage("a", signedIn[i], {{"changes_seen", sums[i] + 0.7}}),
                                     storage("b", false)})}}));
    }
    fake_.set("status", replies);
    auto s = state(t);
    for (int i = 0; i < sums.size(); ++i) QVERIFY(await(s->refresh())->ok());
    QCOMPARE(s->changesSeen(), qint64(sums.last()));
    QCOMPARE(t.launcher->callsOf("fileProviderSignal").size(), signalCount);
  }

  void callPollsAfterSuccessAndServiceDroppedOnly_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("polls");
    QTest::newRow("success") << "{\"ok\":true,\"result\":{}}" << true << 1;
    QTest::newRow("network") << "{\"ok\":false,\"error\":\"нет сети\",\"code\":\"network\"}"
                             << false << 0;
    QTest::newRow("service dropped")
        << "{\"ok\":false,\"error\":\"x\",\"code\":\"service_dropped\"}" << false << 1;
  }

  void callPollsAfterSuccessAndServiceDroppedOnly() {
    QFETCH(QString, reply);
    QFETCH(bool, ok);
    QFETCH(int, polls);
    TestPlatform t;
    fake_.set("status", statusReply(Json::object()));
    fake_.set("favorite_set", {{"raw", reply.toStdString()}});
    auto s = state(t);
    Params params = Params::object();
    params["node_id"] = "n1";
    const auto result = await(s->call("favorite_set", params));
    QCOMPARE(result->ok(), ok);
    QCOMPARE(int(fake_.requests("status").size()), polls);
    if (!ok)
      QCOMPARE(result->error().code.value_or(""),
               Json::parse(reply.toStdString())["code"].get<std::string>().c_str());
  }

  void setLanguageNoneSendsTheEmptyText() {
    TestPlatform t;
    fake_.set("status", Json::array({statusReply({{"ui_language", "en"}}),
                                     statusReply({{"ui_language", ""}})}));
    fake_.set("set_ui_language", {{"ok", true}});
    auto s = state(t);
    QVERIFY(await(s->refresh())->ok());
    QCOMPARE(*s->locale(), QString("en"));
    QVERIFY(await(s->setLanguage(std::nullopt))->ok());
    QCOMPARE(QString::fromStdString(fake_.requests("set_ui_language").at(0)),
             QString("{\"cmd\":\"set_ui_language\",\"language\":\"\",\"instance\":\"default\"}"));
    QVERIFY(!s->locale());
  }

  void deviceNameIsSentOnceGiven() {
    TestPlatform t;
    fake_.set("status", statusReply(Json::object()));
    fake_.set("set_device_name", {{"ok", true}});
    t.launcher->answers["deviceName"] = " Телефон Анны ";
    auto s = state(t);
    QVERIFY(await(s->start())->ok());
    QVERIFY(waitUntil([&] { return fake_.requests("status").size() >= 2; }));
    QCOMPARE(QString::fromStdString(fake_.requests("set_device_name").at(0)),
             QString("{\"cmd\":\"set_device_name\",\"name\":\" Телефон Анны \",\"if_unset\":true,"
                     "\"instance\":\"default\"}"));
    s->dispose();
  }

  void blankDeviceNameIsNotSent() {
    TestPlatform t;
    fake_.set("status", statusReply(Json::object()));
    t.launcher->answers["deviceName"] = "   ";
    auto s = state(t);
    QVERIFY(await(s->start())->ok());
    QVERIFY(fake_.requests("set_device_name").empty());
    s->dispose();
  }

  void pairingLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("login");  // "-" for none
    QTest::newRow("full") << "brimsel://pair?server=https%3A%2F%2Fdrive.acme.org&login=Anna&code=1"
                          << true << "drive.acme.org"
                          << "Anna";
    QTest::newRow("no login") << "brimsel://pair?server=http://h.org&code=1" << true << "h.org"
                              << "-";
    QTest::newRow("other host") << "brimsel://open?server=h.org" << false << ""
                                << "-";
    QTest::newRow("other scheme") << "https://pair?server=h.org" << false << ""
                                  << "-";
  }

  void pairingLinks() {
    QFETCH(QString, link);
    QFETCH(bool, kept);
    QFETCH(QString, server);
    QFETCH(QString, login);
    TestPlatform t;
    auto s = state(t);
    brimsel::PairLinks::handle(s.get(), QUrl(link));
    QCOMPARE(s->pendingPairLink().has_value(), kept);
    QCOMPARE(s->pendingPairServer(), server);
    QCOMPARE(s->pendingPairLogin().value_or("-"), login);
  }

  void confirmingAPairLink() {
    TestPlatform t;
    fake_.set("status", statusReply(Json::object()));
    fake_.set("login_pair", Json::array({{{"ok", false}, {"error", "это не код подключения из QR"}},
                                         {{"ok", true}, {"result", Json::object()}}}));
    auto s = state(t);
    const QUrl link("brimsel://pair?server=h.org&code=42");
    s->setPendingPairLink(link);
    QVERIFY(await(s->confirmPendingPairLink()));
    QVERIFY(!s->pendingPairLink());
    QCOMPARE(*s->pairLinkError(), QString("это не код подключения из QR"));
    s->setPendingPairLink(link);
    QVERIFY(!s->pairLinkError());
    QVERIFY(await(s->confirmPendingPairLink()));
    QVERIFY(!s->pendingPairLink() && !s->pairLinkError());
    QCOMPARE(QString::fromStdString(fake_.requests("login_pair").at(0)),
             QString("{\"cmd\":\"login_pair\",\"url\":\"brimsel://pair?server=h.org&code=42\","
                     "\"instance\":\"default\"}"));
  }

  void pairLinksListenOnce() {
    TestPlatform t;
    brimsel::Servers servers(brimsel::appStateFactory(t.context), t.dataRoot() + "/servers.json",
                             t.platform);
    fake_.set("status", statusReply(Json::object()));
    QVERIFY(await(servers.load()));
    brimsel::AppLinkSource source;
    brimsel::PairLinks links(&source);
    links.listen(&servers);
    links.listen(&servers);
    QSignalSpy told(servers.appState(), &AppState::changed);
    emit source.linkArrived(QUrl("brimsel://pair?server=h.org&code=1"));
    QCOMPARE(told.count(), 1);
    QVERIFY(servers.appState()->pendingPairLink());
  }

  void meteredOf_data() {
    QTest::addColumn<QList<ConnectionKind>>("kinds");
    QTest::addColumn<bool>("metered");
    QTest::newRow("mobile and wifi")
        << QList<ConnectionKind>{ConnectionKind::kMobile, ConnectionKind::kWifi} << false;
    QTest::newRow("mobile and vpn")
        << QList<ConnectionKind>{ConnectionKind::kMobile, ConnectionKind::kVpn} << true;
    QTest::newRow("nothing") << QList<ConnectionKind>{} << false;
    QTest::newRow("ethernet") << QList<ConnectionKind>{ConnectionKind::kEthernet,
                                                       ConnectionKind::kMobile}
                              << false;
    QTest::newRow("bluetooth only") << QList<ConnectionKind>{ConnectionKind::kBluetooth} << false;
  }

  void meteredOf() {
    QFETCH(QList<ConnectionKind>, kinds);
    QFETCH(bool, metered);
    QCOMPARE(brimsel::meteredOf(kinds), metered);
  }

  void oneNetworkReporterPerInstance() {
    TestPlatform t;
    t.connectivity->kinds = {ConnectionKind::kMobile};
    fake_.set("status", statusReply(Json::object()));
    fake_.set("network_set", {{"ok", true}});
    // Instances of their own: reports of earlier tests' states may still arrive.
    auto reportsOf = [&](const std::string& instance) {
      QStringList texts;
      for (const std::string& text : fake_.requests("network_set")) {
        if (Json::parse(text)["instance"] == instance) texts.append(QString::fromStdString(text));
      }
      return texts;
    };
    auto reports = [&](const std::string& instance) { return int(reportsOf(instance).size()); };
    auto first = state(t, "net1");
    QVERIFY(await(first->refresh())->ok());
    QVERIFY(waitUntil([&] { return reports("net1") == 1; }));
    QCOMPARE(reportsOf("net1").at(0),
             QString("{\"cmd\":\"network_set\",\"metered\":true,\"instance\":\"net1\"}"));
    first->dispose();
    first.reset();
    auto again = state(t, "net1");
    QVERIFY(await(again->refresh())->ok());
    auto other = state(t, "net2");
    QVERIFY(await(other->refresh())->ok());
    QVERIFY(waitUntil([&] { return reports("net2") == 1; }));
    QTest::qWait(100);  // each reporter subscribes once its first report is answered
    t.connectivity->emitChange({ConnectionKind::kWifi});
    QVERIFY(waitUntil([&] { return reports("net1") == 2 && reports("net2") == 2; }));
    QTest::qWait(100);
    QCOMPARE(reports("net1"), 2);  // one reporter for the instance, not one per state
    QVERIFY(reportsOf("net1").at(1).contains("\"metered\":false"));
  }

  void silenceAfterDispose() {
    TestPlatform t;
    fake_.set("status", {{"reply", statusReply({{"storages", Json::array({storage("k", true)})}})},
                         {"delay_ms", 150}});
    auto s = state(t);
    QSignalSpy told(s.get(), &AppState::changed);
    auto poll = s->refresh();
    s->dispose();
    QVERIFY(await(std::move(poll))->ok());
    QCOMPARE(told.count(), 0);
    QVERIFY(s->hasStatus());  // the reply lands in the disposed state
    QVERIFY(t.launcher->callsOf("fileProviderRegister").isEmpty());
  }

  void startingLastsUntilTheFirstPollEnds() {
    TestPlatform t;
    fake_.set("status", {{"reply", statusReply(Json::object())}, {"delay_ms", 300}});
    auto s = state(t);
    auto started = s->start();
    QTest::qWait(150);
    QVERIFY(s->starting());
    QVERIFY(await(std::move(started))->ok());
    QVERIFY(!s->starting());
    QVERIFY(s->hasStatus());
    s->dispose();
  }

  void aHungCoreHoldsOnePoll() {
    TestPlatform t;
    t.context->pollIntervalMs = 20;
    fake_.set("status", Json::array({statusReply(Json::object()), {{"hang", true}}}));
    auto s = state(t);
    QVERIFY(await(s->start())->ok());
    QTest::qWait(400);  // twenty ticks
    QCOMPARE(fake_.requests("status").size(), size_t(2));
    fake_.set("status", statusReply({{"storages", Json::array({storage("k", true)})}}));
    fake_.release();  // the hung poll fails and the next tick polls again
    QVERIFY(waitUntil([&] { return s->loggedIn(); }));
    s->dispose();
  }

  void aMissingLibraryIsAStatusError() {
    TestPlatform t;
    t.context->libraryPath = t.dir.path() + "/nowhere/libbm_core_ffi.so";
    auto s = state(t);
    const auto started = await(s->start());
    QVERIFY(started && !started->ok());
    QVERIFY(!s->starting());
    QVERIFY(!s->hasStatus());
    QVERIFY(s->statusError());
    QVERIFY(s->statusError()->contains("nowhere/libbm_core_ffi.so"));
  }

  void aFailedPollKeepsTheLastStatus() {
    TestPlatform t;
    fake_.set("status", Json::array({statusReply({{"storages", Json::array({storage("k", true)})}}),
                                     {{"ok", false}, {"error", "сбой"}}}));
    auto s = state(t);
    QVERIFY(await(s->refresh())->ok());
    QSignalSpy told(s.get(), &AppState::changed);
    QVERIFY(await(s->refresh())->ok());
    QCOMPARE(*s->statusError(), QString("сбой"));
    QVERIFY(s->loggedIn());
    QVERIFY(told.count() >= 1);
  }
};

QTEST_GUILESS_MAIN(AppStateTest)
#include "app_state_test.moc"
