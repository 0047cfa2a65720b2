#pragma once

#include <qcoro/qcorotask.h>

#include <QAbstractListModel>
#include <QPointer>
#include <memory>

#include "l10n/l.h"
#include "servers/server_entry.h"

namespace brimsel {

class Servers;

// The configured servers as the settings list and the sign-in page's back
// link show them, following the registry: one row per entry in registry
// order with its name, subtitle, removal label and whether it is active.
// Switching, adding and removing go to the registry; a failed removal is
// reported by `failed` with the failure's text and leaves the entry. UI
// thread.
class ServerList : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY changed)
  // The back link's target: the first other entry with a user, else the
  // first other entry; empty with fewer than two entries.
  Q_PROPERTY(QString backTarget READ backTarget NOTIFY changed)
  Q_PROPERTY(QString backName READ backName NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ l WRITE setL NOTIFY changed)

 public:
  enum Role {
    kInstanceRole = Qt::UserRole + 1,
    kNameRole,
    kSubtitleRole,
    kLabelRole,
    kActiveRole,
  };

  explicit ServerList(Servers* servers, QObject* parent = nullptr);
  ~ServerList() override;

  int count() const { return int(entries_.size()); }
  QString backTarget() const;
  QString backName() const;
  L* l() const;
  void setL(L* l);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  Q_INVOKABLE void switchTo(const QString& instance);
  Q_INVOKABLE void add();
  Q_INVOKABLE void remove(const QString& instance);
  // The removal's confirmation text for one entry.
  Q_INVOKABLE QString removeQuestion(const QString& instance) const;

 signals:
  void changed();
  void failed(QString text);

 private:
  void reload();
  QCoro::Task<> removeNow(QString instance);
  const ServerEntry* entry(const QString& instance) const;

  QPointer<Servers> servers_;
  QList<ServerEntry> entries_;
  QString active_;
  QPointer<L> l_;
};

}  // namespace brimsel
