#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/branding.h"
#include "json/record.h"

namespace bm::api {

// One named sign-in method, such as single sign-on through a provider.
struct LoginMethod {
  std::string kind;               // passed on; the app acts on "password", "sso" and "kerberos"
  std::optional<std::string> id;  // for single sign-on: the provider to ask for
  std::optional<std::string> title;
  std::vector<std::string> sources;
  std::vector<std::string> for_;  // the key "for"
};

// The sign-in options of a server. Each flag is true, false or not set.
struct LoginMethods {
  std::optional<bool> browser;
  std::optional<bool> device_code;
  std::optional<std::string> authorize_url;
  std::optional<bool> tenant_required;
  std::optional<bool> password;
  std::vector<std::string> device_code_for;
  std::vector<LoginMethod> methods;
};

// Where client updates are announced.
struct ClientUpdate {
  std::optional<std::string> manifest_url;
  std::vector<std::string> public_key_ids;
};

// The server's statement on certificate trust.
struct TlsInfo {
  std::optional<bool> tofu_allowed;  // trust on first use allowed
};

// One tenant that the server hosts.
struct Tenant {
  std::optional<std::string> host;
  std::optional<std::string> title;
};

// The answer of GET server-info. Copies are deep: nothing is shared.
struct ServerInfo {
  std::string product;
  std::string server_version;
  std::optional<nlohmann::json> mcp;  // opaque, kept as received
  std::vector<std::string> api_versions;
  std::optional<std::string> min_app_version;
  std::vector<Tenant> tenants;
  LoginMethods login;  // no key: nothing offered, both lists empty
  std::optional<Branding> branding;
  std::optional<ClientUpdate> client_update;
  std::optional<TlsInfo> tls;
  std::optional<std::string> contract_version;
};

// The signed-in user, the answer of GET me. Every field is optional.
struct Me {
  std::optional<std::string> user_id;
  std::optional<std::string> login;
  std::optional<std::string> display_name;
  std::optional<std::string> email;
  std::optional<std::string> tenant;
  std::optional<bool> has_2fa;
  std::optional<std::string> avatar_url;
};

// The methods for the app layer: one object per method in list order with all
// five keys (id and title null when not set, the lists empty when empty).
nlohmann::json login_methods_to_value(const std::vector<LoginMethod>& methods);

}  // namespace bm::api

template <>
struct bm::json::Record<bm::api::LoginMethod> {
  using T = bm::api::LoginMethod;
  static constexpr std::string_view type_name = "LoginMethod";
  static constexpr auto fields =
      std::make_tuple(required("kind", &T::kind), optional("id", &T::id).null_when_unset(),
                      optional("title", &T::title).null_when_unset(),
                      defaulted("sources", &T::sources), defaulted("for", &T::for_));
};

template <>
struct bm::json::Record<bm::api::LoginMethods> {
  using T = bm::api::LoginMethods;
  static constexpr std::string_view type_name = "LoginMethods";
  static constexpr auto fields = std::make_tuple(
      optional("browser", &T::browser), optional("device_code", &T::device_code),
      optional("authorize_url", &T::authorize_url),
      optional("tenant_required", &T::tenant_required), optional("password", &T::password),
      defaulted("device_code_for", &T::device_code_for), defaulted("methods", &T::methods));
};

template <>
struct bm::json::Record<bm::api::ClientUpdate> {
  using T = bm::api::ClientUpdate;
  static constexpr std::string_view type_name = "ClientUpdate";
  static constexpr auto fields = std::make_tuple(optional("manifest_url", &T::manifest_url),
                                                 defaulted("public_key_ids", &T::public_key_ids));
};

template <>
struct bm::json::Record<bm::api::TlsInfo> {
  using T = bm::api::TlsInfo;
  static constexpr std::string_view type_name = "TlsInfo";
  static constexpr auto fields = std::make_tuple(optional("tofu_allowed", &T::tofu_allowed));
};

template <>
struct bm::json::Record<bm::api::Tenant> {
  using T = bm::api::Tenant;
  static constexpr std::string_view type_name = "Tenant";
  static constexpr auto fields =
      std::make_tuple(optional("host", &T::host), optional("title", &T::title));
};

template <>
struct bm::json::Record<bm::api::ServerInfo> {
  using T = bm::api::ServerInfo;
  static constexpr std::string_view type_name = "ServerInfo";
  static constexpr auto fields = std::make_tuple(
      required("product", &T::product), required("server_version", &T::server_version),
      optional("mcp", &T::mcp), defaulted("api_versions", &T::api_versions),
      optional("min_app_version", &T::min_app_version), defaulted("tenants", &T::tenants),
      defaulted("login", &T::login), optional("branding", &T::branding),
      optional("client_update", &T::client_update), optional("tls", &T::tls),
      optional("contract_version", &T::contract_version));
};

template <>
struct bm::json::Record<bm::api::Me> {
  using T = bm::api::Me;
  static constexpr std::string_view type_name = "Me";
  static constexpr auto fields =
      std::make_tuple(optional("user_id", &T::user_id), optional("login", &T::login),
                      optional("display_name", &T::display_name), optional("email", &T::email),
                      optional("tenant", &T::tenant), optional("has_2fa", &T::has_2fa),
                      optional("avatar_url", &T::avatar_url));
};
