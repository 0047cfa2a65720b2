// The core channel's cost: one call through FfiChannel (a new thread and the
// hand-off back to the event loop) over the real core and over the fake, a
// direct bm_call for comparison, and one status poll with 10 storages (and
// with 10 storages and 100 pairs: the median and p99 of one poll's wall time
// and the UI thread's CPU time of it).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <vector>

#include "await.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "servers/servers.h"
#include "shell/app_start.h"
#include "state/app_state.h"

namespace {

using brimsel::FfiChannel;
using brimsel::Json;

// Runs the same ping over whichever library it is given, so the real and the fake figures differ
// only by the core behind the channel. Each pass starts a call and waits in await until its reply
// has come back through the event loop.
void channelPing(benchmark::State& state, const QString& library) {
  brimsel::testing::TestPlatform t;
  brimsel::testing::FakeCore fake;
  // This canned answer serves the run over the fake's own library; the other run opens BM_FFI_LIB
  // instead.
  fake.set("ping", {{"ok", true}, {"result", "pong"}});
  const FfiChannel channel("bench", t.platform, library);
  // One ping before the loop shows that the library answers and keeps the cost of the first call
  // out of the figures. An error set here, before the loop begins, leaves the loop with no passes.
  if (!brimsel::testing::await(channel.call("ping"))->ok()) state.SkipWithError("no start");
  for (auto _ : state) {
    auto reply = brimsel::testing::await(channel.call("ping"));
    if (!reply || !reply->ok()) state.SkipWithError("ping failed");
  }
}

void BM_ChannelPingRealCore(benchmark::State& state) { channelPing(state, BM_FFI_LIB); }
void BM_ChannelPingFakeCore(benchmark::State& state) {
  channelPing(state, brimsel::testing::FakeCore::libraryPath());
}

void BM_DirectPingRealCore(benchmark::State& state) {
  // RTLD_NOW resolves the library's symbols while it loads, so no lazy binding falls into the
  // timed loop.
  void* lib = dlopen(BM_FFI_LIB, RTLD_NOW | RTLD_LOCAL);
  auto call = reinterpret_cast<bm_call_fn>(dlsym(lib, "bm_call"));
  auto release = reinterpret_cast<bm_free_fn>(dlsym(lib, "bm_free"));
  const std::string request = "{\"cmd\":\"ping\",\"instance\":\"bench\"}";
  // The reply belongs to the library that made it, so each one goes back through bm_free rather
  // than the bench's own free.
  for (auto _ : state) release(call(request.c_str()));
}

// The app state of one poll as the app makes it: through the registry's
// factory, with every duty attached.
struct PollSubject {
  // Declared before state because members are destroyed in reverse order: the state was built with
  // a reference to this registry and has to go first.
  std::unique_ptr<brimsel::Servers> registry;
  std::unique_ptr<brimsel::AppState> state;
  brimsel::AppState* operator->() const { return state.get(); }
};

// Makes two factories from one context: the registry keeps the first, the second is called at once
// to make the state under test. Both objects live on the heap, so returning the subject by value
// moves the pointers and leaves the state's reference to the registry valid.
PollSubject benchPollState(brimsel::testing::TestPlatform& t) {
  PollSubject subject;
  subject.registry = std::make_unique<brimsel::Servers>(brimsel::appStateFactory(t.context),
                                                        t.dataRoot() + "/servers.json", t.platform);
  // The factory returns a bare pointer; reset takes ownership of it.
  subject.state.reset(
      brimsel::appStateFactory(t.context)(QStringLiteral("bench"), *subject.registry));
  return subject;
}

void BM_PollTenStorages(benchmark::State& state) {
  brimsel::testing::TestPlatform t;
  brimsel::testing::FakeCore fake;
  Json storages = Json::array();
  for (int i = 0; i < 10; ++i) {
    storages.push_back({{"key", "k" + std::to_string(i)},
                        {"logged_in", true},
                        {"title", "Хранилище " + std::to_string(i)},
                        {"server", "https://drive" + std::to_string(i) + ".example/"},
                        {"branding", {{"title", "Org"}, {"color", "#2F6FED"}}},
                        {"changes_seen", i}});
  }
  fake.set("status",
           {{"ok", true}, {"result", {{"storages", storages}, {"pairs", Json::array()}}}});
  fake.set("network_set", {{"ok", true}});
  auto app = benchPollState(t);
  // The first poll fills the empty state and stays outside the loop. The canned status doesn't
  // change afterwards, so the timed polls bring nothing new.
  brimsel::testing::await(app->refresh());
  for (auto _ : state) {
    auto polled = brimsel::testing::await(app->refresh());
    if (!polled || !polled->ok()) state.SkipWithError("poll failed");
  }
}

// Counts the CPU time of the calling thread alone, so time spent asleep or on a worker adds
// nothing. Only the difference of two readings taken on the same thread has a meaning. For
// example, 2 s and 500,000 ns give 2,000,500.
double threadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// Sorts its own copy, so the caller's samples keep their order. The rank is rounded down, without
// interpolation, and share has to lie between 0 and 1: for 2000 values, 0.5 gives index 999 (from
// 999.5) and 0.99 gives index 1979 (from 1979.01). No samples give 0.
double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  return values[at];
}

