#pragma once

// What the device tells its drive server about its own health: the app
// version, the platform, the operating system, the self-check list and the
// redacted tail of the service log, sent as the body of POST "diagnostics".

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/device.h"
#include "client/api_client.h"
#include "diagnostics/doctor_check.h"
#include "diagnostics/secret_mask.h"
#include "error/result.h"

namespace bm::diagnostics {

// An upload-queue summary: part of the format, filled by nothing yet.
struct QueueInfo {
  uint64_t uploads_pending = 0;
  uint64_t oldest_pending_s = 0;
};

struct DiagnosticsReport {
  std::string app_version;
  std::string platform;  // "macos", "windows", "linux", "ios", "android" or "aurora"
  std::optional<std::string> os_version;
  CheckList checks;
  std::optional<QueueInfo> queue;
  std::optional<std::vector<std::string>> log_tail;

  // The build's version and operating system, the platform's name and a
  // copy of the checks, each message redacted (`known`'s secrets first); no
  // queue and no log lines.
  static DiagnosticsReport make(const CheckList& checks, api::Platform platform,
                                const SecretMask& known = {});

  // One JSON object, keys in field order; "os_version", "queue" and
  // "log_tail" only when present (never null).
  std::string to_json() const;
};

// Sends the report of a signed-in storage: the report of `checks`, with the
// last 500 lines of the log files in `logs_dir` (none: no "log_tail"), as
// the JSON body of POST "diagnostics" through `client`; the answer's body is
// not read. The request's error is returned as the client gives it. The log
// files are read on the blocking pool. `known`'s secrets are masked in every
// message and log line first.
boost::asio::awaitable<Status> send_diagnostics(client::ApiClient& client, const CheckList& checks,
                                                api::Platform platform,
                                                std::filesystem::path logs_dir,
                                                SecretMask known = {});

}  // namespace bm::diagnostics
