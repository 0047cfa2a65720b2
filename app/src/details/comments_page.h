#pragma once

#include <qcoro/qcorotask.h>

#include <QStringList>
#include <optional>
#include <vector>

#include "browser/rows_model.h"
#include "details/side_page.h"

namespace brimsel {

// The backend of a node's comments: every page of `comments` loaded before
// anything is shown, a new comment appended from the field, and the user's
// own comments edited or deleted from the replies (no reload). A server that
// hands back a cursor it already gave ends the load with an error, keeping
// the comments read until then. UI thread only; after `dispose` nothing
// changes on screen.
class CommentsController : public SidePage {
  Q_OBJECT
  // "loading", "empty" or "list".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool sending READ sending NOTIFY changed)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* rows READ rows CONSTANT)

 public:
  explicit CommentsController(QObject* parent = nullptr);

  QString body() const;
  QString title() const;
  bool loading() const { return loading_; }
  bool sending() const { return sending_; }
  QString text() const { return text_; }
  void setText(const QString& text);
  bool canSend() const { return !text_.trimmed().isEmpty() && !sending_; }
  RowsModel* rows() const { return rows_; }
  const std::optional<std::vector<Json>>& comments() const { return comments_; }

  void load() override;
  Q_INVOKABLE void send();
  // The id of the comment in a row and whether it is the user's own (only
  // those react to a tap). The menu of a comment keeps its id: the rows may
  // be made anew before the user chooses.
  Q_INVOKABLE QString idAt(int row) const;
  Q_INVOKABLE bool mine(int row) const;
  Q_INVOKABLE QString commentText(const QString& id) const;
  // A row shows at most this much of a comment ("cut" true when it shows
  // less than all); the reader lays the whole text out in pieces of at most
  // the chunk's size, each far below what one drawn item may hold.
  static constexpr int kRowChars = 300;
  static constexpr int kRowLines = 6;
  static constexpr int kChunkChars = 2000;
  static constexpr int kChunkLines = 40;
  Q_INVOKABLE QStringList chunksOf(const QString& id) const;
  // The edit form's answer: trimmed; empty or unchanged sends nothing. A
  // comment no longer listed is left alone.
  Q_INVOKABLE void edit(const QString& id, const QString& answer);
  Q_INVOKABLE void remove(const QString& id);

  QCoro::Task<> loadTask();
  QCoro::Task<> sendTask();
  QCoro::Task<> editTask(QString id, QString answer);
  QCoro::Task<> removeTask(QString id);

 protected:
  void rebuild() override;

 private:
  QString tx(const char* source) const { return SidePage::tx("CommentsPage", source); }
  const Json* at(int row) const;
  const Json* byId(const QString& id) const;

  std::optional<std::vector<Json>> comments_;
  QString text_;
  bool loading_ = false;
  bool sending_ = false;
  RowsModel* rows_;
};

}  // namespace brimsel
