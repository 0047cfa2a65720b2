#pragma once

#include <atomic>

namespace bm {

// The remote wipe of this run. The first begin() wins: later calls learn
// that a wipe has already started. finish() marks that it ran to its end.
// Every completed sign-in clears both. In memory only; safe from any thread.
class WipeState {
 public:
  // True for the call that starts the wipe, false once one has started.
  bool begin() { return !started_.exchange(true); }
  bool started() const { return started_.load(); }
  void finish() { wiped_ = true; }
  bool wiped() const { return wiped_.load(); }
  void clear() {
    started_ = false;
    wiped_ = false;
  }

 private:
  std::atomic<bool> started_{false};
  std::atomic<bool> wiped_{false};
};

// Raised by the change feed when the server could not continue from its
// cursor; the self-check takes it, so each start-over is reported by exactly
// one run. In memory only; safe from any thread.
class FeedReset {
 public:
  void raise() { raised_ = true; }
  // Whether it was raised, lowering it.
  bool take() { return raised_.exchange(false); }
  bool raised() const { return raised_.load(); }

 private:
  std::atomic<bool> raised_{false};
};

// What decides whether sync waits for another network: the app's report of
// a metered network and the settings' sync_wifi_only as last saved.
struct NetworkFlags {
  NetworkFlags() = default;
  explicit NetworkFlags(bool wifi_only_saved) : wifi_only(wifi_only_saved) {}

  std::atomic<bool> metered{false};
  std::atomic<bool> wifi_only{false};

  // Sync waits on a metered network while it is kept to Wi-Fi.
  bool sync_paused() const { return wifi_only.load() && metered.load(); }
};

}  // namespace bm
