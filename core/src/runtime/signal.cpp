/*
 * A handler queue and one permit share a mutex: a waiting task takes the permit or queues its
 * handler, and a notification takes handlers out, leaves the permit, or does both.
 */
#include "runtime/signal.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace bm::runtime {

namespace asio = boost::asio;

void Signal::notify() {
  std::unique_lock g(m_);
  if (waiters_.empty()) {
    permit_ = true;
    return;
  }
  LockWaiter w = std::move(waiters_.front());
  waiters_.pop_front();
  g.unlock();
  complete_later(std::move(w));
}

void Signal::notify_all() {
  std::deque<LockWaiter> woken;
  {
    std::lock_guard g(m_);
    permit_ = true;
    woken.swap(waiters_);
  }
  for (auto& w : woken) complete_later(std::move(w));
}

asio::awaitable<void> Signal::wait() {
  auto ex = co_await asio::this_coro::executor;
  auto init = [this, ex](auto handler) {
    // The permit check and the queueing happen under one lock, so a notify() on another thread
    // cannot fall between them and be missed.
    std::unique_lock g(m_);
    LockWaiter w{ex, std::move(handler)};
    if (permit_) {
      permit_ = false;
      g.unlock();
      complete_later(std::move(w));
      return;
    }
    waiters_.push_back(std::move(w));
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(init),
                                                                       asio::use_awaitable);
}

}  // namespace bm::runtime
