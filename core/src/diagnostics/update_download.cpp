/*
 * Downloads a package into a ".part" file and gives it its final name only after its signature has
 * been verified. download_update runs the steps in order, hashing each chunk as it arrives and
 * handing it to PartFile on the blocking pool. PartFile owns the descriptor and the temporary
 * file, so an early return cleans up when its last reference goes. The signature is fetched before
 * the package, and the digest is finished only once the whole body is written and synced.
 */
#include "diagnostics/update_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "diagnostics/update_signature.h"
#include "runtime/runtime.h"

namespace asio = boost::asio;

namespace bm::diagnostics {

namespace {

// The ".part" file while it is written; deletes itself unless kept.
class PartFile {
 public:
  static Result<std::unique_ptr<PartFile>> create(std::filesystem::path path) {
    // O_TRUNC empties a ".part" left by an earlier run, so a download starts from zero and does
    // not resume.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return CoreError::io_from_errno(errno);
    return std::unique_ptr<PartFile>(new PartFile(std::move(path), fd));
  }
  // Closes first, then removes the file, unless rename_to has been called.
  ~PartFile() {
    close();
    if (!kept_) ::unlink(path_.c_str());
  }

  Status write(const uint8_t* data, size_t size) {
    while (size > 0) {
      // One call may take fewer bytes than asked, so pointer and size advance by what was written.
      // An interrupted call wrote nothing and is repeated.
      ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return CoreError::io_from_errno(errno);
      data += n;
      size -= static_cast<size_t>(n);
    }
    return Status{};
  }
  // Flushes the data to disk before the rename can give it its final name. If fsync fails the
  // descriptor stays open and the destructor closes it.
  Status sync_and_close() {
    if (::fsync(fd_) != 0) return CoreError::io_from_errno(errno);
    if (close() != 0) return CoreError::io_from_errno(errno);
    return Status{};
  }
  // Renames over `target`; a failure keeps the ".part" file.
  Status rename_to(const std::filesystem::path& target) {
    // Set before the attempt, so that the destructor leaves the file alone even when the rename
    // fails.
    kept_ = true;
    if (::rename(path_.c_str(), target.c_str()) != 0) return CoreError::io_from_errno(errno);
    return Status{};
  }

 private:
  PartFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  int close() {
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    // Cleared even when close fails, because the number may already belong to another file and
    // must not be closed twice. Later calls then return 0.
    fd_ = -1;
    return rc;
  }

  std::filesystem::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// The name is joined to the folder, so a separator could lead out of it, and an absolute path
// would replace it altogether. Refusing a leading "." covers "." and ".." as well as hidden files.
bool name_allowed(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.front() != '.';
}

// Takes the URL by reference, so the caller's string must live until the await is over;
// download_update passes fields of its own copy of the info.
asio::awaitable<Result<transport::HttpResponse>> get(transport::HttpTransport& http,
                                                     const std::string& url) {
  transport::HttpRequest request;
  request.url = url;
  co_return co_await http.send(std::move(request));
}

bool success(const transport::HttpResponse& r) { return r.status() >= 200 && r.status() <= 299; }

}  // namespace

asio::awaitable<Result<std::filesystem::path>> download_update(transport::HttpTransport& http,
                                                               UpdateInfo info,
                                                               std::filesystem::path folder,
                                                               std::string public_key,
                                                               std::string context) {
  if (!name_allowed(info.file))
    co_return CoreError::message("имя пакета недопустимо: " + info.file);
  // An existing folder is no error.
  auto make_folder = [folder]() -> Status {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return CoreError::io_from(ec);
    return Status{};
  };
  Status made = co_await runtime::spawn_blocking(std::move(make_folder));
  if (!made) co_return std::move(made).error();

  auto sig_answer = co_await get(http, info.sig_url);
  if (!sig_answer) co_return std::move(sig_answer).error();
  if (!success(*sig_answer)) {
    co_return CoreError::checksum("нет подписи обновления (" + status_text(sig_answer->status()) +
                                  ")");
  }
  auto sig_body = co_await sig_answer->read_all();
  if (!sig_body) co_return std::move(sig_body).error();
  std::string signature(sig_body->begin(), sig_body->end());

  auto answer = co_await get(http, info.url);
  if (!answer) co_return std::move(answer).error();
  if (!success(*answer)) {
    co_return CoreError::message("пакет обновления: " + status_text(answer->status()));
  }
  std::filesystem::path target = folder / info.file;
  std::filesystem::path part_path = folder / (info.file + ".part");
  // Opened only after the package answered with a 2xx status, so a refused request leaves no file
  // behind.
  auto open_part = [part_path] { return PartFile::create(part_path); };
  auto opened = co_await runtime::spawn_blocking(std::move(open_part));
  if (!opened) co_return std::move(opened).error();
  // Shared so that the blocking pool's steps and this task hold the one file.
  std::shared_ptr<PartFile> part = std::move(opened).value();
  Sha512 digest;
  for (;;) {
    auto chunk = co_await answer->next_chunk();
    if (!chunk) co_return std::move(chunk).error();
    // An empty optional marks the end of the body, as opposed to a failed read.
    if (!chunk.value()) break;
    // Shared with the closure, so the bytes stay alive on the pool thread for the whole write. The
    // digest and the file receive the same chunks in the same order.
    auto bytes = std::make_shared<transport::Bytes>(std::move(*chunk.value()));
    digest.update(bytes->data(), bytes->size());
    auto write = [part, bytes] { return part->write(bytes->data(), bytes->size()); };
    Status written = co_await runtime::spawn_blocking(std::move(write));
    if (!written) co_return std::move(written).error();
  }
  auto sync = [part] { return part->sync_and_close(); };
  Status synced = co_await runtime::spawn_blocking(std::move(sync));
  if (!synced) co_return std::move(synced).error();
  // Consumes the digest, so it can run only once. On failure the ".part" file goes with the last
  // reference to it.
  Status genuine = verify_update_signature(digest, signature, public_key, context);
  if (!genuine) co_return std::move(genuine).error();
  // The rename replaces an earlier package of the same name in one step.
  auto keep = [part, target] { return part->rename_to(target); };
  Status renamed = co_await runtime::spawn_blocking(std::move(keep));
  if (!renamed) co_return std::move(renamed).error();
  co_return target;
}

}  // namespace bm::diagnostics
