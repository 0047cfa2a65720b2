#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "api/branding.h"
#include "json/enum.h"
#include "json/record.h"

namespace bm {

// One configured storage of an instance. `key` is unique among the entries;
// it names the storage in commands, in its pairs, in its secret
// "tokens:" + key, its token-refresh lock file and its branding icon.
struct StorageConfig {
  std::string key;
  std::string server;  // the address as configured
  std::optional<std::string> tenant;
  std::optional<std::string> title;
  std::optional<std::string> ca_pem;  // one PEM certificate, kept as read
  std::optional<api::Branding> branding;
};

// Which way a pair's changes flow.
enum class SyncDirection { Both, UploadOnly, DownloadOnly };

// One sync pair of a local folder and a server folder. `id` is unique among
// the pairs. `local_path` holds the bytes of the folder's path; a path that is
// not UTF-8 cannot be saved.
struct PairConfig {
  std::string id;
  std::string storage_key;
  std::string local_path;
  std::string remote_root_id;
  std::string remote_title;
  SyncDirection direction = SyncDirection::Both;
  bool paused = false;
  std::optional<std::string> paused_reason;
  std::vector<std::string> ignore;  // name masks, not paths

  bool operator==(const PairConfig&) const = default;
};

namespace json {

template <>
struct EnumNames<SyncDirection> {
  static constexpr std::string_view type_name = "SyncDirection";
  static constexpr std::array<std::pair<std::string_view, SyncDirection>, 3> values{{
      {"both", SyncDirection::Both},
      {"upload_only", SyncDirection::UploadOnly},
      {"download_only", SyncDirection::DownloadOnly},
  }};
};

template <>
struct Record<StorageConfig> {
  static constexpr std::string_view type_name = "StorageConfig";
  // `branding` is left out of the text when not set; the other optional texts
  // are written as null.
  static constexpr auto fields = std::make_tuple(
      required("key", &StorageConfig::key), required("server", &StorageConfig::server),
      optional("tenant", &StorageConfig::tenant).null_when_unset(),
      optional("title", &StorageConfig::title).null_when_unset(),
      optional("ca_pem", &StorageConfig::ca_pem).null_when_unset(),
      optional("branding", &StorageConfig::branding));
};

template <>
struct Record<PairConfig> {
  static constexpr std::string_view type_name = "PairConfig";
  static constexpr auto fields = std::make_tuple(
      required("id", &PairConfig::id), required("storage_key", &PairConfig::storage_key),
      required("local_path", &PairConfig::local_path),
      required("remote_root_id", &PairConfig::remote_root_id),
      defaulted("remote_title", &PairConfig::remote_title),
      defaulted("direction", &PairConfig::direction), defaulted("paused", &PairConfig::paused),
      optional("paused_reason", &PairConfig::paused_reason).null_when_unset(),
      defaulted("ignore", &PairConfig::ignore));
};

}  // namespace json
}  // namespace bm
