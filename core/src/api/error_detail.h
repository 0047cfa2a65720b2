#pragma once

// How the error object of a failing REST answer is read and written. The
// server client turns it, with the HTTP status, into a CoreError.

#include <array>
#include <string_view>
#include <tuple>
#include <utility>

#include "api/byte_range.h"
#include "error/error_detail.h"
#include "json/enum.h"
#include "json/record.h"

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
  static constexpr auto fields =
      std::make_tuple(required("code", &T::code), required("message", &T::message),
                      optional("retry_after_s", &T::retry_after_s), optional("action", &T::action),
                      optional("web_url", &T::web_url), optional("received", &T::received));
};
