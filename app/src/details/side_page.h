#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "core/ffi_channel.h"
#include "l10n/l.h"
#include "state/app_state.h"

namespace brimsel {

// What the side pages of the file information (tags, views, subscription)
// share: the app state's channel, the catalogue, the node shown, the text of
// the last load failure, the busy flag and the page's closing. UI thread
// only; after `dispose` a page changes nothing on screen.
class SidePage : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(QVariantMap node READ nodeMap WRITE setNode NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  using QObject::QObject;

  AppState* appState() const { return state_; }
  void setAppState(AppState* state);
  void setChannel(FfiChannel channel) { channel_ = std::move(channel); }
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);
  QVariantMap nodeMap() const;
  void setNode(const QVariantMap& node);
  void setNodeJson(Json node);
  const Json& node() const { return node_; }
  // The node's `id` as text.
  QString nodeId() const;

  QString errorText() const { return error_.value_or(QString()); }
  bool hasError() const { return error_.has_value(); }
  bool busy() const { return busy_; }

  Q_INVOKABLE virtual void load() = 0;
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  void changed();
  void message(const QString& text);

 protected:
  // Called once the node is first given.
  virtual void nodeGiven() {}
  virtual void rebuild() = 0;
  // The rebuild and `changed`, unless disposed.
  void refresh();
  QString tx(const char* context, const char* source) const;
  bool live() const { return channel_.has_value() && !disposed_; }

  QPointer<AppState> state_;
  QPointer<L> l_;
  std::optional<FfiChannel> channel_;
  Json node_ = Json::object();
  std::optional<QString> error_;
  bool busy_ = false;
  bool disposed_ = false;
};

}  // namespace brimsel
