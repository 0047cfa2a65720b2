#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "core/ffi_channel.h"

namespace brimsel {

// The arguments of a file event, in the order the core reads them: `type`,
// `node_id` (only for a drive node with an id: items of external storages
// are reported without one), `name`, `bytes` (only when the node's size is
// an integer) and `target` when given.
Params fileEventParams(const QString& type, const Json& node,
                       const std::optional<QString>& target = std::nullopt);

// Records a telemetry event of the file browser ("export" with its target,
// or "offline_open") through the core. Never fails: every answer and every
// failure is dropped. Callers start it and go on without waiting.
QCoro::Task<> reportFileEvent(FfiChannel channel, QString type, Json node,
                              std::optional<QString> target = std::nullopt);

}  // namespace brimsel
