/*
 * Streams a file as a request body in pieces. open_file_body opens and measures the file, then
 * hands the descriptor to a FileChunks, whose next() is called until it yields an empty optional.
 */
#include "transport/body_chunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/path_check.h"

namespace bm::transport {
namespace {

class FileChunks final : public BodyChunks {
 public:
  explicit FileChunks(int fd) : fd_(fd) {}
  ~FileChunks() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FileChunks(const FileChunks&) = delete;
  FileChunks& operator=(const FileChunks&) = delete;

  Result<std::optional<Bytes>> next() override {
    Bytes buffer(kBodyChunkBytes, 0);
    ssize_t n;
    do {
      // A read interrupted by a signal is repeated rather than reported.
      n = ::read(fd_, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return CoreError::io_from_errno(errno);
    if (n == 0) return std::optional<Bytes>();
    // A short read gives a shorter chunk, not the end: 2,621,440 bytes can come as 1,048,576 twice
    // and then 524,288.
    buffer.resize(static_cast<size_t>(n));
    return std::optional<Bytes>(std::move(buffer));
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<BodyChunks> body_chunks(int fd) { return std::make_unique<FileChunks>(fd); }

Result<StreamBody> open_file_body(const std::string& path) {
  if (Status clean = check_no_nul(path); !clean) return clean.error();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CoreError::io_from_errno(errno, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return CoreError::io_from_errno(err, path);
  }
  StreamBody body;
  body.chunks = body_chunks(fd);
  body.size = static_cast<uint64_t>(st.st_size);
  return body;
}

}  // namespace bm::transport
