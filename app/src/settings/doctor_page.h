#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "base/result.h"
#include "browser/rows_model.h"
#include "core/envelope.h"

namespace brimsel {

class AppState;
class L;
class PlatformBridge;

// A self-check status word as the page shows it: "ok", "fixed", "warn" and
// "fail" have labels, icons and colours of their own; any other word is shown
// as itself with the error sign in `error`, the theme's error colour.
QString checkLabel(const L& l, const QString& status);
QString checkIcon(const QString& status);
QColor checkColor(const QString& status, const QColor& error);
// "ok" and "fixed" count as fine.
bool checkFine(const QString& status);

// "Brimsel-отчёт-YYYY-MM-DD-HHMM.txt" for the local time `at`: two reports of
// one minute share the name, and the second replaces the first.
QString supportReportName(const QDateTime& at);
// The folder a support report goes to: the downloads folder, else the app's
// documents folder.
Result<QString> supportReportFolder(const PlatformBridge& platform);
// Has the core write a support report into that folder; gives its path.
QCoro::Task<Result<QString>> saveSupportReport(AppState& state, QDateTime at);

// The backend of the self-check page: runs `doctor` on request (nothing runs
// when the page opens), keeps the last successful reply, and saves support
// reports. One run or save at a time: `busy` holds every button off until it
// ends. Both go straight to the channel, so the status is not refreshed. UI
// thread; what ends after the page has gone shows nothing.
class DoctorController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(QColor errorColor READ errorColor WRITE setErrorColor NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
  Q_PROPERTY(QString overallTitle READ overallTitle NOTIFY changed)
  Q_PROPERTY(QString overallIcon READ overallIcon NOTIFY changed)
  Q_PROPERTY(QColor overallColor READ overallColor NOTIFY changed)
  Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* checks READ checks CONSTANT)

 public:
  explicit DoctorController(QObject* parent = nullptr);

  AppState* appState() const { return state_; }
  void setAppState(AppState* state);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);
  QColor errorColor() const { return errorColor_; }
  void setErrorColor(const QColor& color);
  // The local time of a report's name (tests).
  void setNow(std::function<QDateTime()> now) { now_ = std::move(now); }

  bool busy() const { return busy_; }
  bool hasReport() const { return report_.has_value(); }
  QString overallTitle() const;
  QString overallIcon() const;
  QColor overallColor() const;
  QString countLine() const;
  // Rows {id, status, icon, color, title, subtitle}, in the reply's order.
  RowsModel* checks() const { return checks_; }

  QCoro::Task<bool> run(bool send);
  // Gives the saved report's path, or none after a failure.
  QCoro::Task<std::optional<QString>> saveReport();
  Q_INVOKABLE void runNow(bool send) { run(send); }
  Q_INVOKABLE void saveReportNow() { saveReport(); }

 signals:
  void changed();
  void failed(const QString& text);
  void saved(const QString& message);

 private:
  void fill();
  Json checkList() const;
  QString overall() const;

  QPointer<AppState> state_;
  QPointer<L> l_;
  QColor errorColor_ = QColor(0xB0, 0x00, 0x20);
  std::function<QDateTime()> now_ = [] { return QDateTime::currentDateTime(); };
  std::optional<Json> report_;
  bool busy_ = false;
  RowsModel* checks_;
};

}  // namespace brimsel
