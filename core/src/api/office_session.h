#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "json/record.h"

namespace bm::api {

// The online editing session the server opens for a node. Both texts are kept
// exactly as received: the address is not checked, the time is not parsed.
struct OfficeSession {
  std::string url;
  std::string expires_at;
};

}  // namespace bm::api

template <>
struct bm::json::Record<bm::api::OfficeSession> {
  using T = bm::api::OfficeSession;
  static constexpr std::string_view type_name = "OfficeSession";
  static constexpr auto fields =
      std::make_tuple(required("url", &T::url), required("expires_at", &T::expires_at));
};
