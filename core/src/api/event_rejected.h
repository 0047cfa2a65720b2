#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record.h"

namespace bm::api {

// One event that the telemetry upload refused. Every field is optional, in the
// object and in the array form.
struct EventRejected {
  std::optional<uint64_t> index;  // the event's place in the batch that was sent
  std::optional<std::string> event_id;
  std::optional<std::string> reason;
};

}  // namespace bm::api

template <>
struct bm::json::Record<bm::api::EventRejected> {
  using T = bm::api::EventRejected;
  static constexpr std::string_view type_name = "EventRejected";
  static constexpr auto fields =
      std::make_tuple(optional("index", &T::index), optional("event_id", &T::event_id),
                      optional("reason", &T::reason));
};
