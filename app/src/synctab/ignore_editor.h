#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "browser/rows_model.h"
#include "core/envelope.h"
#include "state/app_state.h"

namespace brimsel {

class AppState;

// The backend of the exclusions page of one sync pair: its masks (rows with
// the role "mask", in stored order), the input, the busy flag and the last
// failure. Every change is sent at once as the pair's whole new list; the core
// checks the masks, the page only trims, drops empty input and keeps
// duplicates out. One save at a time. UI thread; a save that ends after the
// page has gone changes nothing.
class IgnoreEditorController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString input READ input WRITE setInput NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QString builtIn READ builtIn CONSTANT)
  Q_PROPERTY(brimsel::RowsModel* masks READ masksModel CONSTANT)

 public:
  // `pair` as the status gave it when the menu opened.
  IgnoreEditorController(AppState* state, Json pair, QObject* parent = nullptr);

  QString title() const;
  const QString& input() const { return input_; }
  void setInput(const QString& text);
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }
  bool empty() const { return masks_.isEmpty(); }
  const QStringList& masks() const { return masks_; }
  RowsModel* masksModel() const { return model_; }

  // The names the core always skips, in its order, joined by ", ".
  static QString builtIn();

  Q_INVOKABLE void add();
  Q_INVOKABLE void remove(const QString& mask);
  QCoro::Task<> save(QStringList masks);

 signals:
  void changed();

 private:
  void setMasks(QStringList masks);

  QPointer<AppState> state_;
  Json pair_;
  QStringList masks_;
  QString input_;
  bool busy_ = false;
  QString error_;
  RowsModel* model_;
};

}  // namespace brimsel
