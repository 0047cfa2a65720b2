#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QStringList>
#include <optional>

#include "core/envelope.h"

namespace brimsel {

class AppState;

// The keys of the status's storages whose `logged_in` is true, in status order.
QStringList signedInKeys(const std::optional<Json>& status);

// Sends `logout` for every storage signed in now, in status order, each
// through the app state's call; a failure is passed over and the next
// storage follows. Ends early only when the app state goes away.
QCoro::Task<> signOutEverywhere(QPointer<AppState> state);

}  // namespace brimsel
