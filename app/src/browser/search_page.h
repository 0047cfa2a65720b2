#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <optional>

#include "browser/rows_model.h"
#include "core/ffi_channel.h"
#include "state/app_state.h"

namespace brimsel {

class AppState;
class L;

// The backend of the drive search: the field's text, a search 400 ms after
// the last change (at once on submit), the results page by page with "Show
// more", and the error of the last failure. Only the latest search counts:
// every started search, and emptying the field, advance a generation, and an
// answer of an older generation is dropped. UI thread only.
class SearchController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
  Q_PROPERTY(bool showHint READ showHint NOTIFY changed)
  Q_PROPERTY(QString nothingText READ nothingText NOTIFY changed)
  Q_PROPERTY(bool showMore READ showMore NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* results READ results CONSTANT)

 public:
  static constexpr int kDebounceMs = 400;

  explicit SearchController(QObject* parent = nullptr);
  ~SearchController() override;

  AppState* appState() const { return state_; }
  void setAppState(AppState* state);
  void setChannel(FfiChannel channel);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);

  QString text() const { return text_; }
  // Every change restarts the 400 ms wait.
  void setText(const QString& text);
  bool busy() const { return busy_; }
  QString errorText() const { return error_.value_or(QString()); }
  bool hasError() const { return error_.has_value(); }
  bool showHint() const { return !results_ && !error_; }
  // "Nothing found for …" when an answer held nothing; empty otherwise.
  QString nothingText() const;
  bool showMore() const { return nextCursor_.has_value() && !busy_; }
  RowsModel* results() const { return rows_; }
  const std::optional<std::vector<Json>>& resultNodes() const { return results_; }
  bool pending() const { return debounce_.isActive(); }

  Q_INVOKABLE void submit();
  Q_INVOKABLE void more();
  // The node map of a result, for the page that opens it.
  Q_INVOKABLE QVariantMap resultAt(int row) const;
  Q_INVOKABLE void dispose();

  QCoro::Task<> run(bool more);

 signals:
  void changed();

 private:
  void rebuild();

  QPointer<AppState> state_;
  QPointer<L> l_;
  std::optional<FfiChannel> channel_;
  QString text_;
  QTimer debounce_;
  std::optional<std::vector<Json>> results_;
  std::optional<QString> nextCursor_;
  std::optional<QString> error_;
  bool busy_ = false;
  int generation_ = 0;
  bool disposed_ = false;
  RowsModel* rows_;
};

}  // namespace brimsel
