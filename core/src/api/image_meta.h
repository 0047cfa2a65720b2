#pragma once

// The note kept beside a cached organisation icon or employee photo: which
// address the image came from and which entity tag the server sent with it.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record.h"

namespace bm::api {

struct Meta {
  std::string url;
  std::optional<std::string> etag;

  bool operator==(const Meta&) const = default;

  // One line of compact JSON: `url`, then `etag` (null when there is none).
  std::string serialize() const;
};

}  // namespace bm::api

template <>
struct bm::json::Record<bm::api::Meta> {
  using T = bm::api::Meta;
  static constexpr std::string_view type_name = "Meta";
  static constexpr auto fields =
      std::make_tuple(required("url", &T::url), optional("etag", &T::etag).null_when_unset());
};
