#pragma once

// The organisation's look as the server announces it. The same record is read
// from server answers and from settings.json; the texts are kept exactly as
// received and validated nowhere here (the app layer takes a colour of six
// hexadecimal digits with an optional "#" and ignores anything else).
//
// A branding with no field set is still a present record: whoever holds one
// keeps it as std::optional<Branding>, where JSON null or a missing key means
// no branding at all.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record.h"

namespace bm::api {

struct Branding {
  std::optional<std::string> title;        // the organisation's name
  std::optional<std::string> short_title;  // a shorter form of the name
  std::optional<std::string> icon_url;     // where the organisation's icon is
  std::optional<std::string> color;        // the brand colour

  bool operator==(const Branding&) const = default;
};

}  // namespace bm::api

// Written as `title`, `short_title`, `icon_url`, `color`: `title`, `icon_url`
// and `color` always (null when not set), `short_title` only when set. Written
// straight to text (settings.json) the keys keep this order; as a generic value
// (the status reply) they come out sorted.
template <>
struct bm::json::Record<bm::api::Branding> {
  using T = bm::api::Branding;
  static constexpr std::string_view type_name = "Branding";
  static constexpr auto fields = std::make_tuple(
      optional("title", &T::title).null_when_unset(), optional("short_title", &T::short_title),
      optional("icon_url", &T::icon_url).null_when_unset(),
      optional("color", &T::color).null_when_unset());
};
