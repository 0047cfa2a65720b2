#include "base/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace brimsel {

Result<void> replaceFile(const QString& path, const QByteArray& bytes) {
  const QByteArray target = QFile::encodeName(path);
  const QByteArray part = target + ".part";
  ::unlink(part.constData());
  const int fd =
      ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return AppError::state(QString::fromLocal8Bit(strerror(errno)));
  ::fchmod(fd, 0600);  // the process's umask may have taken bits away
  qint64 written = 0;
  int failure = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : ENOSPC;
      break;
    }
    written += n;
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(part.constData(), target.constData()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(part.constData());
    return AppError::state(QString::fromLocal8Bit(strerror(failure)));
  }
  return {};
}

}  // namespace brimsel
