#pragma once

#include <QString>

#include "base/result.h"

namespace brimsel {

// What the organisation's policy last said of the app lock for one
// instance, kept in "app_lock.json" (named per instance) in the folder of the
// app code's key file, so that a start whose policy does not come (a server
// that fails the request or does not answer) still locks. A file that is
// there but cannot be read counts as asking for the lock. Without a folder
// nothing is remembered. UI thread; the file is a few bytes.
class LockMemory {
 public:
  LockMemory() = default;
  LockMemory(QString folder, const QString& instance);

  // The last policy received asked for the lock.
  bool asked() const;
  // Replaces the file through a checked, flushed temporary; a failure keeps
  // the old file.
  Result<void> remember(bool asked) const;

  const QString& path() const { return path_; }

 private:
  QString path_;
};

}  // namespace brimsel
