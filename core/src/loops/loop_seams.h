#pragma once

// What a storage's loops reach outside themselves, in one place, so that a
// test can run a loop against the devserver with a recording timer and
// recording effects. default_loop_seams() gives the real ones.

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "error/result.h"
#include "loops/loop_timer.h"

namespace bm {

class Service;
struct StorageEntry;

namespace loops {

struct LoopSeams {
  std::shared_ptr<LoopTimer> timer;
  // Wakes the running pairs of the storage of that key (kick_storage_pairs).
  std::function<boost::asio::awaitable<void>(Service&, std::string storage_key)> kick_storage_pairs;
  // Removes the changed nodes' entries from the content cache, all of them
  // in one go; the outcome is not reported. The ids stay valid until the
  // call is over.
  std::function<boost::asio::awaitable<void>(Service&, std::span<const std::string_view> node_ids)>
      forget_cached_nodes;
  // Drops the running drive's cached listings (clear_disk_cache).
  std::function<boost::asio::awaitable<void>(Service&)> clear_disk_cache;
  // The policy maintenance tick of one storage (maintenance_tick).
  std::function<boost::asio::awaitable<Status>(std::shared_ptr<Service>,
                                               std::shared_ptr<StorageEntry>)>
      maintenance_tick;
  // The remote wipe of the instance (remote_wipe).
  std::function<boost::asio::awaitable<Result<nlohmann::json>>(std::shared_ptr<Service>)>
      remote_wipe;
  // The self-check with its upload (the storage loop drops the report).
  std::function<boost::asio::awaitable<Status>(std::shared_ptr<Service>)> send_self_check;
};

LoopSeams default_loop_seams();

}  // namespace loops
}  // namespace bm
