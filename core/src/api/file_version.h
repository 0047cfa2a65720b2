#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "json/time.h"

namespace bm::api {

// One stored version of a file. Every field is optional, in the object and in
// the array form.
struct Version {
  std::optional<std::string> version_id;
  std::optional<uint64_t> number;  // counted by the server
  std::optional<uint64_t> size;    // bytes
  std::optional<Timestamp> created_at;
  std::optional<std::string> author;
  std::optional<std::string> title;
  std::optional<std::string> sha256;
  std::optional<std::string> author_name;
  std::optional<bool> is_current;
};

// The versions for the app layer, one object per version in list order: the
// first seven keys always (null when not set), author_name and is_current only
// when set. As generic objects their keys come out in ascending byte order.
nlohmann::json versions_to_value(const std::vector<Version>& versions);

}  // namespace bm::api

template <>
struct bm::json::Record<bm::api::Version> {
  using T = bm::api::Version;
  static constexpr std::string_view type_name = "Version";
  static constexpr auto fields = std::make_tuple(
      optional("version_id", &T::version_id).null_when_unset(),
      optional("number", &T::number).null_when_unset(),
      optional("size", &T::size).null_when_unset(),
      optional("created_at", &T::created_at).null_when_unset(),
      optional("author", &T::author).null_when_unset(),
      optional("title", &T::title).null_when_unset(),
      optional("sha256", &T::sha256).null_when_unset(), optional("author_name", &T::author_name),
      optional("is_current", &T::is_current));
};
