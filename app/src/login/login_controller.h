#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include "base/result.h"

namespace brimsel {

class AppState;

// The sign-in page's backend: adds the server given by its address to the
// instance, then signs in with a login and a password, both through
// `AppState::call` (so the status shows the new storage once it is done).
// Made by the page and given its app state; UI thread.
class LoginController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)

 public:
  explicit LoginController(QObject* parent = nullptr);

  AppState* appState() const { return appState_; }
  void setAppState(AppState* state);
  bool loading() const { return loading_; }
  // The text of the last failed step, empty when there is none.
  const QString& failure() const { return failure_; }

  // The address is trimmed; while a sign-in runs, or without an app state,
  // nothing happens. `done` follows a sign-in that succeeded; a failure of
  // either step ends it with `failure` set to the failure's text.
  QCoro::Task<Result<void>> signInWith(QString address, QString login, QString password);
  Q_INVOKABLE void signIn(const QString& address, const QString& login, const QString& password);

 signals:
  void appStateChanged();
  void loadingChanged();
  void failureChanged();
  void done();

 private:
  void setLoading(bool loading);
  void setFailure(QString failure);

  QPointer<AppState> appState_;
  bool loading_ = false;
  QString failure_;
};

}  // namespace brimsel
