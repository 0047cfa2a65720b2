#pragma once

#include <optional>
#include <string>

#include "json/record.h"

namespace bm {

// How every server connection of an instance reaches the network. The mode is
// taken as stored: "none" goes direct, "manual" with a url uses that proxy
// (with `user` and the secret "proxy-password"), anything else, "manual"
// without a url included, uses the system's proxy settings. `url` and `user`
// stay stored whatever the mode.
struct ProxySettings {
  std::string mode = "system";
  std::optional<std::string> url;
  std::optional<std::string> user;

  static ProxySettings defaults() { return {}; }
  bool operator==(const ProxySettings&) const = default;
};

// How the user last signed in to one storage: method "password", "device",
// "qr", "browser", "kerberos" or "sso:" + provider, and the login the server
// reported, if any.
struct LastLogin {
  std::string method;
  std::optional<std::string> user;

  bool operator==(const LastLogin&) const = default;
};

namespace json {

template <>
struct Record<ProxySettings> {
  static constexpr std::string_view type_name = "ProxySettings";
  static constexpr auto fields =
      std::make_tuple(defaulted("mode", &ProxySettings::mode),
                      optional("url", &ProxySettings::url).null_when_unset(),
                      optional("user", &ProxySettings::user).null_when_unset());
};

template <>
struct Record<LastLogin> {
  static constexpr std::string_view type_name = "LastLogin";
  static constexpr auto fields = std::make_tuple(
      required("method", &LastLogin::method), optional("user", &LastLogin::user).null_when_unset());
};

}  // namespace json
}  // namespace bm
