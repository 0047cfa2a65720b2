#pragma once

// Bringing a sync pair up and its worker: one long-lived task per running
// pair that runs the pass at start, every 24 hours, after the local folder
// has been quiet for a moment following changes, and whenever the pair is
// kicked; it leaves the pair alone while the pair is paused or sync waits
// for a non-metered network, and reports every pass that gave its totals.
//
// The worker wakes only for one of its four reasons (stop, kick, watcher
// notice, the daily tick): an idle pair costs no CPU. When several are ready
// at once, the stop wins and the others are taken in a random order, so no
// reason starves another.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "error/result.h"
#include "settings/storage_config.h"

namespace bm {

class Service;

namespace pairs {

// The worker's times; tests and benchmarks shorten them.
struct WorkerOptions {
  // Quiet time after the last file-system event before a notice.
  std::chrono::milliseconds quiet{1500};
  // Delay of the kick after a failed pass or one with errors.
  std::chrono::milliseconds retry{30'000};
  // Interval of the scheduled full passes, counted from the start.
  std::chrono::milliseconds daily{86'400'000};
  // Told of every pass the worker starts (`full` or incremental), just
  // before it runs, and again once it has been reported; empty: nobody is
  // told.
  std::function<void(bool full)> on_pass;
  std::function<void()> on_pass_done;
};

// Brings the pair up: its storage's client (the error of client_for_storage
// when the storage is gone), the device label, the engine with its database
// (its error), the watcher of the local folder, the worker, and the handle in
// the pairs map (a handle already there under the id is stopped and
// replaced). A watcher that cannot start (folder missing, inotify limits)
// does not keep the pair down: the failure is logged once ("наблюдение за
// папкой: {}", warn), the pair runs its full passes at start, daily and on
// kicks, and the worker tries the watcher again after every pass.
boost::asio::awaitable<Status> start_pair(std::shared_ptr<Service> service, PairConfig config,
                                          WorkerOptions options = {});

// `paused` of the pair in the current settings (read lock); false when the
// pair is not configured.
boost::asio::awaitable<bool> pair_is_paused(Service& service, std::string pair_id);

}  // namespace pairs
}  // namespace bm
