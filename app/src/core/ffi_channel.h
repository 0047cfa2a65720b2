#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>

#include "base/result.h"
#include "core/envelope.h"

namespace brimsel {

class PlatformBridge;

// The JSON command channel of one server instance. The first call starts the
// instance's core (bm_start with the data root and the master key); each call
// then sends one request through bm_call on a new worker thread of its own and
// resumes on the UI thread. A failed reply is an ErrorKind::kIpc AppError;
// a library that cannot be opened, an unreadable reply or a thread that did not
// start are other kinds, passed on unchanged.
//
// The channel is a cheap handle: copies share one state, and a call in flight
// keeps that state alive, so dropping the owner while a call is pending is
// safe. It has no lock and no queue: two calls that find it not started both
// run the start (the core answers the second with "already").
class FfiChannel {
 public:
  // `libraryPath` empty: the core library's path rule for the running
  // executable, worked out again in every worker.
  FfiChannel(QString instance, std::shared_ptr<PlatformBridge> platform, QString libraryPath = {});

  const QString& instance() const { return state_->instance; }
  bool started() const { return state_->started; }

  // Starts when needed, then sends `command` with `params`; result the
  // reply's result object (non-objects under "value").
  QCoro::Task<Result<Json>> call(QString command, Params params = Params::object()) const;
  // Does nothing once started.
  QCoro::Task<Result<void>> start() const;

 private:
  struct State {
    QString instance;
    std::shared_ptr<PlatformBridge> platform;
    QString libraryPath;
    bool started = false;
  };
  static QCoro::Task<Result<void>> startOn(std::shared_ptr<State> state);
  static QCoro::Task<Result<Json>> callOn(std::shared_ptr<State> state, QString command,
                                          Params params);

  std::shared_ptr<State> state_;
};

}  // namespace brimsel
