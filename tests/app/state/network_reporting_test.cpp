/*
 * Checks when a set of connections counts as metered, and that the core is told of it once per
 * instance. The second test follows a report from the fake connectivity through NetworkReporting
 * to a network_set request. It replaces the state of one instance, adds a second instance and then
 * changes the connection, to show that reporters belong to instances and not to states. Requests
 * are counted by their instance field, because the fake core's log is shared.
 */
#include "state/network_reporting.h"

#include <QSignalSpy>
#include <QTest>

#include "await.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "replies.h"
#include "state/app_state.h"
#include "state/connectivity.h"

using brimsel::AppState;
using brimsel::Instance;
using brimsel::Json;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::okReply;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;

using brimsel::ConnectionKind;

Q_DECLARE_METATYPE(QList<brimsel::ConnectionKind>)

class NetworkReportingTest : public QObject {
  Q_OBJECT

  FakeCore fake_;

 private slots:
  void init() { fake_.reset(); }

  // Metered needs a mobile connection with neither Wi-Fi nor Ethernet beside it. A VPN next to
  // mobile changes nothing, and an empty list or Bluetooth alone is not metered.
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
    // Set before the first refresh, as the first report describes the connection at that time:
    // mobile alone, hence metered true.
    t.connectivity->kinds = {ConnectionKind::kMobile};
    fake_.set("status", okReply(Json::object()));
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
    auto first = t.appState("net1");
    new brimsel::NetworkReporting(*first);
    QVERIFY(await(first->refresh())->ok());
    QVERIFY(waitUntil([&] { return reports("net1") == 1; }));
    QCOMPARE(reportsOf("net1").at(0),
             QString("{\"cmd\":\"network_set\",\"metered\":true,\"instance\":\"net1\"}"));
    // The first state ends here, but reporting for net1 has to go on: its count still rises from 1
    // to 2 after the change below.
    first->dispose();
    first.reset();
    auto again = t.appState("net1");
    auto* second = new brimsel::NetworkReporting(*again);
    QVERIFY(await(again->refresh())->ok());
    // A second reporter for net1 does not start, since the instance already has one.
    QVERIFY(!second->started());
    auto other = t.appState("net2");
    new brimsel::NetworkReporting(*other);
    QVERIFY(await(other->refresh())->ok());
    QVERIFY(waitUntil([&] { return reports("net2") == 1; }));
    QTest::qWait(100);  // each reporter subscribes once its first report is answered
    // One change must reach both instances, bringing each from one report to two.
    t.connectivity->emitChange({ConnectionKind::kWifi});
    QVERIFY(waitUntil([&] { return reports("net1") == 2 && reports("net2") == 2; }));
    // Leaves time for a surplus report to arrive. Without this wait a duplicate could come just
    // after the count had been checked.
    QTest::qWait(100);
    QCOMPARE(reports("net1"), 2);  // one reporter for the instance, not one per state
    QVERIFY(reportsOf("net1").at(1).contains("\"metered\":false"));
  }
};

QTEST_GUILESS_MAIN(NetworkReportingTest)
#include "network_reporting_test.moc"
