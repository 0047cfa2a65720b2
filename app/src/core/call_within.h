#pragma once

#include <qcoro/qcorotask.h>

#include "core/ffi_channel.h"

namespace brimsel {

// A channel call that answers a "timeout" failure when the core has not
// answered within `ms`; the late answer is dropped when it comes.
QCoro::Task<Result<Json>> callWithin(FfiChannel channel, QString command, Params params, int ms);

}  // namespace brimsel
