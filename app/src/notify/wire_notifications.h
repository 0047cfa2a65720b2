#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "core/ffi_channel.h"

namespace brimsel {

class AppState;
class OsNotifications;

// Gives a new app state its instance's store of met notifications (in
// `supportFolder`) and the process's system notifications as its sink. Made
// for every app state the start-up creates.
void wireOsNotifications(AppState& state, const QString& supportFolder,
                         OsNotifications& notifications);

// Fetches the instance's notifications on `channel` without any app state and
// posts the new ones; the number posted, 0 on any failure (logged).
QCoro::Task<int> deliverNotificationsInBackground(FfiChannel channel, QString instance,
                                                  QString supportFolder,
                                                  OsNotifications& notifications);

}  // namespace brimsel
