/*
 * Pairs a queue of scripted answers with a log of requests, both guarded by one mutex so that
 * tests can push and inspect while coroutines send. A call to send() first copies the request and
 * drains its body, then records it and takes the front entry of the queue, which becomes either a
 * response or an error. Answers must be pushed before the request that is to receive them, since
 * send() does not wait for one.
 */
#pragma once

// A scripted HttpTransport for tests of the code above the transport: answers
// (or errors) are handed out in the order they were queued, and every request
// is recorded with its body read out, streamed bodies included.

#include <deque>
#include <mutex>
#include <variant>

#include "transport/http_transport.h"

namespace bm::testing {

class FakeTransport final : public transport::HttpTransport {
 public:
  struct Seen {
    std::string method;
    std::string url;
    transport::HeaderList headers;
    transport::Bytes body;
    std::optional<std::chrono::milliseconds> timeout;
  };

  // The client exists only so that client() has something to return; send() never goes through it.
  FakeTransport() : client_(std::move(transport::build_http_client({})).value()) {}

  void push(uint16_t status, transport::HeaderList headers = {}, std::string body = {}) {
    std::lock_guard g(m_);
    Answer a;
    a.status = status;
    a.headers = std::move(headers);
    a.body.assign(body.begin(), body.end());
    queue_.emplace_back(std::move(a));
  }
  void push_error(CoreError error) {
    std::lock_guard g(m_);
    queue_.emplace_back(std::move(error));
  }
  // Returns a copy, so the caller can read it without the lock while further requests are
  // recorded.
  std::vector<Seen> seen() const {
    std::lock_guard g(m_);
    return seen_;
  }

  boost::asio::awaitable<Result<transport::HttpResponse>> send(transport::HttpRequest r) override {
    Seen s{r.method, r.url, r.headers, {}, r.timeout};
    // A null byte pointer fails this test and is no stream either, so the recorded body stays
    // empty.
    if (auto* bytes = std::get_if<std::shared_ptr<const transport::Bytes>>(&r.body);
        bytes && *bytes) {
      s.body = **bytes;
    } else if (auto* stream = std::get_if<transport::StreamBody>(&r.body)) {
      while (true) {
        auto chunk = stream->chunks->next();
        // A failing stream ends the call here: the request is not recorded and the next scripted
        // answer stays queued.
        if (!chunk.ok()) co_return std::move(chunk).error();
        if (!chunk.value()) break;
        s.body.insert(s.body.end(), chunk.value()->begin(), chunk.value()->end());
      }
    }
    // Taken only after the body is read, so a slow stream does not hold up other callers.
    // Recording and popping happen under the same lock, which keeps the order of the log in step
    // with the order of the answers.
    std::unique_lock g(m_);
    seen_.push_back(std::move(s));
    // The request has been recorded by now, so it shows up in seen() even when nothing was
    // scripted for it.
    if (queue_.empty()) co_return CoreError::network("no scripted answer");
    auto next = std::move(queue_.front());
    queue_.pop_front();
    g.unlock();
    if (auto* e = std::get_if<CoreError>(&next)) co_return std::move(*e);
    auto& a = std::get<Answer>(next);
    co_return transport::HttpResponse::from_bytes(a.status, std::move(a.headers),
                                                  std::move(a.body));
  }
  const transport::HttpClient& client() const override { return client_; }

 private:
  struct Answer {
    uint16_t status = 200;
    transport::HeaderList headers;
    transport::Bytes body;
  };
  transport::HttpClient client_;
  mutable std::mutex m_;
  std::deque<std::variant<Answer, CoreError>> queue_;
  std::vector<Seen> seen_;
};

}  // namespace bm::testing
