#pragma once

#include <QList>
#include <QObject>

#include "core/result.h"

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

// The connections as Qt's network configuration manager reports them.
class SystemConnectivity : public Connectivity {
  Q_OBJECT
 public:
  explicit SystemConnectivity(QObject* parent = nullptr);
  Result<QList<ConnectionKind>> activeKinds() override;

 private:
  class Impl;
  Impl* impl_;
};

}  // namespace brimsel
