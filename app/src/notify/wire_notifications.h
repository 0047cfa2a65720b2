#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "core/ffi_channel.h"

namespace brimsel {

class OsNotifications;
class ServerNotifications;

// Gives the server notifications of a new app state its instance's store of
// met notifications (in `supportFolder`) and the process's system
// notifications as their sink. Done for every app state the start-up creates.
void wireOsNotifications(ServerNotifications& server, const QString& instance,
                         const QString& supportFolder, OsNotifications& notifications);

// Fetches the instance's notifications on `channel` without any app state and
// posts the new ones; the number posted, 0 on any failure (logged).
QCoro::Task<int> deliverNotificationsInBackground(FfiChannel channel, QString instance,
                                                  QString supportFolder,
                                                  OsNotifications& notifications);

}  // namespace brimsel
