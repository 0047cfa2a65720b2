#pragma once

// A range of bytes that the server already holds of an upload in progress.

#include <cstdint>
#include <string_view>
#include <tuple>

#include "json/record.h"

namespace bm::api {

// Half-open: the bytes from `start` up to but not including `end`. Reading does
// not check that `start` is not above `end`.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;

  bool operator==(const ByteRange&) const = default;
};

}  // namespace bm::api

template <>
struct bm::json::Record<bm::api::ByteRange> {
  using T = bm::api::ByteRange;
  static constexpr std::string_view type_name = "ByteRange";
  static constexpr auto fields = std::make_tuple(
      required("start", &T::start),
      required("end", &T::end));
};
