#pragma once

#include <QObject>

namespace brimsel {

// A UI-thread object that a worker thread pokes when its work is done. The
// signal is connected (queued) before the worker starts, so the poke is never
// lost: a queued emission from another thread posts an event to this object.
class ReplyPort : public QObject {
  Q_OBJECT
 signals:
  void arrived();
};

}  // namespace brimsel
