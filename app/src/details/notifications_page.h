#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <QVariantMap>
#include <functional>

#include "browser/rows_model.h"
#include "state/app_state.h"

namespace brimsel {

class L;
class ServerNotifications;

// The icon (a Material Icons ligature) that stands for a notification's kind.
QString notificationIcon(const QString& kind);
// The row's subtitle: the notification's text when not empty, then a line of
// its time and, when a decision is needed, the pointer to the web version.
QString notificationSubtitle(const L& l, const Json& notification,
                             const QTimeZone& zone = QTimeZone::systemTimeZone());

// The backend of the notifications page. It keeps no list of its own: the
// rows follow the app state's notifications duty (absent before its first
// fetch). Opening a row marks it read when unread, then either points to the
// web version (a decision is needed) or hands the node it is about to the
// page, which closes and lets the Files tab open it. UI thread only; after
// `dispose` nothing is shown or handed over.
class NotificationsController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  // "loading", "empty" or "list".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(bool showReadAll READ showReadAll NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* rows READ rows CONSTANT)

 public:
  explicit NotificationsController(QObject* parent = nullptr);
  ~NotificationsController() override;

  AppState* appState() const { return state_; }
  // The first state given is followed, and its list fetched again.
  void setAppState(AppState* state);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);
  QString body() const;
  bool showReadAll() const;
  RowsModel* rows() const { return rows_; }

  Q_INVOKABLE void open(int row);
  Q_INVOKABLE void readAll();
  // The sheet's "Open web version": the server's address, read as a URL,
  // to the platform's URL launcher.
  Q_INVOKABLE void openWeb(const QString& address);
  void setUrlOpener(std::function<void(QUrl)> opener) { openUrl_ = std::move(opener); }
  Q_INVOKABLE void dispose();

  QCoro::Task<> openTask(int row);
  QCoro::Task<> readAllTask();

 signals:
  void changed();
  void message(const QString& text);
  // A decision only the web version takes: the sheet's title, message and
  // the server's address (empty: the sheet offers no entry).
  void webSheet(const QString& title, const QString& text, const QString& server);
  // The node a notification is about; the page closes, then hands it on.
  void nodeRequested(const QVariantMap& node);

 private:
  ServerNotifications* duty() const;
  void rebuild();
  // A fixed text of the page in the catalogue's language.
  QString tx(const char* source) const;

  QPointer<AppState> state_;
  QPointer<L> l_;
  std::function<void(QUrl)> openUrl_;
  Json items_ = Json::array();
  bool disposed_ = false;
  RowsModel* rows_;
};

}  // namespace brimsel
