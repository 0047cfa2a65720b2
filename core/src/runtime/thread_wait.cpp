#include "runtime/thread_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "runtime/runtime.h"

namespace bm::runtime {
namespace {

// How long a waiter spins before it sleeps: longer than a short command takes
// when the workers are busy with other callers' commands too.
constexpr auto kSpin = std::chrono::microseconds(100);

// The waiters spinning now, on a cache line of its own: every call touches it.
struct alignas(64) Spinners {
  std::atomic<int> n{0};
};
Spinners g_spinners;

// How many waiters may spin at once: the processors left over by the runtime's
// workers and the log's thread, at least one.
int max_spinners() {
  static const int n = [] {
    const int cpus = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, cpus - Runtime::kWorkers - 1);
  }();
  return n;
}

void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

void futex_wait(std::atomic<uint32_t>* word, uint32_t expected) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr,
            nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>* word) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
            0);
}

}  // namespace

void ThreadWait::set() noexcept {
  if (state_.exchange(kSet, std::memory_order_acq_rel) == kSleeping) futex_wake(&state_);
}

bool ThreadWait::spin() noexcept {
  bool seen = false;
  if (g_spinners.n.fetch_add(1, std::memory_order_relaxed) < max_spinners()) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    // The state is looked at after every pause, the clock only now and then.
    for (unsigned n = 1;; ++n) {
      if (is_set()) {
        seen = true;
        break;
      }
      if (n % 32 == 0 && std::chrono::steady_clock::now() >= until) break;
      pause();
    }
  }
  g_spinners.n.fetch_sub(1, std::memory_order_relaxed);
  return seen;
}

void ThreadWait::wait() noexcept {
  if (is_set() || spin()) return;
  uint32_t seen = kPending;
  if (!state_.compare_exchange_strong(seen, kSleeping, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
    return;  // set() came in between
  }
  // A wake-up may be spurious (or come from an earlier user of this address):
  // only the state says the wait is over.
  while (state_.load(std::memory_order_acquire) != kSet) futex_wait(&state_, kSleeping);
}

}  // namespace bm::runtime
