#include "diagnostics/telemetry_send.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/support/client_fixture.h"
#include "core/support/diagnostics_live.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/scripted_transport.h"
#include "core/support/temp_dir.h"
#include "log/log.h"

namespace bm::diagnostics {
namespace {

using bm::test::DiagnosticsServer;
using test::run;
using test::TempDir;

std::string event_line(int n, const std::string& extra = "") {
  char id[64];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
  return std::string(R"({"event_id":")") + id +
         R"(","ts":"2026-01-15T09:00:00.000Z","type":"print")" + extra + "}";
}

void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& l : lines) out << l << "\n";
}

std::vector<std::string> events(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(event_line(i));
  return out;
}

// Captures the warnings of the telemetry target while it lives.
class LogCapture {
 public:
  LogCapture() {
    log::set_line_sink([this](std::string_view line) {
      std::lock_guard g(m_);
      if (line.find("bm_core::telemetry") != std::string_view::npos) lines_.emplace_back(line);
    });
  }
  ~LogCapture() { log::set_line_sink({}); }
  std::vector<std::string> lines() {
    std::lock_guard g(m_);
    return lines_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

class TelemetrySend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new DiagnosticsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server().ok()) << server().error();
    client_ = server().fresh();
    ASSERT_TRUE(client_) << server().error();
  }
  DiagnosticsServer& server() { return *server_; }
  std::filesystem::path queue_path() { return dir_.path() / "telemetry.jsonl"; }
  void script(nlohmann::json answer) {
    answer["path"] = "/api/client/v1/events";
    answer["method"] = "POST";
    server().control("POST", "/script", answer);
  }
  // The sizes of the event batches the server received.
  std::vector<size_t> batches() {
    std::vector<size_t> out;
    for (const auto& r : server().take_requests()) {
      if (r.target != "/api/client/v1/events") continue;
      out.push_back(nlohmann::json::parse(r.body)["events"].size());
    }
    return out;
  }
  Result<FlushReport> flush(telemetry::TelemetryQueue& queue) {
    return run(flush_telemetry(queue, *client_));
  }

  TempDir dir_;
  std::shared_ptr<client::ApiClient> client_;

 private:
  static inline DiagnosticsServer* server_ = nullptr;
};

TEST_F(TelemetrySend, EmptyOrMissingQueueSendsNothing) {
  telemetry::TelemetryQueue queue(queue_path());
  auto report = flush(queue);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(*report, FlushReport{});
  write_lines(queue_path(), {"", "   "});
  EXPECT_EQ(*flush(queue), FlushReport{});
  EXPECT_TRUE(batches().empty());
}

TEST_F(TelemetrySend, TwoHundredFiftyLinesInThreeBatches) {
  write_lines(queue_path(), events(1, 250));
  telemetry::TelemetryQueue queue(queue_path());
  auto report = flush(queue);
  ASSERT_TRUE(report.ok()) << report.error().display();
  EXPECT_EQ(*report, (FlushReport{250, 0, 0, 0}));
  EXPECT_EQ(batches(), (std::vector<size_t>{100, 100, 50}));
  EXPECT_TRUE(queue.read_lines().empty());
  // Sent again, every event is a duplicate.
  write_lines(queue_path(), events(1, 3));
  EXPECT_EQ(*flush(queue), (FlushReport{0, 3, 0, 0}));
}

TEST_F(TelemetrySend, NotFoundOrNotImplementedStopsWithLeft) {
  for (int status : {404, 501}) {
    SCOPED_TRACE(status);
    write_lines(queue_path(), events(1000 * status, 1000 * status + 249));
    script({{"pass", true}});
    script({{"status", status}, {"body", {{"error", {{"code", "no"}, {"message", "нет"}}}}}});
    telemetry::TelemetryQueue queue(queue_path());
    auto report = flush(queue);
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_EQ(*report, (FlushReport{100, 0, 0, 150}));
    auto left = queue.read_lines();
    ASSERT_EQ(left.size(), 150u);
    EXPECT_EQ(left.front(), event_line(1000 * status + 100));
    server().take_requests();
  }
}

TEST_F(TelemetrySend, RefusedEventsAreLoggedAndLeaveWithTheirBatch) {
  LogCapture log;
  write_lines(queue_path(), events(1, 100));
  script({{"status", 200},
          {"body",
           {{"accepted", 98},
            {"rejected", {{{"event_id", "x"}, {"reason", "bad"}}, nlohmann::json::object()}}}}});
  telemetry::TelemetryQueue queue(queue_path());
  auto report = flush(queue);
  ASSERT_TRUE(report.ok()) << report.error().display();
  EXPECT_EQ(*report, (FlushReport{98, 0, 2, 0}));
  EXPECT_TRUE(queue.read_lines().empty());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("WARN bm_core::telemetry: телеметрия: сервер отверг событие x: bad"),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with("телеметрия: сервер отверг событие ?: ")) << lines[1];
}

TEST_F(TelemetrySend, TheServersOwnRefusalsAreCounted) {
  std::vector<std::string> lines = events(1, 2);
  lines.push_back(event_line(3, R"(,"type":"teleport")"));  // read as a key given twice
  lines.push_back(R"({"event_id":"e4","ts":"t","type":"teleport"})");
  write_lines(queue_path(), lines);
  telemetry::TelemetryQueue queue(queue_path());
  auto report = flush(queue);
  ASSERT_TRUE(report.ok()) << report.error().display();
  EXPECT_EQ(*report, (FlushReport{2, 0, 1, 0}));
  EXPECT_EQ(batches(), std::vector<size_t>{3});
  EXPECT_TRUE(queue.read_lines().empty());
}

