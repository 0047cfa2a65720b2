#include "transport/curl_transfer.h"

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <variant>

namespace bm::transport::detail {

namespace {

using Transfer = CurlEngine::Transfer;

// What libcurl hands the write callback at most in one call.
constexpr long kReceiveBufferBytes = 256 * 1024;
// How much received body may wait for the reader before the transfer pauses.
constexpr size_t kMaxBufferedBytes = 1024 * 1024;
// A reader is woken at once when this much is buffered; smaller amounts wait
// for the end of the engine's current round (the libcurl calls one event
// makes), so that a fast transfer wakes its reader once per round rather
// than once per socket read.
constexpr size_t kWakeBytes = 256 * 1024;
// Room for the headers of an ordinary answer, so that the list is not grown
// header by header.
constexpr size_t kUsualHeaders = 12;

std::string_view trim_line(std::string_view s) {
  while (!s.empty() &&
         (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  std::unique_lock g(t->m);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) answer's headers are dropped.
    t->headers.clear();
    t->headers.reserve(kUsualHeaders);
    t->headers_done = false;
    size_t sp = line.find(' ');
    t->status = 0;
    if (sp != std::string_view::npos) {
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        t->status = static_cast<uint16_t>(t->status * 10 + (line[i] - '0'));
      }
    }
    return n;
  }
  std::string_view content = trim_line(line);
  if (content.empty()) {
    // The reader is woken at the end of the engine's round: a small answer
    // has then often arrived whole, and one wake-up hands it over.
    if (t->status >= 200) t->headers_done = true;
    return n;
  }
  size_t colon = content.find(':');
  if (colon == std::string_view::npos) return n;
  Header h;
  h.name = std::string(trim_line(content.substr(0, colon)));
  h.value = std::string(trim_line(content.substr(colon + 1)));
  t->headers.push_back(std::move(h));
  return n;
}

// The room a new body buffer starts with: what is left of a declared body
// (Content-Length), so that an answer arrives into one buffer without growing
// it, never more than may wait for the reader before the transfer pauses;
// without a declared length, one receive buffer.
size_t body_room(const Transfer& t) {
  curl_off_t declared = -1;
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK ||
      declared <= 0 || static_cast<uint64_t>(declared) <= t.received) {
    return kReceiveBufferBytes;
  }
  const uint64_t left = static_cast<uint64_t>(declared) - t.received;
  return static_cast<size_t>(std::min<uint64_t>(left, kMaxBufferedBytes + kReceiveBufferBytes));
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::unique_lock g(t->m);
  if (t->body.size() >= kMaxBufferedBytes) {
    t->paused = true;
    t->recv_held = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t->body.capacity() == 0) t->body.reserve(std::max(body_room(*t), n));
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  t->body.insert(t->body.end(), bytes, bytes + n);
  t->received += n;
  t->headers_done = true;
  if (t->body.size() >= kWakeBytes) t->wake(g);
  return n;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t room = size * count;
  if (t->stream_offset == t->stream_chunk.size()) {
    if (!t->fetched) {
      // The next piece is read on the blocking pool; sending waits paused.
      fetch_next_piece(*t);
      t->send_held = true;
      return CURL_READFUNC_PAUSE;
    }
    Result<std::optional<Bytes>> next = std::move(*t->fetched);
    t->fetched.reset();
    if (!next.ok()) {
      t->stream_error = next.error().display();
      return CURL_READFUNC_ABORT;
    }
    if (!next.value()) return 0;
    t->stream_chunk = std::move(*next.value());
    t->stream_offset = 0;
  }
  size_t n = std::min(room, t->stream_chunk.size() - t->stream_offset);
  std::memcpy(buffer, t->stream_chunk.data() + t->stream_offset, n);
  t->stream_offset += n;
  return n;
}

bool is_unknown_issuer_result(long verify) {
  switch (verify) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return true;
    default:
      return false;
  }
}

}  // namespace

