#include "base/copy_replacing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <vector>

namespace brimsel {
namespace {

QString causeOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("на устройстве нет места");
    case EIO:
      return QStringLiteral("ошибка ввода-вывода");
    default:
      return QString::fromLocal8Bit(std::strerror(error));
  }
}

AppError failed(int error) { return AppError::state("файл не скопирован: " + causeOf(error)); }

// Writes all of `size` bytes, going on after a short write; the errno of
// the write that stopped it, or 0.
int writeAll(int fd, const char* data, qint64 size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;  // nothing taken and no reason given
    data += n;
    size -= n;
  }
  return 0;
}

// Copies `in` into the open `fd`, flushes it to the disk and closes it; the
// errno of the first failure, or 0.
int copyInto(int in, int fd) {
  constexpr qint64 kChunk = 1 << 16;
  std::vector<char> buffer(kChunk);
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), static_cast<size_t>(kChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    error = writeAll(fd, buffer.data(), n);
    if (error) break;
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  return error;
}

}  // namespace

Result<void> copyReplacing(const QString& source, const QString& target) {
  const QByteArray from = QFile::encodeName(source);
  const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failed(errno);
  struct stat info {};
  if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(in);
    return failed(error ? error : EINVAL);
  }
  const QFileInfo where(target);
  const QByteArray to = QFile::encodeName(target);
  // A fresh hidden sibling, never opened through a link, so the rename stays
  // on one file system and a reader of the folder never takes it for the copy.
  QByteArray part;
  int fd = -1;
  for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
    const QString token = QString::number(QRandomGenerator::global()->generate(), 16);
    part = QFile::encodeName(where.absolutePath() + "/." + where.fileName() + "." + token);
    fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    ::close(in);
    return failed(error);
  }
  int error = copyInto(in, fd);
  ::close(in);
  // Only a copy written and flushed whole takes the place of the old file.
  if (!error && ::rename(part.constData(), to.constData()) != 0) error = errno;
  if (error) {
    ::unlink(part.constData());
    return failed(error);
  }
  const QByteArray folder = QFile::encodeName(where.absolutePath());
  if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);  // the rename itself; the copy is whole either way
    ::close(dir);
  }
  return {};
}

}  // namespace brimsel
