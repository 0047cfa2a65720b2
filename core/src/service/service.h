#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/device.h"
#include "error/result.h"
#include "policy/policy_store.h"
#include "runtime/async_lock.h"
#include "secrets/secret_store.h"
#include "service/journal.h"
#include "settings/settings.h"

namespace bm {

// The client platform that a storage's client reports to the server.
using api::Platform;

// The running core of one instance: everything its commands work on. Shared by
// the command tasks and the instance's background tasks; it lives until the
// process ends.
//
// Today a Service holds its identity, its data directory, its mode flags, the
// secrets store, the settings under their lock, the policy cell, the activity
// journal and the atomic flags. Opening it makes the data folders, loads the
// settings and, in full mode, makes sure of the install id and saves them.
// The content cache and the storages join it as their modules arrive.
class Service : public std::enable_shared_from_this<Service> {
 public:
  struct Params {
    std::string instance;
    std::filesystem::path data_dir;
    std::optional<std::string> extra;  // kept, read by nothing
    bool mount_allowed = false;
    bool light = false;
    std::shared_ptr<SecretStore> secrets;  // the store the C interface made
  };

  // Full mode.
  static boost::asio::awaitable<Result<std::shared_ptr<Service>>> start(
      std::string instance, std::filesystem::path data_dir, std::optional<std::string> extra,
      std::shared_ptr<SecretStore> secrets, bool mount_allowed);
  // Light mode: never writes settings, starts no background task, never mounts.
  static boost::asio::awaitable<Result<std::shared_ptr<Service>>> start_light(
      std::string instance, std::filesystem::path data_dir, std::optional<std::string> extra,
      std::shared_ptr<SecretStore> secrets);
  // The same without a secrets store, for tests of the parts that use none:
  // secrets() is then null.
  static boost::asio::awaitable<Result<std::shared_ptr<Service>>> start(
      std::string instance, std::filesystem::path data_dir, std::optional<std::string> extra,
      bool mount_allowed);
  static boost::asio::awaitable<Result<std::shared_ptr<Service>>> start_light(
      std::string instance, std::filesystem::path data_dir, std::optional<std::string> extra);

  // In order: the data folders; settings.json (a missing file gives the
  // defaults); in full mode the install id and a save, so every full start
  // writes the file and a light start never does; the empty policy cell.
  // The first failure is returned and no Service is made.
  static boost::asio::awaitable<Result<std::shared_ptr<Service>>> open(Params params);

  const std::string& instance() const { return params_.instance; }
  const std::filesystem::path& data_dir() const { return params_.data_dir; }
  bool light() const { return params_.light; }
  bool mount_allowed() const { return params_.mount_allowed; }
  Platform platform() const { return Platform::Linux; }

  ActivityJournal& journal() { return journal_; }

  // The instance's secrets store, shared with every task that uses secrets.
  const std::shared_ptr<SecretStore>& secrets() const { return params_.secrets; }
  // The policy cell (empty until a storage's maintenance stores a policy).
  const std::shared_ptr<PolicyStore>& policy() const { return policy_; }

  // The settings and their async read-write lock. Read settings() only while
  // holding settings_lock() (read or write); change them only under the
  // write lock, and save before releasing it.
  runtime::AsyncRwLock& settings_lock() { return settings_lock_; }
  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }
  // A copy of the settings, taken under the read lock.
  boost::asio::awaitable<Settings> settings_copy();
  // Under the write lock: applies `change` to the settings and saves them
  // (on the blocking pool). A failed save is returned; the change stays in
  // memory while the file keeps its previous content.
  boost::asio::awaitable<Status> change_settings(std::function<void(Settings&)> change);

  std::atomic<bool> feed_reset{false};
  std::atomic<bool> wipe_started{false};
  std::atomic<bool> wiped{false};
  std::atomic<bool> network_metered{false};
  std::atomic<bool> sync_wifi_only{false};

  explicit Service(Params params) : params_(std::move(params)) {}
  Service(Params params, Settings settings, std::shared_ptr<PolicyStore> policy)
      : params_(std::move(params)), settings_(std::move(settings)), policy_(std::move(policy)) {
    sync_wifi_only.store(settings_.sync_wifi_only);
  }

 private:
  Params params_;
  runtime::AsyncRwLock settings_lock_;
  Settings settings_;
  std::shared_ptr<PolicyStore> policy_ = std::make_shared<PolicyStore>();
  ActivityJournal journal_;
};

// Adds an entry to the instance's activity journal.
boost::asio::awaitable<void> journal_push(Service& service, std::string_view kind,
                                          std::string text);

}  // namespace bm
