#pragma once

// The running side of one sync pair as the instance's pairs map holds it:
// the pair's engine, the signal that stops its worker and the signal that
// kicks it into a full pass. The worker holds its own shares of all three.

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "runtime/signal.h"
#include "sync/engine.h"

namespace bm::sync {

struct PairHandle {
  std::shared_ptr<PairEngine> engine;
  // Notified with notify_all: the worker sees it whether it waits right now
  // or comes back to its wait after a pass.
  std::shared_ptr<runtime::Signal> stop = std::make_shared<runtime::Signal>();
  // One stored permit: kicks that arrive while a pass runs give one more
  // full pass, not one each.
  std::shared_ptr<runtime::Signal> kick = std::make_shared<runtime::Signal>();
};

// Tells the pair's worker to end and retires the engine, so no pass of it
// changes anything from now on (a pass already waiting for the run lock
// included). With `wait` it returns only after the pass that is running, if
// any, has ended: it takes the engine's run lock and lets it go. Call it
// after the handle left the map.
boost::asio::awaitable<void> stop_pair_worker(const PairHandle& handle, bool wait);

}  // namespace bm::sync
