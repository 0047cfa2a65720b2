#pragma once

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "core/ffi_channel.h"
#include "core/single_flight.h"
#include "notify/seen_notifications.h"
#include "state/app_context.h"
#include "state/updater.h"

namespace brimsel {

class NetworkReporter;
class PhotoUploader;
class Servers;

// The live state of one server instance: its core channel, the last `status`
// (polled every 3 seconds) and the duties each poll sets going (file-provider
// registration, the change signal, the network reporter). Every screen reads
// it. Lives on the UI thread; once disposed it tells no listener anything,
// also when polls and calls that were running end later.
class AppState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString instanceId READ instanceId CONSTANT)
  Q_PROPERTY(QVariant status READ statusVariant NOTIFY changed)
  Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
  Q_PROPERTY(QVariant statusError READ statusErrorVariant NOTIFY changed)
  Q_PROPERTY(bool starting READ starting NOTIFY changed)
  Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY changed)
  Q_PROPERTY(QVariantList storages READ storagesVariant NOTIFY changed)
  Q_PROPERTY(QVariantList pairs READ pairsVariant NOTIFY changed)
  Q_PROPERTY(QVariantMap login READ loginVariant NOTIFY changed)
  Q_PROPERTY(QString locale READ localeText NOTIFY changed)
  Q_PROPERTY(bool offlineFavoritesOn READ offlineFavoritesOn NOTIFY changed)
  Q_PROPERTY(bool networkPaused READ networkPaused NOTIFY changed)
  Q_PROPERTY(bool syncWifiOnly READ syncWifiOnly NOTIFY changed)
  Q_PROPERTY(bool hasPendingPairLink READ hasPendingPairLink NOTIFY changed)
  Q_PROPERTY(QString pendingPairServer READ pendingPairServer NOTIFY changed)
  Q_PROPERTY(QVariant pendingPairLogin READ pendingPairLoginVariant NOTIFY changed)
  Q_PROPERTY(QVariant pairLinkError READ pairLinkErrorVariant NOTIFY changed)
  Q_PROPERTY(brimsel::Updater* updater READ updater NOTIFY changed)
  Q_PROPERTY(QVariant notifications READ notificationsVariant NOTIFY changed)
  Q_PROPERTY(qint64 unread READ unread NOTIFY changed)

 public:
  AppState(Instance instance, std::shared_ptr<AppContext> context, QObject* parent = nullptr);
  ~AppState() override;

  const QString& instanceId() const { return instance_.id; }
  const FfiChannel& channel() const { return channel_; }
  const std::shared_ptr<AppContext>& context() const { return context_; }
  void setServers(Servers* servers);
  Servers* servers() const;

  // Life cycle. `start` completes after the first poll and then polls every
  // 3 seconds; a tick while a poll is still pending does nothing, so a core
  // that stops answering holds one poll, not one per tick. A poll that fails
  // with anything but a core failure ends the start without a timer (Retry
  // runs `start` again).
  QCoro::Task<Result<void>> start();
  QCoro::Task<Result<void>> refresh();
  void dispose();
  bool disposed() const { return disposed_; }

  // A core call followed by a poll after success (and after the failure
  // "service_dropped"); every other failure is passed on without a poll.
  QCoro::Task<Result<Json>> call(QString command, Params params = Params::object());

  // Getters over the last status; defaults without one.
  const std::optional<Json>& status() const { return status_; }
  bool hasStatus() const { return status_.has_value(); }
  const std::optional<QString>& statusError() const { return statusError_; }
  bool starting() const { return starting_; }
  bool loggedIn() const;
  Result<Json> storages() const;
  Result<Json> pairs() const;
  Result<Json> login() const;
  std::optional<QString> locale() const;
  bool offlineFavoritesOn() const;
  bool networkPaused() const;
  bool syncWifiOnly() const;
  std::optional<QString> fileProviderAnswer() const { return fileProviderAnswer_; }
  qint64 changesSeen() const { return changesSeen_; }

  // Settings.
  QCoro::Task<Result<Json>> setLanguage(std::optional<QString> code);
  QCoro::Task<Result<Json>> setSyncWifiOnly(bool on);
  QCoro::Task<Result<Json>> changeServer(Json storage);

  // The pairing link of a "brimsel://pair" app link waiting for confirmation.
  void setPendingPairLink(std::optional<QUrl> link);
  const std::optional<QUrl>& pendingPairLink() const { return pendingPairLink_; }
  QString pendingPairServer() const;
  std::optional<QString> pendingPairLogin() const;
  std::optional<QString> pairLinkError() const { return pairLinkError_; }
  QCoro::Task<> confirmPendingPairLink();

  Updater* updater();
  // The photo uploader of this instance, made at first use and kept.
  PhotoUploader* photos();

  // Server notifications: the items and unread count of the last successful
  // fetch (none before the first). The poll fetches at most once a minute
  // while signed in. New items (unread and not met before) go to the sink:
  // with a store, as the store decides; without one, none on the first
  // fetch and then by the ids met in memory.
  using NotificationSink = std::function<void(Json items)>;
  // Fails only for failures other than a failed core call, which leave the
  // list and the count as they were.
  QCoro::Task<Result<void>> refreshNotifications();
  // Sends `notifications_read` with both keys, then fetches again.
  QCoro::Task<Result<void>> markNotificationsRead(QStringList ids = {}, bool all = false);
  const std::optional<Json>& notifications() const { return notifications_; }
  qint64 unread() const { return unread_; }
  const std::optional<TimePoint>& notificationsFetchedAt() const { return notificationsFetchedAt_; }
  void setSeenNotifications(SeenNotifications store) { seenNotifications_ = std::move(store); }
  const std::optional<SeenNotifications>& seenNotifications() const { return seenNotifications_; }
  void setNotificationSink(NotificationSink sink) { notificationSink_ = std::move(sink); }
  // Refreshes the core's offline copies of the favourites: nothing while no
  // storage is signed in or the feature is off (an empty map), one
  // `offline_favorites_sync` at a time (a call while one runs shares its
  // reply), and an empty map when the core refuses.
  QCoro::Task<Result<Json>> syncOfflineFavorites();
  // When the last favourites refresh started; none before the first.
  std::optional<TimePoint> favoritesSyncedAt() const { return favoritesSyncedAt_; }

  // QML's side: each task resolves to a value, never fails.
  // call: {"ok": true, "result": ...} or {"ok": false, "error", "code", "retryAfterSeconds"}.
  Q_INVOKABLE QCoro::QmlTask call(const QString& command, const QJSValue& params);
  Q_INVOKABLE QCoro::QmlTask retry();
  Q_INVOKABLE QCoro::QmlTask confirmPairLink();
  Q_INVOKABLE void withdrawPairLink() { setPendingPairLink(std::nullopt); }

 signals:
  void changed();

 private:
  void notify();
  void onTick();
  void afterPoll();
  QCoro::Task<> sendDeviceName();
  QCoro::Task<> registerProvider(bool loggedIn, QString title);
  QCoro::Task<> signalProvider();
  QStringList otherInstanceTitles() const;

  QVariant statusVariant() const { return statusVariant_; }
  QVariant statusErrorVariant() const;
  QVariantList storagesVariant() const;
  QVariantList pairsVariant() const;
  QVariantMap loginVariant() const;
  QString localeText() const { return locale().value_or(QString()); }
  bool hasPendingPairLink() const { return pendingPairLink_.has_value(); }
  QVariant pendingPairLoginVariant() const;
  QVariant pairLinkErrorVariant() const;
  QVariant notificationsVariant() const;

  Instance instance_;
  std::shared_ptr<AppContext> context_;
  FfiChannel channel_;
  QPointer<Servers> servers_;
  std::optional<Json> status_;
  QVariant statusVariant_;
  std::optional<QString> statusError_;
  bool starting_ = true;
  std::optional<QUrl> pendingPairLink_;
  std::optional<QString> pairLinkError_;
  QTimer* pollTimer_ = nullptr;
  int pollsPending_ = 0;
  Updater* updater_ = nullptr;
  std::optional<bool> registeredLoggedIn_;
  std::optional<QString> registeredTitle_;
  std::optional<QString> fileProviderAnswer_;
  qint64 changesSeen_ = 0;
  std::shared_ptr<NetworkReporter> networkReporter_;
  bool networkStarted_ = false;
  bool disposed_ = false;
  std::optional<Json> notifications_;
  qint64 unread_ = 0;
  std::optional<TimePoint> notificationsFetchedAt_;
  std::optional<SeenNotifications> seenNotifications_;
  NotificationSink notificationSink_;
  QSet<QString> seenIds_;
  bool pairsRelocated_ = false;
  PhotoUploader* photos_ = nullptr;
  bool photosStarted_ = false;
  std::optional<TimePoint> favoritesSyncedAt_;
  std::shared_ptr<Flight<Result<Json>>> favoritesSync_;
};

// The QML form of a call's outcome.
QVariantMap callOutcome(const Result<Json>& result);

}  // namespace brimsel
