#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/byte_range.h"
#include "json/enum.h"
#include "json/record.h"
#include "json/time.h"

namespace bm::api {

// True when `range` holds the whole block [offset, offset + length). The reader
// does not check that start is not above end; such a range holds nothing.
bool range_holds(const ByteRange& range, uint64_t offset, uint64_t length);

// What the server is to do when the target name is taken. Only ever written.
enum class OnConflict { Fail, Rename, NewVersion };

// Adds "on_conflict" with the choice's text to a request body being built. A
// caller without a choice adds nothing, so the body has no such key.
void add_on_conflict(nlohmann::json& body, OnConflict choice);

// The answer of POST uploads.
struct Upload {
  std::string upload_id;
  uint64_t block_size = 0;  // 0 is used as 1
  Timestamp expires_at;     // read, not acted on
  uint32_t parallel = 0;    // 0 is used as 1
  std::vector<ByteRange> received;
};

// The answer of one block transfer: the ranges the server now holds.
struct BlockAck {
  std::vector<ByteRange> received;
};

}  // namespace bm::api

template <>
struct bm::json::EnumNames<bm::api::OnConflict> {
  using E = bm::api::OnConflict;
  static constexpr std::string_view type_name = "OnConflict";
  static constexpr std::array<std::pair<std::string_view, E>, 3> values{{
      {"fail", E::Fail},
      {"rename", E::Rename},
      {"new_version", E::NewVersion},
  }};
};

template <>
struct bm::json::Record<bm::api::Upload> {
  using T = bm::api::Upload;
  static constexpr std::string_view type_name = "Upload";
  static constexpr auto fields =
      std::make_tuple(required("upload_id", &T::upload_id), required("block_size", &T::block_size),
                      required("expires_at", &T::expires_at), required("parallel", &T::parallel),
                      defaulted("received", &T::received));
};

template <>
struct bm::json::Record<bm::api::BlockAck> {
  using T = bm::api::BlockAck;
  static constexpr std::string_view type_name = "BlockAck";
  static constexpr auto fields = std::make_tuple(defaulted("received", &T::received));
};
