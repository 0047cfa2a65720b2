#include "upload/upload_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <deque>
#include <mutex>
#include <utility>

#include "client/json_calls.h"
#include "crypto/checksum.h"
#include "encoding/utf8.h"
#include "fs/path_check.h"
#include "log/log.h"
#include "runtime/cancellation.h"
#include "runtime/runtime.h"
#include "upload/block_buffers.h"
#include "upload/upload_block.h"

namespace bm::upload {

namespace asio = boost::asio;
using runtime::spawn_blocking;

namespace {

constexpr std::string_view kTarget = "bm_core::upload";

// What examining the path found.
struct Examined {
  uint64_t size = 0;
  std::optional<Timestamp> modified_at;
  struct stat st {};
};

// `fd`, when open, is the file itself (the path only names it in texts).
Result<Examined> examine(const std::filesystem::path& path, int fd) {
  struct stat st {};
  if (Status clean = check_no_nul(path.native()); !clean) return clean.error();
  int rc = fd >= 0 ? ::fstat(fd, &st) : ::stat(path.c_str(), &st);
  if (rc != 0) return CoreError::io_from_errno(errno, path.string());
  if (!S_ISREG(st.st_mode)) return CoreError::message(path.string() + " — не файл");
  Examined out;
  out.st = st;
  out.size = static_cast<uint64_t>(st.st_size);
  out.modified_at =
      Timestamp{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)};
  return out;
}

}  // namespace

// The file being read and hashed, one block at a time, on the blocking pool.
class Source {
 public:
  Source() : sha_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {}
  ~Source() {
    if (fd_ >= 0) ::close(fd_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Reads `opened` when it is a descriptor (taken over), else opens the path.
  Status open(const std::filesystem::path& path, int opened) {
    if (!sha_ || EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) != 1) {
      if (opened >= 0) ::close(opened);
      return CoreError::io("SHA-256 недоступен");
    }
    path_ = path.string();
    fd_ = opened >= 0 ? opened : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return CoreError::io_from_errno(errno, path_);
    return {};
  }
  // Takes `bytes` as the whole file, hashed at once.
  Status adopt(transport::Bytes bytes) {
    if (!sha_ || EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) != 1) {
      return CoreError::io("SHA-256 недоступен");
    }
    EVP_DigestUpdate(sha_.get(), bytes.data(), bytes.size());
    preloaded_ = std::make_unique<transport::Bytes>(std::move(bytes));
    return {};
  }
  int fd() const { return fd_; }
  // The file's bytes are sealed with `cipher` at their offsets: they are
  // opened as they are read.
  void unseal_with(std::shared_ptr<const crypto::StreamCipher> cipher) {
    sealed_ = std::move(cipher);
  }
  // Notes what examining the open file found, for unchanged().
  void note_examined(const struct stat& st) { examined_ = st; }
  // Whether the open file still has the size, modification time and change
  // time it was examined with. The change time catches a writer that puts
  // the modification time back after writing (cp -p, rsync -t). Blocks: call
  // it on the blocking pool. An in-memory source is always unchanged.
  Status unchanged() const {
    if (fd_ < 0 || !examined_) return {};
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return CoreError::io_from_errno(errno, path_);
    auto same = [](const struct timespec& a, const struct timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    if (now.st_size != examined_->st_size || !same(now.st_mtim, examined_->st_mtim) ||
        !same(now.st_ctim, examined_->st_ctim)) {
      return CoreError::message(path_ + ": файл изменился во время отправки");
    }
    return {};
  }
  // Reads and hashes the whole file of `size` bytes at once, so that its
  // blocks are then cut from memory without a further read.
  Status preload(uint64_t size) {
    auto all = std::make_unique<transport::Bytes>(static_cast<size_t>(size));
    if (auto read = read_exactly(*all); !read) return read;
    EVP_DigestUpdate(sha_.get(), all->data(), all->size());
    preloaded_ = std::move(all);
    return {};
  }
  bool preloaded() const { return preloaded_ != nullptr; }
  // Exactly `length` bytes into a buffer of `buffers`, fed to the hash (a
  // preloaded file was hashed whole already).
  Result<std::shared_ptr<const transport::Bytes>> read_block(BlockBuffers& buffers,
                                                             uint64_t length) {
    auto block = buffers.take(static_cast<size_t>(length));
    if (preloaded_) {
      if (preloaded_->size() - taken_ < block->size()) {
        return CoreError::io(path_ + ": файл стал короче, чем был при проверке");
      }
      std::copy_n(preloaded_->data() + taken_, block->size(), block->data());
      taken_ += block->size();
      return buffers.share(std::move(block));
    }
    if (auto read = read_exactly(*block); !read) return read.error();
    EVP_DigestUpdate(sha_.get(), block->data(), block->size());
    return buffers.share(std::move(block));
  }
  std::string digest() {
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(sha_.get(), out, &len);
    return hex_lower(std::span<const uint8_t>(out, len));
  }

 private:
  Status read_exactly(transport::Bytes& into) {
    size_t got = 0;
    while (got < into.size()) {
      ssize_t n = ::read(fd_, into.data() + got, into.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return CoreError::io_from_errno(errno, path_);
      }
      if (n == 0) return CoreError::io(path_ + ": файл стал короче, чем был при проверке");
      got += static_cast<size_t>(n);
    }
    if (sealed_) sealed_->apply(read_at_, into);
    read_at_ += into.size();
    return {};
  }

  int fd_ = -1;
  std::string path_;
  std::shared_ptr<const crypto::StreamCipher> sealed_;
  uint64_t read_at_ = 0;  // the file offset of the next read
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha_;
  std::unique_ptr<transport::Bytes> preloaded_;
  size_t taken_ = 0;
  std::optional<struct stat> examined_;
};

namespace {

// A file this small is opened, examined and read in one step on the
// blocking pool, before the upload is opened: one hand-off instead of three.
constexpr uint64_t kPreloadMaxBytes = 64 * 1024;

// Examines the file (through `fd` when open), opens it into `source` and
// preloads it when it is small: the one blocking step before the upload is
// opened.
Result<Examined> open_and_examine(Source& source, const std::filesystem::path& path, int fd) {
  auto examined = examine(path, fd);
  if (!examined) {
    if (fd >= 0) ::close(fd);
    return examined;
  }
  if (Status opened = source.open(path, fd); !opened) return opened.error();
  // What is read is the file now open, whatever the path names by now.
  examined = examine(path, source.fd());
  if (!examined) return examined;
  source.note_examined(examined->st);
  if (examined->size > 0 && examined->size <= kPreloadMaxBytes) {
    if (Status read = source.preload(examined->size); !read) return read.error();
  }
  return examined;
}

// The block transfers of one call. Each transfer leaves its result in `done`
// and one signal in `ready`; the call takes them in the order they ended.
// Shared with the transfers, so a transfer that outlives the call (its
// request still in flight) finds it intact.
struct Transfers {
  Transfers(asio::any_io_executor ex, size_t capacity) : ready(ex, capacity) {}

