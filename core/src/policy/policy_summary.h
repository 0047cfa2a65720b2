#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "json/time.h"
#include "policy/policy_store.h"

namespace bm {

// One notice for the user about the policy, as the status reply shows it.
struct PolicyNotice {
  std::string text;                   // the Russian sentence
  std::optional<std::string> url;     // what the action opens
  std::string kind;                   // "app_version", "disk_encryption", "conditional_access",
                                      // "read_only", "work_hours" or "device_expires"
  std::string level;                  // "block", "warn" or "info"
  std::optional<std::string> action;  // "update_app" or "open_url"

  PolicyNotice set_url(std::string_view u) const;
  bool operator==(const PolicyNotice&) const = default;
};

// The wall-clock time in the device's zone of a Unix second.
using LocalTimeFn = std::function<std::tm(int64_t unix_secs)>;

// The zone the system is set to (TZ and the system's zone data).
std::tm system_local_time(int64_t unix_secs);

// The text that asks for an update when the policy demands a newer app than
// `app_version` (the build's own version by default), or none.
std::optional<std::string> check_min_version(const PolicyStore& store);
std::optional<std::string> check_min_version(const PolicyStore& store,
                                             std::string_view app_version);

// The notices of the current policy, in a fixed order: app version, disk
// encryption, conditional access or else view-only mode, working hours, and
// an approaching device expiry (within three days of `now`, shown in the
// zone of `local_time`). Empty without a policy.
std::vector<PolicyNotice> policy_summary(const PolicyStore& store, Timestamp now,
                                         const LocalTimeFn& local_time = system_local_time);

namespace json {

// As the status reply writes a notice: `kind`, `level`, `text`, and `action`
// and `url` only when set.
template <>
struct Record<PolicyNotice> {
  static constexpr std::string_view type_name = "PolicyNotice";
  static constexpr auto fields = std::make_tuple(
      required("kind", &PolicyNotice::kind), required("level", &PolicyNotice::level),
      required("text", &PolicyNotice::text), optional("action", &PolicyNotice::action),
      optional("url", &PolicyNotice::url));
};

}  // namespace json
}  // namespace bm
