#pragma once

#include <QString>
#include <QTemporaryDir>

namespace brimsel::testing {

// A tmpfs of a few KiB mounted on a fresh folder for the life of the object,
// so that a test fills a real disk to its last byte. Mounting needs root (or
// CAP_SYS_ADMIN); where it is refused `mounted()` is false and `why()` says
// what the system answered, for the test's skip message.
class SmallDisk {
 public:
  explicit SmallDisk(qint64 bytes = 64 * 1024);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const QString& why() const { return why_; }
  QString path() const { return dir_.path() + "/disk"; }
  // Writes `name` on the disk until the disk takes no more bytes; the size
  // written.
  qint64 fill(const QString& name) const;

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
  QString why_;
};

}  // namespace brimsel::testing
