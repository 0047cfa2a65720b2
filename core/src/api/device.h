#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/enum.h"
#include "json/record.h"
#include "json/time.h"

namespace bm::api {

// The client platform. An unknown name is refused: there is no catch-all.
enum class Platform { Macos, Windows, Linux, Ios, Android, Aurora };

// Where the server is to send push notifications.
struct PushToken {
  std::string provider;
  std::string token;
};

// What the device says about itself: the body of the device registration and
// the same keys at the top level of the Device record the server answers.
struct DeviceInfo {
  Platform platform = Platform::Linux;
  std::string name;
  std::string app_version;
  std::string os_version;  // the operating system and processor as one text
  std::optional<std::string> install_id;
  std::optional<PushToken> push;

  // The registration body: platform, name, app_version and os_version always;
  // install_id and push only when set (never null).
  nlohmann::json to_value() const;
};

// A registration's state on the server. Every text it does not know reads as
// Unrecognised; the client never writes a status.
enum class DeviceStatus { Active, Revoked, WipePending, Wiped, Unrecognised };

// The server's record of this device's registration. Read from an object only:
// the DeviceInfo keys sit beside the record's own keys.
struct Device {
  DeviceInfo info;
  std::optional<std::string> device_id;
  std::optional<DeviceStatus> status;
  std::optional<Timestamp> registered_at;
  std::optional<Timestamp> last_seen_at;
};

// The DeviceInfo field that `key` names (0 to 5), or -1 for any other key.
int device_info_field(std::string_view key);

// A platform from its exact name; anything else gives the "unknown variant"
// message in `error`.
bool platform_from_name(std::string_view name, Platform& out, std::string& error);

}  // namespace bm::api

template <>
struct bm::json::EnumNames<bm::api::Platform> {
  using E = bm::api::Platform;
  static constexpr std::string_view type_name = "Platform";
  static constexpr std::array<std::pair<std::string_view, E>, 6> values{{
      {"macos", E::Macos},
      {"windows", E::Windows},
      {"linux", E::Linux},
      {"ios", E::Ios},
      {"android", E::Android},
      {"aurora", E::Aurora},
  }};
};

template <>
struct bm::json::EnumNames<bm::api::DeviceStatus> {
  using E = bm::api::DeviceStatus;
  static constexpr std::string_view type_name = "DeviceStatus";
  // The last name only gives the catch-all a text for the framework; the
  // client never writes a status.
  static constexpr std::array<std::pair<std::string_view, E>, 5> values{{
      {"active", E::Active},
      {"revoked", E::Revoked},
      {"wipe_pending", E::WipePending},
      {"wiped", E::Wiped},
      {"unrecognised", E::Unrecognised},
  }};
  static constexpr E catch_all = E::Unrecognised;
};

template <>
struct bm::json::Record<bm::api::PushToken> {
  using T = bm::api::PushToken;
  static constexpr std::string_view type_name = "PushToken";
  static constexpr auto fields =
      std::make_tuple(required("provider", &T::provider), required("token", &T::token));
};

template <>
struct bm::json::Record<bm::api::DeviceInfo> {
  using T = bm::api::DeviceInfo;
  static constexpr std::string_view type_name = "DeviceInfo";
  static constexpr auto fields = std::make_tuple(
      required("platform", &T::platform), required("name", &T::name),
      required("app_version", &T::app_version), required("os_version", &T::os_version),
      optional("install_id", &T::install_id), optional("push", &T::push));
};

// Device: its own keys are read as they come; the DeviceInfo keys are kept and
// read once the object has ended, so their errors (a missing or unknown
// platform, a broken push token) are reported after the whole object.
template <>
struct bm::json::Codec<bm::api::Device> {
  static bool read(Reader& r, bm::api::Device& out);
};
