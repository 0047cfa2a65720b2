#include "runtime/stop_event.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <list>

namespace bm::runtime {

namespace asio = boost::asio;

using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

struct StopEvent::State {
  std::mutex m;
  uint64_t raises = 0;                          // guarded by m
  std::list<std::shared_ptr<Channel>> waiting;  // guarded by m
};

StopEvent::StopEvent() : state_(std::make_shared<State>()) {}

StopEvent::Ticket StopEvent::listen() const {
  std::lock_guard g(state_->m);
  return Ticket{state_->raises};
}

bool StopEvent::raised_since(Ticket ticket) const {
  std::lock_guard g(state_->m);
  return state_->raises > ticket.raises;
}

void StopEvent::raise() {
  std::list<std::shared_ptr<Channel>> woken;
  {
    std::lock_guard g(state_->m);
    ++state_->raises;
    woken.swap(state_->waiting);
  }
  // Each channel has room for one message, so the send never blocks.
  for (auto& channel : woken) channel->try_send(boost::system::error_code{});
}

asio::awaitable<void> StopEvent::wait(Ticket ticket) {
  auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<Channel>(executor, 1);
  std::shared_ptr<State> state = state_;
  {
    std::lock_guard g(state->m);
    if (state->raises > ticket.raises) co_return;
    state->waiting.push_back(channel);
  }
  // A cancelled wait takes its channel out again, so waits that lose their
  // race every cycle leave nothing behind. After a raise the channel is no
  // longer listed (the raise took the whole list) and nothing is found.
  struct Leave {
    std::shared_ptr<State> state;
    std::shared_ptr<Channel> channel;
    ~Leave() {
      std::lock_guard g(state->m);
      for (auto it = state->waiting.begin(); it != state->waiting.end(); ++it) {
        if (*it == channel) {
          state->waiting.erase(it);
          break;
        }
      }
    }
  } leave{state, channel};
  // A cancelled receive (the wait lost its race) ends the wait quietly: as an
  // exception it would be thrown again at every frame on its way out, once
  // per lost race, and the race drops the loser's ending either way.
  co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
}

}  // namespace bm::runtime
