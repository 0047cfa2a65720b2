#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <optional>

#include "base/result.h"
#include "core/envelope.h"
#include "l10n/l.h"

namespace brimsel {

class AppState;
class Prompt;

// The fingerprint's ":"-separated groups, 8 to a line joined by ":", lines
// joined by a line break.
QString fingerprintLines(const QString& fingerprint);
// A speed preset's chip label in KB/s.
QString speedLabel(const L& l, qint64 kbs);

// How the core reaches the servers: the proxy, the organisation's
// certificate authorities and the transfer limits of one instance, as the
// core's network map holds them. Commands that change a setting go through
// the app state's call; reading and the certificate's dry run go straight to
// the channel. After every successful command the fields are filled again
// from the answer, so unsaved edits of the address and login are replaced;
// the proxy password is typed only and never filled. UI thread.
class NetworkSettings : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString mode READ mode NOTIFY changed)
  Q_PROPERTY(QString proxyUrl READ proxyUrl WRITE setProxyUrl NOTIFY changed)
  Q_PROPERTY(QString proxyUser READ proxyUser WRITE setProxyUser NOTIFY changed)
  Q_PROPERTY(QString proxyPassword READ proxyPassword WRITE setProxyPassword NOTIFY changed)
  Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString done READ done NOTIFY changed)
  Q_PROPERTY(int downKbs READ downKbs NOTIFY changed)
  Q_PROPERTY(int upKbs READ upKbs NOTIFY changed)
  Q_PROPERTY(QStringList fingerprints READ fingerprints NOTIFY changed)
  Q_PROPERTY(brimsel::Prompt* pick READ pick CONSTANT)
  Q_PROPERTY(brimsel::Prompt* trust READ trust CONSTANT)

 public:
  // `pick` answers a file path; `trust` answers true for "Trust" given
  // {"fingerprint", "lines"}. Null ones are made as the model's own.
  NetworkSettings(AppState* state, Prompt* pick, Prompt* trust, QObject* parent = nullptr);

  const QString& mode() const { return mode_; }
  const QString& proxyUrl() const { return proxyUrl_; }
  const QString& proxyUser() const { return proxyUser_; }
  const QString& proxyPassword() const { return proxyPassword_; }
  void setProxyUrl(const QString& v);
  void setProxyUser(const QString& v);
  void setProxyPassword(const QString& v);
  bool hasPassword() const;
  bool busy() const { return busy_; }
  bool loaded() const { return loaded_; }
  const QString& error() const { return error_; }
  const QString& done() const { return done_; }
  int downKbs() const;
  int upKbs() const;
  QStringList fingerprints() const;
  const Json& network() const { return network_; }
  Prompt* pick() const { return pick_; }
  Prompt* trust() const { return trust_; }

  QCoro::Task<> load();
  QCoro::Task<bool> setMode(QString mode, QString savedText);
  QCoro::Task<bool> saveProxy(QString savedText);
  // A negative value keeps the current limit.
  QCoro::Task<bool> setSpeed(int down, int up);
  QCoro::Task<bool> removeCa(QString fingerprint);
  // Picks a file, shows its fingerprint, adds it when trusted; true when added.
  QCoro::Task<bool> addCertificate(QString doneText);

  Q_INVOKABLE void loadNow() { load(); }
  Q_INVOKABLE void chooseMode(const QString& mode, const QString& savedText) {
    setMode(mode, savedText);
  }
  Q_INVOKABLE void save(const QString& savedText) { saveProxy(savedText); }
  Q_INVOKABLE void chooseDown(int kbs) { setSpeed(kbs, -1); }
  Q_INVOKABLE void chooseUp(int kbs) { setSpeed(-1, kbs); }
  Q_INVOKABLE void remove(const QString& fingerprint) { removeCa(fingerprint); }
  Q_INVOKABLE void add(const QString& doneText) { addCertificate(doneText); }

 signals:
  void changed();

 private:
  void begin();
  bool end(const Result<Json>& outcome, const QString& doneText);
  void take(const Json& network);

  QPointer<AppState> state_;
  QPointer<Prompt> pick_;
  QPointer<Prompt> trust_;
  Json network_ = Json::object();
  QString mode_ = QStringLiteral("system");
  QString proxyUrl_;
  QString proxyUser_;
  QString proxyPassword_;
  bool busy_ = false;
  bool loaded_ = false;
  QString error_;
  QString done_;
};

// The sign-in page's certificate flow: adds a trusted certificate through a
// temporary model; a failure of its commands is passed on as an error
// without a code; picking nothing or declining answers false.
QCoro::Task<Result<bool>> addCertificateFromLogin(AppState* state, Prompt* pick, Prompt* trust,
                                                  QString doneText);

}  // namespace brimsel
