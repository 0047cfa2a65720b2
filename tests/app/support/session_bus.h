#pragma once

#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace brimsel::testing {

// A private session bus (dbus-daemon --session) with the fake notification
// service of fake_notifications.py, which records every Notify. Must be made
// before the process first touches QDBusConnection::sessionBus(): it points
// DBUS_SESSION_BUS_ADDRESS (and XDG_RUNTIME_DIR, a fresh 0700 folder) at
// itself. Ends both programs when destroyed.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();

  bool ready() const { return ready_; }
  const QString& address() const { return address_; }
  // The Notify calls so far, one JSON object each.
  QJsonArray notifications() const;

 private:
  QTemporaryDir dir_;
  QString address_;
  qint64 daemonPid_ = 0;
  std::unique_ptr<QProcess> service_;
  bool ready_ = false;
};

}  // namespace brimsel::testing
