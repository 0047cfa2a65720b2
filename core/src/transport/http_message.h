#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/result.h"

namespace bm::runtime {
class Cancellation;
}

namespace bm::transport {

using Bytes = std::vector<uint8_t>;

struct Header {
  std::string name;
  std::string value;
};
// Headers in the order they are sent or were received.
using HeaderList = std::vector<Header>;

// True when `value` may travel as an HTTP header value: no byte below 0x20
// other than the tab, and no 0x7F. Bytes of 0x80 and above pass. The HTTP
// client would send a CR or LF as they are, so this check is what keeps a
// value from splitting the request.
bool valid_header_value(std::string_view value);
// True when `name` is a non-empty HTTP token.
bool valid_header_name(std::string_view name);

// The first header named `name`, compared without regard to ASCII case.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);
// How many headers of that name (any case) the list holds.
size_t count_headers(const HeaderList& headers, std::string_view name);

// A request body read piece by piece from its source. `next` blocks on file
// input; the transport calls it on the blocking pool, never on a worker
// thread of the runtime. It yields a chunk, none at the end, or the read error.
class BodyChunks {
 public:
  virtual ~BodyChunks() = default;
  virtual Result<std::optional<Bytes>> next() = 0;
};

// A streamed body of a known length (sent as Content-Length).
struct StreamBody {
  std::unique_ptr<BodyChunks> chunks;
  uint64_t size = 0;
};

// How slow a transfer may get before it is cut: fewer than
// `floor_bytes_per_second` for `window` on end (no byte at all included) ends
// it with the network error of a timeout, so that a stalled body, or a kept
// connection that never delivers its Content-Length, fails and a resume can
// take over. Time the reader pauses the transfer (a speed limit, a slow disk)
// does not count.
struct StallLimit {
  uint32_t floor_bytes_per_second = 1024;
  std::chrono::seconds window{60};
};

// The stall limit of file transfers: below 1 KiB/s for 60 s.
inline constexpr StallLimit kTransferStall{};

// One prepared HTTP request. A request with a StreamBody cannot be copied:
// the stream is consumed by the one send.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::variant<std::monostate, std::shared_ptr<const Bytes>, StreamBody> body;
  // Limit for the whole exchange, in place of the client's own limit; the
  // client's limit (if any) when absent.
  std::optional<std::chrono::milliseconds> timeout;
  // None for calls that may rightly wait in silence (a long poll).
  std::optional<StallLimit> stall;
  // When given and cancelled, the exchange ends at once, waiting for its
  // headers or its body, with the Network error "передача отменена".
  std::shared_ptr<const runtime::Cancellation> cancel;
  // A long poll, which may wait for minutes: it travels on a connection of
  // its own (HttpClient), never on one the ordinary calls take turns on.
  bool long_poll = false;

  bool has_stream_body() const { return std::holds_alternative<StreamBody>(body); }
  // A copy sharing the byte body, or none for a streamed body.
  std::optional<HttpRequest> try_clone() const;
};

// Where an answer's body comes from. `next` yields the next chunk, none at the
// end of the body, or a Network error; after the end or an error it keeps
// yielding none.
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual boost::asio::awaitable<Result<std::optional<Bytes>>> next() = 0;
};

// An HTTP answer: status and headers are complete, the body is not yet read.
// Dropping an answer whose body is unread abandons the rest of the transfer.
class HttpResponse {
 public:
  HttpResponse(uint16_t status, HeaderList headers, std::unique_ptr<BodySource> body);
  // An answer whose body is already in memory (fakes and tests).
  static HttpResponse from_bytes(uint16_t status, HeaderList headers, Bytes body);

  uint16_t status() const { return status_; }
  const HeaderList& headers() const { return headers_; }
  std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers_, name);
  }

  // The next piece of the body as it arrives, none at the end. The object must
  // outlive the await.
  boost::asio::awaitable<Result<std::optional<Bytes>>> next_chunk();
  // The rest of the body in one block.
  boost::asio::awaitable<Result<Bytes>> read_all();

 private:
  uint16_t status_;
  HeaderList headers_;
  std::unique_ptr<BodySource> body_;
};

// Takes the answer out of `slot` and reads the rest of its body in one block.
// An empty slot (the answer was already taken) gives empty bytes.
boost::asio::awaitable<Result<Bytes>> next_body_chunk(std::optional<HttpResponse>& slot);

}  // namespace bm::transport