// One poll of a signed-in instance with 10 storages and 100 pairs, its duties
// attached as the app attaches them. The UI thread's CPU time leaves out the
// core call, which runs on a worker while the UI thread waits.
void BM_PollTenStoragesHundredPairs(benchmark::State& state) {
  brimsel::testing::TestPlatform t;
  brimsel::testing::FakeCore fake;
  Json storages = Json::array();
  for (int i = 0; i < 10; ++i) {
    storages.push_back({{"key", "k" + std::to_string(i)},
                        {"logged_in", true},
                        {"title", "Хранилище " + std::to_string(i)},
                        {"server", "https://drive" + std::to_string(i) + ".example/"},
                        {"branding", {{"title", "Org"}, {"color", "#2F6FED"}}},
                        {"changes_seen", i}});
  }
  Json pairs = Json::array();
  // Pairs p0 to p99 have remote roots 1000 to 1099 and are all idle: no work left, no pause
  // reason, no error.
  for (int i = 0; i < 100; ++i) {
    pairs.push_back({{"id", "p" + std::to_string(i)},
                     {"local_path", "/home/user/Documents/Папка " + std::to_string(i)},
                     {"remote_root_id", std::to_string(1000 + i)},
                     {"remote_title", "Папка " + std::to_string(i)},
                     {"paused", false},
                     {"status",
                      {{"work_total", 0},
                       {"work_done", 0},
                       {"paused_reason", nullptr},
                       {"last_cycle_at", "2026-11-15T10:00:00Z"},
                       {"last_error", nullptr},
                       {"cycles", 12},
                       {"files_tracked", 340}}}});
  }
  fake.set("status", {{"ok", true},
                      {"result",
                       {{"storages", storages},
                        {"pairs", pairs},
                        {"login", {{"user", "anna"}}},
                        {"offline_favorites", false},
                        {"sync_wifi_only", false}}}});
  fake.set("network_set", {{"ok", true}});
  fake.set("notifications", {{"ok", true}, {"result", {{"items", Json::array()}}}});
  auto app = benchPollState(t);
  brimsel::testing::await(app->refresh());
  std::vector<double> wall;
  std::vector<double> ui;
  for (auto _ : state) {
    // The wall clock is read first here and last below, so the CPU reading lies inside the wall
    // interval. The check of the reply comes after both and is in neither figure.
    const auto begin = std::chrono::steady_clock::now();
    const double cpuBegin = threadCpuMicros();
    auto polled = brimsel::testing::await(app->refresh());
    ui.push_back(threadCpuMicros() - cpuBegin);
    wall.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin)
            .count());
    if (!polled || !polled->ok()) state.SkipWithError("poll failed");
  }
  state.counters["median_us"] = percentile(wall, 0.5);
  state.counters["p99_us"] = percentile(wall, 0.99);
  state.counters["ui_median_us"] = percentile(ui, 0.5);
  state.counters["ui_p99_us"] = percentile(ui, 0.99);
  // Called while the fake core and the platform still exist; as locals go in reverse order, app is
  // also destroyed before them.
  app->dispose();
}

}  // namespace

// Real time is used because the core call runs on another thread: this thread's CPU time would
// leave that part out.
BENCHMARK(BM_ChannelPingRealCore)->UseRealTime();
BENCHMARK(BM_ChannelPingFakeCore)->UseRealTime();
BENCHMARK(BM_DirectPingRealCore)->UseRealTime();
BENCHMARK(BM_PollTenStorages)->UseRealTime();
// The fixed count gives the percentiles a known sample: of 2000 polls, 20 lie above the one
// reported as p99.
BENCHMARK(BM_PollTenStoragesHundredPairs)->UseRealTime()->Iterations(2000);

// Written out instead of BENCHMARK_MAIN because the application object has to exist before a
// benchmark waits on the event loop.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // _Exit doesn't flush the standard streams, so buffered results would be lost without this.
  std::fflush(nullptr);
  std::_Exit(0);  // core workers may still run
}
