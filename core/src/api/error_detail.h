#pragma once

// The error object of every failing REST answer (the `error` of its body). The
// server client turns it, with the HTTP status, into a CoreError.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "api/byte_range.h"
#include "json/enum.h"
#include "json/record.h"

namespace bm::api {

// What a failing server answer asks the client to do. Texts the client does not
// know (also a name in other case or with extra characters) read as
// `Unrecognised`, so a newer server never breaks an older client; it has no
// text of its own.
enum class ErrorAction {
  None,
  Retry,
  Relogin,
  UpdateApp,
  OpenWeb,
  ContactAdmin,
  Unrecognised,
};

// Fields in declaration order, which is also the array form's order.
struct ErrorDetail {
  std::string code;     // the server's machine-readable error code
  std::string message;  // the server's message for the user
  std::optional<uint64_t> retry_after_s;
  std::optional<ErrorAction> action;
  std::optional<std::string> web_url;
  std::optional<std::vector<ByteRange>> received;

  bool operator==(const ErrorDetail&) const = default;
};

}  // namespace bm::api

template <>
struct bm::json::EnumNames<bm::api::ErrorAction> {
  using E = bm::api::ErrorAction;
  static constexpr std::string_view type_name = "ErrorAction";
  static constexpr std::array<std::pair<std::string_view, E>, 6> values{{
      {"none", E::None},
      {"retry", E::Retry},
      {"relogin", E::Relogin},
      {"update_app", E::UpdateApp},
      {"open_web", E::OpenWeb},
      {"contact_admin", E::ContactAdmin},
  }};
  static constexpr E catch_all = E::Unrecognised;
};

template <>
struct bm::json::Record<bm::api::ErrorDetail> {
  using T = bm::api::ErrorDetail;
  static constexpr std::string_view type_name = "ErrorDetail";
  static constexpr auto fields = std::make_tuple(
      required("code", &T::code),
      required("message", &T::message),
      optional("retry_after_s", &T::retry_after_s),
      optional("action", &T::action),
      optional("web_url", &T::web_url),
      optional("received", &T::received));
};
