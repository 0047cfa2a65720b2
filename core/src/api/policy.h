#pragma once

// The organisation's policy as the server sends it. Every key is optional and
// the record gives none of them a meaning: what a value does (whether sync may
// run, which names are blocked, which cache limit holds) is decided by the
// policy questions that read it. Texts are kept exactly as received, lists in
// the server's order with their duplicates.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/reader.h"
#include "json/record.h"

namespace bm::api {

// Limits on uploads (key `upload`).
struct UploadPolicy {
  std::optional<uint64_t> max_file_size;
  std::vector<std::string> forbidden_extensions;
  std::vector<std::string> forbidden_names;
  std::optional<uint64_t> block_size;
  std::optional<uint32_t> parallel;

  bool operator==(const UploadPolicy&) const = default;
};

// Conditional access (key `conditional_access`). `mode` is free text; "deny",
// "read_only" and "step_up" are the ones the policy questions know.
struct ConditionalAccess {
  bool restricted = false;
  std::optional<std::string> mode;
  std::vector<std::string> reasons;
  bool block_download = false;

  bool operator==(const ConditionalAccess&) const = default;
};

// Working hours (key `work_hours`): week days as numbers and the times of day as
// the server wrote them.
struct WorkHours {
  std::vector<uint8_t> days;
  std::string start;
  std::string end;
  std::optional<std::string> outside;
  std::optional<std::string> timezone;

  bool operator==(const WorkHours&) const = default;
};

// Office documents (key `office`): whether the mobile app may open them, and the
// extensions it may view and edit.
struct OfficePolicy {
  bool mobile = false;
  std::vector<std::string> view;
  std::vector<std::string> edit;

  bool operator==(const OfficePolicy&) const = default;
};

// The server's verdict on this device (key `device_compliance`).
struct DeviceCompliance {
  std::optional<std::string> app_version;
  std::optional<std::string> min_app_version;
  std::optional<bool> app_version_ok;
  std::optional<std::string> disk_encryption;
  std::optional<bool> disk_encryption_required;
  std::optional<bool> files_blocked;

  bool operator==(const DeviceCompliance&) const = default;
};

struct Policy {
  std::optional<bool> sync_allowed;
  std::optional<bool> mount_allowed;
  std::optional<bool> offline_allowed;
  std::optional<uint64_t> max_cache_mb;  // megabytes of 2^20 bytes
  std::optional<uint64_t> transformed_cache_ttl_s;
  std::optional<bool> require_device_lock;
  std::optional<bool> mcp_allowed;
  std::optional<uint64_t> mass_delete_threshold;
  std::optional<bool> wipe;
  std::optional<std::string> min_app_version;
  std::optional<uint64_t> report_interval_s;
  std::optional<UploadPolicy> upload;
  std::optional<uint64_t> bandwidth_limit_kbps;
  std::optional<ConditionalAccess> conditional_access;
  // Whatever the server sends (never a held null); the self-check reads
  // `required`, `confirmed_at` and `reverify_days` from it.
  std::optional<nlohmann::json> mfa;
  // Free text: "both", "none" and "download_only" are the ones given a meaning.
  std::optional<std::string> sync_mode;
  std::optional<WorkHours> work_hours;
  // Kept as the server wrote it, not read as a time.
  std::optional<std::string> device_expires_at;
  std::optional<uint64_t> offline_grace_s;
  std::optional<OfficePolicy> office;
  std::optional<DeviceCompliance> device_compliance;

  bool operator==(const Policy&) const = default;

  // Reads one whole document (object or array form, then only whitespace).
  // On failure `error` holds the reader's message and place and `out` is left
  // as a default policy: there is never a partly read policy.
  static bool deserialize(std::string_view text, Policy& out, json::Error& error);

  // The policy as a generic object for the status reply: the first thirteen
  // keys always (null when absent, `upload` too), the later ones only when
  // present; each present part with all its keys.
  nlohmann::json serialize() const;
};

}  // namespace bm::api

