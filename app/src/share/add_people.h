#pragma once

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "core/envelope.h"
#include "share/share_controller.h"
#include "ui/rows_model.h"

namespace brimsel {

class L;

// The backend of the add-people page: the scope shown (people, groups,
// partners, directory groups), the one search text handed to the
// controller's search of that scope, the page's own selection of groups,
// partners and directory groups (picked colleagues live in the controller),
// and the grant of everything picked in one go. UI thread only.
class AddPeopleController : public QObject {
  Q_OBJECT
  Q_PROPERTY(
      brimsel::ShareController* controller READ controller WRITE setController NOTIFY changed)
  Q_PROPERTY(QString scope READ scope NOTIFY changed)
  Q_PROPERTY(QStringList scopes READ scopes NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
  Q_PROPERTY(QStringList roles READ roles NOTIFY changed)
  Q_PROPERTY(QString role READ role NOTIFY changed)
  Q_PROPERTY(QString roleHint READ roleHint NOTIFY changed)
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString hint READ hint NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* rows READ rows CONSTANT)

 public:
  explicit AddPeopleController(QObject* parent = nullptr);

  ShareController* controller() const { return share_; }
  void setController(ShareController* share);

  const QString& scope() const { return scope_; }
  QStringList scopes() const;
  const QString& text() const { return text_; }
  QString placeholder() const;
  QStringList roles() const;
  QString role() const;
  QString roleHint() const;
  int count() const;
  bool busy() const { return busy_; }
  // What the results area shows: "progress", "hint", "rows" or "departments"
  // (the hint followed by the department tree).
  QString body() const;
  QString hint() const;
  // The rows of the scope shown: key, kind ("person", "group", "cp",
  // "rep", "ldap"), id, title, subtitle, selected, and for partners and
  // directory groups whether their extra row or button is still offered.
  RowsModel* rows() const { return rows_; }

  Q_INVOKABLE void setScope(const QString& scope);
  Q_INVOKABLE void search(const QString& text);
  Q_INVOKABLE void setRole(const QString& role);
  // A tap on a row of `rows`.
  Q_INVOKABLE void toggle(int row);
  Q_INVOKABLE QCoro::QmlTask showRepresentatives(int row);
  Q_INVOKABLE QCoro::QmlTask showLdapMembers(int row);
  // Answers {ok, error}: the errors of every failed recipient, one a line.
  Q_INVOKABLE QCoro::QmlTask grant();
  QCoro::Task<Result<QString>> runGrant();

 signals:
  void changed();

 private:
  struct Picked {
    QString key;
    QString kind;
    Json record;
  };
  void rebuild();
  QString text(const char* source) const;
  bool selected(const QString& key) const;

  QPointer<ShareController> share_;
  QString scope_ = QStringLiteral("people");
  QString text_;
  std::vector<Picked> selection_;
  bool busy_ = false;
  std::vector<Json> shownRecords_;
  RowsModel* rows_;
};

}  // namespace brimsel
