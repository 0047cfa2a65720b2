// The storages' long-lived loops and the remote wipe against the devserver:
//
//   BM_IdleStorages  three signed-in storages left alone with their loops
//                    running for BM_IDLE_SECONDS (300 by default): change-feed
//                    requests per minute and storage, and this process's CPU
//                    seconds over the run (all its threads, never the
//                    devserver's);
//   BM_Doctor        one self-check run of an instance without an upload;
//   BM_WipeFolders   a remote wipe of working folders holding 20,000 files.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "core/support/instance_fixture.h"
#include "core/support/run.h"
#include "loops/remote_wipe.h"
#include "loops/self_check.h"

namespace {

using namespace bm;
using Json = nlohmann::json;

void source_dir() {
#ifdef BM_SOURCE_DIR_DEFAULT
  setenv("BM_SOURCE_DIR", BM_SOURCE_DIR_DEFAULT, 0);
#endif
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

void BM_IdleStorages(benchmark::State& state) {
  source_dir();
  const char* env = std::getenv("BM_IDLE_SECONDS");
  const int seconds = env ? std::atoi(env) : 300;
  test::InstanceFixture d(nullptr,
                          {test::StorageSeed{"a"}, test::StorageSeed{"b"}, test::StorageSeed{"c"}},
                          Json::object(), {}, true);
  if (!d.ok()) {
    state.SkipWithError(d.error().c_str());
    return;
  }
  // The first iteration of every loop (tick, user, self-check) is not idle.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  d.take_requests();
  size_t feed = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    cpu = cpu_seconds() - before;
    for (const auto& r : d.take_requests()) {
      if (r.target.rfind("/api/client/v1/changes", 0) == 0) ++feed;
    }
  }
  state.counters["feed_per_min_per_storage"] = feed / (seconds / 60.0) / 3;
  state.counters["cpu_s"] = cpu;
}
BENCHMARK(BM_IdleStorages)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Doctor(benchmark::State& state) {
  source_dir();
  test::InstanceFixture d;
  if (!d.ok()) {
    state.SkipWithError(d.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto report = test::run(loops::doctor(d.service(), false));
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_Doctor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WipeFolders(benchmark::State& state) {
  source_dir();
  for (auto _ : state) {
    state.PauseTiming();
    auto d = std::make_unique<test::InstanceFixture>();
    for (int folder = 0; folder < 10; ++folder) {
      const auto dir = d->data_dir() / "sync" / ("p" + std::to_string(folder));
      std::filesystem::create_directories(dir);
      for (int i = 0; i < 2000; ++i) std::ofstream(dir / (std::to_string(i) + ".txt")) << i;
    }
    state.ResumeTiming();
    auto reply = test::run(loops::remote_wipe(d->service()));
    benchmark::DoNotOptimize(reply);
    state.PauseTiming();
    d.reset();  // the devserver's stop is not the wipe's time
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WipeFolders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
