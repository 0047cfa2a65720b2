/*
 * Follows a pairing link from its arrival to the login request. PairLinks decides which links
 * count and puts them in the state's PendingPairLink, which holds the link until confirm() sends
 * it to the core. The tests cover the filter and the parts read from a link, a refused and then an
 * accepted confirmation, and delivery through a link source to the active state.
 */
#include "state/pending_pair_link.h"

#include <QSignalSpy>
#include <QTest>

#include "await.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "replies.h"
#include "servers/pair_links.h"
#include "servers/servers.h"
#include "shell/app_start.h"
#include "state/app_state.h"

using brimsel::AppState;
using brimsel::Instance;
using brimsel::Json;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::okReply;
using brimsel::testing::TestPlatform;

class PendingPairLinkTest : public QObject {
  Q_OBJECT

  FakeCore fake_;

 private slots:
  void init() { fake_.reset(); }

  void pairingLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("login");  // "-" for none
    // The server is percent-decoded and cut down to its host: https%3A%2F%2Fdrive.acme.org gives
    // drive.acme.org.
    QTest::newRow("full") << "brimsel://pair?server=https%3A%2F%2Fdrive.acme.org&login=Anna&code=1"
                          << true << "drive.acme.org"
                          << "Anna";
    QTest::newRow("no login") << "brimsel://pair?server=http://h.org&code=1" << true << "h.org"
                              << "-";
    // Scheme and host must both match. This row and the next each break one of them, and nothing
    // is kept: no link, an empty server and no login.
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
    auto s = t.appState();
    // Hands the link straight to the state, so no link source or listener is needed here.
    brimsel::PairLinks::handle(s.get(), QUrl(link));
    QCOMPARE(s->pairLink()->link().has_value(), kept);
    QCOMPARE(s->pairLink()->server(), server);
    QCOMPARE(s->pairLink()->login().value_or("-"), login);
  }

  void confirmingAPairLink() {
    TestPlatform t;
    fake_.set("status", okReply(Json::object()));
    // The first confirmation gets the refusal, the second the success.
    fake_.set("login_pair", Json::array({{{"ok", false}, {"error", "это не код подключения из QR"}},
                                         {{"ok", true}, {"result", Json::object()}}}));
    auto s = t.appState();
    const QUrl link("brimsel://pair?server=h.org&code=42");
    brimsel::PendingPairLink& pending = *s->pairLink();
    pending.set(link);
    // True means only that the task ended in time; the refusal shows in error().
    QVERIFY(await(pending.confirm()));
    // A refused link is dropped as well, so a new attempt has to set it again.
    QVERIFY(!pending.link());
    QCOMPARE(*pending.error(), QString("это не код подключения из QR"));
    pending.set(link);
    // Setting a link clears the error of the attempt before.
    QVERIFY(!pending.error());
    QVERIFY(await(pending.confirm()));
    QVERIFY(!pending.link() && !pending.error());
    // The link is sent whole, as it was given, not as separate server and code.
    QCOMPARE(QString::fromStdString(fake_.requests("login_pair").at(0)),
             QString("{\"cmd\":\"login_pair\",\"url\":\"brimsel://pair?server=h.org&code=42\","
                     "\"instance\":\"default\"}"));
  }

  void pairLinksListenOnce() {
    TestPlatform t;
    brimsel::Servers servers(brimsel::appStateFactory(t.context), t.dataRoot() + "/servers.json",
                             t.platform);
    fake_.set("status", okReply(Json::object()));
    QVERIFY(await(servers.load()));
    brimsel::AppLinkSource source;
    brimsel::PairLinks links(&source);
    links.listen(&servers);
    // Listening again to the same registry must not connect a second time, or one link would be
    // delivered twice.
    links.listen(&servers);
    // Created after both listen() calls, so it counts only what the arriving link causes.
    QSignalSpy told(servers.appState()->pairLink(), &brimsel::PendingPairLink::changed);
    emit source.linkArrived(QUrl("brimsel://pair?server=h.org&code=1"));
    // Read without running the event loop, so the link has to be delivered within the emit itself.
    QCOMPARE(told.count(), 1);
    QVERIFY(servers.appState()->pairLink()->pending());
  }
};

QTEST_GUILESS_MAIN(PendingPairLinkTest)
#include "pending_pair_link_test.moc"
