#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "state/app_state.h"

namespace brimsel {

class L;

// The badge of an unread count: none below 1, the number below 100, "99+"
// from 100 on.
QString bellBadge(qint64 unread);

// The backend of the title bar's notifications bell: the unread count of
// the app state's notifications duty, the badge and the spoken label.
class BellController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(int unread READ unread NOTIFY changed)
  Q_PROPERTY(QString badge READ badge NOTIFY changed)
  Q_PROPERTY(QString spoken READ spoken NOTIFY changed)

 public:
  using QObject::QObject;

  AppState* appState() const { return state_; }
  void setAppState(AppState* state);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);
  int unread() const;
  QString badge() const { return bellBadge(unread()); }
  QString spoken() const;

 signals:
  void changed();

 private:
  QPointer<AppState> state_;
  QPointer<L> l_;
};

}  // namespace brimsel
