#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "base/result.h"
#include "browser/rows_model.h"
#include "core/envelope.h"

namespace brimsel {

class AppState;
class L;

// The avatar's letters for a user text: "?" for an empty text; otherwise the
// upper-cased first characters of the first two parts between runs of
// whitespace, "@", ".", "_" and "-" (empty when the text holds only those).
QString accountInitials(const QString& user);
// A server address without a leading lower-case "http://" or "https://";
// anything after the scheme is kept as written.
QString accountServerText(const QString& server);
// The label of an interface-language code: "ru" and "en" name their language,
// any other code (the empty one included) is the system's language.
QString languageLabel(const L& l, const QString& code);

// The backend of the Settings tab: what the tab shows of the first storage of
// the status (user, server, organisation, device), the lock requirement of
// the policy and the language row, all read again at every status; and the
// sign-out and disconnect actions. UI thread; a failure reaches `failed` only
// while the backend lives.
class AccountController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(QVariant storage READ storageVariant NOTIFY changed)
  Q_PROPERTY(bool hasStorage READ hasStorage NOTIFY changed)
  Q_PROPERTY(QString userText READ userText NOTIFY changed)
  Q_PROPERTY(QString initials READ initials NOTIFY changed)
  Q_PROPERTY(QString serverText READ serverText NOTIFY changed)
  Q_PROPERTY(bool showOrganisation READ showOrganisation NOTIFY changed)
  Q_PROPERTY(QString organisationTitle READ organisationTitle NOTIFY changed)
  Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
  Q_PROPERTY(bool lockRequired READ lockRequired NOTIFY changed)
  Q_PROPERTY(QString languageCode READ languageCode NOTIFY changed)
  Q_PROPERTY(QString languageLabel READ currentLanguageLabel NOTIFY changed)
  Q_PROPERTY(QString disconnectText READ disconnectText NOTIFY changed)

 public:
  explicit AccountController(QObject* parent = nullptr);

  AppState* appState() const { return state_; }
  void setAppState(AppState* state);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);

  // The first storage of the status, an empty map without one.
  Json storage() const;
  bool hasStorage() const;
  QString userText() const;
  QString initials() const { return accountInitials(userText()); }
  QString serverText() const;
  bool showOrganisation() const;
  QString organisationTitle() const;
  QString deviceName() const;
  bool lockRequired() const;
  QString languageCode() const;
  QString currentLanguageLabel() const;
  QString disconnectText() const;

  // `logout` of the first storage, or with no arguments without one.
  QCoro::Task<bool> signOut();
  // `remove_storage` of the first storage (after the user said yes).
  QCoro::Task<bool> disconnectServer();
  Q_INVOKABLE void signOutNow() { signOut(); }
  Q_INVOKABLE void disconnectNow() { disconnectServer(); }

 signals:
  void changed();
  // A failed action's error text.
  void failed(const QString& text);

 private:
  QVariant storageVariant() const;
  bool end(const Result<Json>& outcome);

  QPointer<AppState> state_;
  QPointer<L> l_;
};

// The backend of the language page: the three choices with the one in force
// marked, following every status; choosing sends the code (the system's
// language as the empty text), the one already chosen included.
class LanguageController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* choices READ choices CONSTANT)

 public:
  explicit LanguageController(QObject* parent = nullptr);

  AppState* appState() const { return state_; }
  void setAppState(AppState* state);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);
  // Rows {code, label, selected}.
  RowsModel* choices() const { return choices_; }

  QCoro::Task<bool> choose(QString code);
  Q_INVOKABLE void chooseNow(const QString& code) { choose(code); }

 signals:
  void changed();
  void failed(const QString& text);

 private:
  void fill();

  QPointer<AppState> state_;
  QPointer<L> l_;
  RowsModel* choices_;
};

}  // namespace brimsel
