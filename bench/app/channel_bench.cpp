// The core channel's cost: one call through FfiChannel (a new thread and the
// hand-off back to the event loop) over the real core and over the fake, a
// direct bm_call for comparison, and one status poll with 10 storages.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <QCoreApplication>

#include "await.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "state/app_state.h"

namespace {

using brimsel::FfiChannel;
using brimsel::Json;

void channelPing(benchmark::State& state, const QString& library) {
  brimsel::testing::TestPlatform t;
  brimsel::testing::FakeCore fake;
  fake.set("ping", {{"ok", true}, {"result", "pong"}});
  const FfiChannel channel("bench", t.platform, library);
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
  void* lib = dlopen(BM_FFI_LIB, RTLD_NOW | RTLD_LOCAL);
  auto call = reinterpret_cast<char* (*)(const char*)>(dlsym(lib, "bm_call"));
  auto release = reinterpret_cast<void (*)(char*)>(dlsym(lib, "bm_free"));
  const std::string request = "{\"cmd\":\"ping\",\"instance\":\"bench\"}";
  for (auto _ : state) release(call(request.c_str()));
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
  brimsel::AppState app(brimsel::Instance{"bench"}, t.context);
  brimsel::testing::await(app.refresh());
  for (auto _ : state) {
    auto polled = brimsel::testing::await(app.refresh());
    if (!polled || !polled->ok()) state.SkipWithError("poll failed");
  }
}

}  // namespace

BENCHMARK(BM_ChannelPingRealCore)->UseRealTime();
BENCHMARK(BM_ChannelPingFakeCore)->UseRealTime();
BENCHMARK(BM_DirectPingRealCore)->UseRealTime();
BENCHMARK(BM_PollTenStorages)->UseRealTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(nullptr);
  std::_Exit(0);  // core workers may still run
}
