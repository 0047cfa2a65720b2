// record_telemetry_event on a queue below its limit (one append each) and at
// it (each event rewrites all 10,000 lines through the .part file and a
// flush to disk). Counter: events per second.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/support/run.h"
#include "telemetry/telemetry_queue.h"

namespace {

namespace fs = std::filesystem;
using bm::telemetry::TelemetryEvent;
using bm::telemetry::TelemetryQueue;

fs::path temp_dir() {
  std::string templ = (fs::temp_directory_path() / "bmtelemetry-XXXXXX").string();
  return ::mkdtemp(templ.data());
}

TelemetryEvent event() {
  auto e = TelemetryEvent::make("offline_open");
  e->name = "отчёт за квартал.pdf";
  e->node_id = "n-123456";
  return *e;
}

void run_events(benchmark::State& state, size_t prefilled, uint64_t max_lines) {
  fs::path dir = temp_dir();
  fs::path file = dir / "telemetry.jsonl";
  {
    std::ofstream out(file);
    TelemetryEvent e = event();
    for (size_t i = 0; i < prefilled; ++i) out << e.line() << "\n";
  }
  TelemetryQueue queue(file, max_lines);
  for (auto _ : state) {
    auto st = bm::test::run(bm::telemetry::record_telemetry_event(queue, event()));
    if (!st) {
      state.SkipWithError(st.error().display().c_str());
      break;
    }
  }
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  fs::remove_all(dir);
}

// Below the limit however many iterations run: the limit is out of reach.
void BM_RecordBelowTheLimit(benchmark::State& state) { run_events(state, 0, UINT64_MAX); }
void BM_RecordAtTheLimit(benchmark::State& state) {
  run_events(state, TelemetryQueue::kMaxLines, TelemetryQueue::kMaxLines);
}

BENCHMARK(BM_RecordBelowTheLimit)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordAtTheLimit)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
