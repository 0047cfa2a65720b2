/*
 * Drives a FileProvider with scripted status replies and looks at the launcher calls that follow.
 * Each test queues replies in the fake core, attaches a provider to an app state and refreshes;
 * the provider then registers a title and sign-in state, or signals that the change counter moved.
 * Where a reply is an array, the refreshes use it up in order, so the number of refreshes has to
 * match the script. The title rules are also tested on their own, without a state.
 */
#include "state/file_provider.h"

#include <QSignalSpy>
#include <QTest>

#include "await.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "replies.h"
#include "servers/servers.h"
#include "shell/app_start.h"
#include "state/app_state.h"
#include "state/poll_rules.h"

using brimsel::AppState;
using brimsel::Instance;
using brimsel::Json;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::okReply;
using brimsel::testing::storageMap;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;

class FileProviderTest : public QObject {
  Q_OBJECT

  FakeCore fake_;

 private slots:
  // The fake core keeps its replies and request log between tests, so each test has to start from
  // a reset.
  void init() { fake_.reset(); }

  void anySignedInStorageCountsAndTheFirstGivesTheTitle() {
    TestPlatform t;
    // The two conditions are split over two storages: the first is signed out but gives the title,
    // the second is signed in and makes the whole state count as logged in.
    fake_.set("status",
              okReply({{"storages", Json::array({storageMap("a", false, {{"title", "Первый"}}),
                                                 storageMap("b", true, {{"title", "Second"}})})},
                       {"ui_language", "en"}}));
    auto s = t.appState();
    // Attached before the first refresh, so that refresh is what leads to the single registration
    // checked below.
    new brimsel::FileProvider(*s, {});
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
    // A disk title that is blank once trimmed counts as missing, so the plain title is used.
    QTest::newRow("blank disk title")
        << "{\"disk_title\":\"  \",\"title\":\"T\"}" << QStringList{} << "T";
    // A server alone gives no title; the product's name is the fallback, as with no storage at
    // all.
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

  // Covers the same rule through a registry on disk. The active s2 has no title in the file and
  // learns "Acme" from its status, which equals the stored title of the other entry, so its host
  // b.acme.org is added.
  void titleOfARegistryTwin() {
    TestPlatform t;
    QDir().mkpath(t.dataRoot());
    QFile file(t.dataRoot() + "/servers.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "{\"active\":\"s2\",\"servers\":[{\"instance\":\"default\",\"title\":\"Acme\"},"
        "{\"instance\":\"s2\"}]}");
    // Closing writes out the buffered text; load() could otherwise find an incomplete file.
    file.close();
    fake_.set(
        "status",
        okReply({{"storages",
                  Json::array({storageMap(
                      "k", true, {{"title", "Acme"}, {"server", "https://b.acme.org/"}})})}}));
    brimsel::Servers servers(brimsel::appStateFactory(t.context), file.fileName(), t.platform);
    QVERIFY(await(servers.load()));
    // The registration is waited for separately, as the end of load() is not taken as proof that
    // it has been sent.
    QVERIFY(waitUntil([&] { return !t.launcher->callsOf("fileProviderRegister").isEmpty(); }));
    QCOMPARE(
        t.launcher->callsOf("fileProviderRegister")[0].arguments.toMap().value("title").toString(),
        QString("Acme (b.acme.org)"));
    QVERIFY(await(servers.save()));
  }

  void fileProviderIsToldOnlyOfChanges() {
    TestPlatform t;
    const Json in = storageMap("k", true, {{"title", "A"}});
    // One reply for each of the five refreshes. The second repeats the first and must cause no
    // call.
    fake_.set(
        "status",
        Json::array(
            {okReply({{"storages", Json::array({in})}}), okReply({{"storages", Json::array({in})}}),
             okReply({{"storages", Json::array({storageMap("k", true, {{"title", "B"}})})}}),
             okReply({{"storages", Json::array({storageMap("k", false, {{"title", "B"}})})}}),
             okReply({{"storages", Json::array({storageMap("k", false, {{"title", "C"}})})}})}));
    // The provider keeps what the launcher answers to a registration, and answer() gives it back
    // at the end.
    t.launcher->answers["fileProviderRegister"] = "provider-gone";
    auto s = t.appState();
    auto* provider = new brimsel::FileProvider(*s, {});
    for (int i = 0; i < 5; ++i) QVERIFY(await(s->refresh())->ok());
    const auto calls = t.launcher->callsOf("fileProviderRegister");
    QCOMPARE(calls.size(), 3);  // in as A, renamed B, out (a new title while out is not news)
    QCOMPARE(calls[1].arguments.toMap().value("title").toString(), QString("B"));
    QCOMPARE(calls[2].arguments.toMap().value("logged_in").toBool(), false);
    QCOMPARE(*provider->answer(), QString("provider-gone"));
  }

  void changeSignal_data() {
    QTest::addColumn<QList<int>>("sums");
    QTest::addColumn<QList<bool>>("signedIn");
    QTest::addColumn<int>("signalCount");
    // The rows follow one rule: a new sum signals, except a rise from zero while signed out. The
    // count before the first poll is zero too.
    QTest::newRow("first rise while out")
        << QList<int>{0, 0, 3} << QList<bool>{false, false, false} << 0;
    // 0 to 3 is silent as the first rise while out; 3 to 5 signals.
    QTest::newRow("then rising while out")
        << QList<int>{0, 3, 5} << QList<bool>{false, false, false} << 1;
    // 3 is the silent first rise, then 5 and the fall back to 0 signal once each. A fall counts as
    // a change as well.
    QTest::newRow("falling") << QList<int>{3, 5, 0} << QList<bool>{false, false, false} << 2;
    QTest::newRow("first rise while in") << QList<int>{0, 3} << QList<bool>{true, true} << 1;
    // The first poll moves the count from zero to 2 while signed in and signals; the two equal
    // polls after it do not.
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
      replies.push_back(
          okReply({{"storages",
                    Json::array({storageMap("a", signedIn[i], {{"changes_seen", sums[i] + 0.7}}),
                                 storageMap("b", false)})}}));
    }
    fake_.set("status", replies);
    auto s = t.appState();
    auto* provider = new brimsel::FileProvider(*s, {});
    for (int i = 0; i < sums.size(); ++i) QVERIFY(await(s->refresh())->ok());
    // Counters were sent with 0.7 added, so this holds only if the fraction is dropped: 3.7 gives
    // 3, where rounding would give 4. The storage without a counter adds nothing.
    QCOMPARE(provider->changesSeen(), qint64(sums.last()));
    QCOMPARE(t.launcher->callsOf("fileProviderSignal").size(), signalCount);
  }
};

QTEST_GUILESS_MAIN(FileProviderTest)
#include "file_provider_test.moc"
