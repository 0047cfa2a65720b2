#pragma once

// One request in flight on the HTTP engine and libcurl's easy handle made
// for it: the request's settings, the callbacks that take the answer's
// headers and body and feed a streamed request body, and the failure a
// transfer ends with. Private to the engine.

#include <curl/curl.h>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/defer.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "error/result.h"
#include "runtime/cancellation.h"
#include "transport/curl_engine.h"
#include "transport/http_message.h"
#include "transport/network_error.h"

namespace bm::transport::detail {

namespace asio = boost::asio;

struct Waiter {
  asio::any_io_executor executor;
  asio::any_completion_handler<void()> handler;
};

// What a waiting reader waits for; the engine wakes it at the end of a round
// only when that holds.
enum class Awaits { Headers, Body };

// One request in flight. The engine's strand owns `easy` and the request's
// body; the fields under `m` are shared with the task that reads the answer.
struct CurlEngine::Transfer {
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::shared_ptr<const Bytes> bytes_body;
  // Shared with a read of the next piece on the blocking pool, which may
  // still run when the transfer has ended.
  std::shared_ptr<BodyChunks> stream_body;
  Bytes stream_chunk;
  size_t stream_offset = 0;
  std::string stream_error;
  // The next piece of a streamed body once read, and whether a read is under
  // way (strand only).
  std::optional<Result<std::optional<Bytes>>> fetched;
  bool fetching = false;
  // What libcurl holds paused: sending while the next piece is read,
  // receiving while the reader has not taken what is buffered (strand only).
  bool send_held = false;
  bool recv_held = false;
  std::weak_ptr<CurlEngine::State> owner;

  std::mutex m;
  uint16_t status = 0;
  HeaderList headers;
  bool headers_done = false;
  Bytes body;
  // The body bytes received so far, those handed to the reader included.
  uint64_t received = 0;
  bool paused = false;
  bool done = false;
  std::optional<HttpFailure> failure;
  std::optional<Waiter> waiter;
  Awaits awaits = Awaits::Body;
  // The request's cancellation, registered while the transfer lives, and
  // whether it came before the transfer was added (strand only).
  runtime::Cancellation::Hook cancel_hook;
  bool aborted = false;

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (header_list != nullptr) curl_slist_free_all(header_list);
  }

  // Whether what the waiting reader waits for has come. Called with `m` held.
  bool ready_for_waiter() const {
    if (done) return true;
    return awaits == Awaits::Headers ? headers_done : !body.empty();
  }

  // Resumes the waiting reader, if any, on its own executor. Called with `m`
  // held through `g`, which it releases. Always called on a worker (the
  // engine's strand), so the reader is resumed as this worker's next piece
  // of work: handed to the other worker, it would wake it from its wait for
  // the network for a step that follows this one anyway.
  void wake(std::unique_lock<std::mutex>& g) {
    std::optional<Waiter> w = std::move(waiter);
    waiter.reset();
    g.unlock();
    if (w) asio::defer(w->executor, std::move(w->handler));
  }
};

// Applies the client's settings and the request to the transfer's new easy
// handle, with the callbacks that fill the transfer. The only failures are
// the transport's own refusals, made before anything is sent.
Status configure(CurlEngine::Transfer& t, const ClientSettings& s, HttpRequest& request);

// The failure a transfer ended with, from libcurl's code and what the
// transfer noted.
HttpFailure describe_failure(CurlEngine::Transfer& t, CURLcode code);

// Asks the engine that runs the transfer to read the next piece of its
// streamed body (defined by the engine).
void fetch_next_piece(CurlEngine::Transfer& t);

}  // namespace bm::transport::detail
