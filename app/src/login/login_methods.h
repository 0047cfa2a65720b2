#pragma once

#include <QAbstractListModel>

#include "core/envelope.h"
#include "l10n/l.h"

namespace brimsel {

// The "sso" sign-in methods of a storage, in list order, one button each:
// its label (the title, else "Sign in with" and the id, with the last-time
// mark appended) and whether it was the one used last time.
class LoginMethodsModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { kIdRole = Qt::UserRole + 1, kLabelRole, kLastTimeRole };

  using QAbstractListModel::QAbstractListModel;

  struct Row {
    QString id;
    QString label;
    bool lastTime = false;
    bool operator==(const Row&) const = default;
  };

  // `storage` is a status storage map; texts in the catalogue's language.
  static QList<Row> rowsOf(const Json& storage, const L& l);
  void setRows(QList<Row> rows);
  const QList<Row>& rows() const { return rows_; }
  int count() const { return int(rows_.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private:
  QList<Row> rows_;
};

}  // namespace brimsel
