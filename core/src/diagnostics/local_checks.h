#pragma once

// The device half of the self-check: free space, the content cache, the
// local drive, every sync pair and a repaired change-feed cursor
// (local_checks), and the organisation's demands on the device lock and the
// second sign-in factor (check_second_factor). Neither waits on the runtime
// nor locks anything: the caller copies every fact into the input first.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/device.h"
#include "api/policy.h"
#include "diagnostics/doctor_check.h"
#include "json/time.h"

namespace bm::diagnostics {

// What the self-check knows of one sync pair.
struct PairCheckInput {
  std::string id;
  std::filesystem::path local_path;
  std::optional<std::string> paused_reason;
  std::optional<std::string> last_error;
  bool db_ok = true;  // the pair's state database passed its integrity check
};

// The local WebDAV server as the caller found it.
struct WebdavProbe {
  std::string url;
  bool answered = false;  // a success status carrying a DAV header
  // This process mounted the drive at `url`, as the instance's drive host
  // knows it.
  bool mounted_here = false;
};

// The facts the caller gathers for local_checks.
struct LocalCheckInput {
  // The cache's size before the caller's eviction, when the caller ran one
  // because the cache stood over its limit; none when no eviction ran.
  std::optional<uint64_t> cache_used_before_evict_bytes;
  // The cache's size as it stands now (after that eviction).
  std::optional<uint64_t> cache_used_bytes;
  std::optional<uint64_t> cache_limit_bytes;
  std::vector<PairCheckInput> pairs;
  std::optional<WebdavProbe> webdav;
  std::optional<std::filesystem::path> data_dir;
  // The text of the data folder's problem when the last save of the
  // settings failed (a full disk, a read-only folder); it takes the place of
  // the free-space figure in the "disk" record.
  std::optional<std::string> data_dir_problem;
  bool mount_expected = false;
  bool cursor_reset = false;  // swapped out of the service's flag by the caller
};

// The outside facts local_checks asks for, replaceable by tests.
struct LocalSeams {
  // Free bytes of the file system holding a path; none when not measurable.
  std::function<std::optional<uint64_t>(const std::filesystem::path&)> free_space;
};

// statvfs of the path: the blocks available to unprivileged users times the
// fragment size; none for a path holding a NUL or a failed call.
std::optional<uint64_t> free_disk_space(const std::filesystem::path& path);

// The seams of a real run: free_disk_space.
LocalSeams default_local_seams();

// Appends, in this order: "disk" (with a data folder; a fail with the
// data folder's problem when one is given), "cache" (with both
// cache sizes), "mount", one "sync:{id}" per pair in input order, and
// "cursor" after a reset. Touches the file system only for the free-space
// figure and each pair's write test (an unnamed file, or where the file
// system has none ".brimsel-write-test", created and deleted again, a name
// every pass ignores). Never fails.
CheckList local_checks(const LocalCheckInput& input,
                       const LocalSeams& seams = default_local_seams());

// "device_lock" (a mobile platform whose policy requires a device lock) and
// "mfa" (when the policy's mfa member "required" is JSON true), in this
// order; zero, one or two records. `now` is compared with the expiry of the
// confirmation.
CheckList check_second_factor(const api::Policy& policy, api::Platform platform, Timestamp now);

}  // namespace bm::diagnostics
