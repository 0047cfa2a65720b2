#pragma once

#include <qcoro/qcorotask.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "files/upload_shared.h"

namespace brimsel {

class AppLifecycle;
class AppLockFlag;
class AppState;
class L;
class ShareIn;

// Takes what other applications shared and uploads it, around the signed-in
// tab shell: the shell marks it shown while the tabs are on screen. It takes
// only while shown, signed in, not covered by the PIN lock and not in the
// background, and tries again after the first frame, on every return to the
// foreground, every arrival, every notification of the app state (each status
// poll) and every change of the lock, so a share that waited is taken within
// one poll once the way is clear. Files whose folder pick the app lock took
// away are kept, with the count of their shares' unreadable files, and
// offered again at the next step. One take step at a time; a trigger during
// one is dropped. UI thread only.
class ShareInHost : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
 public:
  struct Services {
    ShareIn* inbox = nullptr;
    std::shared_ptr<AppLifecycle> lifecycle;
    std::shared_ptr<AppLockFlag> appLock;
    // The catalogue in force when a message is made.
    std::function<const L*()> catalogue;
    // Empty (as in tests of the host alone): nothing is taken then, so shares
    // wait in the inbox instead of being dropped by a pick that cannot happen.
    FolderPicker picker;
  };

  explicit ShareInHost(Services services, QObject* parent = nullptr);
  ~ShareInHost() override;

  void setAppState(AppState* state);
  bool shown() const { return shown_; }
  void setShown(bool shown);
  bool busy() const { return busy_; }

  // One take step (tests await it; triggers start it without waiting).
  QCoro::Task<> takeStep();

 signals:
  void shownChanged();
  // A short message for the bottom of the screen.
  void message(const QString& text);

 private:
  void trigger();
  bool mayTake() const;

  Services services_;
  QPointer<AppState> state_;
  QMetaObject::Connection stateConnection_;
  QList<QMetaObject::Connection> connections_;
  bool shown_ = false;
  int shownGeneration_ = 0;
  bool busy_ = false;
  QList<SharedFile> waiting_;
  int waitingRefused_ = 0;  // the unreadable files of the waiting ones' shares
};

}  // namespace brimsel
