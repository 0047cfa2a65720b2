#include "download/verified_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <span>
#include <vector>

#include "client/ops/content.h"
#include "download/checksum.h"
#include "encoding/utf8.h"
#include "runtime/runtime.h"

namespace bm::download {

namespace asio = boost::asio;
using runtime::spawn_blocking;

namespace {

// The size of the write buffer between the body and the file.
constexpr size_t kWriteBufferBytes = 1048576;

// The length of the .part when it is a regular file; 0 when it is absent,
// not a regular file or unreadable.
uint64_t resume_offset(const std::filesystem::path& part) {
  struct stat st {};
  if (::stat(part.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

void remove_quietly(const std::filesystem::path& part) { ::unlink(part.c_str()); }

// The write end of the .part. The descriptor is closed on every path; a
// failed call leaves in the file only what was written before it.
class PartFile {
 public:
  PartFile() = default;
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  Status open(const std::filesystem::path& path, bool append) {
    int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : (O_CREAT | O_TRUNC));
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) return CoreError::io_from_errno(errno);
    return {};
  }
  Status write_all(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return CoreError::io_from_errno(errno);
      }
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
  }
  // Writes what is left, puts it on stable storage and closes the file.
  Status finish(std::span<const uint8_t> rest) {
    auto written = write_all(rest);
    if (!written) return written;
    if (::fsync(fd_) != 0) return CoreError::io_from_errno(errno);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return CoreError::io_from_errno(errno);
    return {};
  }

 private:
  int fd_ = -1;
};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The first byte position of a Content-Range "bytes A-B/T" (or "bytes A-B/*"),
// none when the header is missing or has another form.
std::optional<uint64_t> content_range_start(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  std::string_view v = *header;
  if (!v.starts_with("bytes ")) return std::nullopt;
  v.remove_prefix(6);
  uint64_t start = 0;
  size_t i = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    if (start > (UINT64_MAX - 9) / 10) return std::nullopt;
    start = start * 10 + static_cast<uint64_t>(v[i] - '0');
  }
  if (i == 0 || i >= v.size() || v[i] != '-') return std::nullopt;
  return start;
}

// How the body of an answer goes to the .part.
enum class WriteMode { Fresh, Append };

}  // namespace

std::string_view verification_name(Verification v) {
  switch (v) {
    case Verification::Sha256:
      return "Sha256";
    case Verification::Crc32:
      return "Crc32";
    case Verification::NotVerified:
      return "NotVerified";
  }
  return "NotVerified";
}

std::filesystem::path part_path(const std::filesystem::path& destination) {
  std::string name = utf8_lossy(destination.filename().string());
  return destination.parent_path() / (name + ".part");
}

