#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

namespace brimsel {

class AppState;
class Servers;

// The platform's stream of app links. Nothing on this platform delivers one
// yet; tests and later hosts emit `linkArrived`.
class AppLinkSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void linkArrived(QUrl link);
};

// Hands "brimsel://pair" links to the registry's live app state.
class PairLinks {
 public:
  explicit PairLinks(AppLinkSource* source) : source_(source) {}

  // Subscribes once; a second call does nothing.
  void listen(Servers* servers);
  // Keeps a "brimsel://pair" link as the state's pending link; ignores the rest.
  static void handle(AppState* state, const QUrl& link);

 private:
  QPointer<AppLinkSource> source_;
  bool listening_ = false;
};

}  // namespace brimsel