  void finish(Result<uint64_t> result) {
    {
      std::lock_guard g(m);
      done.push_back(std::move(result));
    }
    ready.try_send(boost::system::error_code{});
  }

  std::mutex m;
  std::deque<Result<uint64_t>> done;
  asio::experimental::concurrent_channel<void(boost::system::error_code)> ready;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<const runtime::Cancellation> cancel;  // the caller's, when given
  size_t running = 0;                                   // touched only by the call
};

// Cancels whatever still runs when the call ends, however it ends.
struct CancelOnExit {
  std::shared_ptr<Transfers> transfers;
  ~CancelOnExit() { transfers->cancelled->store(true); }
};

asio::awaitable<void> run_transfer(std::shared_ptr<Transfers> transfers,
                                   std::shared_ptr<client::ApiClient> client, std::string upload_id,
                                   uint64_t offset,
                                   std::shared_ptr<const std::vector<uint8_t>> data,
                                   Pauses pauses) {
  std::shared_ptr<const std::atomic<bool>> cancelled = transfers->cancelled;
  std::shared_ptr<const runtime::Cancellation> cancel = transfers->cancel;
  auto result =
      co_await upload_block(std::move(client), std::move(upload_id), offset, std::move(data),
                            std::move(pauses), std::move(cancelled), std::move(cancel));
  transfers->finish(std::move(result));
}

// The one block of a file that fits in one, sent at offset 0; a transfer
// that ends abnormally gives the same text as one run as a task.
asio::awaitable<Result<uint64_t>> only_transfer(
    std::shared_ptr<client::ApiClient> client, std::string upload_id,
    std::shared_ptr<const std::vector<uint8_t>> data, Pauses pauses,
    std::shared_ptr<const runtime::Cancellation> cancel) {
  std::string what = "передача блока прервалась";
  try {
    co_return co_await upload_block(std::move(client), std::move(upload_id), 0, std::move(data),
                                    std::move(pauses), nullptr, std::move(cancel));
  } catch (const std::exception& ex) {
    what += ": " + std::string(ex.what());
  } catch (...) {
  }
  co_return CoreError::message(std::move(what));
}

// Waits for one transfer to end and takes its result.
asio::awaitable<Result<uint64_t>> next_finished(Transfers& transfers) {
  co_await transfers.ready.async_receive(asio::use_awaitable);
  std::lock_guard g(transfers.m);
  Result<uint64_t> result = std::move(transfers.done.front());
  transfers.done.pop_front();
  --transfers.running;
  co_return result;
}

uint64_t completion_wait_s(const CoreError& e) {
  uint64_t wait = e.detail().retry_after_s.value_or(kCompleteDefaultWaitS);
  if (wait == 0) wait = 1;
  if (wait > kCompleteMaxWaitS) wait = kCompleteMaxWaitS;
  return wait;
}

}  // namespace

nlohmann::json upload_request_body(const UploadTarget& target, const std::filesystem::path& path,
                                   uint64_t size, std::optional<Timestamp> modified_at,
                                   const std::string& client_upload_key) {
  nlohmann::json body = nlohmann::json::object();
  if (target.parent_id) body["parent_id"] = *target.parent_id;
  if (target.name) {
    body["name"] = *target.name;
  } else if (path.has_filename()) {
    body["name"] = utf8_lossy(path.filename().string());
  }
  if (target.node_id) body["node_id"] = *target.node_id;
  body["size"] = size;
  if (modified_at) body["modified_at"] = format_timestamp(*modified_at);
  body["client_upload_key"] = client_upload_key;
  if (target.on_conflict) api::add_on_conflict(body, *target.on_conflict);
  return body;
}

Result<PreparedFile> prepare_upload(int fd, const std::filesystem::path& path,
                                    std::shared_ptr<const crypto::StreamCipher> sealed) {
  auto source = std::make_shared<Source>();
  source->unseal_with(std::move(sealed));
  auto examined = open_and_examine(*source, path, fd);
  if (!examined) return std::move(examined).error();
  return PreparedFile(std::move(source), examined->size, examined->modified_at);
}

Result<PreparedFile> prepare_bytes(transport::Bytes bytes, std::optional<Timestamp> modified_at) {
  auto source = std::make_shared<Source>();
  const uint64_t size = bytes.size();
  if (Status taken = source->adopt(std::move(bytes)); !taken) return std::move(taken).error();
  return PreparedFile(std::move(source), size, modified_at);
}

asio::awaitable<Result<UploadOutcome>> upload_file(std::shared_ptr<client::ApiClient> client,
                                                   std::filesystem::path path,
                                                   std::string client_upload_key,
                                                   UploadTarget target, Pauses pauses) {
  auto look = [path] { return prepare_upload(-1, path); };
  auto prepared = co_await spawn_blocking(std::move(look));
  if (!prepared) co_return std::move(prepared).error();
  co_return co_await upload_prepared(std::move(client), std::move(prepared).value(),
                                     std::move(path), std::move(client_upload_key),
                                     std::move(target), std::move(pauses));
}

asio::awaitable<Result<UploadOutcome>> upload_prepared(std::shared_ptr<client::ApiClient> client,
                                                       PreparedFile file,
                                                       std::filesystem::path path,
                                                       std::string client_upload_key,
                                                       UploadTarget target, Pauses pauses) {
  const std::shared_ptr<Source> source = file.source();
  const uint64_t size = file.size();

  auto uploads_url = client->url({"uploads"});
  if (!uploads_url) co_return std::move(uploads_url).error();
  client::ApiRequest open_request;
  open_request.method = client::Method::Post;
  open_request.url = std::move(uploads_url).value();
  open_request.body = client::RequestBody::json(
      upload_request_body(target, path, size, file.modified_at(), client_upload_key));
  if (target.if_match) open_request.headers.push_back({"If-Match", *target.if_match});
  open_request.cancel = target.cancel;
  auto opened = co_await client->send(std::move(open_request));
  if (!opened) co_return std::move(opened).error();
  auto upload = co_await client->read_json<api::Upload>(std::move(opened).value());
  if (!upload) co_return std::move(upload).error();

  const std::string upload_id = upload->upload_id;
  const uint64_t block = std::max<uint64_t>(upload->block_size, 1);
  const size_t parallel = std::max<uint32_t>(upload->parallel, 1);
  const std::vector<api::ByteRange> held = std::move(upload->received);

  auto executor = co_await asio::this_coro::executor;
  auto transfers = std::make_shared<Transfers>(executor, parallel);
  // parallel + 1 buffers serve the whole file: one is read while the
  // transfers hold the others.
  auto buffers = BlockBuffers::make();
  transfers->cancel = target.cancel;
  CancelOnExit cancel_on_exit{transfers};

  UploadOutcome outcome;
  outcome.upload_id = upload_id;
  for (uint64_t offset = 0; offset < size;) {
    if (target.cancel && target.cancel->cancelled()) {
      co_return CoreError::network("передача отменена");
    }
    const uint64_t length = std::min(block, size - offset);
    Result<std::shared_ptr<const transport::Bytes>> data = CoreError::other("");
    if (source->preloaded()) {
      data = source->read_block(*buffers, length);
    } else {
      auto read = [source, buffers, length] { return source->read_block(*buffers, length); };
      data = co_await spawn_blocking(std::move(read));
    }
    if (!data) co_return std::move(data).error();
    if (ranges_cover(offset, offset + length, held)) {
      outcome.reused_bytes += length;
    } else if (length == size) {
      // The whole file is one block: nothing runs beside its transfer, which
      // is awaited here rather than started as a task of its own.
      ++outcome.blocks_sent;
      std::shared_ptr<const std::vector<uint8_t>> bytes = std::move(data).value();
      auto sent =
          co_await only_transfer(client, upload_id, std::move(bytes), pauses, target.cancel);
      if (!sent) co_return std::move(sent).error();
      outcome.sent_bytes += sent.value();
    } else {
      while (transfers->running >= parallel) {
        auto ended = co_await next_finished(*transfers);
        if (!ended) co_return std::move(ended).error();
        outcome.sent_bytes += ended.value();
      }
      ++outcome.blocks_sent;
      ++transfers->running;
      std::shared_ptr<const std::vector<uint8_t>> bytes = std::move(data).value();
      asio::co_spawn(executor,
                     run_transfer(transfers, client, upload_id, offset, std::move(bytes), pauses),
                     [transfers](std::exception_ptr e) {
                       if (!e) return;
                       std::string what = "передача блока прервалась";
                       try {
                         std::rethrow_exception(e);
                       } catch (const std::exception& ex) {
                         what += ": " + std::string(ex.what());
                       } catch (...) {
                       }
                       transfers->finish(CoreError::message(std::move(what)));
                     });
    }
    offset += length;
  }
  while (transfers->running > 0) {
    auto ended = co_await next_finished(*transfers);
    if (!ended) co_return std::move(ended).error();
    outcome.sent_bytes += ended.value();
  }
  outcome.sha256 = source->digest();
  // Everything was read: a file written meanwhile was read partly old and
  // partly new, a mix no version of it ever held, and is not completed.
  auto check = [source] { return source->unchanged(); };
  if (Status same = co_await spawn_blocking(std::move(check)); !same) co_return same.error();

  auto complete_url = client->url({"uploads", upload_id, "complete"});
  if (!complete_url) co_return std::move(complete_url).error();
  const auto deadline = pauses.now() + kCompleteDeadline;
  while (true) {
    client::ApiRequest complete;
    complete.method = client::Method::Post;
    complete.url = complete_url.value();
    nlohmann::json digest_body = nlohmann::json::object();
    digest_body["sha256"] = outcome.sha256;
    complete.body = client::RequestBody::json(std::move(digest_body));
    complete.timeout = kCompleteTimeout;
    complete.cancel = target.cancel;
    auto answer = co_await client->send(std::move(complete));
    Result<api::Node> node = CoreError::other("");
    if (answer) {
      node = co_await client->read_json<api::Node>(std::move(answer).value());
    } else {
      node = std::move(answer).error();
    }
    if (node) {
      outcome.node = std::move(node).value();
      co_return outcome;
    }
    const CoreError& e = node.error();
    if (e.kind() != CoreError::Kind::Api || e.http_status() != 503 || pauses.now() >= deadline) {
      co_return std::move(node).error();
    }
    const uint64_t wait = completion_wait_s(e);
    log::info(kTarget, "сервер ещё сохраняет файл, повтор через " + std::to_string(wait) + " с",
              {{"upload_id", upload_id}});
    co_await pauses.sleep(std::chrono::seconds(wait));
  }
}

}  // namespace bm::upload
