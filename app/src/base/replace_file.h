#pragma once

#include <QByteArray>
#include <QString>

#include "base/result.h"

namespace brimsel {

// The one way a file is replaced: a fresh temporary in the target's folder
// (opened only as a new file, never through a link, so the rename stays on
// one file system) that takes the target's place only once every byte is
// written and flushed to the disk. Destroyed before `commit` succeeded, it
// removes the temporary and the target stays as it was. Each call answers
// the errno of its failure, or 0. Blocks on the file system.
class ReplacingFile {
 public:
  enum class Temporary {
    // "<target>.part", readable by the user alone; one left behind, or a
    // link planted there, is removed first.
    privatePart,
    // A hidden ".<name>.<random>" with the mode of any new file (0644 less
    // the umask): a reader of the folder never takes it for the file, and
    // several copies to one folder do not meet.
    hiddenSibling,
  };

  ReplacingFile(const QString& target, Temporary temporary);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Why the temporary could not be made, or 0.
  int openError() const { return openError_; }
  // Writes all of `size` bytes, going on after a short write (one that takes
  // nothing and gives no reason counts as a full disk).
  int write(const char* data, qint64 size);
  // Flushes and closes the temporary, renames it over the target and syncs
  // the folder.
  int commit();

 private:
  QByteArray target_;
  QByteArray part_;
  QByteArray folder_;
  int fd_ = -1;
  int openError_ = 0;
  bool committed_ = false;
};

// Replaces the file at `path` with `bytes` through a private ".part"
// sibling; on any failure the file at `path` stays as it was and the error
// names the cause. The folder must exist.
Result<void> replaceFile(const QString& path, const QByteArray& bytes);

}  // namespace brimsel
