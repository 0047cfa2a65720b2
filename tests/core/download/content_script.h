#pragma once

// A transport for the content tests: each request takes the next scripted
// answer, whose body arrives in the given pieces and may end in a broken
// connection instead of its end. Requests are recorded with their headers.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/client/client_support.h"
#include "transport/http_transport.h"

namespace bm::transfer_test {

struct Scripted {
  uint16_t status = 200;
  transport::HeaderList headers;
  std::vector<std::string> pieces;  // the body, piece by piece
  bool break_after = false;         // the connection fails after the pieces
  bool refuse = false;              // no answer at all: a connection failure
};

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

class ContentScript final : public transport::HttpTransport {
 public:
  struct Seen {
    std::string method;
    std::string url;
    transport::HeaderList headers;
    std::optional<transport::StallLimit> stall;
    std::optional<std::string> header(std::string_view name) const {
      auto v = transport::find_header(headers, name);
      return v ? std::optional<std::string>(*v) : std::nullopt;
    }
  };

  void push(Scripted s) {
    std::lock_guard g(m_);
    queue_.push_back(std::move(s));
  }
  std::vector<Seen> seen() const {
    std::lock_guard g(m_);
    return seen_;
  }

  boost::asio::awaitable<Result<transport::HttpResponse>> send(
      transport::HttpRequest request) override {
    Scripted s;
    {
      std::lock_guard g(m_);
      seen_.push_back({request.method, request.url, request.headers, request.stall});
      if (queue_.empty()) co_return CoreError::network("no scripted answer");
      s = std::move(queue_.front());
      queue_.pop_front();
    }
    if (s.refuse) co_return CoreError::network("не удалось соединиться (refused)");
    auto body = std::make_unique<PieceBody>(std::move(s.pieces), s.break_after);
    co_return transport::HttpResponse(s.status, std::move(s.headers), std::move(body));
  }
  const transport::HttpClient& client() const override { return fallback_.client(); }

 private:
  client::test::FakeTransport fallback_;
  mutable std::mutex m_;
  std::deque<Scripted> queue_;
  std::vector<Seen> seen_;
};

// A signed-in client on https://drive.example over `transport`.
inline std::shared_ptr<client::ApiClient> signed_in_client(
    std::shared_ptr<transport::HttpTransport> transport) {
  auto secrets = std::make_shared<client::test::MemorySecretStore>();
  auto made =
      client::ApiClient::create_with("https://drive.example", api::Platform::Aurora, secrets,
                                     client::test::kSecretKey, std::move(transport));
  auto c = std::move(made).value();
  c->set_clock([] { return Timestamp{1'700'000'000, 0}; });
  client::test::run(c->load_tokens(client::test::record(Timestamp{1'700'000'000, 0}, 3600)));
  return c;
}

}  // namespace bm::transfer_test
