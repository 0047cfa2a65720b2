#pragma once

#include <QString>
#include <memory>

#include "base/result.h"

namespace brimsel {

// The platform's ways of passing a local file out of the app: open it with
// the application the system chooses, or hand it to the share sheet. A
// refusal is a failed Result with the platform's own text. UI thread.
class FileOpener {
 public:
  virtual ~FileOpener() = default;
  virtual Result<void> open(const QString& path) = 0;
  virtual Result<void> share(const QString& path) = 0;
};

// The desktop's file opener; it has no share sheet, so sharing opens the
// file as well.
class SystemFileOpener : public FileOpener {
 public:
  Result<void> open(const QString& path) override;
  Result<void> share(const QString& path) override;
};

}  // namespace brimsel
