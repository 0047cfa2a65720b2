/*
 * Runs the PIN page as a small state machine over the record in the vault. open() picks the mode,
 * submit() sends the entry to create() or check(), and these end in unlockNow(), giveUp() or an
 * error text with another try. The wrong-entry count lives in the stored record, while the wait
 * deadline is held in memory only, so open() starts a new wait from the count. open() has to run
 * first, because submit() does nothing in the loading mode.
 */
#include "security/pin_lock.h"

#include <qcoro/qcorotimer.h>

#include "l10n/default_catalogue.h"

namespace brimsel {

namespace {

constexpr int kMaxFails = 10;
// Waits follow wrong entries 5 to 9; the tenth reaches kMaxFails and gives up instead.
constexpr int kWaitFrom = 5;
constexpr MonoTime kWait = std::chrono::seconds(30);

// Free of the page, so that the record is deleted even when the page goes
// away while the sign-out runs (its storages signed out, the lock no longer
// required).
QCoro::Task<> signOutThenForget(PinVault vault, PinLock::SignOut signOut) {
  // The vault and the callback are by-value parameters, so they live in the coroutine's frame and
  // outlast the page. Deleting the record first would let an interrupted sign-out reopen in create
  // mode with storages still signed in.
  if (signOut) co_await signOut();
  Result<void> removed = co_await vault.write(std::nullopt);
  (void)removed;  // a failure keeps the record; the next opening signs out again
}

}  // namespace

PinLock::PinLock(PinVault vault, MonoClock clock, QObject* parent)
    : QObject(parent), vault_(std::move(vault)), clock_(std::move(clock)) {
  ticker_.setInterval(1000);
  connect(&ticker_, &QTimer::timeout, this, &PinLock::tick);
}

PinLock::~PinLock() = default;

// The QPointer turns null when the set catalogue is destroyed, so this falls back to the default
// one then as well.
L* PinLock::l() const { return l_ ? l_.data() : defaultCatalogue(); }

void PinLock::setL(L* l) {
  if (l == l_) return;
  l_ = l;
  emit changed();
}

QString PinLock::mode() const {
  switch (mode_) {
    case Mode::kLoading:
      return QStringLiteral("loading");
    case Mode::kCreate:
      return QStringLiteral("create");
    case Mode::kUnlock:
      return QStringLiteral("unlock");
    case Mode::kDamaged:
      return QStringLiteral("damaged");
  }
  return {};
}

void PinLock::setEntry(const QString& text) {
  if (text == entry_) return;
  entry_ = text;
  emit changed();
}

int PinLock::waitSeconds() const {
  if (!waitUntil_) return 0;
  const MonoTime left = *waitUntil_ - clock_();
  if (left <= MonoTime::zero()) return 0;
  // Rounds up, so 0 appears only once the wait is over: 29,000,001 µs left gives 30, and 1 µs
  // gives 1.
  return int((left.count() + 999'999) / 1'000'000);
}

bool PinLock::canSubmit() const {
  return (mode_ == Mode::kCreate || mode_ == Mode::kUnlock) && !busy_ && waitSeconds() == 0;
}

QCoro::Task<> PinLock::open() {
  // The page may be destroyed while the vault answers; after each such wait the guard is checked
  // before any member is touched.
  QPointer<PinLock> self(this);
  Result<std::optional<QString>> stored = co_await vault_.read();
  if (!self) co_return;
  if (!stored) {
    // Nothing is known about the code: locked, with the reset as the way out.
    mode_ = Mode::kDamaged;
    error_ = stored.error().text();
    emit changed();
    co_return;
  }
  StoredPin pin = StoredPin::read(stored.value());
  switch (pin.kind) {
    case StoredPin::Kind::kAbsent:
      mode_ = Mode::kCreate;
      break;
    case StoredPin::Kind::kDamaged:
      mode_ = Mode::kDamaged;
      error_ =
          l()->translate("PinLock", "The stored code cannot be read. Reset it and sign in again.");
      break;
    case StoredPin::Kind::kRecord:
      mode_ = Mode::kUnlock;
      record_ = std::move(pin.record);
      break;
  }
  emit changed();
  // The higher limit is tested first, because a count of 10 also satisfies the wait condition.
  if (record_ && record_->fails >= kMaxFails) {
    co_await giveUp();
  } else if (record_ && record_->fails >= kWaitFrom) {
    startWait();
  }
}

void PinLock::submit() {
  if (!canSubmit()) return;
  const QString text = entry_.trimmed();
  if (mode_ == Mode::kCreate) {
    create(text);
  } else {
    check(text);
  }
}

QCoro::Task<> PinLock::create(QString text) {
  if (!pinWellFormed(text)) {
    error_ = l()->translate("PinLock", "Digits only, 4 to 8.");
    emit changed();
    co_return;
  }
  if (!firstEntry_) {
    // The first entry is held in memory only; nothing reaches the vault until the second one
    // matches it.
    firstEntry_ = text;
    entry_.clear();
    error_.clear();
    emit changed();
    co_return;
  }
  if (*firstEntry_ != text) {
    firstEntry_.reset();
    entry_.clear();
    error_ = l()->translate("PinLock", "The codes do not match, create the code again.");
    emit changed();
    co_return;
  }
  QPointer<PinLock> self(this);
  busy_ = true;
  emit changed();
  const PinRecord record = PinRecord::create(text);
  Result<void> written = co_await vault_.write(record.encode());
  if (!self) co_return;
  if (!written) {
    busy_ = false;
    error_ = written.error().text();
    emit changed();
    co_return;
  }
  record_ = record;
  unlockNow();
}

QCoro::Task<> PinLock::check(QString text) {
  if (text.isEmpty()) co_return;
  QPointer<PinLock> self(this);
  busy_ = true;
  error_.clear();
  emit changed();
  // The raised count is stored before the comparison: a try that is cut
  // short still counts.
  PinRecord raised = *record_;
  raised.fails += 1;
  Result<void> counted = co_await vault_.write(raised.encode());
  if (!self) co_return;
  if (!counted) {
    busy_ = false;
    error_ = counted.error().text();
    emit changed();
    co_return;
  }
  record_ = raised;
  // One frame with the busy indicator before the derivation holds the thread.
  co_await QCoro::sleepFor(std::chrono::milliseconds(30));
  if (!self) co_return;
  if (record_->matches(text)) {
    PinRecord cleared = *record_;
    cleared.fails = 0;
    Result<void> reset = co_await vault_.write(cleared.encode());
    if (!self) co_return;
    // A failed write does not keep the user out, but record_ then keeps the raised count, and
    // later wrong entries add to it.
    if (reset) record_ = cleared;
    unlockNow();
    co_return;
  }
  if (record_->fails >= kMaxFails) {
    co_await giveUp();
    co_return;
  }
  entry_.clear();
  busy_ = false;
  // The count already includes this try: after the third wrong code fails is 3 and the text says
  // 7.
  error_ = l()->translate("PinLock", "Wrong code. Attempts left: %1. After that Brimsel signs out.")
               .arg(kMaxFails - record_->fails);
  if (record_->fails >= kWaitFrom) startWait();
  emit changed();
}

void PinLock::reset() {
  if (!canForget()) return;
  // The task is not awaited: a QCoro task starts at once and runs on after its handle is dropped.
  giveUp();
}

QCoro::Task<> PinLock::giveUp() {
  // busy_ is never cleared on this path, so canSubmit() and canForget() stay false while the
  // sign-out runs.
  busy_ = true;
  emit changed();
  emit finished();
  co_await signOutThenForget(vault_, signOut_);
}

void PinLock::unlockNow() {
  // busy_ is still true from create() or check(), so a second submit cannot slip in after the
  // unlock.
  emit finished();
  if (onUnlocked_) onUnlocked_();
}

void PinLock::startWait() {
  waitUntil_ = clock_() + kWait;
  ticker_.start();
  emit changed();
}

void PinLock::tick() {
  if (waitUntil_ && waitSeconds() == 0) {
    waitUntil_.reset();
    ticker_.stop();
  }
  // waitSeconds and canSubmit change with the clock alone, so bindings need this signal every
  // second to read them again.
  emit changed();
}

}  // namespace brimsel
