#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariantMap>
#include <memory>

#include "base/result.h"
#include "core/envelope.h"

namespace brimsel {

class AppLockFlag;

// One notification as the platform's notification service takes it (the
// arguments of org.freedesktop.Notifications.Notify).
struct OsNotification {
  QString appName;
  uint replacesId = 0;
  QString icon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int expireTimeout = -1;
};

// The notification service; the real one is on the session bus, tests give
// their own.
class NotificationService {
 public:
  virtual ~NotificationService() = default;
  // The service's id of the posted notification.
  virtual QCoro::Task<Result<uint>> notify(OsNotification notification) = 0;
};

// org.freedesktop.Notifications on the session bus.
class DBusNotificationService : public NotificationService {
 public:
  QCoro::Task<Result<uint>> notify(OsNotification notification) override;
};

// Turns server notifications into system notifications; one per process
// (`instance`). Its ready and permission-asked flags only go from false to
// true. UI thread only.
class OsNotifications {
 public:
  // `lock` is the process's app-lock flag (open when none is given).
  explicit OsNotifications(std::shared_ptr<NotificationService> service,
                           std::shared_ptr<AppLockFlag> lock = nullptr);
  static OsNotifications& instance();
  // Reads the app lock from `lock` from now on.
  void followLock(std::shared_ptr<AppLockFlag> lock);

  // Posts one system notification per item, in order: title (or "Brimsel"),
  // the body as the server wrote it, shown as plain text. A failed post is
  // logged and the next item goes on. The one-time permission step waits for
  // a time the PIN lock is open; posting does not.
  QCoro::Task<> show(Json items);
  bool init();
  void requestPermission();

  bool ready() const { return ready_; }
  bool permissionAsked() const { return permissionAsked_; }
  // The numbers of the items posted so far with the service's id of each.
  const QHash<int, uint>& posted() const { return posted_; }

  // The notification number of an id text: a fixed hash, low 31 bits.
  static int numberOf(const QString& id);
  // The body as plain text for a service that may read markup.
  static QString plainBody(const QString& text);

 private:
  std::shared_ptr<NotificationService> service_;
  std::shared_ptr<AppLockFlag> lock_;
  bool ready_ = false;
  bool permissionAsked_ = false;
  QHash<int, uint> posted_;
};

}  // namespace brimsel