asio::awaitable<Result<DownloadOutcome>> download_verified(
    std::shared_ptr<client::ApiClient> client, std::string node_id,
    std::optional<std::string> version_id, std::filesystem::path destination,
    std::function<Status()> before_replace) {
  const std::filesystem::path part = part_path(destination);
  auto stat_part = [part] { return resume_offset(part); };
  uint64_t offset = co_await spawn_blocking(std::move(stat_part));

  client::DownloadOptions options;
  options.version_id = version_id;
  if (offset > 0) options.range = client::DownloadOptions::Range{offset, std::nullopt};

  auto answer = co_await client::download(*client, node_id, options);
  // A .part that the server cannot continue (416 while resuming, or a partial
  // answer that starts somewhere else than the .part ends) is dropped and the
  // whole file asked for once more.
  bool restart = false;
  if (!answer) {
    const CoreError& e = answer.error();
    if (!(e.kind() == CoreError::Kind::Api && e.http_status() == 416 && offset > 0)) {
      co_return std::move(answer).error();
    }
    restart = true;
  } else if (answer->status == 206 && offset > 0 && !answer->transformed) {
    auto start = content_range_start(answer->content_range);
    restart = start && *start != offset;
  }
  if (restart) {
    if (answer) answer->body.reset();  // ends the transfer of the unusable answer
    auto drop = [part] { remove_quietly(part); };
    co_await spawn_blocking(std::move(drop));
    offset = 0;
    options.range.reset();
    answer = co_await client::download(*client, node_id, options);
    if (!answer) co_return std::move(answer).error();
  }
  client::ContentResponse content = std::move(answer).value();

  WriteMode mode = WriteMode::Fresh;
  if (content.status == 200) {
    mode = WriteMode::Fresh;
  } else if (content.status == 206) {
    mode = (offset > 0 && !content.transformed) ? WriteMode::Append : WriteMode::Fresh;
    // A partial answer written from the start must start at byte 0.
    auto start = content_range_start(content.content_range);
    if (mode == WriteMode::Fresh && !content.transformed && start && *start != 0) {
      co_return CoreError::contract("часть содержимого начинается с байта " +
                                    std::to_string(*start) + ", а не с начала");
    }
  }
  if ((content.status != 200 && content.status != 206) || !content.body) {
    co_return CoreError::contract("неожиданный статус содержимого: " +
                                  std::to_string(content.status));
  }
  const uint64_t kept = mode == WriteMode::Append ? offset : 0;

  PartFile file;
  auto open = [&file, &part, mode] { return file.open(part, mode == WriteMode::Append); };
  auto opened = co_await spawn_blocking(std::move(open));
  if (!opened) co_return std::move(opened).error();

  std::shared_ptr<ratelimit::SpeedLimits> limits = client->speed_limits();
  std::vector<uint8_t> buffer;
  buffer.reserve(kWriteBufferBytes);
  uint64_t received = 0;
  transport::HttpResponse& body = *content.body;
  while (true) {
    auto chunk = co_await body.next_chunk();
    if (!chunk) co_return std::move(chunk).error();
    if (!chunk.value()) break;
    const transport::Bytes& piece = *chunk.value();
    if (buffer.size() + piece.size() > kWriteBufferBytes && !buffer.empty()) {
      auto flush = [&file, &buffer] { return file.write_all(buffer); };
      auto flushed = co_await spawn_blocking(std::move(flush));
      if (!flushed) co_return std::move(flushed).error();
      buffer.clear();
    }
    if (piece.size() >= kWriteBufferBytes) {
      auto direct = [&file, &piece] { return file.write_all(piece); };
      auto written = co_await spawn_blocking(std::move(direct));
      if (!written) co_return std::move(written).error();
    } else {
      buffer.insert(buffer.end(), piece.begin(), piece.end());
    }
    received += piece.size();
    if (limits) co_await limits->down.acquire(piece.size());
  }
  auto finish = [&file, &buffer] { return file.finish(buffer); };
  auto finished = co_await spawn_blocking(std::move(finish));
  if (!finished) co_return std::move(finished).error();
  content.body.reset();

  if (content.content_length && received != *content.content_length) {
    auto drop = [part] { remove_quietly(part); };
    co_await spawn_blocking(std::move(drop));
    co_return CoreError::network("получено " + std::to_string(received) + " байт из " +
                                 std::to_string(*content.content_length) +
                                 ": соединение прервалось");
  }

  Verification verified = Verification::NotVerified;
  if (content.sha256) {
    auto digest = co_await sha256_file(part);
    if (!digest) co_return std::move(digest).error();
    if (!equal_ignoring_ascii_case(digest.value(), *content.sha256)) {
      auto drop = [part] { remove_quietly(part); };
      co_await spawn_blocking(std::move(drop));
      co_return CoreError::checksum("SHA-256 файла " + destination.string());
    }
    verified = Verification::Sha256;
  } else if (content.crc32) {
    auto crc_work = [part] { return crc32_file_blocking(part); };
    auto crc = co_await spawn_blocking(std::move(crc_work));
    if (!crc) co_return std::move(crc).error();
    auto expected = parse_crc32(*content.crc32);
    if (!expected) co_return CoreError::contract("CRC32 не hex: " + *content.crc32);
    if (*expected != crc.value()) {
      auto drop = [part] { remove_quietly(part); };
      co_await spawn_blocking(std::move(drop));
      co_return CoreError::checksum("CRC32 файла " + destination.string());
    }
    verified = Verification::Crc32;
  }

  auto move_over = [part, destination, check = std::move(before_replace)]() -> Status {
    if (check) {
      if (auto st = check(); !st) return st;
    }
    if (::rename(part.c_str(), destination.c_str()) != 0) return CoreError::io_from_errno(errno);
    return {};
  };
  auto moved = co_await spawn_blocking(std::move(move_over));
  if (!moved) co_return std::move(moved).error();

  DownloadOutcome outcome;
  outcome.path = destination;
  outcome.etag = content.etag;
  outcome.transformed = content.transformed;
  outcome.bytes = kept + received;
  outcome.resumed_from = kept;
  outcome.verified = verified;
  co_return outcome;
}

}  // namespace bm::download
