#pragma once

#include <QList>
#include <QObject>

#include "base/result.h"

namespace brimsel {

enum class ConnectionKind { kWifi, kEthernet, kMobile, kVpn, kBluetooth, kOther, kNone };

// The platform's view of the active connections, with a change notification.
class Connectivity : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual Result<QList<ConnectionKind>> activeKinds() = 0;
 signals:
  // The active connection kinds after a change.
  void changed(QList<ConnectionKind> kinds);
};

// Metered unless Wi-Fi or Ethernet is up: a mobile connection alone is
// metered; nothing, or only other kinds (VPN, Bluetooth), is not.
bool meteredOf(const QList<ConnectionKind>& kinds);

// The kind of a NetworkManager active connection's "Type" ("802-11-wireless",
// "802-3-ethernet", "gsm", "vpn", ...).
ConnectionKind kindOfNetworkManagerType(const QString& type);

// The active connections as NetworkManager reports them over the system bus.
// When the bus or NetworkManager does not answer the list is empty: the
// device cannot tell, which counts as neither metered nor Wi-Fi. Calls block
// for at most a short D-Bus timeout.
class SystemConnectivity : public Connectivity {
  Q_OBJECT
 public:
  explicit SystemConnectivity(QObject* parent = nullptr);
  Result<QList<ConnectionKind>> activeKinds() override;

 private slots:
  void onNetworkManagerChanged();
};

}  // namespace brimsel
