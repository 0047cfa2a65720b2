#pragma once

// One page of a storage's change feed.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "api/changes.h"
#include "client/api_client.h"

namespace bm::client {

// The longest wait the server is asked to hold a feed request.
inline constexpr uint64_t kMaxFeedWaitS = 60;
// How much longer than the asked wait the client waits for the answer.
inline constexpr uint64_t kFeedGraceS = 30;

// GET changes with "cursor" whenever one is given (an empty one included),
// "wait" (the smaller of `wait` and 60) only when above 0, and "limit"
// whenever given; the request's time limit is that wait plus 30 seconds.
// The answer is read strictly as a ChangesPage (an empty body, as with 204,
// is a Contract error).
boost::asio::awaitable<Result<api::ChangesPage>> changes(ApiClient& client,
                                                         const std::optional<std::string>& cursor,
                                                         uint64_t wait,
                                                         std::optional<uint32_t> limit);

}  // namespace bm::client
