#include "security/app_lock.h"

#include <QDebug>

#include "security/pin_lock.h"
#include "security/signed_in.h"
#include "state/app_state.h"

namespace brimsel {

namespace {

constexpr MonoTime kRelockAfter = std::chrono::seconds(30);

QCoro::Task<> signOutThrough(QPointer<AppLock> lock) {
  if (lock) co_await lock->signOutEverywhere();
}

}  // namespace

AppLock::AppLock(AppState* state, Deps deps, QObject* parent)
    : QObject(parent), appState_(state), deps_(std::move(deps)) {
  unlocked_ = deps_.flag->processUnlocked;
  remembered_ = deps_.memory.asked();
  policyTimer_.setSingleShot(true);
  policyTimer_.setInterval(deps_.policyWaitMs);
  connect(&policyTimer_, &QTimer::timeout, this, [this] {
    policyWaitOver_ = true;
    evaluate();
  });
  policyTimer_.start();
  if (appState_) connect(appState_, &AppState::statusChanged, this, &AppLock::onStatus);
  connect(deps_.lifecycle.get(), &AppLifecycle::changed, this, &AppLock::onLifecycle);
  notePolicy();
  readCode();
  evaluate();
}

AppLock::~AppLock() { dropPin(); }

bool AppLock::signedIn() const { return appState_ && !signedInKeys(appState_->status()).isEmpty(); }

const Json* AppLock::policy() const {
  if (!appState_ || !appState_->status()) return nullptr;
  const Json& status = *appState_->status();
  const auto policy = status.find("policy");
  if (policy == status.end() || !policy->is_object()) return nullptr;
  return &*policy;
}

bool AppLock::required() const {
  if (!signedIn()) return false;
  if (const Json* p = policy()) {
    const auto flag = p->find("require_device_lock");
    return flag != p->end() && flag->is_boolean() && flag->get<bool>();
  }
  // No policy to go by: whatever locked before locks now.
  return remembered_ || codeStored_ || !codeRead_;
}

AppLock::State AppLock::state() const {
  if (required() && !unlocked_) return State::kLocked;
  if (signedIn() && !policyWaitOver_ && !required()) {
    const Json& status = *appState_->status();
    const auto policy = status.find("policy");
    if (policy == status.end() || policy->is_null()) return State::kPending;
  }
  return State::kOpen;
}

// A policy that came is remembered for the next start; only a change is
// written.
void AppLock::notePolicy() {
  const Json* p = signedIn() ? policy() : nullptr;
  if (!p) return;
  const auto flag = p->find("require_device_lock");
  const bool asked = flag != p->end() && flag->is_boolean() && flag->get<bool>();
  if (asked == remembered_) return;
  remembered_ = asked;
  Result<void> written = deps_.memory.remember(asked);
  if (!written) qWarning().noquote() << "Brimsel:" << written.error().message;
}

QCoro::Task<> AppLock::readCode() {
  QPointer<AppLock> self(this);
  Result<std::optional<QString>> stored = co_await PinVault(deps_.vault).read();
  if (!self) co_return;
  // A store that cannot be read may well hold a code.
  codeStored_ = !stored || (stored.value() && !stored.value()->isEmpty());
  codeRead_ = true;
  evaluate();
}

QString AppLock::stateName() const {
  switch (state()) {
    case State::kOpen:
      return QStringLiteral("open");
    case State::kPending:
      return QStringLiteral("pending");
    case State::kLocked:
      return QStringLiteral("locked");
  }
  return {};
}

void AppLock::onStatus() {
  notePolicy();
  // The cover closes at once, before anything is drawn.
  if (required() && !unlocked_) deps_.flag->setOpen(false);
  evaluate();
}

void AppLock::evaluate() {
  const State now = state();
  if (now == State::kLocked) {
    if (!pin_) {
      auto* pin = new PinLock(deps_.vault, deps_.clock, this);
      QPointer<AppLock> self(this);
      const int generation = generation_;
      pin->setOnUnlocked([self, generation] {
        if (!self || self->generation_ != generation) return;
        self->unlocked_ = true;
        self->deps_.flag->processUnlocked = true;
        self->codeStored_ = true;  // checked or just made
        self->codeRead_ = true;
        self->dropPin();
        self->evaluate();
      });
      pin->setSignOut([self] { return signOutThrough(self); });
      pin_ = pin;
      pin->open();
    }
  } else {
    // Before the first status nothing is known of the lock: what shows then
    // is the start-up page, not the protected content.
    if (appState_ && appState_->hasStatus()) contentBuilt_ = true;
    dropPin();
  }
  deps_.flag->setOpen(now == State::kOpen);
  emit changed();
}

void AppLock::onLifecycle(LifecycleState now) {
  if (now != LifecycleState::kResumed) {
    if (!backgroundSince_) backgroundSince_ = deps_.clock();
    return;
  }
  const MonoTime away = backgroundSince_ ? deps_.clock() - *backgroundSince_ : MonoTime::zero();
  backgroundSince_.reset();
  if (required() && away >= kRelockAfter) relock();
}

void AppLock::relock() {
  deps_.flag->processUnlocked = false;
  unlocked_ = false;
  ++generation_;
  dropPin();
  evaluate();
}

void AppLock::dropPin() {
  if (!pin_) return;
  pin_->deleteLater();
  pin_ = nullptr;
}

QCoro::Task<> AppLock::signOutEverywhere() {
  QPointer<AppLock> self(this);
  co_await brimsel::signOutEverywhere(appState_);
  if (!self) co_return;
  // The record goes before the next page is made: a page opened over the
  // old record would count ten failures again and sign out a second time.
  Result<void> removed = co_await PinVault(deps_.vault).write(std::nullopt);
  (void)removed;  // the page forgets it once more on its own way out
  if (!self) co_return;
  codeStored_ = false;
  ++generation_;
  dropPin();
  evaluate();
}

}  // namespace brimsel
