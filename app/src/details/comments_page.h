#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "browser/rows_model.h"
#include "core/ffi_channel.h"
#include "state/app_state.h"

namespace brimsel {

class L;

// The backend of a node's comments: every page of `comments` loaded before
// anything is shown, a new comment appended from the field, and the user's
// own comments edited or deleted from the replies (no reload). A server that
// hands back a cursor it already gave ends the load with an error, keeping
// the comments read until then. UI thread only; after `dispose` nothing
// changes on screen.
class CommentsController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(QVariantMap node READ nodeMap WRITE setNode NOTIFY changed)
  // "loading", "empty" or "list".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool sending READ sending NOTIFY changed)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* rows READ rows CONSTANT)

 public:
  explicit CommentsController(QObject* parent = nullptr);
  ~CommentsController() override;

  AppState* appState() const { return state_; }
  void setAppState(AppState* state);
  void setChannel(FfiChannel channel);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);
  QVariantMap nodeMap() const;
  void setNode(const QVariantMap& node);
  void setNodeJson(Json node);

  QString body() const;
  QString title() const;
  QString errorText() const { return error_.value_or(QString()); }
  bool hasError() const { return error_.has_value(); }
  bool loading() const { return loading_; }
  bool sending() const { return sending_; }
  QString text() const { return text_; }
  void setText(const QString& text);
  bool canSend() const { return !text_.trimmed().isEmpty() && !sending_; }
  RowsModel* rows() const { return rows_; }
  const std::optional<std::vector<Json>>& comments() const { return comments_; }

  Q_INVOKABLE void load();
  Q_INVOKABLE void send();
  // Whether a row is the user's own (only those react to a tap), and its text.
  Q_INVOKABLE bool mine(int row) const;
  Q_INVOKABLE QString commentText(int row) const;
  // The edit form's answer: trimmed; empty or unchanged sends nothing.
  Q_INVOKABLE void edit(int row, const QString& answer);
  Q_INVOKABLE void remove(int row);
  Q_INVOKABLE void dispose();

  QCoro::Task<> loadTask();
  QCoro::Task<> sendTask();
  QCoro::Task<> editTask(int row, QString answer);
  QCoro::Task<> removeTask(int row);

 signals:
  void changed();
  void message(const QString& text);

 private:
  void rebuild();
  QString tx(const char* source) const;
  const Json* at(int row) const;

  QPointer<AppState> state_;
  QPointer<L> l_;
  std::optional<FfiChannel> channel_;
  Json node_ = Json::object();
  std::optional<std::vector<Json>> comments_;
  std::optional<QString> error_;
  QString text_;
  bool loading_ = false;
  bool sending_ = false;
  bool disposed_ = false;
  RowsModel* rows_;
};

}  // namespace brimsel
