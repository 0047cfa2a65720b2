#pragma once

// How a range of bytes that the server already holds is read and written.

#include <string_view>
#include <tuple>

#include "error/error_detail.h"
#include "json/record.h"

template <>
struct bm::json::Record<bm::api::ByteRange> {
  using T = bm::api::ByteRange;
  static constexpr std::string_view type_name = "ByteRange";
  static constexpr auto fields =
      std::make_tuple(required("start", &T::start), required("end", &T::end));
};
