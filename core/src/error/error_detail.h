#pragma once

// The error object of every failing REST answer (the `error` of its body), as
// plain values: a CoreError carries one. How it is read from and written to
// JSON is described beside the other server records (api/error_detail.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bm::api {

// A range of bytes that the server already holds of an upload in progress.
// Half-open: the bytes from `start` up to but not including `end`. Reading does
// not check that `start` is not above `end`.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;

  bool operator==(const ByteRange&) const = default;
};

// What a failing server answer asks the client to do. Texts the client does not
// know (also a name in other case or with extra characters) read as
// `Unrecognised`, so a newer server never breaks an older client; it has no
// text of its own.
enum class ErrorAction {
  None,
  Retry,
  Relogin,
  UpdateApp,
  OpenWeb,
  ContactAdmin,
  Unrecognised,
};

// Fields in declaration order, which is also the array form's order.
struct ErrorDetail {
  std::string code;     // the server's machine-readable error code
  std::string message;  // the server's message for the user
  std::optional<uint64_t> retry_after_s;
  std::optional<ErrorAction> action;
  std::optional<std::string> web_url;
  std::optional<std::vector<ByteRange>> received;

  bool operator==(const ErrorDetail&) const = default;
};

}  // namespace bm::api
