#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "base/monotonic.h"
#include "l10n/l.h"
#include "security/pin_record.h"
#include "security/pin_vault.h"

namespace brimsel {

// The backend of the PIN page: creates the app code (entered twice) when the
// secure storage holds none, and otherwise checks it. Wrong entries are
// counted in the stored record before each comparison, so ending the app
// during the derivation costs the try; from the fifth a 30-second wait on the
// monotonic clock runs before the next try (also right after opening); the
// tenth hands over to the sign-out. A record that is present but cannot be
// read locks the page with only the reset. Giving up (the tenth wrong code or
// a confirmed reset) keeps the record, with its count, until the sign-out
// callback has ended, and deletes it then: a record found at opening with 10
// or more wrong entries goes straight to the sign-out. UI thread.
class PinLock : public QObject {
  Q_OBJECT
  // "loading", "create", "unlock" or "damaged".
  Q_PROPERTY(QString mode READ mode NOTIFY changed)
  Q_PROPERTY(bool repeating READ repeating NOTIFY changed)
  Q_PROPERTY(QString entry READ entry WRITE setEntry NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // Whole seconds still to wait, 0 when no wait runs.
  Q_PROPERTY(int waitSeconds READ waitSeconds NOTIFY changed)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
  Q_PROPERTY(bool canForget READ canForget NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ l WRITE setL NOTIFY changed)

 public:
  using SignOut = std::function<QCoro::Task<>()>;

  PinLock(PinVault vault, MonoClock clock, QObject* parent = nullptr);
  ~PinLock() override;

  // Called after a correct code or a new code was saved.
  void setOnUnlocked(std::function<void()> callback) { onUnlocked_ = std::move(callback); }
  // Awaited when the page gives up; the record is deleted after it ends.
  void setSignOut(SignOut signOut) { signOut_ = std::move(signOut); }

  // Reads the record; the mode follows from it.
  QCoro::Task<> open();

  QString mode() const;
  bool repeating() const { return firstEntry_.has_value(); }
  const QString& entry() const { return entry_; }
  void setEntry(const QString& text);
  const QString& error() const { return error_; }
  bool busy() const { return busy_; }
  int waitSeconds() const;
  // The action button's state: submitting, by the button or the keyboard,
  // acts only while it holds.
  bool canSubmit() const;
  bool canForget() const {
    return mode_ == Mode::kUnlock || mode_ == Mode::kDamaged ? !busy_ : false;
  }
  L* l() const;
  void setL(L* l);
  const std::optional<PinRecord>& record() const { return record_; }

  // The action button (and the keyboard's submit); does nothing unless
  // `canSubmit`.
  Q_INVOKABLE void submit();
  // After the user confirmed the reset: signs out, then deletes the record.
  Q_INVOKABLE void reset();
  // Redraws the wait line and ends the wait when no time is left.
  Q_INVOKABLE void tick();

 signals:
  void changed();
  // The page handed over to its owner (unlocked or gave up).
  void finished();

 private:
  enum class Mode { kLoading, kCreate, kUnlock, kDamaged };

  QCoro::Task<> create(QString text);
  QCoro::Task<> check(QString text);
  QCoro::Task<> giveUp();
  void startWait();
  void unlockNow();

  PinVault vault_;
  MonoClock clock_;
  std::function<void()> onUnlocked_;
  SignOut signOut_;
  QPointer<L> l_;
  Mode mode_ = Mode::kLoading;
  std::optional<PinRecord> record_;
  std::optional<QString> firstEntry_;
  QString entry_;
  QString error_;
  bool busy_ = false;
  std::optional<MonoTime> waitUntil_;
  QTimer ticker_;
};

}  // namespace brimsel
