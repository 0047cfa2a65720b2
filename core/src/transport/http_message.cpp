/*
 * Checks and looks up headers, clones requests and delivers the bodies of answers. A body is read
 * along one path: read_all loops over next_chunk, which asks the BodySource, and from_bytes puts a
 * MemoryBody there so that ready bytes take the same path. Reading consumes the body, so pieces
 * already taken through next_chunk are missing from a later read_all.
 */
#include "transport/http_message.h"

#include "encoding/ascii_case.h"

namespace bm::transport {
namespace {

class MemoryBody final : public BodySource {
 public:
  explicit MemoryBody(Bytes body) : body_(std::move(body)) {}
  boost::asio::awaitable<Result<std::optional<Bytes>>> next() override {
    // An empty body goes straight to the end instead of yielding an empty chunk first.
    if (taken_ || body_.empty()) {
      taken_ = true;
      co_return std::optional<Bytes>();
    }
    taken_ = true;
    co_return std::optional<Bytes>(std::move(body_));
  }

 private:
  Bytes body_;
  bool taken_ = false;
};

}  // namespace

bool valid_header_value(std::string_view value) {
  for (char ch : value) {
    // Where char is signed, a byte such as 0xD0 would be negative and fail the test against 0x20;
    // as unsigned it is 208 and passes.
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  static constexpr std::string_view kTokenPunct = "!#$%&'*+-.^_`|~";
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && kTokenPunct.find(ch) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (ascii_iequals(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

size_t count_headers(const HeaderList& headers, std::string_view name) {
  size_t n = 0;
  for (const auto& h : headers) {
    if (ascii_iequals(h.name, name)) ++n;
  }
  return n;
}

std::optional<HttpRequest> HttpRequest::try_clone() const {
  if (has_stream_body()) return std::nullopt;
  HttpRequest copy;
  copy.method = method;
  copy.url = url;
  copy.headers = headers;
  // Without a byte body the copy keeps the default monostate, meaning no body.
  if (const auto* bytes = std::get_if<std::shared_ptr<const Bytes>>(&body)) copy.body = *bytes;
  copy.timeout = timeout;
  copy.stall = stall;
  copy.cancel = cancel;
  copy.long_poll = long_poll;
  return copy;
}

HttpResponse::HttpResponse(uint16_t status, HeaderList headers, std::unique_ptr<BodySource> body)
    : status_(status), headers_(std::move(headers)), body_(std::move(body)) {}

HttpResponse HttpResponse::from_bytes(uint16_t status, HeaderList headers, Bytes body) {
  return HttpResponse(status, std::move(headers), std::make_unique<MemoryBody>(std::move(body)));
}

boost::asio::awaitable<Result<std::optional<Bytes>>> HttpResponse::next_chunk() {
  if (!body_) co_return std::optional<Bytes>();
  co_return co_await body_->next();
}

boost::asio::awaitable<Result<Bytes>> HttpResponse::read_all() {
  Bytes all;
  while (true) {
    auto chunk = co_await next_chunk();
    // An error discards the pieces gathered so far; the caller gets the whole rest or none of it.
    if (!chunk.ok()) co_return std::move(chunk).error();
    if (!chunk.value()) break;
    Bytes& piece = *chunk.value();
    // The first piece is moved, so a body that comes in one piece is not copied.
    if (all.empty()) {
      all = std::move(piece);
    } else {
      all.insert(all.end(), piece.begin(), piece.end());
    }
  }
  co_return all;
}

boost::asio::awaitable<Result<Bytes>> next_body_chunk(std::optional<HttpResponse>& slot) {
  if (!slot) co_return Bytes();
  // The answer moves into the coroutine's frame, where it outlives the await. A moved-from
  // optional still counts as full, hence the reset before the first suspension.
  HttpResponse response = std::move(*slot);
  slot.reset();
  co_return co_await response.read_all();
}

}  // namespace bm::transport
