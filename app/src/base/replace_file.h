#pragma once

#include <QByteArray>
#include <QString>

#include "base/result.h"

namespace brimsel {

// Replaces the file at `path` with `bytes`: they go to a fresh sibling
// "<path>.part" readable by the user alone (one left behind, or planted as a
// link, is removed first and never opened through a link), every byte is
// checked written and flushed to the disk, and only then is the sibling
// renamed over `path`. On any failure the sibling goes and the file at `path`
// stays as it was. The folder must exist. Blocks on the file system.
Result<void> replaceFile(const QString& path, const QByteArray& bytes);

}  // namespace brimsel
