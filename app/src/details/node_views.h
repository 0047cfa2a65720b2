#pragma once

#include <qcoro/qcorotask.h>

#include <vector>

#include "browser/rows_model.h"
#include "details/side_page.h"

namespace brimsel {

// The backend of the "viewed by" page: who viewed the node, how often and
// when last, in the server's order.
class NodeViewsController : public SidePage {
  Q_OBJECT
  // "loading" or "list".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString footer READ footer NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* rows READ rows CONSTANT)

 public:
  explicit NodeViewsController(QObject* parent = nullptr);

  QString body() const { return views_ ? QStringLiteral("list") : QStringLiteral("loading"); }
  QString footer() const;
  RowsModel* rows() const { return rows_; }

  void load() override;
  QCoro::Task<> loadTask();

 protected:
  void rebuild() override;

 private:
  std::optional<std::vector<Json>> views_;
  RowsModel* rows_;
};

}  // namespace brimsel
