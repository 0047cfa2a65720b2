#include "login/login_controller.h"

#include "state/app_state.h"

namespace brimsel {

LoginController::LoginController(QObject* parent) : QObject(parent) {}

void LoginController::setAppState(AppState* state) {
  if (state == appState_) return;
  appState_ = state;
  emit appStateChanged();
}

void LoginController::setLoading(bool loading) {
  if (loading == loading_) return;
  loading_ = loading;
  emit loadingChanged();
}

void LoginController::setFailure(QString failure) {
  if (failure == failure_) return;
  failure_ = std::move(failure);
  emit failureChanged();
}

QCoro::Task<Result<void>> LoginController::signInWith(QString address, QString login,
                                                      QString password) {
  if (loading_) co_return AppError::state(QStringLiteral("вход уже идёт"));
  if (!appState_) co_return AppError::state(QStringLiteral("состояние закрыто"));
  QPointer<LoginController> self(this);
  QPointer<AppState> state = appState_;
  setLoading(true);
  setFailure(QString());

  Params server = Params::object();
  server["server"] = address.trimmed().toStdString();
  const QString cmdAddStorage = QStringLiteral("add_storage");
  Result<Json> added = co_await state->call(cmdAddStorage, std::move(server));
  if (!self) co_return Result<void>();
  if (added && !state) added = AppError::state(QStringLiteral("состояние закрыто"));
  if (!added) {
    setLoading(false);
    setFailure(added.error().text());
    co_return added.error();
  }

  Params credentials = Params::object();
  credentials["login"] = login.toStdString();
  credentials["password"] = password.toStdString();
  const QString cmdLoginPassword = QStringLiteral("login_password");
  Result<Json> signedIn = co_await state->call(cmdLoginPassword, std::move(credentials));
  if (!self) co_return Result<void>();
  setLoading(false);
  if (!signedIn) {
    setFailure(signedIn.error().text());
    co_return signedIn.error();
  }
  emit done();
  co_return Result<void>();
}

void LoginController::signIn(const QString& address, const QString& login,
                             const QString& password) {
  signInWith(address, login, password);
}

}  // namespace brimsel
