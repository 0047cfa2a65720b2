#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

#include "browser/rows_model.h"

namespace brimsel {

class AppState;
class L;

// The maker's notice, the developer row and the web site (without a scheme),
// as the build sets them.
QString makerNotice();
QString developerText();
QString makerSite();

// The open-source components the app is built from, as the build collected
// them: rows {name, licence}, in the build's order; empty when the build
// found none.
QList<QVariantMap> licenceRows();

// The backend of the About page: the client protocol line (empty while the
// status gives no contract), the build's maker texts, the web site opened
// outside the app, and the licences list. UI thread.
class AboutController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(QString protocolLine READ protocolLine NOTIFY changed)
  Q_PROPERTY(QString notice READ notice CONSTANT)
  Q_PROPERTY(QString developer READ developer CONSTANT)
  Q_PROPERTY(QString site READ site CONSTANT)
  Q_PROPERTY(brimsel::RowsModel* licences READ licences CONSTANT)

 public:
  using Opener = std::function<void(const QUrl&)>;

  explicit AboutController(QObject* parent = nullptr);

  AppState* appState() const { return state_; }
  void setAppState(AppState* state);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);
  void setOpener(Opener opener) { opener_ = std::move(opener); }

  QString protocolLine() const;

  QString notice() const { return makerNotice(); }
  QString developer() const { return developerText(); }
  QString site() const { return makerSite(); }
  RowsModel* licences() const { return licences_; }

  // Opens "https://" and the site outside the app.
  Q_INVOKABLE void openSite();

 signals:
  void changed();

 private:
  QPointer<AppState> state_;
  QPointer<L> l_;
  RowsModel* licences_;
  Opener opener_;
};

// The backend of the privacy page: the blocks of the privacy text read from
// `path` (the app's asset by default); none when it cannot be read.
class PrivacyController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* blocks READ blocks CONSTANT)

 public:
  explicit PrivacyController(QObject* parent = nullptr);

  const QString& path() const { return path_; }
  void setPath(const QString& path);
  // Rows {index, kind ("heading", "item" or "paragraph"), text}.
  RowsModel* blocks() const { return blocks_; }

 signals:
  void changed();

 private:
  void load();

  QString path_;
  RowsModel* blocks_;
};

}  // namespace brimsel
