#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/monotonic.h"
#include "core/envelope.h"
#include "platform/lifecycle.h"
#include "security/pin_vault.h"

namespace brimsel {

class AppState;
class PinLock;

// Lets the user approve or deny the password-less browser sign-ins waiting
// for this phone. It asks the core for each signed-in storage's pending
// requests while the app is in front and the app lock is open, shows the
// first live one with its code, browser and time left, asks for the app code
// before approving, and sends the decision. A request's lifetime is counted
// on the monotonic clock from the moment this gate first saw it, so neither
// the phone's clock nor setting it changes how long a card stays. Requests
// it answered are never shown again by the same gate. UI thread.
class LoginRequestGate : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  // "ask", "pin", "approved" or "denied".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString code READ code NOTIFY changed)
  Q_PROPERTY(QString ip READ ip NOTIFY changed)
  // Empty when the browser is not known.
  Q_PROPERTY(QString browser READ browser NOTIFY changed)
  Q_PROPERTY(QString left READ left NOTIFY changed)
  Q_PROPERTY(brimsel::PinLock* pin READ pin NOTIFY changed)

 public:
  enum class Phase { kAsk, kPin, kApproved, kDenied };

  struct Deps {
    PinVault vault;
    MonoClock monotonic;
    Clock wall;
    std::shared_ptr<AppLifecycle> lifecycle;
    std::shared_ptr<AppLockFlag> lockFlag;
    int pollMs = 4000;
    int listLimitMs = 10000;
    int decideLimitMs = 30000;
  };

  LoginRequestGate(AppState* state, Deps deps, QObject* parent = nullptr);
  ~LoginRequestGate() override;

  bool shown() const { return request_.has_value(); }
  QString phase() const;
  Phase phaseValue() const { return phase_; }
  bool busy() const { return busy_; }
  QString code() const;
  QString ip() const;
  QString browser() const;
  QString left() const;
  PinLock* pin() const { return pin_; }
  const std::optional<Json>& request() const { return request_; }
  bool checking() const { return checking_; }

  // One poll pass; does nothing while one runs, while a decision is made,
  // while the PIN page is shown, in the background or under the app lock.
  Q_INVOKABLE void check();
  Q_INVOKABLE void approve();
  Q_INVOKABLE void deny();
  // "Done" on the result card.
  Q_INVOKABLE void close();
  // The PIN page answered no (it signed out): back to the question.
  void declinePin();
  // The countdown's tick.
  Q_INVOKABLE void tick();

 signals:
  void changed();
  // A decision failed; the text is shown as a short message.
  void failed(QString text);

 private:
  QCoro::Task<> pass();
  QCoro::Task<> decide(bool approve);
  MonoTime expiryOf(const Json& request);
  void show(Json request, QString storage);
  void onLifecycle(LifecycleState now);
  void dropPin();
  QString requestId() const;

  QPointer<AppState> state_;
  Deps deps_;
  QTimer pollTimer_;
  QTimer countdown_;
  bool checking_ = false;
  bool busy_ = false;
  bool foreground_ = true;
  QSet<QString> unsupported_;
  QSet<QString> decided_;
  std::optional<Json> request_;
  QString requestStorage_;
  Phase phase_ = Phase::kAsk;
  QHash<QString, MonoTime> expiry_;
  QPointer<PinLock> pin_;
};

}  // namespace brimsel
