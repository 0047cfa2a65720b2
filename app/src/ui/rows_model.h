#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>

namespace brimsel {

// A list for QML whose rows are maps with fixed role names, made by a
// screen's controller. Setting rows with the same keys in the same order
// only tells the views that the data changed, so a list keeps its scroll
// position and delegates when a row's thumbnail or selection changes.
class RowsModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  // `roles` are the row maps' keys; `keyRole` names the row.
  RowsModel(QList<QByteArray> roles, QByteArray keyRole, QObject* parent = nullptr);

  void setRows(QList<QVariantMap> rows);
  const QList<QVariantMap>& rows() const { return rows_; }
  int count() const { return static_cast<int>(rows_.size()); }
  Q_INVOKABLE QVariantMap get(int row) const { return rows_.value(row); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private:
  QList<QByteArray> roles_;
  QByteArray keyRole_;
  QList<QVariantMap> rows_;
};

}  // namespace brimsel
