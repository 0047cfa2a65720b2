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
// exchange. Only a few waiters spin at a time, so that spinning callers never
// take the processors the workers need to finish their commands; the others
// sleep at once.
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

  // Spins while a spinning slot is free; true once set() was seen.
  bool spin() noexcept;

  std::atomic<uint32_t> state_{kPending};
};

}  // namespace bm::runtime
