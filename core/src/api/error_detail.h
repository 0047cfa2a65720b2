#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bm::api {

// What a failing server answer asks the client to do. Texts the client does not
// know map to `Unknown`, so a newer server never breaks an older client.
enum class ErrorAction {
  None,
  Retry,
  Relogin,
  UpdateApp,
  OpenWeb,
  ContactAdmin,
  Unknown,
};

// One byte range [start, end) that the server already holds of an upload.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
};

// The error object of every failing REST answer, in its declaration order.
struct ErrorDetail {
  std::string code;
  std::string message;
  std::optional<uint64_t> retry_after_s;
  std::optional<ErrorAction> action;
  std::optional<std::string> web_url;
  std::optional<std::vector<ByteRange>> received;
};

}  // namespace bm::api
