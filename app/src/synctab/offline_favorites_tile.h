#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "core/envelope.h"
#include "state/app_state.h"

namespace brimsel {

class AppState;
class L;

// The backend of the "Favorites offline" switch row: the switch value and
// whether it may change (the organisation's policy, a change under way), the
// count and size of the copies held (counted when the row opens and after
// each change, not on later polls) and the subtitle lines. UI thread; work
// that ends after the row has gone changes nothing.
class OfflineFavoritesTileController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(bool on READ on NOTIFY changed)
  Q_PROPERTY(bool allowed READ allowed NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool canChange READ canChange NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)

 public:
  explicit OfflineFavoritesTileController(QObject* parent = nullptr);

  AppState* appState() const { return state_; }
  // The first state given counts the copies.
  void setAppState(AppState* state);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);

  // The feature is on and allowed.
  bool on() const;
  // The organisation allows offline copies unless the status says exactly false.
  bool allowed() const;
  static bool allowedBy(const std::optional<Json>& status);
  bool busy() const { return busy_; }
  bool canChange() const { return allowed() && !busy_; }
  QString subtitle() const;
  std::optional<int> count() const { return count_; }
  qint64 bytes() const { return bytes_; }
  const QString& error() const { return error_; }

  QCoro::Task<> recount();
  QCoro::Task<> set(bool on);
  Q_INVOKABLE void change(bool on) { set(on); }

 signals:
  void changed();

 private:
  QPointer<AppState> state_;
  QPointer<L> l_;
  std::optional<int> count_;
  qint64 bytes_ = 0;
  bool busy_ = false;
  QString error_;
  QMetaObject::Connection statusLink_;
};

}  // namespace brimsel
