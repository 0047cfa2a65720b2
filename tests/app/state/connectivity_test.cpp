/*
 * Checks how NetworkManager type names become connection kinds, and that an unreachable system bus
 * gives an empty list of kinds instead of an error. The table test calls the mapping directly and
 * needs no bus. The last test reads through SystemConnectivity and hands its list on to meteredOf
 * and onWifiOf.
 */
#include "state/connectivity.h"

#include <QTest>

#include "sync/gallery.h"

using brimsel::ConnectionKind;

Q_DECLARE_METATYPE(brimsel::ConnectionKind)

class ConnectivityTest : public QObject {
  Q_OBJECT

 private slots:
  // No system bus answers here: the kinds are unknown, so the connection is
  // neither metered nor Wi-Fi.
  void initTestCase() {
    // Set before a test makes a SystemConnectivity; with the machine's own bus, the last test's
    // result would depend on where it runs.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/brimsel-test-bus");
  }

  void networkManagerTypes_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<ConnectionKind>("kind");
    QTest::newRow("wireless") << "802-11-wireless" << ConnectionKind::kWifi;
    QTest::newRow("ethernet") << "802-3-ethernet" << ConnectionKind::kEthernet;
    QTest::newRow("gsm") << "gsm" << ConnectionKind::kMobile;
    QTest::newRow("cdma") << "cdma" << ConnectionKind::kMobile;
    QTest::newRow("vpn") << "vpn" << ConnectionKind::kVpn;
    QTest::newRow("wireguard") << "wireguard" << ConnectionKind::kVpn;
    QTest::newRow("bluetooth") << "bluetooth" << ConnectionKind::kBluetooth;
    // A type without a kind of its own falls to kOther.
    QTest::newRow("bridge") << "bridge" << ConnectionKind::kOther;
  }
  void networkManagerTypes() {
    QFETCH(QString, type);
    QFETCH(ConnectionKind, kind);
    QCOMPARE(brimsel::kindOfNetworkManagerType(type), kind);
  }

  void withoutAnAnswerNothingIsKnown() {
    brimsel::SystemConnectivity connectivity;
    const auto kinds = connectivity.activeKinds();
    QVERIFY(kinds.ok());
    QVERIFY(kinds.value().isEmpty());
    QVERIFY(!brimsel::meteredOf(kinds.value()));
    QVERIFY(!brimsel::onWifiOf(kinds.value()));
  }
};

QTEST_GUILESS_MAIN(ConnectivityTest)
#include "connectivity_test.moc"
