/*
 * Turns operations on connected external storages into REST requests under the "external" segment.
 * Calls that exchange plain JSON hand segments, query and body to request_json, while download,
 * upload and delete build their own address first and stop there if it is refused. The download is
 * the long path: it streams the answer's body through a memory buffer into a ReplacingFile,
 * sending file work to the blocking pool and waiting for each step before the next. Nothing is
 * kept between calls, so what a call needs lives in its own coroutine frame.
 */
#include "client/ops/external.h"

#include <charconv>
#include <optional>
#include <vector>

#include "client/json_calls.h"
#include "client/ops/answers.h"
#include "fs/replacing_file.h"
#include "runtime/runtime.h"

namespace bm::client {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Fill level at which the download writes its buffer out, not a hard cap: a chunk is appended
// whole before the check. With 1,000,000 bytes held, a chunk of 100,000 makes one write of
// 1,100,000.
constexpr size_t kWriteBuffer = 1048576;

// The body length the answer declares, when it declares one that reads as a
// whole decimal number.
std::optional<uint64_t> declared_length(const transport::HttpResponse& response) {
  auto value = response.header("Content-Length");
  // No header and an empty one both mean that the length is unknown, which turns off the length
  // check in external_download.
  if (!value || value->empty()) return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  // Both tests are needed. A number too large for 64 bits sets ec, while "12 " parses as 12 but
  // stops before the end of the text. Either gives no length instead of a wrong one; "1024" gives
  // 1024.
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

// Shared by the calls whose JSON body is a single path. `action` is a bare pointer, so it must
// outlive the start of the coroutine; the callers here pass string literals.
asio::awaitable<Result<nlohmann::json>> post_path(ApiClient& client, std::string conn,
                                                  const char* action, std::string path) {
  std::vector<std::string> segments{"external", std::move(conn), action};
  std::vector<QueryPair> query;
  std::optional<nlohmann::json> body = nlohmann::json::object();
  (*body)["path"] = std::move(path);
  co_return co_await client.request_json(Method::Post, std::move(segments), std::move(query),
                                         std::move(body));
}

}  // namespace

asio::awaitable<Result<nlohmann::json>> external_storages(ApiClient& client) {
  std::vector<std::string> segments{"external"};
  std::vector<QueryPair> query;
  // An unset optional means no body at all, unlike the empty object that post_path starts from.
  std::optional<nlohmann::json> no_body;
  co_return co_await client.request_json(Method::Get, std::move(segments), std::move(query),
                                         std::move(no_body));
}

asio::awaitable<Result<nlohmann::json>> external_items(ApiClient& client, std::string conn,
                                                       std::string path) {
  std::vector<std::string> segments{"external", std::move(conn), "items"};
  // The path goes in as a query value, so slashes in it do not split into further address
  // segments.
  std::vector<QueryPair> query{{"path", std::move(path)}};
  std::optional<nlohmann::json> no_body;
  co_return co_await client.request_json(Method::Get, std::move(segments), std::move(query),
                                         std::move(no_body));
}

// Works in a fixed order: answer, temporary file, body, length check, commit. An error up to the
// length check leaves through a return that comes before the commit, so `dest` is not replaced.
asio::awaitable<Result<uint64_t>> external_download(ApiClient& client, std::string conn,
                                                    std::string path, fs::path dest) {
  std::vector<std::string> segments{"external", std::move(conn), "content"};
  auto address = client.url(segments);
  if (!address) co_return std::move(address).error();
  std::vector<QueryPair> query{{"path", std::move(path)}};
  ApiRequest request;
  request.url = with_query(std::move(address).value(), query);
  request.method = Method::Get;
  request.timeout = kTransferTimeout;
  request.stall = transport::kTransferStall;
  auto answer = co_await client.send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  transport::HttpResponse response = std::move(answer).value();
  // Read before the body loop, but compared only after the last chunk, when the real count is
  // known.
  const std::optional<uint64_t> expected = declared_length(response);

  // The file is created only after the server has answered successfully, so a refused request
  // leaves nothing on disk. Capturing `dest` by reference works because it is a by-value
  // parameter, kept in the coroutine frame while the pool runs this.
  auto create = [&dest] { return ReplacingFile::create_beside(dest); };
  auto created = co_await runtime::spawn_blocking(std::move(create));
  if (!created) co_return std::move(created).error();
  ReplacingFile file = std::move(created).value();

  std::vector<uint8_t> buffer;
  buffer.reserve(kWriteBuffer);
  // Runs on the blocking pool while the coroutine is suspended, so the file and buffer are used by
  // one side at a time. Copies of this lambda share the same two objects through the references.
  // clear() keeps the reserved room for the next round.
  auto flush = [&file, &buffer] {
    Status written = file.write(buffer.data(), buffer.size());
    buffer.clear();
    return written;
  };
  auto discard = [&file] { file.discard(); };

  // Counts bytes received, including those still in the buffer; it equals the bytes written once
  // the last flush has succeeded.
  uint64_t count = 0;
  for (;;) {
    auto chunk = co_await response.next_chunk();
    // A chunk has three outcomes: an error, an empty optional for the end of the body, or bytes.
    // The error must be tested first, since value() is read right after.
    if (!chunk) {
      co_await runtime::spawn_blocking(discard);
      co_return std::move(chunk).error();
    }
    if (!chunk.value()) break;
    const transport::Bytes& bytes = *chunk.value();
    count += bytes.size();
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    if (buffer.size() >= kWriteBuffer) {
      Status written = co_await runtime::spawn_blocking(flush);
      if (!written) {
        co_await runtime::spawn_blocking(discard);
        co_return std::move(written).error();
      }
    }
  }
  // Writes the tail that never reached the threshold. A body of 2.5 MiB in chunks of 64 KiB is
  // flushed twice in the loop, and the last 0.5 MiB goes out here. An empty body gets here with an
  // empty buffer and a count of 0.
  Status written = co_await runtime::spawn_blocking(flush);
  if (!written) {
    co_await runtime::spawn_blocking(discard);
    co_return std::move(written).error();
  }
  // This must come before the commit: with 1000 bytes declared and 600 received, the temporary
  // file is dropped and the old `dest` stays. Without a usable length, the end of the stream alone
  // counts as complete.
  if (expected && *expected != count) {
    co_await runtime::spawn_blocking(discard);
    co_return CoreError::network("получено " + std::to_string(count) + " байт из " +
                                 std::to_string(*expected) + ": соединение прервалось");
  }
  // The point where `dest` changes. The count is returned only after this succeeds, so a caller
  // that gets a number has the new file in place.
  auto commit = [&file] { return file.commit(); };
  Status committed = co_await runtime::spawn_blocking(std::move(commit));
  if (!committed) co_return std::move(committed).error();
  co_return count;
}

// Built by hand like the download, because the body comes from a file and the exchange needs the
// transfer time limits.
asio::awaitable<Result<nlohmann::json>> external_upload(ApiClient& client, std::string conn,
                                                        std::string path, std::string local_path) {
  std::vector<std::string> segments{"external", std::move(conn), "content"};
  auto address = client.url(segments);
  if (!address) co_return std::move(address).error();
  std::vector<QueryPair> query{{"path", std::move(path)}};
  ApiRequest request;
  request.url = with_query(std::move(address).value(), query);
  request.method = Method::Put;
  request.body = RequestBody::file(std::move(local_path));
  request.timeout = kTransferTimeout;
  request.stall = transport::kTransferStall;
  auto answer = co_await client.send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  co_return co_await read_json_lenient(std::move(answer).value());
}

asio::awaitable<Result<nlohmann::json>> external_mkdir(ApiClient& client, std::string conn,
                                                       std::string path) {
  co_return co_await post_path(client, std::move(conn), "folders", std::move(path));
}

asio::awaitable<Result<nlohmann::json>> external_rename(ApiClient& client, std::string conn,
                                                        std::string from, std::string to) {
  // Needs two paths in one body, so it cannot use post_path. Both go in the JSON and the query
  // stays empty.
  std::vector<std::string> segments{"external", std::move(conn), "rename"};
  std::vector<QueryPair> query;
  std::optional<nlohmann::json> body = nlohmann::json::object();
  (*body)["from"] = std::move(from);
  (*body)["to"] = std::move(to);
  co_return co_await client.request_json(Method::Post, std::move(segments), std::move(query),
                                         std::move(body));
}

asio::awaitable<Status> external_delete(ApiClient& client, std::string conn, std::string path,
                                        bool recursive) {
  // Same address as external_items; the method alone tells deleting from listing.
  std::vector<std::string> segments{"external", std::move(conn), "items"};
  auto address = client.url(segments);
  if (!address) co_return std::move(address).error();
  std::vector<QueryPair> query{{"path", std::move(path)}};
  if (recursive) query.emplace_back("recursive", "true");
  Url full = with_query(std::move(address).value(), query);
  transport::HeaderList no_headers;
  co_return co_await client.send_no_content(Method::Delete, std::move(full), std::move(no_headers));
}

asio::awaitable<Result<nlohmann::json>> external_copy_to_drive(ApiClient& client, std::string conn,
                                                               std::string path) {
  co_return co_await post_path(client, std::move(conn), "copy-to-drive", std::move(path));
}

}  // namespace bm::client
