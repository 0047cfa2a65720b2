#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "base/result.h"
#include "core/envelope.h"

namespace brimsel {

class AppState;

// The instance settings that the settings screens change, each through
// `AppState::call` (so the status shows the change once the task ends).

// Sends `set_ui_language`; none sends the empty text: the system's language.
QCoro::Task<Result<Json>> setLanguage(AppState& state, std::optional<QString> code);
// Sends `sync_wifi_only_set`, then polls once more.
QCoro::Task<Result<Json>> setSyncWifiOnly(AppState& state, bool on);
// Sends `remove_storage` for the storage map's "key": the instance signs out
// of that server and forgets it (the core refuses while sync pairs use it).
QCoro::Task<Result<Json>> changeServer(AppState& state, Json storage);

}  // namespace brimsel
