#pragma once

// A scripted HttpTransport for tests of the code above the transport. Token
// requests (POST .../auth/token) take the next answer of `token`, every other
// request the next of `api`; an exhausted queue gives `when_empty` (a bare
// 599 unless a test says otherwise). Every request is recorded with its body
// read out, streamed bodies included.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error/core_error.h"
#include "transport/http_client.h"
#include "transport/http_transport.h"
#include "transport/network_error.h"

namespace bm::test {

// One scripted answer: an HTTP answer, a refused connection or a given error.
struct Answer {
  uint16_t status = 200;
  std::string body;
  transport::HeaderList headers;
  bool network_failure = false;  // a refused connection, as the HTTP client reports it
  // When not empty, the body arrives in these pieces in place of `body`.
  std::vector<std::string> pieces;
  bool break_after = false;        // the connection fails after the pieces
  std::optional<CoreError> error;  // the transport's result instead of an answer
};

inline Answer ok(std::string body = "{}") { return {200, std::move(body)}; }
inline Answer status_answer(uint16_t status, std::string body = {}) {
  return {status, std::move(body)};
}
inline Answer error_answer(uint16_t status, const std::string& code,
                           const std::string& action = {}) {
  std::string body = R"({"error":{"code":")" + code + R"(","message":"m")";
  if (!action.empty()) body += R"(,"action":")" + action + "\"";
  body += "}}";
  return {status, body};
}
// A token answer whose tokens are "access-{n}" and "refresh-{n}".
inline Answer token_answer(int n, uint64_t expires_in = 3600) {
  return {200, R"({"access_token":"access-)" + std::to_string(n) +
                   R"(","refresh_token":"refresh-)" + std::to_string(n) +
                   R"(","token_type":"Bearer","expires_in":)" + std::to_string(expires_in) + "}"};
}

// What the transport was handed: the request with its body read out.
struct Sent {
  std::string method;
  std::string url;
  transport::HeaderList headers;
  std::string body;
  bool streamed = false;
  uint64_t stream_size = 0;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<transport::StallLimit> stall;
  bool long_poll = false;

  std::optional<std::string> header(std::string_view name) const {
    auto v = transport::find_header(headers, name);
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
  }
  size_t header_count(std::string_view name) const {
    return transport::count_headers(headers, name);
  }
  bool is_token_request() const {
    return url.find("/api/client/v1/auth/token") != std::string::npos;
  }
};

// A body that hands out its pieces one by one and may end in a broken
// connection instead of its end.
class PieceBody final : public transport::BodySource {
 public:
  PieceBody(std::vector<std::string> pieces, bool break_after)
      : pieces_(pieces.begin(), pieces.end()), break_after_(break_after) {}
  boost::asio::awaitable<Result<std::optional<transport::Bytes>>> next() override {
    if (!pieces_.empty()) {
      std::string p = std::move(pieces_.front());
      pieces_.pop_front();
      co_return std::optional<transport::Bytes>(transport::Bytes(p.begin(), p.end()));
    }
    if (break_after_) {
      break_after_ = false;
      co_return CoreError::network("соединение разорвано");
    }
    co_return std::optional<transport::Bytes>();
  }

 private:
  std::deque<std::string> pieces_;
  bool break_after_;
};

class ScriptedTransport final : public transport::HttpTransport {
 public:
  // Fill them before the code under test sends; send takes from them under
  // the transport's lock.
  std::deque<Answer> api;
  std::deque<Answer> token;
  Answer when_empty{599, {}};
  // Awaited before a token request is answered (the request is recorded).
  std::function<boost::asio::awaitable<void>()> before_token_answer;

  // Queues an answer for the next request that is not a token request.
  void push(Answer a) {
    std::lock_guard g(m_);
    api.push_back(std::move(a));
  }
  void push(uint16_t status, transport::HeaderList headers, std::string body = {}) {
    push(Answer{status, std::move(body), std::move(headers)});
  }
  void push_error(CoreError error) {
    Answer a;
    a.error = std::move(error);
    push(std::move(a));
  }

  boost::asio::awaitable<Result<transport::HttpResponse>> send(
      transport::HttpRequest request) override {
    Sent s;
    s.method = request.method;
    s.url = request.url;
    s.headers = request.headers;
    s.timeout = request.timeout;
    s.stall = request.stall;
    s.long_poll = request.long_poll;
    if (auto* bytes = std::get_if<std::shared_ptr<const transport::Bytes>>(&request.body);
        bytes && *bytes) {
      s.body.assign((*bytes)->begin(), (*bytes)->end());
    } else if (auto* stream = std::get_if<transport::StreamBody>(&request.body)) {
      s.streamed = true;
      s.stream_size = stream->size;
      for (;;) {
        auto chunk = stream->chunks->next();
        if (!chunk || !chunk.value()) break;
        s.body.append(chunk.value()->begin(), chunk.value()->end());
      }
    }
    const bool is_token = s.is_token_request();
    Answer a;
    {
      std::lock_guard g(m_);
      auto& queue = is_token ? token : api;
      if (queue.empty()) {
        a = when_empty;
      } else {
        a = std::move(queue.front());
        queue.pop_front();
      }
      sent_.push_back(std::move(s));
    }
    if (before_token_answer && is_token) co_await before_token_answer();
    if (a.error) co_return std::move(*a.error);
    if (a.network_failure) {
      transport::HttpFailure f;
      f.kind = transport::HttpFailure::Class::Connect;
      f.text = "connection refused";
      co_return transport::network_error(f);
    }
    if (!a.pieces.empty() || a.break_after) {
      auto body = std::make_unique<PieceBody>(std::move(a.pieces), a.break_after);
      co_return transport::HttpResponse(a.status, std::move(a.headers), std::move(body));
    }
    co_return transport::HttpResponse::from_bytes(a.status, std::move(a.headers),
                                                  transport::Bytes(a.body.begin(), a.body.end()));
  }

  const transport::HttpClient& client() const override {
    std::call_once(client_once_, [this] {
      client_.emplace(std::move(transport::build_http_client({})).value());
    });
    return *client_;
  }

  // Every request so far, in the order they came.
  std::vector<Sent> sent() const {
    std::lock_guard g(m_);
    return sent_;
  }
  size_t token_requests() const {
    size_t n = 0;
    for (const auto& s : sent()) n += s.is_token_request() ? 1 : 0;
    return n;
  }
  std::vector<Sent> api_requests() const {
    std::vector<Sent> out;
    for (auto& s : sent()) {
      if (!s.is_token_request()) out.push_back(s);
    }
    return out;
  }

 private:
  mutable std::mutex m_;
  std::vector<Sent> sent_;
  mutable std::once_flag client_once_;
  mutable std::optional<transport::HttpClient> client_;
};

}  // namespace bm::test
