#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "api/token.h"
#include "json/record.h"

namespace bm::api {

// The other answer of the token call: the server asks for one more step
// instead of handing out tokens. The values are passed on as received.
struct LoginStep {
  std::string step;
  std::optional<std::string> challenge;  // answered with a TokenRequest of grant "mfa"
  std::optional<std::string> channel;
  std::optional<std::string> hint;
  std::optional<uint64_t> retry_after_s;
  std::optional<std::string> url;
  std::optional<std::string> reason;
  std::optional<std::string> message;
};

// The field of a LoginStep that `key` names (0 to 7), or -1 for a key to skip.
int login_step_field(std::string_view key);

// The answer of a token call that may ask for another step. Nothing in the
// answer says which it is: it is a TokenSet when it reads completely as one
// (so tokens win even beside "step"), else a LoginStep when it reads as one.
using LoginOutcome = std::variant<TokenSet, LoginStep>;

// A sign-in that somebody started in a browser without a password and that
// waits for this app's user to approve it. The times are kept as received.
struct LoginRequest {
  std::string id;
  std::string code;  // shown on the browser's screen, for the user to compare
  std::string created_at;
  std::string expires_at;
  std::optional<std::string> ip;
  std::optional<std::string> user_agent;
};

// The answer of GET login-requests.
struct LoginRequests {
  std::vector<LoginRequest> items;
};

// The requests for the app layer: one object per request in list order, with
// all six keys (ip and user_agent null when not set).
nlohmann::json login_requests_to_value(const std::vector<LoginRequest>& requests);

}  // namespace bm::api

template <>
struct bm::json::Record<bm::api::LoginStep> {
  using T = bm::api::LoginStep;
  static constexpr std::string_view type_name = "LoginStep";
  static constexpr auto fields =
      std::make_tuple(required("step", &T::step), optional("challenge", &T::challenge),
                      optional("channel", &T::channel), optional("hint", &T::hint),
                      optional("retry_after_s", &T::retry_after_s), optional("url", &T::url),
                      optional("reason", &T::reason), optional("message", &T::message));
};

// Reads the token call's answer: the value must be well-formed JSON; it is then
// tried as a TokenSet and as a LoginStep, and when neither reads the error is
// "data did not match any variant of untagged enum LoginOutcome" (the errors of
// the two tries are dropped).
template <>
struct bm::json::Codec<bm::api::LoginOutcome> {
  static bool read(Reader& r, bm::api::LoginOutcome& out);
};

template <>
struct bm::json::Record<bm::api::LoginRequest> {
  using T = bm::api::LoginRequest;
  static constexpr std::string_view type_name = "LoginRequest";
  static constexpr auto fields = std::make_tuple(
      required("id", &T::id), required("code", &T::code), required("created_at", &T::created_at),
      required("expires_at", &T::expires_at), optional("ip", &T::ip).null_when_unset(),
      optional("user_agent", &T::user_agent).null_when_unset());
};

template <>
struct bm::json::Record<bm::api::LoginRequests> {
  using T = bm::api::LoginRequests;
  static constexpr std::string_view type_name = "LoginRequests";
  static constexpr auto fields = std::make_tuple(defaulted("items", &T::items));
};