template <>
struct bm::json::Record<bm::api::UploadPolicy> {
  using T = bm::api::UploadPolicy;
  static constexpr std::string_view type_name = "UploadPolicy";
  static constexpr auto fields =
      std::make_tuple(optional("max_file_size", &T::max_file_size).null_when_unset(),
                      defaulted("forbidden_extensions", &T::forbidden_extensions),
                      defaulted("forbidden_names", &T::forbidden_names),
                      optional("block_size", &T::block_size).null_when_unset(),
                      optional("parallel", &T::parallel).null_when_unset());
};

template <>
struct bm::json::Record<bm::api::ConditionalAccess> {
  using T = bm::api::ConditionalAccess;
  static constexpr std::string_view type_name = "ConditionalAccess";
  static constexpr auto fields = std::make_tuple(
      defaulted("restricted", &T::restricted), optional("mode", &T::mode).null_when_unset(),
      defaulted("reasons", &T::reasons), defaulted("block_download", &T::block_download));
};

template <>
struct bm::json::Record<bm::api::WorkHours> {
  using T = bm::api::WorkHours;
  static constexpr std::string_view type_name = "WorkHours";
  static constexpr auto fields =
      std::make_tuple(defaulted("days", &T::days), defaulted("start", &T::start),
                      defaulted("end", &T::end), optional("outside", &T::outside).null_when_unset(),
                      optional("timezone", &T::timezone).null_when_unset());
};

template <>
struct bm::json::Record<bm::api::OfficePolicy> {
  using T = bm::api::OfficePolicy;
  static constexpr std::string_view type_name = "OfficePolicy";
  static constexpr auto fields = std::make_tuple(
      defaulted("mobile", &T::mobile), defaulted("view", &T::view), defaulted("edit", &T::edit));
};

template <>
struct bm::json::Record<bm::api::DeviceCompliance> {
  using T = bm::api::DeviceCompliance;
  static constexpr std::string_view type_name = "DeviceCompliance";
  static constexpr auto fields = std::make_tuple(
      optional("app_version", &T::app_version).null_when_unset(),
      optional("min_app_version", &T::min_app_version).null_when_unset(),
      optional("app_version_ok", &T::app_version_ok).null_when_unset(),
      optional("disk_encryption", &T::disk_encryption).null_when_unset(),
      optional("disk_encryption_required", &T::disk_encryption_required).null_when_unset(),
      optional("files_blocked", &T::files_blocked).null_when_unset());
};

template <>
struct bm::json::Record<bm::api::Policy> {
  using T = bm::api::Policy;
  static constexpr std::string_view type_name = "Policy";
  static constexpr auto fields = std::make_tuple(
      optional("sync_allowed", &T::sync_allowed).null_when_unset(),
      optional("mount_allowed", &T::mount_allowed).null_when_unset(),
      optional("offline_allowed", &T::offline_allowed).null_when_unset(),
      optional("max_cache_mb", &T::max_cache_mb).null_when_unset(),
      optional("transformed_cache_ttl_s", &T::transformed_cache_ttl_s).null_when_unset(),
      optional("require_device_lock", &T::require_device_lock).null_when_unset(),
      optional("mcp_allowed", &T::mcp_allowed).null_when_unset(),
      optional("mass_delete_threshold", &T::mass_delete_threshold).null_when_unset(),
      optional("wipe", &T::wipe).null_when_unset(),
      optional("min_app_version", &T::min_app_version).null_when_unset(),
      optional("report_interval_s", &T::report_interval_s).null_when_unset(),
      optional("upload", &T::upload).null_when_unset(),
      optional("bandwidth_limit_kbps", &T::bandwidth_limit_kbps).null_when_unset(),
      // Written only when present.
      optional("conditional_access", &T::conditional_access), optional("mfa", &T::mfa),
      optional("sync_mode", &T::sync_mode), optional("work_hours", &T::work_hours),
      optional("device_expires_at", &T::device_expires_at),
      optional("offline_grace_s", &T::offline_grace_s), optional("office", &T::office),
      optional("device_compliance", &T::device_compliance));
};
