#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/enum.h"
#include "json/record.h"

namespace bm::api {

// The kind of a token request.
enum class GrantType { AuthorizationCode, DeviceCode, RefreshToken, Password, Mfa, PairCode };

// The body of every token call, for sign-in and refresh alike. Built from a
// grant alone; the caller sets the fields that its grant needs. The core never
// reads one.
struct TokenRequest {
  static constexpr std::string_view kClientId = "izrrzbi-nts";

  explicit TokenRequest(GrantType grant) : grant_type(grant) {}

  GrantType grant_type;
  std::string client_id{kClientId};
  std::optional<std::string> code;
  std::optional<std::string> code_verifier;
  std::optional<std::string> redirect_uri;
  std::optional<std::string> device_code;
  std::optional<std::string> refresh_token;
  std::optional<std::string> login;
  std::optional<std::string> password;
  std::optional<std::string> tenant;
  std::optional<std::string> device_name;
  std::optional<std::string> device_kind;
  std::optional<std::string> challenge;

  // The body that is sent: a generic object with grant_type, client_id and
  // every optional field that is set (unset ones get no key, never null). Its
  // text therefore lists the keys in ascending byte order.
  nlohmann::json to_value() const;

  // Compact text for the debug log: grant_type, client_id, then the set
  // optional fields in declaration order, leaving out every secret (code,
  // code_verifier, device_code, refresh_token and password) even when set.
  std::string diagnostic_text() const;
};

// True for the fields whose values must never reach a log.
bool is_secret_token_field(std::string_view key);

}  // namespace bm::api

template <>
struct bm::json::EnumNames<bm::api::GrantType> {
  using E = bm::api::GrantType;
  static constexpr std::string_view type_name = "GrantType";
  static constexpr std::array<std::pair<std::string_view, E>, 6> values{{
      {"authorization_code", E::AuthorizationCode},
      {"device_code", E::DeviceCode},
      {"refresh_token", E::RefreshToken},
      {"password", E::Password},
      {"mfa", E::Mfa},
      {"pair_code", E::PairCode},
  }};
};

template <>
struct bm::json::Record<bm::api::TokenRequest> {
  using T = bm::api::TokenRequest;
  static constexpr std::string_view type_name = "TokenRequest";
  static constexpr auto fields = std::make_tuple(
      required("grant_type", &T::grant_type), required("client_id", &T::client_id),
      optional("code", &T::code), optional("code_verifier", &T::code_verifier),
      optional("redirect_uri", &T::redirect_uri), optional("device_code", &T::device_code),
      optional("refresh_token", &T::refresh_token), optional("login", &T::login),
      optional("password", &T::password), optional("tenant", &T::tenant),
      optional("device_name", &T::device_name), optional("device_kind", &T::device_kind),
      optional("challenge", &T::challenge));
};
