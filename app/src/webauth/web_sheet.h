#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace brimsel {

// The backend of the web sign-in sheet: follows the addresses the embedded
// view reports and takes the first one of the callback scheme (any case)
// once, exactly as it came. The title shows the host of the last web address
// with a lock for https. A failed main-frame load shows its description
// until Retry. UI thread.
class WebSheet : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString startUrl READ startUrl CONSTANT)
  Q_PROPERTY(QString host READ host NOTIFY changed)
  Q_PROPERTY(bool secure READ secure NOTIFY changed)
  Q_PROPERTY(int progress READ progress NOTIFY changed)
  Q_PROPERTY(bool showProgress READ showProgress NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool done READ done NOTIFY changed)

 public:
  WebSheet(QString startUrl, QString scheme, QObject* parent = nullptr);

  const QString& startUrl() const { return startUrl_; }
  QString host() const { return shown_.host(); }
  bool secure() const { return shown_.scheme() == QLatin1String("https"); }
  int progress() const { return progress_; }
  bool showProgress() const { return progress_ >= 1 && progress_ <= 99; }
  const QString& error() const { return error_; }
  bool done() const { return done_; }

  bool isCallback(const QString& address) const;

  // An address the view started, moved to or was handed by the scheme
  // handler.
  Q_INVOKABLE void check(const QString& address);
  Q_INVOKABLE void setProgress(int value);
  // A failed load; `mainFrame` false is ignored.
  Q_INVOKABLE void loadFailed(const QString& address, const QString& description, bool mainFrame);
  // Clears the error; the page reloads the view.
  Q_INVOKABLE void retry();

 signals:
  void changed();
  void finished(QString callback);

 private:
  void show(const QString& address);

  QString startUrl_;
  QString scheme_;
  QUrl shown_;
  int progress_ = 0;
  QString error_;
  bool done_ = false;
};

}  // namespace brimsel
