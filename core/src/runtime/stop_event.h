#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>

namespace bm::runtime {

// A notify-all stop between tasks that leaves nothing behind for a task that
// starts listening later. A task listens from a point of its choosing:
// listen() takes a ticket, and wait() on that ticket ends once raise() was
// called after the ticket was taken, whether the task was already waiting
// then or comes to wait afterwards. A raise before the ticket was taken is
// not seen, so a loop started after a sign-out's stop works normally.
// Thread-safe; waiting never holds up a worker thread, and a wait is
// cancellable, so it can race a timer or another operation through asio's
// awaitable operators. A cancelled wait ends at once and without an
// exception, as a stopped one does: a caller that must tell the two apart
// asks raised_since().
class StopEvent {
 public:
  // The point a task listens from: the number of raises before it.
  struct Ticket {
    uint64_t raises = 0;
  };

  StopEvent();
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  Ticket listen() const;
  // Whether a raise happened after the ticket was taken.
  bool raised_since(Ticket ticket) const;
  // Wakes every task waiting now and every later wait on an earlier ticket.
  void raise();
  // Ends at once when raised_since(ticket), else at the next raise.
  boost::asio::awaitable<void> wait(Ticket ticket);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace bm::runtime
