#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/policy.h"

namespace bm {

// The policy cell of an instance: the organisation's policy as last received
// (none until the first one arrives) and the questions that every subsystem
// asks of it instead of reading the record itself.
//
// The lock is an ordinary blocking read-write lock, held only for a copy or a
// field read and never across an await or any input/output, so async tasks
// use the cell directly. set() replaces the whole policy at once: a question
// sees the old policy or the new one, never a mixture.
//
// Texts compare byte for byte, letter case included, except the file names
// and extensions of name_blocked(), which compare in Unicode lower case.
class PolicyStore {
 public:
  PolicyStore() = default;
  PolicyStore(const PolicyStore&) = delete;
  PolicyStore& operator=(const PolicyStore&) = delete;

  // A copy of the current policy, or none.
  std::optional<api::Policy> get() const;
  // Replaces the current policy (none empties the cell).
  void set(std::optional<api::Policy> policy);

  // `sync_allowed` is not false, `sync_mode` is not "none" and files are not
  // blocked. True without a policy.
  bool sync_allowed() const;
  // `mount_allowed` is not false.
  bool mount_allowed() const;
  // `offline_allowed` is not false and files are not blocked.
  bool offline_allowed() const;
  // `mcp_allowed` is not false.
  bool mcp_allowed() const;
  // `wipe` is true.
  bool wipe_requested() const;
  // `device_compliance.files_blocked` is true.
  bool files_blocked() const;
  // `sync_mode` is "both" (absent counts so) and `conditional_access.mode` is
  // neither "deny" nor "read_only". `restricted` plays no part here.
  bool write_allowed() const;
  // `sync_mode`, "both" when absent or without a policy.
  std::string sync_mode() const;
  // `mass_delete_threshold`, 100 when absent or without a policy.
  uint64_t mass_delete_threshold() const;
  // `offline_grace_s`, or none.
  std::optional<uint64_t> offline_grace_s() const;
  // The cache limit in bytes: the smaller of `cache_limit_mb` and the
  // policy's `max_cache_mb`, in mebibytes; above 2^44 - 1 MiB the largest
  // 64-bit value.
  uint64_t cache_limit_bytes(uint64_t cache_limit_mb) const;
  // True when the upload rules forbid the name: it equals a forbidden name,
  // or ends in "." followed by a forbidden extension (leading dots of the
  // entry removed, empty entries skipped), both in Unicode lower case.
  bool name_blocked(std::string_view name) const;
  // Ignore globs for the sync engine: "*." + each forbidden extension
  // (leading dots removed, case kept), then every forbidden name as it is.
  std::vector<std::string> blocked_extension_globs() const;

 private:
  mutable std::shared_mutex mutex_;
  std::optional<api::Policy> policy_;
  // Made from the policy's upload rules by set(), so that name_blocked()
  // folds no entry's case per call: the forbidden names in lower case, and
  // "." + each non-empty forbidden extension in lower case.
  std::vector<std::string> lower_names_;
  std::vector<std::string> lower_suffixes_;
};

// Unicode lower case of UTF-8 text (full mappings, no locale); ASCII takes a
// fast path. Bytes that are not UTF-8 pass through unchanged in ASCII text
// and become U+FFFD otherwise.
std::string unicode_lower(std::string_view text);

}  // namespace bm
