// The commands of the file browser through bm_call against the devserver:
//
//   BM_ListChildrenCommand  list_children of a folder of 10,000 children (the
//                           devserver answers pages of 500, 20 requests), from
//                           the request text to the reply text (its length
//                           read, as a C caller finds it; never copied);
//                           with BM_BENCH_REPLY_FILE set, the reply of one
//                           more call is written to that file, to compare
//                           replies byte for byte between two builds;
//                           the counters give a call's kernel CPU (sys_ms)
//                           and its page faults, both of this process;
//   BM_NodesBulkMove        nodes_bulk moving 1,000 nodes through the bulk
//                           endpoint (10 requests of 100 ids; the devserver's
//                           answers are scripted, it has no bulk route).
// The CPU column is this process's CPU time (all its threads, never the
// devserver's): the share of the real time spent in our code.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/support/instance_fixture.h"
#include "core/support/run.h"
#include "instance/storage_entry.h"

namespace {

using namespace bm;
using Json = nlohmann::json;

constexpr int kChildren = 10000;
constexpr int kMoved = 1000;

test::InstanceFixture& drive() {
  static test::InstanceFixture* d = [] {
#ifdef BM_SOURCE_DIR_DEFAULT
    setenv("BM_SOURCE_DIR", BM_SOURCE_DIR_DEFAULT, 0);
#endif
    return new test::InstanceFixture(
        Json{{"folders", {"dest"}}, {"children", {{"path", "big"}, {"count", kChildren}}}});
  }();
  return *d;
}

// This process's kernel CPU in ms and its page faults so far (all its
// threads, never the devserver's).
struct Usage {
  double sys_ms = 0;
  double faults = 0;

  static Usage now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {static_cast<double>(u.ru_stime.tv_sec) * 1e3 +
                static_cast<double>(u.ru_stime.tv_usec) / 1e3,
            static_cast<double>(u.ru_minflt + u.ru_majflt)};
  }
};

void BM_ListChildrenCommand(benchmark::State& state) {
  auto& d = drive();
  if (!d.ok()) {
    state.SkipWithError(d.error().c_str());
    return;
  }
  Json request = {{"cmd", "list_children"}, {"folder_id", d.node_id("/big")}};
  size_t bytes = 0;
  const Usage before = Usage::now();
  for (auto _ : state) {
    bytes = d.call_length(request);
    benchmark::DoNotOptimize(bytes);
  }
  const Usage after = Usage::now();
  if (const char* path = std::getenv("BM_BENCH_REPLY_FILE")) {
    std::ofstream(path, std::ios::binary) << d.call(request);
  }
  d.take_requests();
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.counters["ns_per_node"] = benchmark::Counter(
      kChildren, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["sys_ms"] =
      benchmark::Counter(after.sys_ms - before.sys_ms, benchmark::Counter::kAvgIterations);
  state.counters["faults"] =
      benchmark::Counter(after.faults - before.faults, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ListChildrenCommand)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_NodesBulkMove(benchmark::State& state) {
  auto& d = drive();
  if (!d.ok()) {
    state.SkipWithError(d.error().c_str());
    return;
  }
  // The server reads the contract version 1.19.0.
  auto entry = d.entry("main");
  auto set = [&]() -> boost::asio::awaitable<bool> {
    auto held = co_await entry->server_info.write();
    api::ServerInfo info;
    info.contract_version = "1.19.0";
    *held = info;
    co_return true;
  };
  test::run(set());

  Json ids = Json::array();
  for (int i = 0; i < kMoved; ++i) ids.push_back("node-" + std::to_string(i));
  Json request = {
      {"cmd", "nodes_bulk"}, {"op", "move"}, {"ids", ids}, {"parent_id", d.node_id("/dest")}};
  Json results = Json::array();
  for (int i = 0; i < 100; ++i)
    results.push_back({{"id", "node-" + std::to_string(i)}, {"ok", true}});
  Json script = {{"method", "POST"},
                 {"path", "/api/client/v1/nodes/bulk"},
                 {"body", {{"ok", 100}, {"failed", 0}, {"results", results}}},
                 {"times", kMoved / 100}};
  for (auto _ : state) {
    state.PauseTiming();
    d.script(script);
    state.ResumeTiming();
    std::string reply = d.call(request);
    benchmark::DoNotOptimize(reply);
  }
  d.take_requests();
}
BENCHMARK(BM_NodesBulkMove)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
