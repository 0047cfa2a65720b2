#pragma once

// A coloured label that the server puts on a node. All three texts may be
// missing; in the node map each is written, null when not set.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record.h"

namespace bm::api {

struct Label {
  std::optional<std::string> id;
  std::optional<std::string> title;
  std::optional<std::string> color;

  bool operator==(const Label&) const = default;
};

}  // namespace bm::api

template <>
struct bm::json::Record<bm::api::Label> {
  using T = bm::api::Label;
  static constexpr std::string_view type_name = "Label";
  static constexpr auto fields = std::make_tuple(optional("id", &T::id).null_when_unset(),
                                                 optional("title", &T::title).null_when_unset(),
                                                 optional("color", &T::color).null_when_unset());
};
