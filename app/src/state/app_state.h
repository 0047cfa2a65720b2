#pragma once

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <optional>

#include "core/ffi_channel.h"
#include "state/app_context.h"

namespace brimsel {

class PendingPairLink;
class Updater;

// The live state of one server instance: its core channel, the last `status`
// (polled every 3 seconds) and typed reads of it. Every screen reads it; the
// app's duties (file provider, notifications, photos, ...) are objects of
// their own that follow `statusChanged`, attached as children by the start-up
// and found with `duty<T>()`. Lives on the UI thread; once disposed it tells
// no listener anything, also when polls and calls that were running end later.
class AppState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString instanceId READ instanceId CONSTANT)
  Q_PROPERTY(QVariant status READ statusVariant NOTIFY statusChanged)
  Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
  Q_PROPERTY(QVariant statusError READ statusErrorVariant NOTIFY statusChanged)
  Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)
  Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY statusChanged)
  Q_PROPERTY(QVariantList storages READ storagesVariant NOTIFY statusChanged)
  Q_PROPERTY(QVariantList pairs READ pairsVariant NOTIFY statusChanged)
  Q_PROPERTY(QVariantMap login READ loginVariant NOTIFY statusChanged)
  Q_PROPERTY(QString locale READ localeText NOTIFY statusChanged)
  Q_PROPERTY(QVariantList policyNotices READ policyNoticesVariant NOTIFY statusChanged)
  Q_PROPERTY(bool offlineFavoritesOn READ offlineFavoritesOn NOTIFY statusChanged)
  Q_PROPERTY(bool networkPaused READ networkPaused NOTIFY statusChanged)
  Q_PROPERTY(bool syncWifiOnly READ syncWifiOnly NOTIFY statusChanged)
  Q_PROPERTY(brimsel::Updater* updater READ updater CONSTANT)
  Q_PROPERTY(brimsel::PendingPairLink* pairLink READ pairLink CONSTANT)

 public:
  AppState(Instance instance, std::shared_ptr<AppContext> context, QObject* parent = nullptr);
  ~AppState() override;

  const QString& instanceId() const { return instance_.id; }
  const FfiChannel& channel() const { return channel_; }
  const std::shared_ptr<AppContext>& context() const { return context_; }

  // Life cycle. `start` completes after the first poll and then polls every
  // 3 seconds; a tick while a poll is still pending does nothing, so a core
  // that stops answering holds one poll, not one per tick. A poll that fails
  // with anything but a core failure ends the start without a timer (Retry
  // runs `start` again). `refresh` is one poll: `statusChanged` is emitted
  // after every poll, so the duties that follow it are set going before the
  // poll completes.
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
  // The organisation policy's notices, only the elements that are maps.
  Json policyNotices() const;
  bool offlineFavoritesOn() const;
  bool networkPaused() const;
  bool syncWifiOnly() const;

  // Made with the state and kept: the update state and the pairing link of a
  // "brimsel://pair" app link waiting for confirmation.
  Updater* updater() const { return updater_; }
  PendingPairLink* pairLink() const { return pairLink_; }

  // The duty of type `Duty` attached to this state (a direct child), or null.
  template <class Duty>
  Duty* duty() const {
    return findChild<Duty*>(QString(), Qt::FindDirectChildrenOnly);
  }

  // The shell's "Retry": `start` again; resolves to true.
  Q_INVOKABLE QCoro::QmlTask retry();

 signals:
  void statusChanged();
  void startingChanged();
  // Emitted once by `dispose`, before its listeners are dropped: duties that
  // hold timers or files end with it.
  void disposing();

 private:
  void onTick();
  void setStarting(bool starting);
  QCoro::Task<> sendDeviceName();

  QVariant statusVariant() const { return statusVariant_; }
  QVariant statusErrorVariant() const;
  QVariantList storagesVariant() const;
  QVariantList pairsVariant() const;
  QVariantMap loginVariant() const;
  QVariantList policyNoticesVariant() const;
  QString localeText() const { return locale().value_or(QString()); }

  Instance instance_;
  std::shared_ptr<AppContext> context_;
  FfiChannel channel_;
  std::optional<Json> status_;
  QVariant statusVariant_;
  std::optional<QString> statusError_;
  bool starting_ = true;
  QTimer* pollTimer_ = nullptr;
  int pollsPending_ = 0;
  Updater* updater_ = nullptr;
  PendingPairLink* pairLink_ = nullptr;
  bool disposed_ = false;
};

}  // namespace brimsel
