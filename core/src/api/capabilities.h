#pragma once

// What the signed-in user may do with a node or in a storage. Every flag that
// the server leaves out is false; a flag given as null is refused.

#include <nlohmann/json.hpp>
#include <string_view>
#include <tuple>

#include "json/record.h"

namespace bm::api {

struct Capabilities {
  bool read = false;
  bool download = false;
  bool write = false;
  bool create_children = false;
  bool rename = false;
  bool move = false;
  bool delete_ = false;  // key "delete"
  bool share = false;
  bool public_link = false;
  bool offline = false;
  bool create_shortcut = false;

  bool operator==(const Capabilities&) const = default;

  // All eleven flags as booleans (for `can` of the node map and the storage
  // list).
  nlohmann::json serialize() const;
};

}  // namespace bm::api

template <>
struct bm::json::Record<bm::api::Capabilities> {
  using T = bm::api::Capabilities;
  static constexpr std::string_view type_name = "Capabilities";
  static constexpr auto fields = std::make_tuple(
      defaulted("read", &T::read), defaulted("download", &T::download),
      defaulted("write", &T::write), defaulted("create_children", &T::create_children),
      defaulted("rename", &T::rename), defaulted("move", &T::move),
      defaulted("delete", &T::delete_), defaulted("share", &T::share),
      defaulted("public_link", &T::public_link), defaulted("offline", &T::offline),
      defaulted("create_shortcut", &T::create_shortcut));
};
