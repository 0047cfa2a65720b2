#pragma once

#include <QObject>

namespace brimsel {

// The update state of an app state; only `idle` is used on this platform.
class Updater : public QObject {
  Q_OBJECT
  Q_PROPERTY(UpdatePhase phase READ phase NOTIFY changed)
 public:
  enum class UpdatePhase { idle };
  Q_ENUM(UpdatePhase)

  using QObject::QObject;
  UpdatePhase phase() const { return UpdatePhase::idle; }
  bool disposed() const { return disposed_; }
  // Ends change notification.
  void dispose() {
    disposed_ = true;
    disconnect(this, &Updater::changed, nullptr, nullptr);
  }

 signals:
  void changed();

 private:
  bool disposed_ = false;
};

}  // namespace brimsel
