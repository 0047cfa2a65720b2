// flush_telemetry of a queue of 10,000 events to the devserver over loopback
// HTTP: 100 requests of 100 events and 100 rewrites of the queue file (each
// synced to disk). Counters: requests and rewrites per send as the server
// and the queue saw them, and ms per request.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/support/client_fixture.h"
#include "core/support/diagnostics_live.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "diagnostics/telemetry_send.h"

namespace {

using bm::test::run;

// Counts the rewrites of the queue it wraps.
class CountingQueue final : public bm::telemetry::TelemetryLines {
 public:
  explicit CountingQueue(std::filesystem::path path) : file_(std::move(path)) {}
  bm::runtime::AsyncMutex& lock() override { return file_.lock(); }
  void forget_line_count() override { file_.forget_line_count(); }
  std::vector<std::string> read_lines() override { return file_.read_lines(); }
  bm::Status rewrite(const std::vector<std::string>& lines) override {
    ++rewrites;
    return file_.rewrite(lines);
  }
  int rewrites = 0;

 private:
  bm::telemetry::TelemetryQueue file_;
};

void BM_FlushTelemetry(benchmark::State& state) {
#ifdef BM_SOURCE_DIR_DEFAULT
  setenv("BM_SOURCE_DIR", BM_SOURCE_DIR_DEFAULT, 0);
#endif
  bm::test::DiagnosticsServer server;
  if (!server.ok()) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  auto client = server.fresh();
  if (!client) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  std::string templ = (std::filesystem::temp_directory_path() / "bmflush-XXXXXX").string();
  std::filesystem::path dir = ::mkdtemp(templ.data());
  auto path = dir / "telemetry.jsonl";
  int requests = 0;
  int rewrites = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::ofstream out(path);
      for (int i = 0; i < 10000; ++i) {
        char line[160];
        std::snprintf(
            line, sizeof line,
            R"({"event_id":"00000000-0000-4000-8%03d-%012d","ts":"2026-01-15T09:00:00.000Z","type":"print","name":"file.txt"})",
            static_cast<int>(state.iterations() % 1000), i);
        out << line << "\n";
      }
    }
    server.take_requests();
    CountingQueue queue(path);
    state.ResumeTiming();
    auto report = run(bm::diagnostics::flush_telemetry(queue, *client));
    state.PauseTiming();
    if (!report.ok()) {
      state.SkipWithError(report.error().display().c_str());
      break;
    }
    requests = static_cast<int>(server.take_requests().size());
    rewrites = queue.rewrites;
    state.ResumeTiming();
  }
  state.counters["requests"] = requests;
  state.counters["rewrites"] = rewrites;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_FlushTelemetry)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