std::string kind_of(const CoreError& e) {
  switch (e.kind()) {
    case CoreError::Kind::Api:
      return "Api";
    case CoreError::Kind::Network:
      return "Network";
    case CoreError::Kind::Contract:
      return "Contract";
    default:
      return "other";
  }
}

struct AnswerRow {
  std::string name;
  nlohmann::json script;
  std::string error;  // empty: the batch leaves
  FlushReport report;
};

TEST_F(TelemetrySend, AnswersOfOneBatch) {
  const AnswerRow rows[] = {
      {"empty object", {{"status", 200}, {"body", "{}"}}, "", {}},
      {"array form", {{"status", 200}, {"body", "[5, 2]"}}, "", {5, 2, 0, 0}},
      {"empty body", {{"status", 200}, {"body", ""}}, "Contract", {}},
      {"trailing text", {{"status", 200}, {"body", "{\"accepted\":1} x"}}, "Contract", {}},
      {"a key twice",
       {{"status", 200}, {"body", "{\"accepted\":1,\"accepted\":1}"}},
       "Contract",
       {}},
      {"server busy", {{"status", 503}, {"body", ""}}, "Network", {}},
      {"too many requests",
       {{"status", 429}, {"body", {{"error", {{"code", "slow"}, {"message", "m"}}}}}},
       "Api",
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write_lines(queue_path(), events(1, 5));
    script(row.script);
    telemetry::TelemetryQueue queue(queue_path());
    auto report = flush(queue);
    if (row.error.empty()) {
      ASSERT_TRUE(report.ok()) << report.error().display();
      EXPECT_EQ(*report, row.report);
      EXPECT_TRUE(queue.read_lines().empty());
    } else {
      ASSERT_FALSE(report.ok());
      EXPECT_EQ(kind_of(report.error()), row.error) << report.error().display();
      EXPECT_EQ(queue.read_lines().size(), 5u);
    }
  }
}

// A batch refused as a whole with a status that no resend can change would
// block the queue for ever: its events count as refused and the send goes
// on with the next batch.
TEST_F(TelemetrySend, BatchRefusedWholeWithAPermanentStatusLeavesTheQueue) {
  for (int status : {400, 413, 415, 422}) {
    SCOPED_TRACE(status);
    LogCapture log;
    write_lines(queue_path(), events(1, 150));
    script({{"status", status}, {"body", {{"error", {{"code", "bad"}, {"message", "m"}}}}}});
    telemetry::TelemetryQueue queue(queue_path());
    auto report = flush(queue);
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_EQ(report->rejected, 100u);
    EXPECT_EQ(report->left, 0u);
    EXPECT_TRUE(queue.read_lines().empty());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_TRUE(lines[0].ends_with(": " + std::to_string(status))) << lines[0];
    server().take_requests();
    server().control("POST", "/seed", nlohmann::json::object());
    client_ = server().fresh();
  }
}

TEST_F(TelemetrySend, UnreadableLinesAreNeverSent) {
  std::vector<std::string> bad(30, "not json");
  write_lines(queue_path(), bad);
  telemetry::TelemetryQueue queue(queue_path());
  EXPECT_EQ(*flush(queue), FlushReport{});
  EXPECT_EQ(queue.read_lines().size(), 30u);
  EXPECT_TRUE(batches().empty());

  std::vector<std::string> mixed(100, R"({"event_id":"x"})");
  auto good = events(1, 10);
  mixed.insert(mixed.end(), good.begin(), good.end());
  write_lines(queue_path(), mixed);
  auto report = flush(queue);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->accepted, 10u);
  EXPECT_EQ(batches(), std::vector<size_t>{10});
  EXPECT_TRUE(queue.read_lines().empty());
}

TEST_F(TelemetrySend, EventsTravelWithSortedKeysAndNothingUnset) {
  write_lines(
      queue_path(),
      {event_line(1, R"(,"window_s":null,"name":"a.txt","bytes":5,"extra":1)"),
       R"(["00000000-0000-4000-8000-000000000002","2026-01-15T09:00:00.000Z","sync_add",null,null,null,null,3,60])"});
  telemetry::TelemetryQueue queue(queue_path());
  ASSERT_TRUE(flush(queue).ok());
  auto log = server().take_requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(
      log[0].body,
      R"({"events":[{"bytes":5,"event_id":"00000000-0000-4000-8000-000000000001","name":"a.txt","ts":"2026-01-15T09:00:00.000Z","type":"print"},)"
      R"({"count":3,"event_id":"00000000-0000-4000-8000-000000000002","ts":"2026-01-15T09:00:00.000Z","type":"sync_add","window_s":60}]})");
}

TEST_F(TelemetrySend, TheQueueLockSpansTheSend) {
  write_lines(queue_path(), events(1, 5));
  script({{"pass", true}, {"delay_ms", 600}});
  telemetry::TelemetryQueue queue(queue_path());
  auto future = test::spawn_future(flush_telemetry(queue, *client_));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A recording or a count arriving now has to wait for the send.
  EXPECT_FALSE(queue.lock().try_lock());
  auto report = future.get();
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(queue.lock().try_lock());
  queue.lock().unlock();
}

TEST(QueuedEvent, Reading) {
  EXPECT_TRUE(read_queued_event("  " + event_line(1) + " \t").has_value());
  EXPECT_FALSE(read_queued_event(event_line(1) + " x").has_value());
  EXPECT_FALSE(read_queued_event(R"({"event_id":"a","ts":"t"})").has_value());
  EXPECT_FALSE(
      read_queued_event(R"({"event_id":"a","ts":"t","type":"print","bytes":-1})").has_value());
  EXPECT_FALSE(read_queued_event("").has_value());
  auto array = read_queued_event(R"(["a","t","print"])");
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->type, "print");
}

}  // namespace
}  // namespace bm::diagnostics
