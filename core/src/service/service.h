#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/device.h"
#include "error/result.h"
#include "service/journal.h"

namespace bm {

// The client platform that a storage's client reports to the server.
using api::Platform;

// The running core of one instance: everything its commands work on. Shared by
// the command tasks and the instance's background tasks; it lives until the
// process ends.
//
// Today a Service holds its identity, its data directory, its mode flags, the
// activity journal and the atomic flags; opening it makes the data folders.
// Settings, secrets, policy, the content cache and the storages join it as
// their modules arrive.
class Service : public std::enable_shared_from_this<Service> {
 public:
  struct Params {
    std::string instance;
    std::filesystem::path data_dir;
    std::optional<std::string> extra;  // kept, read by nothing
    bool mount_allowed = false;
    bool light = false;
  };

  // Full mode.
  static boost::asio::awaitable<Result<std::shared_ptr<Service>>> start(
      std::string instance, std::filesystem::path data_dir, std::optional<std::string> extra,
      bool mount_allowed);
  // Light mode: never writes settings, starts no background task, never mounts.
  static boost::asio::awaitable<Result<std::shared_ptr<Service>>> start_light(
      std::string instance, std::filesystem::path data_dir, std::optional<std::string> extra);
  static boost::asio::awaitable<Result<std::shared_ptr<Service>>> open(Params params);

  const std::string& instance() const { return params_.instance; }
  const std::filesystem::path& data_dir() const { return params_.data_dir; }
  bool light() const { return params_.light; }
  bool mount_allowed() const { return params_.mount_allowed; }
  Platform platform() const { return Platform::Linux; }

  ActivityJournal& journal() { return journal_; }

  std::atomic<bool> feed_reset{false};
  std::atomic<bool> wipe_started{false};
  std::atomic<bool> wiped{false};
  std::atomic<bool> network_metered{false};
  std::atomic<bool> sync_wifi_only{false};

  explicit Service(Params params) : params_(std::move(params)) {}

 private:
  Params params_;
  ActivityJournal journal_;
};

// Adds an entry to the instance's activity journal.
boost::asio::awaitable<void> journal_push(Service& service, std::string_view kind,
                                          std::string text);

}  // namespace bm
