#pragma once

#include <QString>

#include "base/result.h"

namespace brimsel {

// Copies the file at `source` to `target` through a fresh hidden temporary
// in `target`'s folder that is renamed over `target` only once every byte is
// written and flushed to the disk (a short write is written on; ENOSPC, EIO or
// a failed fsync or close fail the copy). On any failure (an unreadable
// source, a full disk) the temporary goes and a file already at `target`
// stays as it was; the state error names the cause. Blocks on the file system.
Result<void> copyReplacing(const QString& source, const QString& target);

}  // namespace brimsel
