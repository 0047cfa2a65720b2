// The status command through bm_call (call_instance) on an instance with 10
// signed-in storages and 100 sync pairs, and node_by_path three levels below
// a sync folder:
//
//   BM_Status/free          1,000 status calls; median and p99 per call;
//   BM_Status/slot_held     the same while a mount holds the drive slot (the
//                           map must not wait for it);
//   BM_NodeByPathThreeDeep  node_by_path of sync/a/b/c.txt: time per call and
//                           the requests it sends (one node, one listing per
//                           component).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/support/instance_fixture.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "instance/service.h"

namespace {

using namespace bm;
using Json = nlohmann::json;

constexpr int kStorages = 10;
constexpr int kPairs = 100;
constexpr int kCalls = 1000;

void source_dir() {
#ifdef BM_SOURCE_DIR_DEFAULT
  setenv("BM_SOURCE_DIR", BM_SOURCE_DIR_DEFAULT, 0);
#endif
}

test::InstanceFixture& busy() {
  static test::InstanceFixture* d = [] {
    source_dir();
    std::vector<test::StorageSeed> seeds;
    for (int i = 0; i < kStorages; ++i) seeds.push_back({"s" + std::to_string(i)});
    Json pairs = Json::array();
    for (int i = 0; i < kPairs; ++i) {
      pairs.push_back({{"id", "p" + std::to_string(i)},
                       {"storage_key", "s" + std::to_string(i % kStorages)},
                       {"local_path", "/nonexistent/pair" + std::to_string(i)},
                       {"remote_root_id", "r" + std::to_string(i)},
                       {"remote_title", "Папка " + std::to_string(i)},
                       {"ignore", {"*.tmp", "~*"}}});
    }
    return new test::InstanceFixture(nullptr, seeds, Json{{"pairs", pairs}});
  }();
  return *d;
}

void BM_Status(benchmark::State& state) {
  auto& d = busy();
  if (!d.ok()) {
    state.SkipWithError(d.error().c_str());
    return;
  }
  std::optional<DriveHost::Slot::Guard> held;
  if (state.range(0) == 1) held.emplace(test::run(d.service()->drive().slot().lock()));
  const Json request = {{"cmd", "status"}};
  std::vector<double> us;
  us.reserve(kCalls);
  size_t bytes = 0;
  for (auto _ : state) {
    us.clear();
    for (int i = 0; i < kCalls; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      std::string reply = d.call(request);
      us.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      bytes = reply.size();
      benchmark::DoNotOptimize(reply);
    }
  }
  held.reset();
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Status)
    ->ArgName("slot_held")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_NodeByPathThreeDeep(benchmark::State& state) {
  source_dir();
  test::TempDir local;
  const Json scenario = {{"folders", {"a", "a/b"}}, {"files", {{"a/b/c.txt", "c"}}}};
  // A first instance gives the seeded ids; the pair's server folder is the
  // root, so its id is known before the second start.
  test::InstanceFixture probe(scenario);
  if (!probe.ok()) {
    state.SkipWithError(probe.error().c_str());
    return;
  }
  Json pairs = Json::array({{{"id", "p1"},
                             {"storage_key", "main"},
                             {"local_path", local.path().string()},
                             {"remote_root_id", probe.node_id("/")},
                             {"remote_title", "root"}}});
  test::InstanceFixture d(scenario, {test::StorageSeed{"main"}}, Json{{"pairs", pairs}});
  if (!d.ok()) {
    state.SkipWithError(d.error().c_str());
    return;
  }
  const Json request = {{"cmd", "node_by_path"},
                        {"path", (local.path() / "a" / "b" / "c.txt").string()}};
  d.take_requests();
  size_t requests = 0;
  for (auto _ : state) {
    std::string reply = d.call(request);
    benchmark::DoNotOptimize(reply);
  }
  requests = d.take_requests().size();
  state.counters["requests_per_call"] =
      static_cast<double>(requests) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NodeByPathThreeDeep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
