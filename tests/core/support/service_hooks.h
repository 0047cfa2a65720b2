#pragma once

// Starts of Service::open for the tests of an instance's start: the
// parameters of a start, the start itself, hooks that record their calls
// instead of doing their work, and a home for services that must outlive
// their test.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/support/run.h"
#include "frame/default_hooks.h"
#include "instance/service.h"

namespace bm::test {

// A Service lives until the process ends, and so does the cache-key task of
// each storage it attached in full mode: the task waits on its client's key
// for good, holding the service and the entry. A test that let such a Service
// (or a replaced entry) go would leave those waits unreachable, which the leak
// checker reports; tests keep them here instead, as the instance registry
// would.
inline void keep_until_exit(std::shared_ptr<void> held) {
  static std::mutex m;
  static auto* kept = new std::vector<std::shared_ptr<void>>();
  std::lock_guard g(m);
  kept->push_back(std::move(held));
}

inline Service::Params params(const std::filesystem::path& dir,
                              std::shared_ptr<SecretStore> secrets, bool light = false) {
  Service::Params p;
  p.instance = "inst";
  p.data_dir = dir;
  p.light = light;
  p.secrets = std::move(secrets);
  p.hooks = default_service_hooks();
  return p;
}

inline Result<std::shared_ptr<Service>> open(Service::Params p) {
  return run(Service::open(std::move(p)));
}

// Records which hooks a start called, in order ("branding s1", "loops s1",
// "pair p1", "mount"). Pairs named "bad-*" and a drive with `mount_fails` fail.
struct HookLog {
  std::mutex m;
  std::vector<std::string> calls;
  bool mount_fails = false;

  std::condition_variable cv;

  void add(std::string call) {
    std::lock_guard g(m);
    calls.push_back(std::move(call));
    cv.notify_all();
  }
  // Waits (up to `limit`) until `n` calls are recorded; gives them all.
  std::vector<std::string> wait_for(size_t n,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock g(m);
    cv.wait_for(g, limit, [&] { return calls.size() >= n; });
    return calls;
  }
  std::vector<std::string> taken() {
    std::lock_guard g(m);
    return calls;
  }
};

boost::asio::awaitable<void> record_branding(std::shared_ptr<HookLog> log,
                                             std::shared_ptr<StorageEntry> entry);
boost::asio::awaitable<Status> record_pair(std::shared_ptr<HookLog> log, PairConfig pair);
boost::asio::awaitable<Status> record_mount(std::shared_ptr<HookLog> log);

// Hooks that record their calls in `log` and do nothing else.
ServiceHooks recording_hooks(const std::shared_ptr<HookLog>& log);

}  // namespace bm::test
