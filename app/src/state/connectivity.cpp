// QNetworkConfigurationManager is deprecated in Qt 5.15 but is the one bearer
// view Qt 5 has.
#define QT_NO_DEPRECATED_WARNINGS
#include "state/connectivity.h"

#include <QNetworkConfigurationManager>

namespace brimsel {

bool meteredOf(const QList<ConnectionKind>& kinds) {
  if (kinds.contains(ConnectionKind::kWifi) || kinds.contains(ConnectionKind::kEthernet)) {
    return false;
  }
  return kinds.contains(ConnectionKind::kMobile);
}

class SystemConnectivity::Impl {
 public:
  QNetworkConfigurationManager manager;

  QList<ConnectionKind> kinds() const {
    QList<ConnectionKind> out;
    for (const QNetworkConfiguration& c :
         manager.allConfigurations(QNetworkConfiguration::Active)) {
      switch (c.bearerType()) {
        case QNetworkConfiguration::BearerWLAN:
          out.append(ConnectionKind::kWifi);
          break;
        case QNetworkConfiguration::BearerEthernet:
          out.append(ConnectionKind::kEthernet);
          break;
        case QNetworkConfiguration::Bearer2G:
        case QNetworkConfiguration::BearerCDMA2000:
        case QNetworkConfiguration::BearerWCDMA:
        case QNetworkConfiguration::BearerHSPA:
        case QNetworkConfiguration::BearerWiMAX:
        case QNetworkConfiguration::BearerEVDO:
        case QNetworkConfiguration::BearerLTE:
        case QNetworkConfiguration::Bearer3G:
        case QNetworkConfiguration::Bearer4G:
          out.append(ConnectionKind::kMobile);
          break;
        case QNetworkConfiguration::BearerBluetooth:
          out.append(ConnectionKind::kBluetooth);
          break;
        default:
          out.append(ConnectionKind::kOther);
      }
    }
    return out;
  }
};

SystemConnectivity::SystemConnectivity(QObject* parent) : Connectivity(parent), impl_(new Impl) {
  connect(&impl_->manager, &QNetworkConfigurationManager::configurationChanged, this,
          [this] { emit changed(impl_->kinds()); });
  connect(this, &QObject::destroyed, [impl = impl_] { delete impl; });
}

Result<QList<ConnectionKind>> SystemConnectivity::activeKinds() { return impl_->kinds(); }

}  // namespace brimsel
