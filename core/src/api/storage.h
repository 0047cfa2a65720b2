#pragma once

// One storage of the signed-in account as the server lists it (the items of
// GET storages), with its kind and space figures.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "api/capabilities.h"
#include "json/enum.h"
#include "json/record.h"

namespace bm::api {

// What sort of storage it is. Texts this build does not know read as `Unknown`
// (written back as "unknown"), so a newer server never breaks the list.
enum class StorageKind {
  Personal,
  SharedWithMe,
  Team,
  External,
  Unknown,
};

// Space figures, as plain numbers in the server's unit.
struct Quota {
  std::optional<uint64_t> used;
  std::optional<uint64_t> limit;

  bool operator==(const Quota&) const = default;
};

struct Storage {
  std::string id;
  StorageKind kind = StorageKind::Unknown;
  std::string title;
  std::string root_id;  // the node id of the storage's root folder
  std::optional<Quota> quota;
  std::optional<Capabilities> can;

  bool operator==(const Storage&) const = default;
};

}  // namespace bm::api

template <>
struct bm::json::EnumNames<bm::api::StorageKind> {
  using E = bm::api::StorageKind;
  static constexpr std::string_view type_name = "StorageKind";
  static constexpr std::array<std::pair<std::string_view, E>, 5> values{{
      {"personal", E::Personal},
      {"shared_with_me", E::SharedWithMe},
      {"team", E::Team},
      {"external", E::External},
      {"unknown", E::Unknown},
  }};
  static constexpr E catch_all = E::Unknown;
};

template <>
struct bm::json::Record<bm::api::Quota> {
  using T = bm::api::Quota;
  static constexpr std::string_view type_name = "Quota";
  static constexpr auto fields =
      std::make_tuple(optional("used", &T::used), optional("limit", &T::limit));
};

template <>
struct bm::json::Record<bm::api::Storage> {
  using T = bm::api::Storage;
  static constexpr std::string_view type_name = "Storage";
  static constexpr auto fields = std::make_tuple(
      required("id", &T::id), required("kind", &T::kind), required("title", &T::title),
      required("root_id", &T::root_id), optional("quota", &T::quota), optional("can", &T::can));
};
