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

// The longest a waiter spins before it sleeps, and the longest hand-off that
// is still worth spinning for: a waiter whose command is queued behind others
// does better asleep, and leaves the processors to the workers.
constexpr int64_t kMaxSpinNs = 100'000;
// A spin never lasts less than this, so a hand-off a little slower than the
// recent ones (a worker that lost its processor for a moment) still ends in
// the spin: a sleep costs a wake-up that a busy machine may delay for a
// millisecond.
constexpr int64_t kMinSpinNs = 20'000;

// What every waiter shares, on a cache line of its own: the waiters spinning
// now and the recent time of a hand-off, from the wait's start to set(), in
// nanoseconds. The recent time follows each hand-off by an
// eighth of the difference; it rises when the workers are not keeping up (a
// busy machine, a long queue of commands) and then stops the spinning, and
// falls again as soon as set() comes quickly, whether the waiter spun or
// slept.
struct alignas(64) Shared {
  std::atomic<int> spinners{0};
  std::atomic<int64_t> recent_ns{0};
};
Shared g_shared;

int64_t now_ns() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void note_hand_off(int64_t ns) noexcept {
  // The updates may race; a lost one only makes the average a little older.
  const int64_t recent = g_shared.recent_ns.load(std::memory_order_relaxed);
  const int64_t capped = std::clamp<int64_t>(ns, 0, 100 * kMaxSpinNs);
  g_shared.recent_ns.store(recent + (capped - recent) / 8, std::memory_order_relaxed);
}

// How many waiters may spin at once: no more than the workers that can finish
// commands at once, nor than the processors left over by the workers and the
// log's thread; at least one.
int max_spinners() {
  static const int n = [] {
    const int cpus = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, std::min(Runtime::kWorkers, cpus - Runtime::kWorkers - 1));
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
  // The time goes in before the exchange: after it, the waiter may be gone.
  set_ns_.store(now_ns(), std::memory_order_relaxed);
  if (state_.exchange(kSet, std::memory_order_acq_rel) == kSleeping) futex_wake(&state_);
}

bool ThreadWait::spin(int64_t start_ns) noexcept {
  const int64_t recent = g_shared.recent_ns.load(std::memory_order_relaxed);
  bool seen = false;
  const int before = g_shared.spinners.fetch_add(1, std::memory_order_relaxed);
  // A lone waiter always spins (one spinning caller leaves the workers their
  // processors); a second one only while the workers keep up.
  if (before < max_spinners() && (before == 0 || recent <= kMaxSpinNs)) {
    const int64_t until = start_ns + std::clamp(4 * recent, kMinSpinNs, kMaxSpinNs);
    // The state is looked at after every pause, the clock only now and then.
    for (unsigned n = 1;; ++n) {
      if (is_set()) {
        seen = true;
        break;
      }
      if (n % 32 == 0 && now_ns() >= until) break;
      pause();
    }
  }
  g_shared.spinners.fetch_sub(1, std::memory_order_relaxed);
  return seen;
}

void ThreadWait::wait() noexcept {
  if (is_set()) return;
  const int64_t start = now_ns();
  // A hand-off takes from the wait's start to set(), not to the moment a
  // sleeping waiter is woken: how long the scheduler takes to wake it says
  // nothing about whether a spin would have caught the release.
  if (spin(start)) {
    note_hand_off(set_ns_.load(std::memory_order_relaxed) - start);
    return;
  }
  uint32_t seen = kPending;
  if (state_.compare_exchange_strong(seen, kSleeping, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
    // A wake-up may be spurious (or come from an earlier user of this
    // address): only the state says the wait is over.
    while (state_.load(std::memory_order_acquire) != kSet) futex_wait(&state_, kSleeping);
  }  // else set() came in between
  note_hand_off(set_ns_.load(std::memory_order_relaxed) - start);
}

}  // namespace bm::runtime
