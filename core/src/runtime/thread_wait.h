#pragma once

#include <atomic>
#include <cstdint>

namespace bm::runtime {

// The one-time meeting of a thread outside the runtime and the task it waits
// for: the task calls set() once, the thread's wait() returns once set() was
// called, and whatever the task wrote before set() is visible to the thread
// after wait().
//
// Most commands end within microseconds, so wait() first spins for a while and
// only then sleeps on a futex; set() makes a system call only when the waiter
// really sleeps, so a worker finishing a short command pays one atomic
// exchange and a read of the clock. A waiter spins only briefly (four times
// the recent hand-offs, from the wait's start to set(), at least 20 and at
// most 100 microseconds), and only while a spinning place is free. How many
// places there are is learned from how the spins end: a spin that caught its
// release while other waiters found no place adds one, a spin that ran out of
// time takes one away, and a spinner that lost its processor meanwhile (the
// machine has none to spare, and the workers are short of them too) halves
// them. So on an idle machine every waiter that can be served soon spins and
// the workers wake nobody, while on a busy one, or behind a long queue of
// commands, one waiter at most spins and the rest sleep at once, leaving the
// processors to the workers. The processor count only caps the places.
//
// A spinner yields its processor every microsecond or so, so that a worker or
// a woken waiter queued behind it runs at once instead of at the end of the
// spinner's time slice. When many of the recent spins lost their processor for
// a whole time slice (the machine has none to spare), nobody spins for a few
// milliseconds, longer if it happens again soon: every waiter sleeps at once.
//
// The waiter may destroy the object as soon as wait() returns, even while
// set() is still returning: after its exchange, set() hands the kernel only the
// address to wake, which the kernel does not read (a later waiter at the same
// address may see one spurious wake-up, which every futex wait tolerates).
class ThreadWait {
 public:
  ThreadWait() = default;
  ThreadWait(const ThreadWait&) = delete;
  ThreadWait& operator=(const ThreadWait&) = delete;

  // Releases the waiter. Called at most once; never blocks.
  void set() noexcept;
  // Returns once set() has been called (at once if it has).
  void wait() noexcept;
  // Whether set() has been called.
  bool is_set() const noexcept { return state_.load(std::memory_order_acquire) == kSet; }

 private:
  static constexpr uint32_t kPending = 0;
  static constexpr uint32_t kSleeping = 1;
  static constexpr uint32_t kSet = 2;

  // Spins, when a spinning place is free, for a time counted from `start_ns`
  // (steady clock); true once set() was seen.
  bool spin(int64_t start_ns) noexcept;

  std::atomic<uint32_t> state_{kPending};
  // When set() was called (steady clock, nanoseconds); read once the state
  // says kSet.
  std::atomic<int64_t> set_ns_{0};
};

}  // namespace bm::runtime
