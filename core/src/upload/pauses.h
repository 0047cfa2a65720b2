#pragma once

// The waits of an upload: the pauses between a block's retries and between
// completion attempts, and the clock that bounds the completion. Real time
// unless a test hands in its own.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>

namespace bm::upload {

struct Pauses {
  using Sleep = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)>;
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  // Completes after the given time on the caller's executor.
  Sleep sleep;
  // The monotonic time the completion deadline is measured on.
  Now now;

  // An Asio timer and the steady clock.
  static Pauses real();
};

}  // namespace bm::upload
