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

// The longest a waiter spins before it sleeps: a waiter whose command is
// queued behind others does better asleep, and leaves the processors to the
// workers.
constexpr int64_t kMaxSpinNs = 100'000;
// A spin never lasts less than this, so a hand-off a little slower than the
// recent ones (a worker that lost its processor for a moment) still ends in
// the spin: a sleep costs a wake-up that a busy machine may delay for a
// millisecond.
constexpr int64_t kMinSpinNs = 20'000;
// Two looks at the clock by a spinner this far apart (they are normally a
// microsecond apart) mean it was not running in between: another thread had
// its processor.
constexpr int64_t kLostNs = 50'000;

// What every waiter shares, on a cache line of its own: the waiters spinning
// now, how many may spin at once, whether a waiter found no place since the
// last one was added, and the recent time of a hand-off, from the wait's start
// to set(), in nanoseconds. The recent time follows each hand-off by an eighth
// of the difference, whether the waiter spun or slept.
struct alignas(64) Shared {
  std::atomic<int> spinners{0};
  std::atomic<int> places{1};
  std::atomic<bool> wanted{false};
  std::atomic<int64_t> recent_ns{0};
};
Shared g_shared;

// The most places there may be: the processors left over by the workers and
// the log's thread, at least one. Only a cap: the places actually open are
// learned from the spins.
int max_places() {
  static const int n =
      std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - Runtime::kWorkers - 1);
  return n;
}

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

// How a spin ended.
enum class Spin { NoPlace, Caught, OutOfTime, LostProcessor };

// Moves the number of places after a spin that ended as `how`. The updates
// of several waiters may interleave; the count only has to stay between one
// and the cap.
void learn(Spin how) noexcept {
  std::atomic<int>& places = g_shared.places;
  switch (how) {
    case Spin::NoPlace:
      if (!g_shared.wanted.load(std::memory_order_relaxed)) {
        g_shared.wanted.store(true, std::memory_order_relaxed);
      }
      break;
    case Spin::Caught:
      // Another place pays only while waiters go without one.
      if (g_shared.wanted.load(std::memory_order_relaxed) &&
          g_shared.wanted.exchange(false, std::memory_order_relaxed)) {
        const int n = places.load(std::memory_order_relaxed);
        if (n < max_places()) places.store(n + 1, std::memory_order_relaxed);
      }
      break;
    case Spin::OutOfTime: {
      const int n = places.load(std::memory_order_relaxed);
      if (n > 1) places.store(n - 1, std::memory_order_relaxed);
      break;
    }
    case Spin::LostProcessor: {
      const int n = places.load(std::memory_order_relaxed);
      if (n > 1) places.store(n / 2, std::memory_order_relaxed);
      break;
    }
  }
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
  Spin how = Spin::NoPlace;
  const int before = g_shared.spinners.fetch_add(1, std::memory_order_relaxed);
  if (before < g_shared.places.load(std::memory_order_relaxed)) {
    const int64_t recent = g_shared.recent_ns.load(std::memory_order_relaxed);
    const int64_t until = start_ns + std::clamp(4 * recent, kMinSpinNs, kMaxSpinNs);
    int64_t looked = start_ns;
    // The state is looked at after every pause, the clock only now and then.
    for (unsigned n = 1;; ++n) {
      if (is_set()) {
        how = Spin::Caught;
        break;
      }
      if (n % 32 == 0) {
        const int64_t now = now_ns();
        if (now - looked > kLostNs) {
          how = Spin::LostProcessor;
          break;
        }
        if (now >= until) {
          how = Spin::OutOfTime;
          break;
        }
        looked = now;
      }
      pause();
    }
  }
  g_shared.spinners.fetch_sub(1, std::memory_order_relaxed);
  learn(how);
  return how == Spin::Caught;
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
