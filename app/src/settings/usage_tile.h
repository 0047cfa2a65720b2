#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "core/envelope.h"

namespace brimsel {

class AppState;
class L;

// The storage-use row of the Settings tab: asks `me_usage` once, when the
// first app state is given, and stays hidden until a reply with a numeric
// `used` has come; failures are dropped without a word. A limit exists only
// for a numeric `quota` above 0. UI thread.
class UsageTileController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString usageLine READ usageLine NOTIFY changed)
  Q_PROPERTY(bool hasLimit READ hasLimit NOTIFY changed)
  Q_PROPERTY(double fraction READ fraction NOTIFY changed)
  Q_PROPERTY(bool nearLimit READ nearLimit NOTIFY changed)
  Q_PROPERTY(bool tenant READ tenant NOTIFY changed)

 public:
  explicit UsageTileController(QObject* parent = nullptr);

  AppState* appState() const { return state_; }
  void setAppState(AppState* state);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);

  bool shown() const { return usage_.has_value(); }
  QString usageLine() const;
  bool hasLimit() const;
  // `used` over `quota`, clamped to 0..1; 0 without a limit.
  double fraction() const;
  // The bar turns red from 0.9.
  bool nearLimit() const { return hasLimit() && fraction() >= 0.9; }
  bool tenant() const;

  QCoro::Task<> load();

 signals:
  void changed();

 private:
  double number(const char* key) const;

  QPointer<AppState> state_;
  QPointer<L> l_;
  std::optional<Json> usage_;
  bool asked_ = false;
};

}  // namespace brimsel
