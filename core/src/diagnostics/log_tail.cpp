#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "diagnostics/redact.h"
#include "diagnostics/support_report.h"
#include "encoding/text_trim.h"
#include "encoding/utf8.h"

namespace bm::diagnostics {

namespace {

struct LogFile {
  std::filesystem::file_time_type modified;
  std::filesystem::path path;
};

std::vector<LogFile> list_log_files(const std::filesystem::path& dir) {
  std::vector<LogFile> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return files;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    if (path.extension() != ".log") continue;
    std::error_code time_ec;
    auto modified = std::filesystem::last_write_time(path, time_ec);
    if (time_ec) continue;
    files.push_back({modified, path});
  }
  std::sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) {
    return std::tie(a.modified, a.path) < std::tie(b.modified, b.path);
  });
  return files;
}

// The last kLogTailBytes of a regular file as text, as long as it was when it
// was opened (lines appended meanwhile are left for the next report), or none
// when it cannot be read. Links, devices and pipes are not read: a link could
// lead to an endless device, and opening a pipe must not wait for a writer.
std::optional<std::string> read_tail(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const uint64_t start = size > kLogTailBytes ? size - kLogTailBytes : 0;
  std::string bytes(static_cast<size_t>(size - start), '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + filled, bytes.size() - filled,
                        static_cast<off_t>(start + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;  // the file shrank meanwhile
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(filled);
  std::string text = is_utf8(bytes) ? std::move(bytes) : utf8_lossy(bytes);
  if (start != 0) {
    size_t lf = text.find('\n');
    if (lf == std::string::npos) return std::string();
    text.erase(0, lf + 1);
  }
  return text;
}

void split_lines(std::string_view text, std::vector<std::string>& out) {
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    bool ended = lf != std::string_view::npos;
    std::string_view line = text.substr(start, (ended ? lf : text.size()) - start);
    if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!trim_unicode(line).empty()) out.emplace_back(line);
    if (!ended) break;
    start = lf + 1;
  }
}

}  // namespace

std::vector<std::string> log_tail(const std::filesystem::path& dir, size_t max_lines,
                                  const SecretMask& known) {
  std::vector<std::string> lines;
  for (const auto& file : list_log_files(dir)) {
    auto text = read_tail(file.path);
    if (text) split_lines(*text, lines);
  }
  // Redaction works line by line and the blank test comes before it, so
  // only the lines that are kept need it; only a key's body, whose BEGIN
  // line may lie before the kept ones, is followed across lines.
  size_t first = lines.size() > max_lines ? lines.size() - max_lines : 0;
  std::vector<std::string> out;
  out.reserve(lines.size() - first);
  bool in_pem = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool body = in_pem && !closes_pem_block(lines[i]);
    if (i >= first)
      out.push_back(body ? std::string(kHiddenSecret) : redact_secrets(lines[i], known));
    in_pem = body || opens_pem_block(lines[i]);
  }
  return out;
}

}  // namespace bm::diagnostics
