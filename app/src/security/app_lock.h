#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

#include "base/monotonic.h"
#include "core/envelope.h"
#include "platform/lifecycle.h"
#include "security/lock_memory.h"
#include "security/pin_vault.h"

namespace brimsel {

class AppState;
class PinLock;

// Covers the app with the PIN page while the active instance's policy asks
// for confirmed access (`policy.require_device_lock` true with a storage
// signed in) and the user has not unlocked it. It asks at every launch and
// after 30 seconds or more away from the active state, measured on the
// monotonic clock. It fails closed: while no policy has come (a server that
// fails the request or does not answer), a signed-in instance is locked when
// an app code is stored (or its record cannot be read) or when the last
// policy received asked for the lock (`LockMemory`); only a policy that
// arrives without the demand lets it go. It alone writes the process-wide
// flag `open`: false while the page covers the app or, for up to 15 seconds
// after the lock was made, while a signed-in instance with nothing to lock
// by has no policy yet. A server switch makes a new lock; the process
// unlocked flag keeps it unlocked. One lock covers every screen of its app
// state. UI thread.
class AppLock : public QObject {
  Q_OBJECT
  // "open", "pending" or "locked".
  Q_PROPERTY(QString state READ stateName NOTIFY changed)
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  // The content has been shown once with a status; from then on it stays
  // alive underneath. An app locked at its first status builds it only after
  // the first unlock.
  Q_PROPERTY(bool contentBuilt READ contentBuilt NOTIFY changed)
  Q_PROPERTY(int generation READ generation NOTIFY changed)
  // The PIN page's backend while locked, null otherwise.
  Q_PROPERTY(brimsel::PinLock* pin READ pin NOTIFY changed)

 public:
  enum class State { kOpen, kPending, kLocked };

  struct Deps {
    PinVault vault;
    MonoClock clock;
    std::shared_ptr<AppLifecycle> lifecycle;
    std::shared_ptr<AppLockFlag> flag;
    int policyWaitMs = 15000;
    LockMemory memory;
  };

  AppLock(AppState* state, Deps deps, QObject* parent = nullptr);
  ~AppLock() override;

  State state() const;
  QString stateName() const;
  bool locked() const { return state() == State::kLocked; }
  bool contentBuilt() const { return contentBuilt_; }
  int generation() const { return generation_; }
  PinLock* pin() const { return pin_; }

  // Every signed-in storage gets `logout`, then a fresh PIN page.
  QCoro::Task<> signOutEverywhere();

 signals:
  void changed();

 private:
  bool signedIn() const;
  // The status's policy when it is a map, null otherwise.
  const Json* policy() const;
  bool required() const;
  void notePolicy();
  QCoro::Task<> readCode();
  void evaluate();
  void onStatus();
  void onLifecycle(LifecycleState now);
  void relock();
  void dropPin();

  QPointer<AppState> appState_;
  Deps deps_;
  bool unlocked_ = false;
  std::optional<MonoTime> backgroundSince_;
  int generation_ = 0;
  bool contentBuilt_ = false;
  bool policyWaitOver_ = false;
  // What locks while no policy has come: the stored code (unknown until the
  // store has answered, and then counted as there) and the memory.
  bool codeRead_ = false;
  bool codeStored_ = false;
  bool remembered_ = false;
  QTimer policyTimer_;
  QPointer<PinLock> pin_;
};

}  // namespace brimsel
