/*
 * Builds a health report, writes it as JSON and posts it through the storage's client. make()
 * fills the report from the build and the self-check list, send_diagnostics() adds the log lines,
 * and only then does to_json() turn it into the request body. The same secret mask goes to the
 * message redaction and to the log reader.
 */
#include "diagnostics/diagnostics_report.h"

#include "diagnostics/redact.h"
#include "diagnostics/support_report.h"
#include "encoding/text_trim.h"
#include "json/enum.h"
#include "runtime/runtime.h"
#include "version/version.h"

namespace asio = boost::asio;

namespace bm::diagnostics {

DiagnosticsReport DiagnosticsReport::make(const CheckList& checks, api::Platform platform,
                                          const SecretMask& known) {
  DiagnosticsReport r;
  r.app_version = trim_unicode(bm::app_version());
  r.platform = std::string(json::enum_name(platform));
  r.os_version = std::string(platform_string());
  // A copy, so the redaction below leaves the caller's list as it was.
  r.checks = checks;
  // The messages leave the device: they read as the support report shows them.
  for (DoctorCheck& check : r.checks) {
    if (check.message) check.message = redact_secrets(*check.message, known);
  }
  return r;
}

std::string DiagnosticsReport::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("app_version");
  w.string(app_version);
  w.key("platform");
  w.string(platform);
  // An optional that holds an empty text is still written; only an unset one drops its key.
  if (os_version) {
    w.key("os_version");
    w.string(*os_version);
  }
  w.key("checks");
  serialize_doctor_check(w, checks);
  if (queue) {
    w.key("queue");
    w.begin_object();
    w.key("uploads_pending");
    w.u64(queue->uploads_pending);
    w.key("oldest_pending_s");
    w.u64(queue->oldest_pending_s);
    w.end_object();
  }
  if (log_tail) {
    w.key("log_tail");
    w.begin_array();
    for (const auto& line : *log_tail) w.string(line);
    w.end_array();
  }
  w.end_object();
  return std::move(w).str();
}

asio::awaitable<Status> send_diagnostics(client::ApiClient& client, const CheckList& checks,
                                         api::Platform platform, std::filesystem::path logs_dir,
                                         SecretMask known) {
  DiagnosticsReport report = DiagnosticsReport::make(checks, platform, known);
  // `known` can be captured by reference because it is a by-value parameter: it lives in the
  // coroutine frame, which stays suspended until the job returns. `client` is a reference used
  // after that wait, so the caller must keep it alive until the end.
  auto read_logs = [dir = std::move(logs_dir), &known] {
    return log_tail(dir, kLogTailLines, known);
  };
  std::vector<std::string> lines = co_await runtime::spawn_blocking(std::move(read_logs));
  // With no lines the field stays unset, so to_json() leaves the key out instead of writing an
  // empty array.
  if (!lines.empty()) report.log_tail = std::move(lines);
  std::vector<std::string> segments{"diagnostics"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  std::string body = report.to_json();
  client::ApiRequest request;
  request.method = client::Method::Post;
  request.url = std::move(url).value();
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = client::RequestBody::bytes(transport::Bytes(body.begin(), body.end()));
  auto answer = co_await client.send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  co_return Status{};
}

}  // namespace bm::diagnostics
