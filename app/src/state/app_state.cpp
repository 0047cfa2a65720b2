#include "state/app_state.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUrlQuery>

#include "core/json_qt.h"
#include "notify/notification_items.h"
#include "servers/servers.h"
#include "state/network_reporter.h"
#include "state/poll_rules.h"
#include "state/status_view.h"
#include "sync/offline.h"
#include "sync/photo_upload.h"

namespace brimsel {
namespace {

// Relocation failures are not shown anywhere: a pair keeps its old path and
// the next app state tries again.
QCoro::Task<> relocateInBackground(QPointer<AppState> state) {
  if (!state) co_return;
  Result<int> moved = co_await relocateOfflinePairs(*state);
  if (!moved) qDebug().noquote() << "Brimsel: перенос папок не удался:" << moved.error().text();
}

}  // namespace

AppState::AppState(Instance instance, std::shared_ptr<AppContext> context, QObject* parent)
    : QObject(parent),
      instance_(std::move(instance)),
      context_(std::move(context)),
      channel_(instance_.id, context_->platform, context_->libraryPath),
      networkReporter_(std::make_shared<NetworkReporter>(context_->connectivity)) {}

AppState::~AppState() = default;

void AppState::setServers(Servers* servers) { servers_ = servers; }
Servers* AppState::servers() const { return servers_; }

void AppState::notify() {
  if (!disposed_) emit changed();
}

QCoro::Task<Result<void>> AppState::start() {
  QPointer<AppState> self(this);
  starting_ = true;
  notify();
  sendDeviceName();
  Result<void> polled = co_await refresh();
  if (!self || disposed_) co_return polled;
  // Starting lasts until the first poll has ended, so the shell does not show
  // the sign-in page for the moment before the first status.
  starting_ = false;
  notify();
  if (!polled) co_return polled;
  delete pollTimer_;
  pollTimer_ = new QTimer(this);
  connect(pollTimer_, &QTimer::timeout, this, &AppState::onTick);
  pollTimer_->start(context_->pollIntervalMs);
  updater();
  co_return Result<void>();
}

void AppState::onTick() {
  if (pollsPending_ > 0) return;  // the previous poll has not ended yet
  refresh();
}

QCoro::Task<Result<void>> AppState::refresh() {
  QPointer<AppState> self(this);
  const FfiChannel channel = channel_;
  ++pollsPending_;
  const QString cmdStatus = QStringLiteral("status");
  Result<Json> reply = co_await channel.call(cmdStatus);
  if (!self) co_return Result<void>();
  --pollsPending_;
  if (reply) {
    status_ = std::move(reply).value();
    statusVariant_ = toVariant(*status_);
    statusError_.reset();
  } else {
    statusError_ = reply.error().text();
    if (!reply.error().isIpc()) {
      // A core that cannot be reached at all (no library, an unreadable reply)
      // stays visible as the status error instead of passing silently.
      qWarning().noquote() << "Brimsel: опрос ядра не удался:" << reply.error().text();
      notify();
      co_return reply.error();
    }
  }
  notify();
  if (!disposed_) afterPoll();
  co_return Result<void>();
}

void AppState::afterPoll() {
  const Json storageList = storages().valueOr(Json::array());
  const Json first = storageList.empty() ? Json(nullptr) : storageList.front();
  const QString title = providerTitle(first, otherInstanceTitles());
  const bool signedIn = loggedIn();

  if (status_ && (registeredLoggedIn_ != signedIn || (signedIn && registeredTitle_ != title))) {
    registeredLoggedIn_ = signedIn;
    registeredTitle_ = title;
    registerProvider(signedIn, title);
  }

  if (status_ && !networkStarted_) {
    const bool firstOfInstance = !context_->networkInstances->contains(instance_.id);
    context_->networkInstances->insert(instance_.id);
    if (firstOfInstance) {
      networkStarted_ = true;
      networkReporter_->start(channel_);
    }
  }

  if (signedIn && (!notificationsFetchedAt_ ||
                   context_->clock() - *notificationsFetchedAt_ >= std::chrono::seconds(60))) {
    refreshNotifications();
  }

  if (status_ && !pairsRelocated_) {
    pairsRelocated_ = true;
    relocateInBackground(this);
  }

  if (signedIn && !photosStarted_) {
    photosStarted_ = true;
    photos()->startAuto();
  }

  // Offline favourites at most every 900 seconds, counted from the start of
  // the previous refresh.
  const auto spacing = std::chrono::seconds(900);
  if (signedIn && offlineFavoritesOn() &&
      (!favoritesSyncedAt_ || context_->clock() - *favoritesSyncedAt_ >= spacing)) {
    syncOfflineFavorites();
  }

  const ChangeStep step =
      changeStep(changesSeen_, status_.has_value(), signedIn, status_view::changesSeen(status_));
  const bool moved = step.changesSeen != changesSeen_;
  changesSeen_ = step.changesSeen;
  if (moved && step.signal) {
    qDebug().noquote() << QString(
                              "Brimsel: лента принесла события (%1), сигнал файловому провайдеру")
                              .arg(changesSeen_);
    signalProvider();
  }
}

QCoro::Task<Result<Json>> AppState::syncOfflineFavorites() {
  if (!loggedIn() || !offlineFavoritesOn()) co_return Json::object();
  if (favoritesSync_) co_return co_await join(favoritesSync_);
  QPointer<AppState> self(this);
  auto flight = std::make_shared<Flight<Result<Json>>>();
  favoritesSync_ = flight;
  favoritesSyncedAt_ = context_->clock();
  const FfiChannel channel = channel_;
  const QString cmdOfflineFavoritesSync = QStringLiteral("offline_favorites_sync");
  Result<Json> reply = co_await channel.call(cmdOfflineFavoritesSync);
  const bool refused = !reply && reply.error().isIpc();
  Result<Json> answer = refused ? Result<Json>(Json::object()) : std::move(reply);
  if (self) {
    favoritesSync_.reset();
    notify();
  }
  flight->land(answer);
  co_return answer;
}

QStringList AppState::otherInstanceTitles() const {
  QStringList titles;
  if (!servers_) return titles;
  for (const ServerEntry& entry : servers_->entries()) {
    if (entry.instance != instance_.id) titles.append(entry.title);
  }
  return titles;
}

QCoro::Task<> AppState::registerProvider(bool signedIn, QString title) {
  QPointer<AppState> self(this);
  const auto platform = context_->platform;
  const QString instance = instance_.id;
  const std::optional<QString> shownTitle = title;
  Result<std::optional<QString>> answer =
      co_await platform->fileProviderRegister(instance, signedIn, shownTitle);
  if (!self || !answer || !answer.value()) co_return;
  fileProviderAnswer_ = answer.value();
  notify();
}

QCoro::Task<> AppState::signalProvider() {
  const auto platform = context_->platform;
  Result<void> ignored = co_await platform->fileProviderSignal(instance_.id);
  (void)ignored;
}

QCoro::Task<> AppState::sendDeviceName() {
  QPointer<AppState> self(this);
  const auto platform = context_->platform;
  Result<std::optional<QString>> name = co_await platform->deviceName();
  if (!self || !name || !name.value() || name.value()->trimmed().isEmpty()) co_return;
  Params params = Params::object();
  params["name"] = name.value()->toStdString();
  params["if_unset"] = true;
  const FfiChannel channel = channel_;
  const QString cmdSetDeviceName = QStringLiteral("set_device_name");
  Result<Json> sent = co_await channel.call(cmdSetDeviceName, std::move(params));
  if (!self) co_return;
  if (!sent && !sent.error().isIpc()) {
    qWarning().noquote() << "Brimsel: имя устройства не передано:" << sent.error().text();
    co_return;
  }
  if (sent) co_await refresh();
}

void AppState::dispose() {
  disposed_ = true;
  delete pollTimer_;
  pollTimer_ = nullptr;
  if (updater_) updater_->dispose();
  if (photos_) photos_->dispose();
  disconnect(this, &AppState::changed, nullptr, nullptr);
}

QCoro::Task<Result<Json>> AppState::call(QString command, Params params) {
  QPointer<AppState> self(this);
  const FfiChannel channel = channel_;
  Result<Json> result = co_await channel.call(std::move(command), std::move(params));
  if (!self) co_return result;
  const bool dropped =
      !result && result.error().isIpc() && result.error().code == QStringLiteral("service_dropped");
  if (result || dropped) {
    Result<void> polled = co_await refresh();
    (void)polled;
  }
  co_return result;
}

bool AppState::loggedIn() const { return status_view::loggedIn(status_).valueOr(false); }
Result<Json> AppState::storages() const { return status_view::storages(status_); }
Result<Json> AppState::pairs() const { return status_view::pairs(status_); }
Result<Json> AppState::login() const { return status_view::login(status_); }
std::optional<QString> AppState::locale() const { return status_view::locale(status_); }
bool AppState::offlineFavoritesOn() const { return status_view::offlineFavoritesOn(status_); }
bool AppState::networkPaused() const { return status_view::networkPaused(status_); }
bool AppState::syncWifiOnly() const { return status_view::syncWifiOnly(status_); }

QCoro::Task<Result<Json>> AppState::setLanguage(std::optional<QString> code) {
  Params params = Params::object();
  params["language"] = code.value_or(QString()).toStdString();
  const QString cmdSetUiLanguage = QStringLiteral("set_ui_language");
  co_return co_await call(cmdSetUiLanguage, std::move(params));
}

QCoro::Task<Result<Json>> AppState::setSyncWifiOnly(bool on) {
  QPointer<AppState> self(this);
  Params params = Params::object();
  params["on"] = on;
  const QString cmdSyncWifiOnlySet = QStringLiteral("sync_wifi_only_set");
  Result<Json> result = co_await call(cmdSyncWifiOnlySet, std::move(params));
  if (self && result) {
    Result<void> polled = co_await refresh();
    (void)polled;
  }
  co_return result;
}

QCoro::Task<Result<Json>> AppState::changeServer(Json storage) {
  Params params = Params::object();
  const auto key = storage.is_object() ? storage.find("key") : storage.end();
  params["storage_key"] = storage.is_object() && key != storage.end() ? *key : Json(nullptr);
  const QString cmdRemoveStorage = QStringLiteral("remove_storage");
  co_return co_await call(cmdRemoveStorage, std::move(params));
}

void AppState::setPendingPairLink(std::optional<QUrl> link) {
  pendingPairLink_ = std::move(link);
  pairLinkError_.reset();
  notify();
}

QString AppState::pendingPairServer() const {
  if (!pendingPairLink_) return {};
  const QString server =
      QUrlQuery(*pendingPairLink_).queryItemValue(QStringLiteral("server"), QUrl::FullyDecoded);
  static const QRegularExpression scheme(QStringLiteral("^https?://"));
  return QString(server).remove(scheme);
}

std::optional<QString> AppState::pendingPairLogin() const {
  if (!pendingPairLink_) return std::nullopt;
  const QUrlQuery query(*pendingPairLink_);
  if (!query.hasQueryItem(QStringLiteral("login"))) return std::nullopt;
  return query.queryItemValue(QStringLiteral("login"), QUrl::FullyDecoded);
}

QCoro::Task<> AppState::confirmPendingPairLink() {
  if (!pendingPairLink_) co_return;
  QPointer<AppState> self(this);
  Params params = Params::object();
  params["url"] = pendingPairLink_->toString(QUrl::FullyEncoded).toStdString();
  const QString cmdLoginPair = QStringLiteral("login_pair");
  Result<Json> result = co_await call(cmdLoginPair, std::move(params));
  if (!self) co_return;
  pendingPairLink_.reset();
  pairLinkError_ = result ? std::nullopt : std::optional<QString>(result.error().text());
  notify();
}

PhotoUploader* AppState::photos() {
  if (!photos_) {
    PhotoUploader::Services services;
    services.connectivity = context_->connectivity;
    services.lifecycle = context_->lifecycle;
    services.clock = context_->clock;
    services.supportFolder = context_->platform->dataRoot().valueOr(QString());
    photos_ = new PhotoUploader(channel_, instance_.id, std::move(services), false, this);
  }
  return photos_;
}

QCoro::Task<Result<void>> AppState::refreshNotifications() {
  if (!loggedIn()) co_return Result<void>();
  QPointer<AppState> self(this);
  notificationsFetchedAt_ = context_->clock();
  const FfiChannel channel = channel_;
  const QString cmdNotifications = QStringLiteral("notifications");
  Result<Json> reply = co_await channel.call(cmdNotifications);
  if (!self) co_return Result<void>();
  if (!reply) {
    if (reply.error().isIpc()) co_return Result<void>();
    co_return reply.error();
  }
  const Json items = notificationItems(reply.value());
  const bool first = !notifications_.has_value();
  notifications_ = items;
  unread_ = unreadCount(reply.value(), items);
  Json fresh = Json::array();
  if (seenNotifications_) {
    fresh = seenNotifications_->fresh(items);
  } else {
    if (!first) {
      for (const Json& item : items) {
        if (!notificationRead(item) && !seenIds_.contains(notificationId(item)))
          fresh.push_back(item);
      }
    }
    for (const Json& item : items) seenIds_.insert(notificationId(item));
  }
  if (!fresh.empty() && notificationSink_) notificationSink_(std::move(fresh));
  notify();
  co_return Result<void>();
}

QCoro::Task<Result<void>> AppState::markNotificationsRead(QStringList ids, bool all) {
  QPointer<AppState> self(this);
  Params params = Params::object();
  params["ids"] = Params::array();
  for (const QString& id : ids) params["ids"].push_back(id.toStdString());
  params["all"] = all;
  const FfiChannel channel = channel_;
  const QString cmdNotificationsRead = QStringLiteral("notifications_read");
  Result<Json> marked = co_await channel.call(cmdNotificationsRead, std::move(params));
  if (!marked) co_return marked.error();
  if (!self) co_return Result<void>();
  co_return co_await refreshNotifications();
}

QVariant AppState::notificationsVariant() const {
  return notifications_ ? toVariant(*notifications_) : QVariant::fromValue(nullptr);
}

Updater* AppState::updater() {
  if (!updater_) updater_ = new Updater(this);
  return updater_;
}

QVariant AppState::statusErrorVariant() const {
  return statusError_ ? QVariant(*statusError_) : QVariant::fromValue(nullptr);
}
QVariantList AppState::storagesVariant() const {
  return toVariant(storages().valueOr(Json::array())).toList();
}
QVariantList AppState::pairsVariant() const {
  return toVariant(pairs().valueOr(Json::array())).toList();
}
QVariantMap AppState::loginVariant() const {
  return toVariant(login().valueOr(Json::object())).toMap();
}
QVariant AppState::pendingPairLoginVariant() const {
  const auto value = pendingPairLogin();
  return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}
QVariant AppState::pairLinkErrorVariant() const {
  return pairLinkError_ ? QVariant(*pairLinkError_) : QVariant::fromValue(nullptr);
}

QVariantMap callOutcome(const Result<Json>& result) {
  if (result) return {{"ok", true}, {"result", toVariant(result.value())}};
  const AppError& error = result.error();
  return {{"ok", false},
          {"error", error.text()},
          {"code", error.code ? QVariant(*error.code) : QVariant::fromValue(nullptr)},
          {"retryAfterSeconds", error.retryAfterSeconds
                                    ? QVariant(static_cast<qlonglong>(*error.retryAfterSeconds))
                                    : QVariant::fromValue(nullptr)}};
}

namespace {

QCoro::Task<QVariant> callForQml(QPointer<AppState> state, QString command, Params params) {
  if (!state) co_return callOutcome(AppError::state(QStringLiteral("состояние закрыто")));
  Result<Json> result = co_await state->call(std::move(command), std::move(params));
  co_return callOutcome(result);
}

QCoro::Task<QVariant> retryForQml(QPointer<AppState> state) {
  if (state) {
    Result<void> started = co_await state->start();
    (void)started;
  }
  co_return QVariant(true);
}

QCoro::Task<QVariant> confirmForQml(QPointer<AppState> state) {
  if (state) co_await state->confirmPendingPairLink();
  co_return QVariant(true);
}

}  // namespace

QCoro::QmlTask AppState::call(const QString& command, const QJSValue& params) {
  return callForQml(this, command, paramsFromJs(params));
}

QCoro::QmlTask AppState::retry() { return retryForQml(this); }
QCoro::QmlTask AppState::confirmPairLink() { return confirmForQml(this); }

}  // namespace brimsel
