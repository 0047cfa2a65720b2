/*
 * Keeps telemetry events in a file of lines with an upper limit. record_telemetry_event checks and
 * formats an event, takes the queue lock and runs append_locked on the blocking pool; that either
 * appends to the file or, at the limit, goes through read_lines and rewrite. The known line count
 * saves reading the file on each append, and is valid only while changes to the file happen under
 * the same lock. read_lines, rewrite and append_locked do not take the lock themselves.
 */
#include "telemetry/telemetry_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "encoding/text_trim.h"
#include "encoding/utf8.h"
#include "fs/file_io.h"
#include "runtime/runtime.h"

namespace bm::telemetry {

namespace asio = boost::asio;

namespace {

// Owns one descriptor. After close() the stored number is -1, so the destructor does not close it
// twice and hit a descriptor that another thread has since been given under the same number.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and gives the close's error (0 when none).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

Status write_text(int fd, const std::string& text) {
  return write_all(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

Status make_parent(const std::filesystem::path& path) {
  // A bare file name has no folder to create.
  if (!path.has_parent_path()) return Status{};
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return CoreError::io_from_errno(ec.value(), path.parent_path().string());
  return Status{};
}

}  // namespace

std::vector<std::string> TelemetryQueue::read_lines() {
  std::vector<std::string> lines;
  int raw = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return lines;
  Fd fd(raw);
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read that fails midway drops what was read so far, so a partial file is never taken for
    // the whole queue.
    if (n < 0) return lines;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  if (!is_utf8(text)) return lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    // The last line counts even without a line feed: "a\nb" gives "a" and "b".
    size_t end = lf == std::string::npos ? text.size() : lf;
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trimming only decides whether the line is blank; the line is stored with its own spaces.
    if (!trim_unicode(line).empty()) lines.emplace_back(line);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

Status TelemetryQueue::rewrite(const std::vector<std::string>& lines) {
  if (Status made = make_parent(path_); !made) return made;
  // "telemetry.jsonl" -> "telemetry.jsonl.part".
  std::filesystem::path part = path_;
  part += ".part";
  // O_TRUNC clears a part file left by an interrupted rewrite, and 0600 asks for access by the
  // owner alone.
  int raw = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (raw < 0) return CoreError::io_from_errno(errno, part.string());
  Fd fd(raw);
  std::string text;
  size_t size = 0;
  for (const auto& line : lines) size += line.size() + 1;
  text.reserve(size);
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  Status written = write_text(fd.get(), text);
  // The data must reach the disk before the rename, or a crash could leave the queue's name on a
  // file whose contents were never stored.
  if (written && ::fsync(fd.get()) != 0) written = CoreError::io_from_errno(errno, part.string());
  // An earlier error is kept in preference to the one from closing.
  if (int err = fd.close(); err != 0 && written) written = CoreError::io_from_errno(err);
  if (written && ::rename(part.c_str(), path_.c_str()) != 0) {
    written = CoreError::io_from_errno(errno, path_.string());
  }
  if (!written) ::unlink(part.c_str());
  return written;
}

Status TelemetryQueue::append_locked(const std::string& line) {
  // With a limit of 10,000 and 9,999 known lines, n is 10,000 and the line is appended; with
  // 10,000 known lines, n is 10,001 and the rewrite below runs.
  uint64_t n = (line_count_ ? *line_count_ : read_lines().size()) + 1;
  if (n > max_lines_) {
    std::vector<std::string> lines = read_lines();
    lines.push_back(line);
    if (lines.size() > max_lines_) {
      // Drops from the front: 10,001 lines with a limit of 10,000 lose the first one.
      lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(max_lines_));
    }
    Status st = rewrite(lines);
    if (!st) return st;
    line_count_ = lines.size();
    return Status{};
  }
  if (Status made = make_parent(path_); !made) return made;
  // Read access is needed for the pread of the last byte below; O_APPEND places the write at the
  // end of the file.
  int raw = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (raw < 0) return CoreError::io_from_errno(errno, path_.string());
  Fd fd(raw);
  std::string text;
  text.reserve(line.size() + 2);
  // A last line that lost its line feed (a file cut short, an edit by hand)
  // would otherwise be glued to this one and both would be unreadable.
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
    char last = '\n';
    if (::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n') text += '\n';
  }
  text += line;
  text += '\n';
  Status written = write_text(fd.get(), text);
  if (!written) return written;
  // Updated after the write succeeded, so a failed append does not raise the count.
  line_count_ = n;
  return Status{};
}

asio::awaitable<uint64_t> TelemetryQueue::pending() {
  auto guard = co_await lock_.lock();
  auto count = [this] { return static_cast<uint64_t>(read_lines().size()); };
  co_return co_await runtime::spawn_blocking(std::move(count));
}

asio::awaitable<Status> record_telemetry_event(TelemetryQueue& queue, TelemetryEvent event) {
  if (Status valid = event.validate(); !valid) co_return valid;
  // The cut comes before line(), so the stored JSON holds the shortened name.
  if (event.name) event.name = cut_to_chars(*event.name, kMaxNameChars);
  std::string line = event.line();
  auto guard = co_await queue.lock().lock();
  // The references hold because `line` lives in this coroutine's frame, which waits for the append
  // to end, and the guard keeps the lock until then.
  auto append = [&queue, &line] { return queue.append_locked(line); };
  co_return co_await runtime::spawn_blocking(std::move(append));
}

}  // namespace bm::telemetry
