#pragma once

#include <qcoro/qcorotask.h>

#include <vector>

#include "browser/rows_model.h"
#include "details/side_page.h"

namespace brimsel {

// The backend of the tags page: the organisation's tags with a mark on those
// the node carries (`mine`, which only the server's replies change), and new
// tags coloured from the server's palette in turn and put on the node at
// once.
class NodeTagsController : public SidePage {
  Q_OBJECT
  // "loading" or "list".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString footer READ footer NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* rows READ rows CONSTANT)

 public:
  explicit NodeTagsController(QObject* parent = nullptr);

  QString body() const { return tags_ ? QStringLiteral("list") : QStringLiteral("loading"); }
  QString footer() const;
  RowsModel* rows() const { return rows_; }
  const std::vector<Json>& mine() const { return mine_; }
  const QStringList& palette() const { return palette_; }

  void load() override;
  Q_INVOKABLE void toggle(int row);
  // The new tag's name as the form gave it; an empty one creates nothing.
  Q_INVOKABLE void create(const QString& name);

  QCoro::Task<> loadTask();
  QCoro::Task<> toggleTask(int row);
  QCoro::Task<> createTask(QString name);
  // The colour a new tag takes, none without a palette.
  std::optional<QString> nextColor() const;

 protected:
  void nodeGiven() override;
  void rebuild() override;

 private:
  QCoro::Task<> save(QStringList ids);

  std::optional<std::vector<Json>> tags_;
  QStringList palette_;
  std::vector<Json> mine_;
  RowsModel* rows_;
};

}  // namespace brimsel
