#include "runtime/thread_wait.h"

#include <linux/futex.h>
#include <sched.h>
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
// A spinner kept from its processor this long lost it for a time slice of
// the scheduler, to a thread that runs without sleeping. On a machine with
// processors to spare that happens to one spin in a thousand; when it happens
// to many of the recent spins, the machine has none to spare: a spinner then
// costs its own call that slice and takes processor time from the workers and
// from woken waiters, so for a rest nobody spins, and every waiter sleeps at
// once (a sleeping thread is the one a busy scheduler runs soonest when woken).
constexpr int64_t kStarvedNs = 500'000;
// The share of recent spins that were starved (in 1/1024, following each spin
// by a sixty-fourth of the difference) above which a starvation starts a rest.
// On a machine with processors to spare the starved spins come a few at a
// time (all the spinners that one burst of other work pushed aside), which
// stays below it; on one without, most spins are starved.
constexpr int kStarvedShare = 128;
// The first rest, and the longest: a starvation soon after a rest ended
// doubles the next one, one after a while of good spins starts again at the
// shortest.
constexpr int64_t kMinRestNs = 4'000'000;
constexpr int64_t kMaxRestNs = 128'000'000;

// What every waiter shares, on a cache line of its own: the waiters spinning
// now, how many may spin at once, whether a waiter found no place since the
// last one was added, the recent time of a hand-off, from the wait's start to
// set(), in nanoseconds, the share of recent spins that were starved, and the
// rest in which nobody spins: its end and its length (steady clock,
// nanoseconds). The recent time follows each hand-off by an eighth of the
// difference, whether the waiter spun or slept.
struct alignas(64) Shared {
  std::atomic<int> spinners{0};
  std::atomic<int> places{1};
  std::atomic<bool> wanted{false};
  std::atomic<int64_t> recent_ns{0};
  std::atomic<int> starved_share{0};
  std::atomic<int64_t> rest_until_ns{0};
  std::atomic<int64_t> rest_ns{kMinRestNs};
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

// After a spin that was starved (`starved`, back on its processor at `now`)
// or not: moves the starved share, and when it is high, nobody spins for a
// rest, and one place is open after it. The other spinners starved in the same
// moment come back during the rest and leave it as it is.
void note_starved(bool starved, int64_t now) noexcept {
  const int share = g_shared.starved_share.load(std::memory_order_relaxed);
  const int next_share = share + ((starved ? 1024 : 0) - share) / 64;
  g_shared.starved_share.store(next_share, std::memory_order_relaxed);
  if (!starved || next_share <= kStarvedShare) return;
  const int64_t until = g_shared.rest_until_ns.load(std::memory_order_relaxed);
  if (now < until) return;
  const int64_t last = g_shared.rest_ns.load(std::memory_order_relaxed);
  const int64_t next = now - until < last ? std::min(2 * last, kMaxRestNs) : kMinRestNs;
  g_shared.rest_ns.store(next, std::memory_order_relaxed);
  g_shared.places.store(1, std::memory_order_relaxed);
  g_shared.rest_until_ns.store(now + next, std::memory_order_relaxed);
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
  if (start_ns < g_shared.rest_until_ns.load(std::memory_order_relaxed)) return false;
  Spin how = Spin::NoPlace;
  // How long the spinner was kept from its processor, and when it was back.
  int64_t away = 0;
  int64_t back = 0;
  const int before = g_shared.spinners.fetch_add(1, std::memory_order_relaxed);
  if (before < g_shared.places.load(std::memory_order_relaxed)) {
    const int64_t recent = g_shared.recent_ns.load(std::memory_order_relaxed);
    const int64_t until = start_ns + std::clamp(4 * recent, kMinSpinNs, kMaxSpinNs);
    int64_t looked = start_ns;
    // The state is looked at after every pause, the clock only now and then.
    for (unsigned n = 1;; ++n) {
      if (is_set()) {
        how = Spin::Caught;
        // The release may have come while the spinner was kept away; a
        // short absence (a yield to one of our own threads) says nothing.
        const int64_t now = now_ns();
        if (now - looked > kLostNs) {
          away = now - looked;
          back = now;
        }
        break;
      }
      if (n % 32 == 0) {
        const int64_t now = now_ns();
        if (now - looked > kLostNs) {
          how = Spin::LostProcessor;
          away = now - looked;
          back = now;
          break;
        }
        if (now >= until) {
          how = Spin::OutOfTime;
          break;
        }
        looked = now;
        // A thread waiting for this processor (a worker, a woken waiter) runs
        // now rather than at the end of the spinner's time slice; with none
        // waiting, the call returns at once.
        sched_yield();
        continue;
      }
      pause();
    }
  }
  g_shared.spinners.fetch_sub(1, std::memory_order_relaxed);
  if (how != Spin::NoPlace) note_starved(away >= kStarvedNs, back);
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
