#pragma once

// A one-way stop for the work of one pass or command: cancel() ends at once
// every operation that was handed the cancellation and waits on the network
// or in a pause, and every one handed it later. The operations take it by
// value (a shared handle); the one who stops the work keeps another.
//
// (Asio's per-operation cancellation slots must be signalled from the
// operation's own strand, which the runtime's coroutines do not have: a
// pause or a removal arrives on any worker. This stop is thread-safe.)

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>

namespace bm::runtime {

class Cancellation {
 public:
  Cancellation();

  // Runs every registered callback once, on the calling thread, and marks
  // the work as cancelled for good. Later calls do nothing.
  void cancel() const;
  bool cancelled() const;

  // A callback's registration: while it lives, cancel() runs the callback;
  // its destruction ends that (a callback running then on another thread
  // still finishes). Movable, not copyable.
  class Hook {
   public:
    Hook() = default;
    Hook(Hook&& other) noexcept;
    Hook& operator=(Hook&& other) noexcept;
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;
    ~Hook();

   private:
    friend class Cancellation;
    Hook(std::shared_ptr<void> state, uint64_t id) : state_(std::move(state)), id_(id) {}
    void release();
    std::shared_ptr<void> state_;
    uint64_t id_ = 0;
  };

  // Registers `f`, which must not block; when cancelled already, runs it at
  // once and gives an empty registration.
  [[nodiscard]] Hook on_cancel(std::function<void()> f) const;

  // Ends once cancelled (at once when it is). A wait is itself cancellable,
  // so it can race another operation through asio's awaitable operators; a
  // wait cancelled so ends quietly as well, and cancelled() tells the two
  // apart.
  boost::asio::awaitable<void> wait() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace bm::runtime