HttpFailure describe_failure(Transfer& t, CURLcode code) {
  HttpFailure f;
  f.text = t.error_buffer[0] != '\0' ? std::string(t.error_buffer) : curl_easy_strerror(code);
  f.causes.emplace_back(curl_easy_strerror(code));
  if (!t.stream_error.empty()) f.causes.push_back(t.stream_error);
  long verify = 0;
  if (code == CURLE_PEER_FAILED_VERIFICATION &&
      curl_easy_getinfo(t.easy, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK && verify != 0) {
    f.causes.emplace_back(X509_verify_cert_error_string(verify));
    if (is_unknown_issuer_result(verify)) f.kind = HttpFailure::Class::UnknownIssuer;
  }
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      f.kind = HttpFailure::Class::Timeout;
      break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      f.kind = HttpFailure::Class::Connect;
      break;
    default:
      break;
  }
  return f;
}

Status configure(Transfer& t, const ClientSettings& s, HttpRequest& request) {
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, s.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
  // A request's own limit replaces the client's, so a long download can be
  // given more time than ordinary calls.
  std::optional<std::chrono::milliseconds> limit = request.timeout ? request.timeout : s.timeout;
  if (limit)
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<int64_t>(1, limit->count())));

  if (request.stall) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT,
                     static_cast<long>(request.stall->floor_bytes_per_second));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<int64_t>(1, request.stall->window.count())));
  }

  if (std::holds_alternative<ProxyMode::None>(s.proxy.mode)) {
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  } else if (const auto* url = std::get_if<ProxyMode::Url>(&s.proxy.mode)) {
    curl_easy_setopt(e, CURLOPT_PROXY, url->url.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    if (url->credentials) {
      curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, url->credentials->user.c_str());
      curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, url->credentials->password.c_str());
      curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
  }
  if (!s.ca_bundle.empty()) {
    curl_blob blob{const_cast<char*>(s.ca_bundle.data()), s.ca_bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(e, CURLOPT_PROXY_CAINFO_BLOB, &blob);
  }

  bool has_content_type = find_header(request.headers, "content-type").has_value();
  // One buffer for every line: libcurl copies each as it is appended.
  std::string line;
  for (const Header& h : request.headers) {
    if (!valid_header_name(h.name)) return CoreError::network("недопустимое имя заголовка");
    if (!valid_header_value(h.value)) {
      return CoreError::network("недопустимое значение заголовка " + h.name);
    }
    // An empty value is sent as "Name;" so that libcurl does not take it for
    // a request to drop the header.
    line.assign(h.name);
    if (h.value.empty()) {
      line += ';';
    } else {
      line += ": ";
      line += h.value;
    }
    t.header_list = curl_slist_append(t.header_list, line.c_str());
  }
  if (!valid_header_name(request.method)) return CoreError::network("недопустимый метод запроса");

  const std::string& m = request.method;
  bool needs_length = m == "POST" || m == "PUT" || m == "PATCH";
  if (auto* stream = std::get_if<StreamBody>(&request.body)) {
    t.stream_body = std::move(stream->chunks);
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(e, CURLOPT_READDATA, &t);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(stream->size));
    if (m != "PUT") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    t.header_list = curl_slist_append(t.header_list, "Expect:");
  } else if (auto* bytes = std::get_if<std::shared_ptr<const Bytes>>(&request.body);
             (bytes != nullptr && *bytes) || needs_length) {
    static const uint8_t kEmpty = 0;
    if (bytes != nullptr && *bytes) t.bytes_body = *bytes;
    const uint8_t* data = t.bytes_body ? t.bytes_body->data() : &kEmpty;
    size_t size = t.bytes_body ? t.bytes_body->size() : 0;
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, data);
    if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    if (!has_content_type) t.header_list = curl_slist_append(t.header_list, "Content-Type:");
    t.header_list = curl_slist_append(t.header_list, "Expect:");
  } else if (m == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (m != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  return {};
}

}  // namespace bm::transport::detail
